#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>

#include "platform/appels_bruts.hpp"
#include "platform/platform.hpp"

namespace orvalin::platform {

namespace {

using Horloge = std::chrono::steady_clock;

std::system_error erreur_systeme(int code, const std::string& quoi) {
  return std::system_error(code, std::generic_category(), quoi);
}

// The death signal follows the thread that forked, not the process: a child
// forked from a short-lived thread would be killed when that thread ends. Every
// fork is therefore made by this one thread, which lives as long as the runtime.
class Lanceur {
 public:
  static Lanceur& instance() {
    // Never destroyed: its thread must outlive every static destructor.
    static Lanceur* lanceur = new Lanceur();
    return *lanceur;
  }

  template <typename F>
  auto executer(F tache) -> decltype(tache()) {
    std::packaged_task<decltype(tache())()> emballee(std::move(tache));
    auto futur = emballee.get_future();
    {
      std::lock_guard verrou(verrou_);
      taches_.emplace_back([&emballee] { emballee(); });
    }
    signal_.notify_one();
    return futur.get();
  }

 private:
  Lanceur() {
    // Whatever our children leave behind is handed to us, not to init, so a
    // group kill followed by a reap leaves nothing running.
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    std::thread([this] { boucle(); }).detach();
  }

  void boucle() {
    pthread_setname_np(pthread_self(), "lanceur");
    for (;;) {
      std::function<void()> tache;
      {
        std::unique_lock verrou(verrou_);
        signal_.wait(verrou, [this] { return !taches_.empty(); });
        tache = std::move(taches_.front());
        taches_.pop_front();
      }
      tache();
    }
  }

  std::mutex verrou_;
  std::condition_variable signal_;
  std::deque<std::function<void()>> taches_;  // guarded by verrou_
};

class Descripteur {
 public:
  explicit Descripteur(int fd = -1) : fd_(fd) {}
  ~Descripteur() { fermer(); }
  Descripteur(const Descripteur&) = delete;
  Descripteur& operator=(const Descripteur&) = delete;
  Descripteur(Descripteur&& autre) noexcept : fd_(std::exchange(autre.fd_, -1)) {}
  Descripteur& operator=(Descripteur&& autre) noexcept {
    if (this != &autre) {
      fermer();
      fd_ = std::exchange(autre.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  int relacher() { return std::exchange(fd_, -1); }
  void fermer() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

void tube(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw erreur_systeme(errno, "pipe2");
}

// A pipe's (reading, writing) ends, closed on exec.
std::pair<Descripteur, Descripteur> tube() {
  int fds[2];
  tube(fds);
  return {Descripteur(fds[0]), Descripteur(fds[1])};
}

// In the child: reports errno on the status pipe and exits.
[[noreturn]] void echouer(int etat) {
  const int e = errno;
  ecrire_tout(etat, &e, sizeof e);
  ::_exit(127);
}

// Forks and execs on the launcher thread. `entree`, `sortie` and `erreur` become
// the child's standard input, output and error (-1: /dev/null). Returns the child's pid.
pid_t lancer(const std::vector<std::string>& arguments, int entree, int sortie, int erreur,
             const OptionsProcessus& options) {
  if (arguments.empty()) throw erreur_systeme(EINVAL, "aucun programme");
  // Everything the child touches is prepared before the fork: between fork and
  // exec only async-signal-safe calls are allowed.
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (options.environnement) {
    envp.reserve(options.environnement->size() + 1);
    for (const auto& e : *options.environnement) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  char* const* const environnement = options.environnement ? envp.data() : environ;
  const std::string dossier = options.dossier ? options.dossier->string() : std::string();
  Descripteur nul(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (nul.get() < 0) throw erreur_systeme(errno, "/dev/null");
  const int fd_sortie = sortie >= 0 ? sortie : nul.get();
  const int fd_erreur = erreur >= 0 ? erreur : nul.get();
  const int fd_entree = entree >= 0 ? entree : nul.get();
  std::vector<std::pair<int, rlimit>> limites;
  if (options.plafond_memoire) {
    const auto v = static_cast<rlim_t>(*options.plafond_memoire);
    limites.emplace_back(RLIMIT_AS, rlimit{v, v});
  }
  for (const auto& [ressource, valeur] : options.limites) {
    const auto v = static_cast<rlim_t>(valeur);
    limites.emplace_back(ressource, rlimit{v, v});
  }
  const bool session = options.nouvelle_session;
  // Renumbered descriptors are first copied above every target number, then
  // moved down: no source is overwritten before it is copied.
  int seuil = 3;
  for (const auto& [source, cible] : options.renumerotes) {
    if (source < 0 || cible < 0) throw erreur_systeme(EBADF, "descripteur renuméroté");
    seuil = std::max(seuil, cible + 1);
  }
  std::vector<int> copies(options.renumerotes.size(), -1);

  int synchro[2];
  tube(synchro);
  Descripteur synchro_lecture(synchro[0]), synchro_ecriture(synchro[1]);
  int etat[2];
  tube(etat);
  Descripteur etat_lecture(etat[0]), etat_ecriture(etat[1]);

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw erreur_systeme(errno, "fork");
  if (pid == 0) {
    int fd_etat = etat_ecriture.get();
    // In its own group before it can start anything of its own.
    if (session) {
      ::setsid();
    } else {
      ::setpgid(0, 0);
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    // The runtime may have died before the death signal was armed.
    if (::getppid() != parent) ::_exit(127);
    char octet = 0;
    while (::read(synchro_lecture.get(), &octet, 1) < 0 && errno == EINTR) {
    }
    for (const auto& [ressource, limite] : limites) {
      if (::setrlimit(ressource, &limite) != 0) echouer(fd_etat);
    }
    if (!dossier.empty() && ::chdir(dossier.c_str()) != 0) echouer(fd_etat);
    ::dup2(fd_entree, STDIN_FILENO);
    ::dup2(fd_sortie, STDOUT_FILENO);
    ::dup2(fd_erreur, STDERR_FILENO);
    for (const int fd : options.transmis) ::fcntl(fd, F_SETFD, 0);
    if (!copies.empty()) {
      // The status pipe may sit on a target number: it moves up too.
      const int haut = ::fcntl(fd_etat, F_DUPFD_CLOEXEC, seuil);
      if (haut < 0) echouer(fd_etat);
      fd_etat = haut;
      for (std::size_t i = 0; i < copies.size(); ++i) {
        copies[i] = ::fcntl(options.renumerotes[i].first, F_DUPFD_CLOEXEC, seuil);
        if (copies[i] < 0) echouer(fd_etat);
      }
      // dup2 leaves the new number open across exec; the copies close there.
      for (std::size_t i = 0; i < copies.size(); ++i) {
        if (::dup2(copies[i], options.renumerotes[i].second) < 0) echouer(fd_etat);
      }
    }
    sigset_t vide;
    sigemptyset(&vide);
    ::sigprocmask(SIG_SETMASK, &vide, nullptr);
    ::execve(argv[0], argv.data(), environnement);
    echouer(fd_etat);
  }
  // Set from both sides so that neither the go signal nor a group kill can race
  // the child's own setpgid. A session leader makes its group itself, and
  // nobody holds the child before its exec below.
  if (!session) ::setpgid(pid, pid);
  // The child waits for the go signal: it joins its groups before it runs anything.
  for (const auto& groupe : options.groupes) {
    std::ofstream flux(groupe);
    flux << pid;
    flux.flush();
    if (!flux) {
      ::kill(pid, SIGKILL);
      int statut = 0;
      while (::waitpid(pid, &statut, 0) < 0 && errno == EINTR) {
      }
      throw erreur_systeme(EPERM, "groupe " + groupe.string());
    }
  }
  synchro_lecture.fermer();
  etat_ecriture.fermer();
  const char go = 1;
  ecrire_tout(synchro_ecriture.get(), &go, 1);
  synchro_ecriture.fermer();
  // The status pipe closes on exec (nothing read) or carries the exec's errno.
  int code = 0;
  ssize_t lu;
  do {
    lu = ::read(etat_lecture.get(), &code, sizeof code);
  } while (lu < 0 && errno == EINTR);
  if (lu == static_cast<ssize_t>(sizeof code)) {
    int statut = 0;
    while (::waitpid(pid, &statut, 0) < 0 && errno == EINTR) {
    }
    throw erreur_systeme(code, "exec " + arguments.front());
  }
  return pid;
}

// Reaps whatever of the group was left to us after a group kill, until the
// group has no member left: a child of a dying member is handed to us only
// once that member is gone, so one empty look is not the end.
void moissonner_le_groupe(pid_t groupe) {
  const auto limite = Horloge::now() + std::chrono::milliseconds(500);
  for (;;) {
    int statut = 0;
    const pid_t r = ::waitpid(-groupe, &statut, WNOHANG);
    if (r > 0 || (r < 0 && errno == EINTR)) continue;
    if (::kill(-groupe, 0) != 0 || Horloge::now() >= limite) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void non_bloquant(int fd) {
  const int drapeaux = ::fcntl(fd, F_GETFL);
  if (drapeaux < 0 || ::fcntl(fd, F_SETFL, drapeaux | O_NONBLOCK) != 0) throw erreur_systeme(errno, "fcntl");
}

// A write to a pipe whose reader is gone raises SIGPIPE, which would end the
// runtime wherever it is not ignored: the signal is blocked on this thread for
// the write, and the one the write raised (none was pending before) is taken
// back before the mask is restored.
ssize_t ecrire_sans_sigpipe(int fd, const void* octets, std::size_t n) {
  sigset_t pipe, ancien;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigset_t en_attente;
  sigemptyset(&en_attente);
  ::sigpending(&en_attente);
  const bool deja_la = sigismember(&en_attente, SIGPIPE) == 1;
  ::pthread_sigmask(SIG_BLOCK, &pipe, &ancien);
  const ssize_t ecrit = ::write(fd, octets, n);
  const int e = errno;
  if (ecrit < 0 && e == EPIPE && !deja_la) {
    const timespec zero{0, 0};
    while (::sigtimedwait(&pipe, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &ancien, nullptr);
  errno = e;
  return ecrit;
}

}  // namespace

// The child's standard input and captured error output, driven by one thread
// at a time.
struct ProcessusEnfant::Tubes {
  std::mutex verrou;
  int entree = -1;        // guarded by verrou; writing end, non-blocking
  int erreur = -1;        // guarded by verrou; reading end, non-blocking, -1 at its end
  std::string queue{};    // guarded by verrou; the last ERREUR_GARDEE bytes read

  ~Tubes() {
    if (entree >= 0) ::close(entree);
    if (erreur >= 0) ::close(erreur);
  }

  // Reads whatever waits on the error pipe, without blocking; at its end the
  // pipe is closed.
  void vider_l_erreur() {
    while (erreur >= 0) {
      char tampon[8192];
      const ssize_t lu = ::read(erreur, tampon, sizeof tampon);
      if (lu > 0) {
        queue.append(tampon, static_cast<std::size_t>(lu));
        if (queue.size() > 2 * ERREUR_GARDEE) queue.erase(0, queue.size() - ERREUR_GARDEE);
        continue;
      }
      if (lu < 0 && errno == EINTR) continue;
      if (lu < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      ::close(erreur);
      erreur = -1;
    }
  }

  std::string fin_de_l_erreur() const {
    return queue.size() > ERREUR_GARDEE ? queue.substr(queue.size() - ERREUR_GARDEE) : queue;
  }
};

ProcessusEnfant::ProcessusEnfant(pid_t pid, bool lie, int sortie, std::unique_ptr<Tubes> tubes)
    : verrou_(std::make_unique<std::mutex>()), pid_(pid), lie_(lie), sortie_(sortie), tubes_(std::move(tubes)) {}

ProcessusEnfant ProcessusEnfant::demarrer(const std::vector<std::string>& arguments, const OptionsProcessus& options) {
  if (options.sortie_en_tube && options.erreur_capturee)
    throw erreur_systeme(EINVAL, "sortie en tube et erreur capturée à la fois");
  Descripteur journal(!options.sortie_en_tube && options.journal
                          ? ::open(options.journal->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)
                          : -1);
  if (!options.sortie_en_tube && options.journal && journal.get() < 0)
    throw erreur_systeme(errno, options.journal->string());
  Descripteur lecture, ecriture;
  if (options.sortie_en_tube) std::tie(lecture, ecriture) = tube();
  Descripteur entree_lecture, entree_ecriture, erreur_lecture, erreur_ecriture;
  if (options.entree_en_tube) {
    std::tie(entree_lecture, entree_ecriture) = tube();
    non_bloquant(entree_ecriture.get());
    // A smaller pipe still works: the enlargement is only asked.
    (void)::fcntl(entree_ecriture.get(), F_SETPIPE_SZ, TAILLE_DE_L_ENTREE);
  }
  if (options.erreur_capturee) {
    std::tie(erreur_lecture, erreur_ecriture) = tube();
    non_bloquant(erreur_lecture.get());
  }
  const int fd = options.sortie_en_tube ? ecriture.get() : journal.get();
  const int fd_entree = entree_lecture.get();
  const int fd_erreur = options.erreur_capturee ? erreur_ecriture.get() : fd;
  const pid_t pid = Lanceur::instance().executer(
      [&arguments, fd_entree, fd, fd_erreur, &options] { return lancer(arguments, fd_entree, fd, fd_erreur, options); });
  std::unique_ptr<Tubes> tubes;
  if (options.entree_en_tube || options.erreur_capturee) {
    tubes = std::make_unique<Tubes>();
    tubes->entree = entree_ecriture.relacher();
    tubes->erreur = erreur_lecture.relacher();
  }
  return ProcessusEnfant(pid, true, lecture.relacher(), std::move(tubes));
}

ProcessusEnfant::ProcessusEnfant(ProcessusEnfant&& autre) noexcept
    : verrou_(std::move(autre.verrou_)),
      pid_(std::exchange(autre.pid_, -1)),
      lie_(autre.lie_),
      sortie_(std::exchange(autre.sortie_, -1)),
      code_(autre.code_),
      tubes_(std::move(autre.tubes_)) {}

ProcessusEnfant& ProcessusEnfant::operator=(ProcessusEnfant&& autre) noexcept {
  if (this != &autre) {
    liberer();
    verrou_ = std::move(autre.verrou_);
    pid_ = std::exchange(autre.pid_, -1);
    lie_ = autre.lie_;
    sortie_ = std::exchange(autre.sortie_, -1);
    code_ = autre.code_;
    tubes_ = std::move(autre.tubes_);
  }
  return *this;
}

ProcessusEnfant::~ProcessusEnfant() { liberer(); }

void ProcessusEnfant::liberer() {
  if (verrou_) fermer();
  if (sortie_ >= 0) ::close(sortie_);
  sortie_ = -1;
  tubes_.reset();
}

void ProcessusEnfant::relever(int statut) { code_ = code_du_statut(statut); }

std::optional<int> ProcessusEnfant::code_sans_verrou() {
  if (!code_ && pid_ > 0) {
    int statut = 0;
    const pid_t r = ::waitpid(pid_, &statut, WNOHANG);
    if (r == pid_) relever(statut);
    if (r < 0 && errno == ECHILD) code_ = -1;  // reaped elsewhere: gone all the same
  }
  return code_;
}

std::optional<int> ProcessusEnfant::code_de_sortie() {
  if (!verrou_) return code_;
  std::lock_guard verrou(*verrou_);
  return code_sans_verrou();
}

bool ProcessusEnfant::vivant() { return pid_ > 0 && !code_de_sortie(); }

std::optional<int> ProcessusEnfant::attendre(std::chrono::milliseconds delai) {
  const auto limite = Horloge::now() + delai;
  for (;;) {
    if (auto code = code_de_sortie()) return code;
    if (pid_ <= 0 || Horloge::now() >= limite) return std::nullopt;
    const int tranche = static_cast<int>(std::clamp<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(limite - Horloge::now()).count(), 1, 10));
    // A child that finishes by writing its error output must find room for
    // it: the pipe is drained while waiting, unless its driving thread is at it.
    std::unique_lock<std::mutex> tubes;
    if (tubes_) tubes = std::unique_lock(tubes_->verrou, std::try_to_lock);
    if (tubes && tubes.owns_lock() && tubes_->erreur >= 0) {
      pollfd fd{tubes_->erreur, POLLIN, 0};
      if (::poll(&fd, 1, tranche) > 0) tubes_->vider_l_erreur();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(tranche));
    }
  }
}

Ecriture ProcessusEnfant::ecrire(std::span<const std::uint8_t> octets, const std::function<bool()>& arreter,
                                 std::chrono::milliseconds sans_progres) {
  constexpr int regard = 50;  // ms between two looks at the stop and the child
  if (!tubes_) throw erreur_systeme(EBADF, "pas d'entrée en tube");
  std::lock_guard verrou(tubes_->verrou);
  if (tubes_->entree < 0) throw erreur_systeme(EBADF, "entrée fermée");
  tubes_->vider_l_erreur();
  const auto* p = octets.data();
  std::size_t reste = octets.size();
  auto derniere_avance = Horloge::now();
  while (reste > 0) {
    const ssize_t ecrit = ecrire_sans_sigpipe(tubes_->entree, p, reste);
    if (ecrit > 0) {
      p += ecrit;
      reste -= static_cast<std::size_t>(ecrit);
      derniere_avance = Horloge::now();
      continue;
    }
    if (ecrit < 0 && errno == EINTR) continue;
    if (ecrit < 0 && errno == EPIPE) return Ecriture::fermee;
    if (ecrit < 0 && errno != EAGAIN && errno != EWOULDBLOCK) throw erreur_systeme(errno, "écriture vers l'enfant");
    // The pipe is full: the child is busy, blocked on its error output, stuck or gone.
    if (arreter && arreter()) return Ecriture::arretee;
    if (code_de_sortie()) return Ecriture::fermee;
    const auto ecoule = Horloge::now() - derniere_avance;
    if (ecoule >= sans_progres) return Ecriture::bloquee;
    const auto attente = std::min<long long>(
        regard, std::chrono::duration_cast<std::chrono::milliseconds>(sans_progres - ecoule).count() + 1);
    pollfd fds[2] = {{tubes_->entree, POLLOUT, 0}, {tubes_->erreur, POLLIN, 0}};
    const int n = ::poll(fds, tubes_->erreur >= 0 ? 2 : 1, static_cast<int>(attente));
    if (n > 0 && tubes_->erreur >= 0 && fds[1].revents != 0) tubes_->vider_l_erreur();
  }
  return Ecriture::faite;
}

void ProcessusEnfant::fermer_l_entree() {
  if (!tubes_) return;
  std::lock_guard verrou(tubes_->verrou);
  if (tubes_->entree >= 0) ::close(tubes_->entree);
  tubes_->entree = -1;
}

int ProcessusEnfant::entree() const {
  if (!tubes_) return -1;
  std::lock_guard verrou(tubes_->verrou);
  return tubes_->entree;
}

std::string ProcessusEnfant::erreur() {
  if (!tubes_) return {};
  std::lock_guard verrou(tubes_->verrou);
  tubes_->vider_l_erreur();
  return tubes_->fin_de_l_erreur();
}

void ProcessusEnfant::terminer() {
  if (vivant()) ::kill(-pid_, SIGTERM);
}

void ProcessusEnfant::fermer() {
  if (!verrou_) return;
  std::lock_guard verrou(*verrou_);
  fermer_sans_verrou();
}

void ProcessusEnfant::fermer_sans_verrou() {
  if (pid_ <= 0) return;
  // The group outlives its leader: it is killed even when the leader has exited.
  ::kill(-pid_, SIGKILL);
  if (!code_) {
    int statut = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &statut, 0);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) relever(statut);
    if (r < 0) code_ = -1;
  }
  moissonner_le_groupe(pid_);
}

namespace {

// The pipes of a captured run: its output and error read here, and its input
// written here when it has one (-1 otherwise, the child reading /dev/null).
struct TubesDeCapture {
  Descripteur sortie, erreur, entree;
};

// Starts the program with its output and error on pipes, and its input on a
// non-blocking pipe when `avec_entree`.
std::pair<pid_t, TubesDeCapture> lancer_capture(const std::vector<std::string>& arguments, bool avec_entree) {
  auto [sortie_lecture, sortie_ecriture] = tube();
  auto [erreur_lecture, erreur_ecriture] = tube();
  Descripteur entree_lecture, entree_ecriture;
  if (avec_entree) {
    std::tie(entree_lecture, entree_ecriture) = tube();
    non_bloquant(entree_ecriture.get());
  }
  const int fs = sortie_ecriture.get(), fe = erreur_ecriture.get(), fi = entree_lecture.get();
  const OptionsProcessus options;
  const pid_t pid = Lanceur::instance().executer([&] { return lancer(arguments, fi, fs, fe, options); });
  return {pid, TubesDeCapture{std::move(sortie_lecture), std::move(erreur_lecture), std::move(entree_ecriture)}};
}

// Feeds the input, drains both outputs and waits for the end, the time limit
// or the stop, then closes the child's group.
SortieCapturee capturer(ProcessusEnfant& enfant, TubesDeCapture tubes, std::string_view entree,
                        std::chrono::milliseconds delai, const std::function<bool()>& arreter) {
  // The longest wait between two looks at the stop predicate.
  constexpr std::chrono::milliseconds regard(50);
  const auto arrete = [&] { return arreter && arreter(); };
  // Nothing to say: the child reads the end of its input at once.
  if (entree.empty()) tubes.entree.fermer();

  SortieCapturee resultat;
  const auto limite = Horloge::now() + delai;
  pollfd fds[3] = {{tubes.sortie.get(), POLLIN, 0}, {tubes.erreur.get(), POLLIN, 0}, {tubes.entree.get(), POLLOUT, 0}};
  std::string* cibles[2] = {&resultat.sortie, &resultat.erreur};
  int ouverts = 2;
  bool stoppe = false;
  // The input is written even once the outputs are closed: a child may close
  // them and still read.
  while (ouverts > 0 || tubes.entree.get() >= 0) {
    if (arrete()) {
      stoppe = true;
      break;
    }
    const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Horloge::now()).count();
    if (reste <= 0) break;
    fds[2].fd = tubes.entree.get();
    const int n = ::poll(fds, 3, static_cast<int>(arreter ? std::min<long long>(reste, regard.count()) : reste));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) {
      if (arreter) continue;  // a slice of the wait: the limit is checked above
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char tampon[4096];
      const ssize_t lu = ::read(fds[i].fd, tampon, sizeof tampon);
      if (lu > 0) {
        cibles[i]->append(tampon, static_cast<std::size_t>(lu));
      } else if (lu == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --ouverts;
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t ecrit = ecrire_sans_sigpipe(fds[2].fd, entree.data(), entree.size());
      if (ecrit > 0) entree.remove_prefix(static_cast<std::size_t>(ecrit));
      // Written whole, or refused by a child that closed its input or exited:
      // its end of input either way.
      const bool refuse = ecrit < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK;
      if (entree.empty() || refuse) tubes.entree.fermer();
    }
  }
  // Every pipe closed: the program is ending, waited for in slices while not stopped.
  while (ouverts == 0 && tubes.entree.get() < 0 && !stoppe && !resultat.code) {
    const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Horloge::now());
    if (reste <= std::chrono::milliseconds(0)) {
      resultat.code = enfant.attendre(std::chrono::milliseconds(0));
      break;
    }
    resultat.code = enfant.attendre(arreter ? std::min(reste, regard) : reste);
    if (!resultat.code && arrete()) stoppe = true;
  }
  if (stoppe) resultat.code.reset();
  enfant.fermer();
  return resultat;
}

}  // namespace

SortieCapturee executer_avec_delai(const std::vector<std::string>& arguments, std::chrono::milliseconds delai) {
  return executer_avec_delai(arguments, delai, {});
}

SortieCapturee executer_avec_delai(const std::vector<std::string>& arguments, std::chrono::milliseconds delai,
                                   const std::function<bool()>& arreter) {
  auto [pid, tubes] = lancer_capture(arguments, false);
  ProcessusEnfant enfant(pid, true);
  return capturer(enfant, std::move(tubes), {}, delai, arreter);
}

SortieCapturee executer_avec_delai(const std::vector<std::string>& arguments, std::chrono::milliseconds delai,
                                   const std::function<bool()>& arreter, std::string_view entree) {
  auto [pid, tubes] = lancer_capture(arguments, true);
  ProcessusEnfant enfant(pid, true);
  return capturer(enfant, std::move(tubes), entree, delai, arreter);
}

}  // namespace orvalin::platform
