/*
 * Starts the runtime process and decides whether the attempt counts. tenter_lancement opens the
 * three pipes, has the child forked on a dedicated thread, hands its error output and standard
 * output to two detached threads, then waits for the handshake that the output reader delivers.
 * The attempt and the reader share a hand-off slot, a phase cell and a refusal flag, held by
 * shared pointers because the reader can outlive the attempt. An accepted process passes to a
 * ProcessusRuntime, which then owns its pid and its input.
 */
#include "sidecar/lancement.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>

namespace orvalin::coquille::sidecar {
namespace fs = std::filesystem;
using commun::Json;

std::string message_systeme(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

commun::Resultat<fs::path, std::string> programme_de_la_coquille() {
  std::error_code ec;
  fs::path chemin = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return message_systeme(ec.value());
  return chemin;
}

// Accepts an object whose type is "handshake" and whose contract version has major part 1: "1" and
// "1.4" pass, "10.2" gives "10" and is refused. The version is read before the type is judged, so
// the error text can carry it even when the type is wrong.
commun::Resultat<PoigneeDeMain, std::string> verifier_poignee_de_main(const Json& valeur) {
  std::string version;
  bool valide = false;
  if (valeur.is_object()) {
    auto cv = valeur.find("contract_version");
    if (cv != valeur.end() && cv->is_string()) version = cv->get<std::string>();
    auto type = valeur.find("type");
    const bool est_poignee = type != valeur.end() && type->is_string() && *type == "handshake";
    valide = est_poignee && cv != valeur.end() && cv->is_string() && version.substr(0, version.find('.')) == "1";
  }
  if (!valide) return "coquille:version_refusee|" + version + "|1";
  PoigneeDeMain poignee;
  poignee.contract_version = version;
  auto rv = valeur.find("runtime_version");
  poignee.runtime_version = (rv != valeur.end() && rv->is_string()) ? rv->get<std::string>() : "?";
  return poignee;
}

namespace {

// PR_SET_PDEATHSIG fires when the *thread* that forked ends, not the process:
// forking from a launcher or relaunch thread would kill the runtime as soon
// as that thread returns. Every fork therefore happens on one thread that
// lives as long as the program.
class FilDeForge {
 public:
  static FilDeForge& instance() {
    static FilDeForge* fil = new FilDeForge();  // never destroyed: the thread outlives main
    return *fil;
  }

  // Runs the task on the forging thread and blocks until it has ended, which is why tasks may
  // capture the caller's locals by reference. Calling it from within a task would wait forever, as
  // that one thread would be waiting for itself.
  void executer(std::function<void()> tache) {
    std::mutex fini_verrou;
    std::condition_variable fini_signal;
    bool fini = false;
    {
      std::lock_guard verrou(verrou_);
      taches_.push_back([&] {
        tache();
        // The signal lives on the caller's stack. Notifying under the lock keeps the caller from
        // waking, returning and destroying it before notify_all is done.
        std::lock_guard v(fini_verrou);
        fini = true;
        fini_signal.notify_all();
      });
    }
    signal_.notify_one();
    std::unique_lock v(fini_verrou);
    fini_signal.wait(v, [&] { return fini; });
  }

 private:
  FilDeForge() {
    std::thread([this] {
      for (;;) {
        std::function<void()> tache;
        {
          std::unique_lock verrou(verrou_);
          signal_.wait(verrou, [this] { return !taches_.empty(); });
          // The task is moved out and run after the lock is released, so others can queue work
          // meanwhile.
          tache = std::move(taches_.front());
          taches_.pop_front();
        }
        tache();
      }
    }).detach();
  }

  std::mutex verrou_;
  std::condition_variable signal_;
  std::deque<std::function<void()>> taches_;  // guarded by verrou_
};

// Owns both ends of a pipe, with -1 for an end that is closed or given away. Taking an end out
// transfers the duty to close it, so the destructor does not close it a second time.
struct Tube {
  int lecture = -1;
  int ecriture = -1;
  ~Tube() { fermer(); }
  void fermer() {
    if (lecture >= 0) ::close(lecture);
    if (ecriture >= 0) ::close(ecriture);
    lecture = ecriture = -1;
  }
  int prendre_lecture() { return std::exchange(lecture, -1); }
  int prendre_ecriture() { return std::exchange(ecriture, -1); }
};

bool ouvrir(Tube& tube) {
  int fds[2];
  // Close-on-exec keeps these ends out of the executed program; the child passes on only the
  // copies that dup2 makes.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  tube.lecture = fds[0];
  tube.ecriture = fds[1];
  return true;
}

void tuer_et_recolter(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  // The kill goes to the group first, then to the pid itself in case the group does not exist.
  // Waiting afterwards leaves no zombie behind.
  int statut = 0;
  while (::waitpid(pid, &statut, 0) < 0 && errno == EINTR) {
  }
}

// The handshake hand-off: one value, or closed without one.
struct Remise {
  std::mutex verrou;
  std::condition_variable signal;
  // Set with or without a value, so a reader that ends early wakes the waiter at once instead of
  // letting the delay run out.
  bool close = false;                // guarded by verrou
  std::optional<Json> valeur;        // guarded by verrou
};

struct Creation {
  pid_t pid = -1;
  int erreur = 0;  // errno of the failed pipe, fork or exec
};

// Forks the runtime in its own group, bound to our death, held on the sync
// pipe until both sides agree it is in its group, then execs it.
Creation creer_processus(const fs::path& executable, Tube& entree, Tube& sortie, Tube& erreurs) {
  Tube synchro, echec_exec;
  if (!ouvrir(synchro) || !ouvrir(echec_exec)) return {-1, errno};
  // The path and argv are prepared before the fork, because allocating memory in the child of a
  // threaded process could deadlock.
  const std::string chemin = executable.string();
  char* const argv[] = {const_cast<char*>(chemin.c_str()), nullptr};
  const pid_t parent = ::getpid();

  Creation creation;
  FilDeForge::instance().executer([&] {
    const pid_t pid = ::fork();
    if (pid < 0) {
      creation.erreur = errno;
      return;
    }
    if (pid == 0) {
      // Child: async-signal-safe calls only.
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // If the parent died before prctl took effect, no death signal would ever come; a changed
      // parent pid reveals that case.
      if (::getppid() != parent) ::_exit(127);
      ::signal(SIGPIPE, SIG_DFL);
      sigset_t tous;
      ::sigemptyset(&tous);
      ::sigprocmask(SIG_SETMASK, &tous, nullptr);
      if (::dup2(entree.lecture, 0) < 0 || ::dup2(sortie.ecriture, 1) < 0 || ::dup2(erreurs.ecriture, 2) < 0)
        ::_exit(127);
      char octet = 0;
      ssize_t lu;
      do {
        lu = ::read(synchro.lecture, &octet, 1);
      } while (lu < 0 && errno == EINTR);
      // Only the go byte, sent once the parent has also set the group, leads to exec.
      if (lu != 1) ::_exit(127);
      ::execv(argv[0], argv);
      // errno is saved first because the write below may change it.
      const int e = errno;
      [[maybe_unused]] const ssize_t ecrit = ::write(echec_exec.ecriture, &e, sizeof e);
      ::_exit(127);
    }
    creation.pid = pid;
  });
  if (creation.pid < 0) return creation;

  // Both sides set the group, so it holds before the child may run anything.
  ::setpgid(creation.pid, creation.pid);
  ::close(entree.prendre_lecture());
  ::close(sortie.prendre_ecriture());
  ::close(erreurs.prendre_ecriture());
  ::close(synchro.prendre_lecture());
  ::close(echec_exec.prendre_ecriture());
  const char go = 1;
  ssize_t ecrit;
  do {
    ecrit = ::write(synchro.ecriture, &go, 1);
  } while (ecrit < 0 && errno == EINTR);
  synchro.fermer();

  int erreur_exec = 0;
  ssize_t lu;
  do {
    // A successful exec closes the child's writing end and the read returns 0; a failed one
    // delivers the errno as a whole int. The parent had to close its own writing end above, or the
    // read would never see the end. A child that exits before exec also reads as 0, and is then
    // caught by the missing handshake.
    lu = ::read(echec_exec.lecture, &erreur_exec, sizeof erreur_exec);
  } while (lu < 0 && errno == EINTR);
  if (lu == static_cast<ssize_t>(sizeof erreur_exec)) {
    // The failed child is reaped here because the caller receives pid -1 and could not do it.
    int statut = 0;
    while (::waitpid(creation.pid, &statut, 0) < 0 && errno == EINTR) {
    }
    return {-1, erreur_exec};
  }
  return creation;
}

}  // namespace

commun::Resultat<std::shared_ptr<ProcessusRuntime>, std::string> tenter_lancement(const ParametresTentative& parametres,
                                                                                  RappelsTentative rappels) {
  const auto debut = Horloge::now();
  const fs::path programme = ESSAYER(parametres.programme());
  if (!programme.has_parent_path()) return std::string("coquille:dossier_app_introuvable");
  // A shell at /opt/app/shell looks for /opt/app/orvalin-runtime.
  const fs::path executable = programme.parent_path() / NOM_DU_RUNTIME;
  struct stat infos {};
  if (::stat(executable.c_str(), &infos) != 0) return "coquille:runtime_introuvable|" + executable.string();

  Tube entree, sortie, erreurs;
  if (!ouvrir(entree) || !ouvrir(sortie) || !ouvrir(erreurs)) return "coquille:lancement|" + message_systeme(errno);
  const Creation creation = creer_processus(executable, entree, sortie, erreurs);
  if (creation.pid < 0) return "coquille:lancement|" + message_systeme(creation.erreur);
  const pid_t pid = creation.pid;

  // The thread gets its own copies of the settings and takes over the descriptor, so it can run on
  // after this function returns.
  std::thread(echo_des_erreurs, erreurs.prendre_lecture(), parametres.diagnostic, parametres.longueur_max_ligne)
      .detach();

  auto reponses = std::make_shared<ReponsesAttendues>();
  auto remise = std::make_shared<Remise>();
  auto phase = std::make_shared<PhaseLancement>();
  // Events of an attempt that ends up refused never reach the window.
  auto refusee = std::make_shared<std::atomic<bool>>(false);

  ContexteLecteur contexte;
  contexte.sortie = sortie.prendre_lecture();
  contexte.poignee_de_main = [remise](std::optional<Json> valeur) {
    {
      std::lock_guard verrou(remise->verrou);
      remise->valeur = std::move(valeur);
      remise->close = true;
    }
    remise->signal.notify_all();
  };
  contexte.reponses = reponses;
  contexte.phase = phase;
  contexte.sur_evenement = [refusee, sur_evenement = std::move(rappels.sur_evenement)](const Json& message) {
    if (!refusee->load()) sur_evenement(message);
  };
  // Losses are not filtered by the refusal flag; the callback receives the phase cell and can tell
  // from it whether the attempt was accepted.
  contexte.sur_perte = [phase, sur_perte = std::move(rappels.sur_perte)] { sur_perte(phase); };
  contexte.diagnostic = parametres.diagnostic;
  contexte.longueur_max = parametres.longueur_max_ligne;
  std::thread(lecteur_de_sortie, std::move(contexte)).detach();

  auto echouer = [&](std::string erreur) -> commun::Resultat<std::shared_ptr<ProcessusRuntime>, std::string> {
    // The flag is raised before the kill, so events still being read from the dying process are
    // dropped.
    refusee->store(true);
    tuer_et_recolter(pid);
    return erreur;
  };

  std::optional<Json> valeur;
  {
    std::unique_lock verrou(remise->verrou);
    // The predicate covers spurious wake-ups and a hand-off made before the wait began. A timeout
    // and a closure without a value both leave valeur empty and end in the same error.
    remise->signal.wait_for(verrou, parametres.delai_poignee_de_main, [&] { return remise->close; });
    if (remise->valeur) valeur = std::move(remise->valeur);
  }
  if (!valeur) return echouer("coquille:sans_poignee_de_main");
  auto poignee = verifier_poignee_de_main(*valeur);
  if (!poignee) return echouer(std::move(poignee).erreur());

  {
    // Testing for SortieFermee and writing Acceptee under one lock leaves no gap: a closure
    // recorded under that lock comes either before acceptance and refuses the attempt, or after
    // it.
    std::lock_guard verrou(phase->verrou);
    if (phase->valeur == Phase::SortieFermee) {
      refusee->store(true);
      entree.fermer();
      // Its output is gone; a process that also ignores the end of its input
      // is not waited for forever.
      const auto echeance = Horloge::now() + std::chrono::seconds(5);
      int statut = 0;
      while (::waitpid(pid, &statut, WNOHANG) == 0 && Horloge::now() < echeance)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      tuer_et_recolter(pid);
      return std::string("coquille:arret_apres_poignee");
    }
    phase->valeur = Phase::Acceptee;
  }
  // The pid and the start time come from the shell's own measures, not from the handshake. The
  // time runs from the entry of this function, so it includes the fork and the wait.
  poignee->pid = static_cast<std::uint32_t>(pid);
  poignee->demarrage_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Horloge::now() - debut).count());
  return std::make_shared<ProcessusRuntime>(std::move(poignee).valeur(), debut, reponses, pid,
                                            entree.prendre_ecriture(), phase);
}

}  // namespace orvalin::coquille::sidecar
