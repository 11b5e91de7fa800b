#pragma once
// One runtime process as the shell holds it: the accepted handshake, the child
// in its own process group, its standard input, and the replies awaited on
// its output.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "commun/json.hpp"

namespace orvalin::coquille::sidecar {

using Horloge = std::chrono::steady_clock;

// What the shell keeps of an accepted handshake.
struct PoigneeDeMain {
  std::string contract_version;
  std::string runtime_version;  // "?" when the handshake had none
  std::uint32_t pid = 0;
  std::uint64_t demarrage_ms = 0;

  // {"contract_version","runtime_version","pid","demarrage_ms"} in that order.
  commun::JsonOrdonne vers_json() const;
  bool operator==(const PoigneeDeMain&) const = default;
};

// A one-shot slot: receives at most one JSON value, or is dropped without one.
class CaseDeReponse {
 public:
  void deposer(commun::Json valeur);
  void abandonner();
  // Waits up to `delai`; none when it timed out or the slot was dropped.
  std::optional<commun::Json> attendre(std::chrono::milliseconds delai);

 private:
  std::mutex verrou_;
  std::condition_variable signal_;
  bool fermee_ = false;                 // guarded by verrou_
  std::optional<commun::Json> valeur_;  // guarded by verrou_
};

// command_id → slot of the command waiting for its reply. Shared by the
// record (the waiters' side) and the stdout reader (the delivering side).
class ReponsesAttendues {
 public:
  // Registers a waiter; false when the reading has already ended.
  bool enregistrer(const std::string& command_id, std::shared_ptr<CaseDeReponse> place);
  void retirer(const std::string& command_id);
  // Takes the entry out, when there is one.
  std::shared_ptr<CaseDeReponse> prendre(const std::string& command_id);
  // End of the reading: every waiter learns at once that nothing will come,
  // and later registrations are refused.
  void tout_abandonner();

 private:
  std::mutex verrou_;
  bool close_ = false;                                              // guarded by verrou_
  std::map<std::string, std::shared_ptr<CaseDeReponse>> entrees_;  // guarded by verrou_
};

// Where a start attempt and the stdout reader of its process meet.
enum class Phase : std::uint8_t { EnAttente = 0, Acceptee = 1, SortieFermee = 2 };

struct PhaseLancement {
  std::mutex verrou;
  Phase valeur = Phase::EnAttente;  // guarded by verrou
};

// The child process: leader of its own process group (pgid == pid).
struct Enfant {
  pid_t pid = -1;
  bool recolte = false;  // reaped by waitpid
  int statut = 0;        // wait status once reaped
};

// How arreter_processus ended a process.
struct IssueArret {
  bool tue = false;        // ended by force after the grace period
  int code_de_sortie = 0;  // when it ended by itself: its exit code (128 + signal when killed by one)
};

struct DelaisArret {
  std::chrono::milliseconds grace{5000};
  std::chrono::milliseconds sondage{20};
};

class ProcessusRuntime {
 public:
  ProcessusRuntime(PoigneeDeMain poignee, Horloge::time_point debut, std::shared_ptr<ReponsesAttendues> reponses,
                   pid_t pid, int entree, std::shared_ptr<PhaseLancement> phase);
  // The last reference kills whatever is left in the process group and reaps.
  ~ProcessusRuntime();
  ProcessusRuntime(const ProcessusRuntime&) = delete;
  ProcessusRuntime& operator=(const ProcessusRuntime&) = delete;

  const PoigneeDeMain& poignee_de_main() const { return poignee_; }
  Horloge::time_point debut() const { return debut_; }
  const std::shared_ptr<ReponsesAttendues>& reponses_attendues() const { return reponses_; }
  // The attempt's phase cell: identifies this process for the relaunch.
  const std::shared_ptr<PhaseLancement>& phase() const { return phase_; }

  // "desktop-<ns since 1970>-<n>", n from 0 for each process.
  std::string nouvel_identifiant();

  // One line to the runtime's standard input, "\n" added. Errors:
  // "coquille:runtime_arrete" once the input is closed, else the system's text.
  commun::Resultat<void, std::string> ecrire_ligne(std::string_view texte);

  // Closes the input, waits up to the grace period polling, then kills the
  // process group and reaps.
  IssueArret arreter_processus(const DelaisArret& delais = {});

 private:
  const PoigneeDeMain poignee_;
  const Horloge::time_point debut_;
  const std::shared_ptr<ReponsesAttendues> reponses_;
  const std::shared_ptr<PhaseLancement> phase_;
  std::atomic<std::uint64_t> compteur_id_{0};

  std::mutex verrou_entree_;
  int entree_ = -1;  // guarded by verrou_entree_; -1 once closed

  std::mutex verrou_enfant_;
  Enfant enfant_;  // guarded by verrou_enfant_
};

}  // namespace orvalin::coquille::sidecar
