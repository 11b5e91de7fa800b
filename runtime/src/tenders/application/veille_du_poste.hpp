#pragma once
// `VeilleDuPoste`: the tender watch of the active workspace as the agent
// service serves it — the `tenders` fields of a view, the user's marks, a pass
// on a thread of its own ("veille", one at a time per store), and the notice
// sheet of a go/no-go request.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "tenders/application/veille.hpp"

namespace orvalin::tenders::application {

// The sub-folder of the documents folder where the notice sheets go.
inline constexpr std::string_view DOSSIER_DES_FICHES = "Veille des appels d'offres";

class VeilleDuPoste {
 public:
  using CheminDuMagasin = std::function<std::filesystem::path()>;
  using LireProfil = kernel::LireProfil;
  // The sources of one pass over that store, in their order; the flag is set
  // when the runtime stops, for the transfers under way to give up.
  using Sources =
      std::function<std::vector<std::shared_ptr<SourceAvis>>(MagasinVeille& magasin, const std::atomic<bool>& arret)>;
  using AgentGoNoGo = std::function<std::optional<std::string>()>;
  using Aujourdhui = std::function<Jour()>;
  using Maintenant = std::function<Instant()>;
  using Fin = std::function<void(const commun::Json& champs)>;

  struct Options {
    CheminDuMagasin chemin_du_magasin;
    LireProfil profil;
    std::filesystem::path documents;
    Sources sources;
    AgentGoNoGo agent_go_no_go{};  // none by default
    Aujourdhui aujourd_hui{};      // the local date by default
    Maintenant maintenant{};       // the UTC time by default
  };

  explicit VeilleDuPoste(Options options);
  // Stops and joins every pass thread.
  ~VeilleDuPoste();
  VeilleDuPoste(const VeilleDuPoste&) = delete;
  VeilleDuPoste& operator=(const VeilleDuPoste&) = delete;

  // The store of the active workspace, built once per path.
  std::shared_ptr<MagasinVeille> magasin();
  // The saved criteria with false, else those of the company profile with true.
  std::pair<Criteres, bool> criteres();

  // The `tenders` fields of that view (`a_trier` for a name outside the four).
  commun::Json etat(const std::string& vue = "a_trier", const std::optional<commun::Json>& preparee = std::nullopt);
  // Whether the store marked the notice with the action's state.
  bool marquer(const std::string& id, const std::string& action);
  // Saves the criteria given, starts a pass unless one runs for this store,
  // and gives the fields at once with `running` true. `fin` receives the
  // final fields when the pass it started ends, also when it failed (the
  // failure then stands in the sources' status); never when the runtime stops it.
  commun::Json lancer(const std::optional<commun::Json>& criteres, Fin fin);
  // None when no visible notice has that id; else `tender_id`, `path`,
  // `prompt` and `agent_id`.
  std::optional<commun::Json> preparer(const std::string& id);

  // Asks every pass to stop (between sources and in its transfers) and joins
  // those that end before `echeance`.
  void arreter(std::chrono::steady_clock::time_point echeance);

 private:
  bool en_cours(const std::filesystem::path& chemin);
  void passe(std::shared_ptr<MagasinVeille> magasin, Fin fin);
  commun::Json etat_apres_echec(const std::string& raison, const std::vector<std::string>& sources);

  Options o_;
  std::mutex verrou_;
  std::condition_variable fin_de_passe_;
  std::map<std::filesystem::path, std::shared_ptr<MagasinVeille>> magasins_;
  std::set<std::filesystem::path> en_cours_;
  struct Fil {
    std::thread fil;
    std::shared_ptr<std::atomic<bool>> termine;
  };
  std::vector<Fil> fils_;
  std::atomic<bool> arret_{false};
};

}  // namespace orvalin::tenders::application
