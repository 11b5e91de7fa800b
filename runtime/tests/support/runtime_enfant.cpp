/*
 * Drives a child process through three pipes: the caller's thread writes commands, while one
 * thread per output stream reads until that stream ends. The readers fill buffers shared under
 * `verrou_`, and `arrivee_` wakes whoever waits for a line. Waiting for a line and waiting for the
 * process to end are separate: the second polls the pid and keeps the status once it has it.
 */
#include "support/runtime_enfant.hpp"

#include "support/processus.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace orvalin::tests {

RuntimeEnfant::RuntimeEnfant(const std::string& programme, const std::map<std::string, std::string>& environnement) {
  const Enfant enfant = lancer(programme, {}, environnement);
  pid_ = enfant.pid;
  entree_ = enfant.entree;
  lecteur_ = std::thread([this, fd = enfant.sortie] { lire(fd, true); });
  lecteur_erreur_ = std::thread([this, fd = enfant.erreur] { lire(fd, false); });
}

// Closing the input first lets a child that stops at end of file finish by itself within ten
// seconds; SIGKILL comes after that. The readers are joined last because they return only once
// their pipes end.
RuntimeEnfant::~RuntimeEnfant() {
  fermer_l_entree();
  if (!attendre_la_fin(std::chrono::seconds(10))) {
    tuer(SIGKILL);
    attendre_la_fin(std::chrono::seconds(10));
  }
  if (lecteur_.joinable()) lecteur_.join();
  if (lecteur_erreur_.joinable()) lecteur_erreur_.join();
}

void RuntimeEnfant::lire(int fd, bool sortie) {
  std::string reste;
  char tampon[8192];
  for (;;) {
    const ssize_t n = ::read(fd, tampon, sizeof tampon);
    if (n <= 0) break;
    std::lock_guard verrou(verrou_);
    if (!sortie) {
      erreur_.append(tampon, static_cast<std::size_t>(n));
      continue;
    }
    brut_.append(tampon, static_cast<std::size_t>(n));
    // `reste` carries an unfinished line over to the next read: after `{"a":1}\n{"b"`, one object
    // is stored and `{"b"` waits for its end.
    reste.append(tampon, static_cast<std::size_t>(n));
    for (std::size_t fin; (fin = reste.find('\n')) != std::string::npos;) {
      const std::string ligne = reste.substr(0, fin);
      reste.erase(0, fin + 1);
      // With `false`, bad JSON gives a discarded value instead of an exception, which would end
      // the whole test program from this thread. Such a line stays visible in `brut_`.
      auto json = commun::Json::parse(ligne, nullptr, false);
      if (!json.is_discarded()) lignes_.push_back(std::move(json));
    }
    arrivee_.notify_all();
  }
  ::close(fd);
  std::lock_guard verrou(verrou_);
  arrivee_.notify_all();
}

void RuntimeEnfant::envoyer(const commun::Json& commande) {
  const std::string ligne = commande.dump() + "\n";
  std::size_t ecrit = 0;
  // A pipe may accept only part of the line, so the rest is sent from where the last write
  // stopped.
  while (ecrit < ligne.size()) {
    const ssize_t n = ::write(entree_, ligne.data() + ecrit, ligne.size() - ecrit);
    if (n <= 0) throw std::runtime_error("le runtime n'écoute plus");
    ecrit += static_cast<std::size_t>(n);
  }
}

std::optional<commun::Json> RuntimeEnfant::attendre(const std::function<bool(const commun::Json&)>& condition,
                                                    std::chrono::milliseconds delai) {
  const auto limite = std::chrono::steady_clock::now() + delai;
  std::unique_lock verrou(verrou_);
  // Starts at zero on each call, so a line that satisfied an earlier wait can match again; within
  // a call each line is tested once. `condition` runs with `verrou_` held and must not call
  // `lignes()` or `recu()`, which take the same lock.
  std::size_t vus = 0;
  for (;;) {
    for (; vus < lignes_.size(); ++vus)
      if (condition(lignes_[vus])) return lignes_[vus];
    if (arrivee_.wait_until(verrou, limite) == std::cv_status::timeout) {
      // A line can be stored between the timeout and the moment the lock is regained, hence this
      // last pass.
      for (; vus < lignes_.size(); ++vus)
        if (condition(lignes_[vus])) return lignes_[vus];
      return std::nullopt;
    }
  }
}

std::optional<commun::Json> RuntimeEnfant::attendre_le_type(const std::string& type, std::chrono::milliseconds delai) {
  return attendre([&](const commun::Json& l) { return l.value("type", "") == type; }, delai);
}

std::vector<commun::Json> RuntimeEnfant::lignes() const {
  std::lock_guard verrou(verrou_);
  return lignes_;
}

std::string RuntimeEnfant::recu() const {
  std::lock_guard verrou(verrou_);
  return "--- sortie ---\n" + brut_ + "--- erreur ---\n" + erreur_;
}

void RuntimeEnfant::fermer_l_entree() {
  if (entree_ >= 0) ::close(entree_);
  // Marks the pipe as closed, so the destructor's call after an explicit one does not close a
  // descriptor number that may have been reused.
  entree_ = -1;
}

std::optional<int> RuntimeEnfant::attendre_la_fin(std::chrono::milliseconds delai) {
  // A child can be reaped only once, so later calls answer from the stored status.
  if (statut_) return statut_;
  const auto limite = std::chrono::steady_clock::now() + delai;
  for (;;) {
    int etat = 0;
    const pid_t r = ::waitpid(pid_, &etat, WNOHANG);
    if (r == pid_) {
      // Exit code 3 gives 3; death by SIGKILL (9) gives 137.
      statut_ = WIFEXITED(etat) ? WEXITSTATUS(etat) : 128 + WTERMSIG(etat);
      return statut_;
    }
    // Checked after `waitpid`, so even a zero delay polls once.
    if (std::chrono::steady_clock::now() >= limite) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void RuntimeEnfant::tuer(int signal) {
  // Once the child is reaped, its pid may belong to another process.
  if (!statut_) ::kill(pid_, signal);
}

}  // namespace orvalin::tests
