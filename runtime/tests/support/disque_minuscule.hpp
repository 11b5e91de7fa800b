#pragma once
// A real full disk for the tests: a tmpfs of a few pages mounted in a mount
// namespace of one thread's own, so that neither the machine nor the other
// tests of the program see it; a child process started from that thread (the
// real runtime) sees it as its disk. Needs the right to mount (root, as the
// test machine runs); elsewhere the caller skips with the reason given.
// Header-only.

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvalin::tests {

// Runs `corps` on a new thread where a tmpfs of `kio` KiB is mounted on
// `dossier` (created first). Gives the reason when the mount cannot be made,
// `corps` then not run; an exception of `corps` is thrown again here.
inline std::optional<std::string> dans_un_disque_minuscule(const std::filesystem::path& dossier, int kio,
                                                           const std::function<void()>& corps) {
  std::filesystem::create_directories(dossier);
  std::optional<std::string> raison;
  std::exception_ptr echec;
  std::thread fil([&] {
    const auto refus = [&](const char* quoi) { raison = std::string(quoi) + " : " + std::strerror(errno); };
    if (::unshare(CLONE_NEWNS) != 0) return refus("unshare(CLONE_NEWNS)");
    // Nothing mounted here goes back to the machine's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return refus("mount --make-rprivate /");
    const std::string options = "size=" + std::to_string(kio) + "k,mode=0700";
    if (::mount("tmpfs", dossier.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
      return refus("mount -t tmpfs");
    try {
      corps();
    } catch (...) {
      echec = std::current_exception();
    }
    ::umount2(dossier.c_str(), MNT_DETACH);
  });
  fil.join();
  if (echec) std::rethrow_exception(echec);
  return raison;
}

// Fills the disk that holds `dossier` with the file `nom` until the system
// says it is full; gives the bytes written.
inline std::size_t remplir_le_disque(const std::filesystem::path& dossier, const std::string& nom = "bourrage") {
  std::ofstream bourrage(dossier / nom, std::ios::binary);
  const std::vector<char> bloc(4096, 'x');
  std::size_t ecrits = 0;
  // The stream buffers: each block is flushed so that the failure is the disk's.
  while (bourrage.write(bloc.data(), static_cast<std::streamsize>(bloc.size())) && bourrage.flush())
    ecrits += bloc.size();
  return ecrits;
}

}  // namespace orvalin::tests
