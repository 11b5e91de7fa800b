#pragma once
// Small helpers over raw system calls, safe between fork and exec (no
// allocation, no lock) and free of the rest of the runtime: the terminal's
// reaper, a program linked to the C library alone, uses them too.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace orvalin::platform {

// Writes all of `n` bytes; stops at the first failure other than an interruption.
inline void ecrire_tout(int fd, const void* octets, std::size_t n) {
  const auto* p = static_cast<const char*>(octets);
  while (n > 0) {
    const ssize_t ecrit = ::write(fd, p, n);
    if (ecrit < 0 && errno == EINTR) continue;
    if (ecrit <= 0) return;
    p += ecrit;
    n -= static_cast<std::size_t>(ecrit);
  }
}

// A wait status as a shell reads it: the exit code, or 128 and the signal.
inline int code_du_statut(int statut) {
  if (WIFEXITED(statut)) return WEXITSTATUS(statut);
  if (WIFSIGNALED(statut)) return 128 + WTERMSIG(statut);
  return -1;
}

}  // namespace orvalin::platform
