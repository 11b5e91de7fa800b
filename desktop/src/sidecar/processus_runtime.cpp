/*
 * Holds a running runtime process: writes lines to its input, matches replies to waiting commands,
 * and stops it. A command registers a slot under its identifier, writes its line and waits on the
 * slot, while the reading side takes the slot out and fills it, or abandons them all when reading
 * ends. Input and child have separate locks. Stopping closes the input first, so the process can
 * end by itself before force is used.
 */
#include "sidecar/processus_runtime.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "sidecar/lancement.hpp"

namespace orvalin::coquille::sidecar {

commun::JsonOrdonne PoigneeDeMain::vers_json() const {
  commun::JsonOrdonne j = commun::JsonOrdonne::object();
  j["contract_version"] = contract_version;
  j["runtime_version"] = runtime_version;
  j["pid"] = pid;
  j["demarrage_ms"] = demarrage_ms;
  return j;
}

// The first closure wins: a value arriving after another value or after an abandonment is dropped.
void CaseDeReponse::deposer(commun::Json valeur) {
  {
    std::lock_guard verrou(verrou_);
    if (fermee_) return;
    fermee_ = true;
    valeur_ = std::move(valeur);
  }
  signal_.notify_all();
}

// A value already deposited stays in place, so its waiter still receives it.
void CaseDeReponse::abandonner() {
  {
    std::lock_guard verrou(verrou_);
    fermee_ = true;
  }
  signal_.notify_all();
}

// A timeout does not close the slot, so a late value is still stored. The value is moved out,
// which makes the slot good for one successful wait.
std::optional<commun::Json> CaseDeReponse::attendre(std::chrono::milliseconds delai) {
  std::unique_lock verrou(verrou_);
  signal_.wait_for(verrou, delai, [this] { return fermee_; });
  return std::move(valeur_);
}

bool ReponsesAttendues::enregistrer(const std::string& command_id, std::shared_ptr<CaseDeReponse> place) {
  std::lock_guard verrou(verrou_);
  if (close_) return false;
  // An identifier already present has its slot replaced, and the earlier waiter would then only
  // time out; identifiers must therefore be unique.
  entrees_[command_id] = std::move(place);
  return true;
}

void ReponsesAttendues::retirer(const std::string& command_id) {
  // Declared before the lock so that it is destroyed after the unlock: a last reference to the
  // slot is never released while the table is held.
  std::shared_ptr<CaseDeReponse> retiree;
  std::lock_guard verrou(verrou_);
  if (auto it = entrees_.find(command_id); it != entrees_.end()) {
    retiree = std::move(it->second);
    entrees_.erase(it);
  }
}

// Finding and erasing under one lock means a slot is handed to one taker at most.
std::shared_ptr<CaseDeReponse> ReponsesAttendues::prendre(const std::string& command_id) {
  std::lock_guard verrou(verrou_);
  auto it = entrees_.find(command_id);
  if (it == entrees_.end()) return nullptr;
  auto place = std::move(it->second);
  entrees_.erase(it);
  return place;
}

void ReponsesAttendues::tout_abandonner() {
  std::map<std::string, std::shared_ptr<CaseDeReponse>> entrees;
  {
    std::lock_guard verrou(verrou_);
    // Set in the same locked section as the swap, so no waiter can register between the two and be
    // forgotten. The slots are then abandoned outside the table's lock.
    close_ = true;
    entrees.swap(entrees_);
  }
  for (auto& [id, place] : entrees) place->abandonner();
}

// Takes ownership of the input descriptor and of a child not yet reaped.
ProcessusRuntime::ProcessusRuntime(PoigneeDeMain poignee, Horloge::time_point debut,
                                   std::shared_ptr<ReponsesAttendues> reponses, pid_t pid, int entree,
                                   std::shared_ptr<PhaseLancement> phase)
    : poignee_(std::move(poignee)),
      debut_(debut),
      reponses_(std::move(reponses)),
      phase_(std::move(phase)),
      entree_(entree) {
  enfant_.pid = pid;
}

ProcessusRuntime::~ProcessusRuntime() {
  if (entree_ >= 0) ::close(entree_);
  // Closing the record ends everything still in the process group, as a
  // kill-on-close job would.
  // (Once reaped, arreter_processus has already cleared the group.)
  if (enfant_.pid > 0 && !enfant_.recolte) {
    ::kill(-enfant_.pid, SIGKILL);
    int statut = 0;
    while (::waitpid(enfant_.pid, &statut, 0) < 0 && errno == EINTR) {
    }
  }
}

std::string ProcessusRuntime::nouvel_identifiant() {
  const auto depuis_1970 = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(depuis_1970).count();
  // The counter separates two identifiers made within the same clock reading.
  const std::uint64_t n = compteur_id_.fetch_add(1);
  return "desktop-" + std::to_string(ns < 0 ? 0 : ns) + "-" + std::to_string(n);
}

namespace {
// Loops over partial writes: if 4 of 10 bytes are accepted, the next turn sends the other 6.
commun::Resultat<void, std::string> ecrire_entier(int fd, std::string_view octets) {
  while (!octets.empty()) {
    const ssize_t n = ::write(fd, octets.data(), octets.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return message_systeme(errno);
    }
    if (n == 0) return std::string("failed to write whole buffer");
    octets.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}
}  // namespace

commun::Resultat<void, std::string> ProcessusRuntime::ecrire_ligne(std::string_view texte) {
  // Held across both writes, so lines from different threads cannot mix and each text keeps its
  // own newline.
  std::lock_guard verrou(verrou_entree_);
  if (entree_ < 0) return std::string("coquille:runtime_arrete");
  ESSAYER(ecrire_entier(entree_, texte));
  return ecrire_entier(entree_, "\n");
}

IssueArret ProcessusRuntime::arreter_processus(const DelaisArret& delais) {
  {
    std::lock_guard verrou(verrou_entree_);
    if (entree_ >= 0) ::close(entree_);
    entree_ = -1;
  }
  std::lock_guard verrou(verrou_enfant_);
  // A repeated stop must not wait on or signal the old pid, which the system may have reused; it
  // answers from the stored status.
  if (enfant_.recolte) return IssueArret{false, WIFEXITED(enfant_.statut) ? WEXITSTATUS(enfant_.statut) : 128 + WTERMSIG(enfant_.statut)};
  const auto echeance = Horloge::now() + delais.grace;
  while (Horloge::now() < echeance) {
    int statut = 0;
    const pid_t r = ::waitpid(enfant_.pid, &statut, WNOHANG);
    if (r == 0) {
      std::this_thread::sleep_for(delais.sondage);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    // Any other waitpid failure goes straight to the forced path below.
    if (r < 0) break;
    enfant_.recolte = true;
    enfant_.statut = statut;
    // What the runtime left in its group goes with it.
    ::kill(-enfant_.pid, SIGKILL);
    // An exit with 3 gives 3; an end by signal 15 gives 143.
    const int code = WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
    return IssueArret{false, code};
  }
  ::kill(-enfant_.pid, SIGKILL);
  int statut = 0;
  while (true) {
    const pid_t r = ::waitpid(enfant_.pid, &statut, 0);
    if (r >= 0 || errno != EINTR) break;
  }
  // Also tells the destructor that there is nothing left to kill or reap.
  enfant_.recolte = true;
  enfant_.statut = statut;
  return IssueArret{true, 1};
}

}  // namespace orvalin::coquille::sidecar
