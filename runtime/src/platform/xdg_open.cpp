/*
 * Finds xdg-open on PATH and starts it as a detached grandchild, then tells the caller whether the
 * exec took place. A close-on-exec pipe carries the answer: a failure in either child writes its
 * errno, while a successful exec closes the last write end and the reader sees end of file.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/xdg_open.hpp"

namespace orvalin::platform::detail {

std::string chercher_dans_le_path(const std::string& nom) {
  const char* path = std::getenv("PATH");
  std::istringstream dossiers(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dossier;
  while (std::getline(dossiers, dossier, ':')) {
    // An empty PATH entry would mean the current folder; it is skipped.
    if (dossier.empty()) continue;
    const std::string chemin = dossier + "/" + nom;
    if (::access(chemin.c_str(), X_OK) == 0) return chemin;
  }
  return {};
}

bool lancer_xdg_open(const std::string& adresse) {
  const std::string programme = chercher_dans_le_path("xdg-open");
  if (programme.empty()) return false;
  // Built before the fork: in a threaded process the child should not allocate memory.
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
    // The intermediate leaves at once, so the opener is adopted by another process and the waitpid
    // below does not last as long as the opener.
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
  // Zero bytes means the exec closed the pipe; an errno received means a failed fork or exec.
  return lu == 0;
}

}  // namespace orvalin::platform::detail
