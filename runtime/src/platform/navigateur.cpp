// Opening an address in the user's browser. xdg-open is started directly with
// an argument vector (no shell reads the address) and detached through a
// double fork, so the runtime neither waits for the browser nor leaves a
// zombie; a close-on-exec pipe tells whether the exec itself succeeded.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/navigateur.hpp"

namespace orvalin::platform {
namespace {

std::mutex verrou_crochet;
OuvreurDeNavigateur crochet;  // guarded by verrou_crochet

bool adresse_https(const std::string& adresse) {
  if (adresse.size() <= 8 || adresse.size() > 8192) return false;
  std::string debut = adresse.substr(0, 8);
  for (auto& c : debut) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (debut != "https://") return false;
  for (unsigned char c : adresse)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

// The first executable `nom` on PATH, resolved before forking.
std::string chercher_dans_le_path(const std::string& nom) {
  const char* path = std::getenv("PATH");
  std::istringstream dossiers(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dossier;
  while (std::getline(dossiers, dossier, ':')) {
    if (dossier.empty()) continue;
    const std::string chemin = dossier + "/" + nom;
    if (::access(chemin.c_str(), X_OK) == 0) return chemin;
  }
  return {};
}

bool lancer_xdg_open(const std::string& adresse) {
  const std::string programme = chercher_dans_le_path("xdg-open");
  if (programme.empty()) return false;
  std::vector<char*> argv{const_cast<char*>("xdg-open"), const_cast<char*>(adresse.c_str()),
                          nullptr};
  int tube[2];
  if (::pipe2(tube, O_CLOEXEC) != 0) return false;
  const pid_t intermediaire = ::fork();
  if (intermediaire < 0) {
    ::close(tube[0]);
    ::close(tube[1]);
    return false;
  }
  if (intermediaire == 0) {
    ::close(tube[0]);
    const pid_t ouvreur = ::fork();
    if (ouvreur < 0) {
      const int err = errno;
      (void)!::write(tube[1], &err, sizeof err);
      ::_exit(1);
    }
    if (ouvreur > 0) ::_exit(0);
    ::setsid();
    const int nul = ::open("/dev/null", O_RDWR);
    if (nul >= 0) {
      ::dup2(nul, 0);
      ::dup2(nul, 1);
      ::dup2(nul, 2);
    }
    ::execv(programme.c_str(), argv.data());
    const int err = errno;
    (void)!::write(tube[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(tube[1]);
  int err = 0;
  ssize_t lu;
  do {
    lu = ::read(tube[0], &err, sizeof err);
  } while (lu < 0 && errno == EINTR);
  ::close(tube[0]);
  int statut = 0;
  while (::waitpid(intermediaire, &statut, 0) < 0 && errno == EINTR) {
  }
  return lu == 0;
}

}  // namespace

bool ouvrir_dans_le_navigateur(const std::string& adresse) {
  if (!adresse_https(adresse)) return false;
  OuvreurDeNavigateur remplacant;
  {
    std::lock_guard verrou(verrou_crochet);
    remplacant = crochet;
  }
  if (remplacant) return remplacant(adresse);
  return lancer_xdg_open(adresse);
}

OuvreurDeNavigateur remplacer_l_ouvreur_de_navigateur(OuvreurDeNavigateur nouveau) {
  std::lock_guard verrou(verrou_crochet);
  auto ancien = std::move(crochet);
  crochet = std::move(nouveau);
  return ancien;
}

}  // namespace orvalin::platform
