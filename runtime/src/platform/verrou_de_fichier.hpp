#pragma once
// An exclusive lock held on a lock file, shared by every thread of the runtime
// and by every other runtime of the same user: a section that edits a file the
// user owns (a project's root file) runs in one place at a time. The lock
// file stays when released: removing it would let a third taker lock a fresh
// file while a second still waits on the old one. A holder that dies releases
// the lock with its process.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

namespace orvalin::platform {

class VerrouDeFichier {
 public:
  // Takes the lock on `fichier` (created owner-only when missing, its folder
  // too), looking at `arreter` at least every `intervalle` while another
  // holder keeps it. Nothing when `arreter` answered true first. Throws
  // std::filesystem::filesystem_error when the file cannot be opened.
  static std::optional<VerrouDeFichier> prendre(const std::filesystem::path& fichier,
                                                const std::function<bool()>& arreter = {},
                                                std::chrono::milliseconds intervalle = std::chrono::milliseconds(50));

  VerrouDeFichier(VerrouDeFichier&& autre) noexcept;
  VerrouDeFichier& operator=(VerrouDeFichier&& autre) noexcept;
  VerrouDeFichier(const VerrouDeFichier&) = delete;
  VerrouDeFichier& operator=(const VerrouDeFichier&) = delete;
  ~VerrouDeFichier();

 private:
  explicit VerrouDeFichier(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace orvalin::platform
