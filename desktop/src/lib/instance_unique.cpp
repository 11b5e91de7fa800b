/*
 * Takes an exclusive flock in each runtime folder, then listens on one abstract Unix socket per
 * folder. A later shell that finds a lock held connects to that folder's socket, sends one short
 * request and reports that the program is already open. In the first shell a listener thread reads
 * the request and calls the registered hook, or keeps the request until a hook is given. On
 * destruction a byte in a pipe wakes the thread, which must end before the descriptors are closed.
 */
#include "lib/instance_unique.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include "commun/empreinte.hpp"

extern char** environ;

namespace orvalin::coquille::lib {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view DEMANDE = "premier-plan\n";

// A variable that is set but empty counts as absent, so the callers' fallbacks apply to it too.
std::optional<std::string> variable(const std::map<std::string, std::string>& env, const std::string& nom) {
  auto it = env.find(nom);
  if (it == env.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

fs::path maison(const std::map<std::string, std::string>& env) {
  if (auto home = variable(env, "HOME")) return *home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

fs::path xdg(const std::map<std::string, std::string>& env, const std::string& nom, const fs::path& defaut) {
  if (auto v = variable(env, nom); v && fs::path(*v).is_absolute()) return *v;
  return maison(env) / defaut;
}

// The same folder spelled two ways locks as one.
fs::path forme_stable(const fs::path& chemin) {
  std::error_code ec;
  // Links are resolved in the part of the path that exists, so a folder not yet created still gets
  // a usable form. On error only the spelling is normalised.
  fs::path p = fs::weakly_canonical(chemin, ec);
  return ec ? chemin.lexically_normal() : p;
}

// Returns the descriptor that carries the lock, which must stay open because closing it gives the
// lock up. On -1, tenu_ailleurs tells a lock held by another shell from a folder that cannot be
// opened or locked.
int verrouiller(const fs::path& dossier, bool& tenu_ailleurs) {
  tenu_ailleurs = false;
  std::error_code ec;
  fs::create_directories(dossier, ec);
  const int fd = ::open((dossier / ".coquille.verrou").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // errno is read before the close, which may overwrite it.
    tenu_ailleurs = errno == EWOULDBLOCK;
    ::close(fd);
    return -1;
  }
  return fd;
}

// An abstract socket per locked folder: nothing on disk, gone with its process.
sockaddr_un adresse(const fs::path& dossier, socklen_t& longueur) {
  // Abstract names have no file permissions and are shared between users, so the user id goes into
  // the hashed key to give each user a separate name.
  const std::string cle = std::to_string(::getuid()) + "\n" + forme_stable(dossier).string();
  const std::string nom = "orvalin-coquille-" + commun::sha256_hex(cle).substr(0, 32);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The zero byte left at the start of sun_path marks the name as abstract. Each byte within the
  // length belongs to such a name, so the length counts that zero and the 17 + 32 = 49 characters
  // exactly, with no terminator.
  std::memcpy(a.sun_path + 1, nom.data(), nom.size());
  longueur = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + nom.size());
  return a;
}

int ecouter_sur(const fs::path& dossier) {
  socklen_t longueur = 0;
  const sockaddr_un a = adresse(dossier, longueur);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), longueur) == 0 && ::listen(fd, 8) == 0) return fd;
  ::close(fd);
  // Without a listener the lock still holds; only requests from other shells go unheard on this
  // name.
  return -1;
}

void demander_a_l_autre(const fs::path& dossier) {
  socklen_t longueur = 0;
  const sockaddr_un a = adresse(dossier, longueur);
  // The other shell may hold its locks a moment before it listens.
  for (int essai = 0; essai < 20; ++essai) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), longueur) == 0) {
      // MSG_NOSIGNAL keeps a peer that has already closed from ending this process with SIGPIPE.
      // The request is sent once and its result is not checked.
      [[maybe_unused]] const ssize_t n = ::send(fd, DEMANDE.data(), DEMANDE.size(), MSG_NOSIGNAL);
      ::close(fd);
      return;
    }
    ::close(fd);
    // Twenty tries 50 ms apart make about one second, after which the request is dropped.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

DossiersDuRuntime dossiers_du_runtime(const std::map<std::string, std::string>& environnement) {
  const fs::path itinerant = variable(environnement, "APPDATA").value_or(xdg(environnement, "XDG_CONFIG_HOME", ".config").string());
  const fs::path local = variable(environnement, "LOCALAPPDATA").value_or(xdg(environnement, "XDG_DATA_HOME", ".local/share").string());
  return {itinerant / "Orvalin", local / "Orvalin"};
}

DossiersDuRuntime dossiers_du_runtime() {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string ligne(*e);
    // The split is at the first '=', so a value may contain others. For a name listed twice,
    // emplace keeps the first.
    if (auto egal = ligne.find('='); egal != std::string::npos) env.emplace(ligne.substr(0, egal), ligne.substr(egal + 1));
  }
  return dossiers_du_runtime(env);
}

std::unique_ptr<InstanceUnique> InstanceUnique::prendre(const DossiersDuRuntime& dossiers, Issue& issue) {
  std::unique_ptr<InstanceUnique> instance(new InstanceUnique());
  bool tenu_ailleurs = false;
  // flock is per open file: the same folder locked twice would refuse itself.
  const bool un_seul = forme_stable(dossiers.local) == forme_stable(dossiers.itinerant);
  instance->verrou_itinerant_ = verrouiller(dossiers.itinerant, tenu_ailleurs);
  if (tenu_ailleurs) {
    instance.reset();
    demander_a_l_autre(dossiers.itinerant);
    issue = Issue::deja_ouverte;
    return nullptr;
  }
  if (!un_seul) {
    instance->verrou_local_ = verrouiller(dossiers.local, tenu_ailleurs);
    if (tenu_ailleurs) {
      // Destroying the instance frees the roaming lock before the wait for the other shell, so
      // this ending process does not hold a folder meanwhile.
      instance.reset();
      demander_a_l_autre(dossiers.local);
      issue = Issue::deja_ouverte;
      return nullptr;
    }
  }
  issue = Issue::premiere;

  instance->ecoute_ = ecouter_sur(dossiers.itinerant);
  if (!un_seul) instance->ecoute_local_ = ecouter_sur(dossiers.local);
  // Started last, once the descriptors it polls are in place. The thread keeps a bare pointer to
  // the instance, which stays valid because the destructor joins it. One working listener is
  // enough to start it.
  if ((instance->ecoute_ >= 0 || instance->ecoute_local_ >= 0) && ::pipe2(instance->reveil_, O_CLOEXEC) == 0)
    instance->ecouteur_ = std::thread([p = instance.get()] { p->ecouter(); });
  return instance;
}

InstanceUnique::~InstanceUnique() {
  if (ecouteur_.joinable()) {
    const char octet = 0;
    [[maybe_unused]] const ssize_t n = ::write(reveil_[1], &octet, 1);
    // Joining before the closes matters: a thread still polling could otherwise act on a
    // descriptor number already reused.
    ecouteur_.join();
  }
  for (int fd : {ecoute_, ecoute_local_, reveil_[0], reveil_[1], verrou_itinerant_, verrou_local_})
    if (fd >= 0) ::close(fd);
}

void InstanceUnique::sur_premier_plan(std::function<void()> rappel) {
  bool en_attente;
  {
    std::lock_guard verrou(verrou_rappel_);
    rappel_ = rappel;
    en_attente = std::exchange(demande_en_attente_, false);
  }
  // A kept request runs the hook here, on the caller's thread, and only once since the flag was
  // reset. The mutex is released first, so the hook may call this method again without a deadlock.
  if (en_attente && rappel) rappel();
}

void InstanceUnique::demander_premier_plan() {
  std::function<void()> rappel;
  {
    std::lock_guard verrou(verrou_rappel_);
    if (!rappel_) {
      demande_en_attente_ = true;
      return;
    }
    // Copied so that the call happens outside the lock, even if another thread replaces the hook
    // meanwhile.
    rappel = rappel_;
  }
  rappel();
}

void InstanceUnique::ecouter() {
  for (;;) {
    // poll ignores negative descriptors, so a listener that could not be opened, or the absent
    // second one, needs no special case.
    pollfd attente[3] = {{reveil_[0], POLLIN, 0}, {ecoute_, POLLIN, 0}, {ecoute_local_, POLLIN, 0}};
    if (::poll(attente, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the sockets, so a shutdown wins over requests that are still waiting.
    if (attente[0].revents) return;
    for (int i = 1; i < 3; ++i) {
      if (!(attente[i].revents & POLLIN)) continue;
      const int client = ::accept4(attente[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // One short message; a client that says nothing is not waited for long.
      pollfd lecture{client, POLLIN, 0};
      char tampon[32] = {};
      ssize_t n = 0;
      // Waits at most one second, then reads once. The request is 13 bytes and must match exactly,
      // so a partial or longer message is ignored.
      if (::poll(&lecture, 1, 1000) > 0) n = ::recv(client, tampon, sizeof tampon, 0);
      ::close(client);
      if (n > 0 && std::string_view(tampon, static_cast<std::size_t>(n)) == DEMANDE) demander_premier_plan();
    }
  }
}

}  // namespace orvalin::coquille::lib
