/*
 * Takes an flock on a freshly opened descriptor and keeps it in a movable object, so the lock
 * lasts exactly as long as that object holds the descriptor. The attempts are non-blocking with a
 * sleep between them, which leaves room to ask `arreter`. A moved-from object holds -1, so a
 * single owner closes each descriptor.
 */
#include "platform/verrou_de_fichier.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

namespace orvalin::platform {

namespace fs = std::filesystem;

std::optional<VerrouDeFichier> VerrouDeFichier::prendre(const fs::path& fichier, const std::function<bool()>& arreter,
                                                        std::chrono::milliseconds intervalle) {
  std::error_code erreur;
  if (fichier.has_parent_path()) {
    fs::create_directories(fichier.parent_path(), erreur);
    if (erreur) throw fs::filesystem_error("verrou", fichier.parent_path(), erreur);
  }
  const int fd = ::open(fichier.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw fs::filesystem_error("verrou", fichier, std::error_code(errno, std::generic_category()));
  // Each taker opens the file anew, so threads of this process exclude each
  // other as other processes do: the lock belongs to the open file.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, since close() may overwrite errno before the exception is built.
    const int code = errno;
    if (code == EINTR) continue;
    if (code != EWOULDBLOCK) {
      ::close(fd);
      throw fs::filesystem_error("verrou", fichier, std::error_code(code, std::generic_category()));
    }
    // Asked after a failed attempt only: a free lock is taken even when `arreter` would already
    // answer true.
    if (arreter && arreter()) {
      ::close(fd);
      return std::nullopt;
    }
    std::this_thread::sleep_for(intervalle);
  }
  return VerrouDeFichier(fd);
}

VerrouDeFichier::VerrouDeFichier(VerrouDeFichier&& autre) noexcept : fd_(std::exchange(autre.fd_, -1)) {}

VerrouDeFichier& VerrouDeFichier::operator=(VerrouDeFichier&& autre) noexcept {
  if (this != &autre) {
    if (fd_ >= 0) ::close(fd_);
    // The old lock, if there was one, has been released just above, before this object takes over
    // the new descriptor.
    fd_ = std::exchange(autre.fd_, -1);
  }
  return *this;
}

VerrouDeFichier::~VerrouDeFichier() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

}  // namespace orvalin::platform
