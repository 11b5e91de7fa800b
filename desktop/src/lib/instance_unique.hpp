#pragma once
// One shell per set of runtime data folders: two shells on the same folders
// would run two runtimes over the same stores. The first takes an exclusive
// lock in each folder and listens for the others, which ask it to bring its
// window forward and end. Rigs with their own scratch folders run side by side.

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace orvalin::coquille::lib {

// The runtime's roaming and local data folders, as the runtime computes them:
// APPDATA / LOCALAPPDATA when set and not empty, else the XDG config and data
// roots (~/.config, ~/.local/share when unset or relative), each + "Orvalin".
struct DossiersDuRuntime {
  std::filesystem::path itinerant;
  std::filesystem::path local;
};
DossiersDuRuntime dossiers_du_runtime(const std::map<std::string, std::string>& environnement);
DossiersDuRuntime dossiers_du_runtime();  // from the process environment

class InstanceUnique {
 public:
  enum class Issue {
    premiere,        // this shell holds the folders: start normally
    deja_ouverte,    // another shell holds them and was asked to come forward
  };

  // Takes the locks. When the folders cannot be locked for another reason
  // (unwritable folder), the start goes on as the first instance: the lock
  // protects the stores, it never stops a start on its own.
  static std::unique_ptr<InstanceUnique> prendre(const DossiersDuRuntime& dossiers, Issue& issue);
  ~InstanceUnique();

  // The GTK layer's hook that brings the main window forward. Called on a
  // listener thread; a request that came before the hook is kept for it.
  void sur_premier_plan(std::function<void()> rappel);

 private:
  InstanceUnique() = default;
  void ecouter();
  void demander_premier_plan();

  int verrou_itinerant_ = -1;
  int verrou_local_ = -1;
  int ecoute_ = -1;        // the roaming folder's name
  int ecoute_local_ = -1;  // the local folder's, when it is another folder
  int reveil_[2] = {-1, -1};
  std::thread ecouteur_;
  std::mutex verrou_rappel_;
  std::function<void()> rappel_;  // guarded by verrou_rappel_
  bool demande_en_attente_ = false;  // guarded by verrou_rappel_
};

}  // namespace orvalin::coquille::lib
