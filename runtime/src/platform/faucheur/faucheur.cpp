// orvalin-faucheur: the first process of a terminal command's sandbox (a pid
// namespace of its own, which lasts while anything in it runs).
//
//   orvalin-faucheur <fd> <program> [arguments...]
//
// Starts the program, writes its exit code in decimal on descriptor <fd> as
// soon as it ends (128 + the signal when a signal ended it), then reaps
// whatever else the sandbox holds and exits once nothing is left. It exits
// with the program's code, 127 when the program cannot start.
//
// A program of its own, linked to the C library alone: every command starts
// one, and the runtime would first map its many libraries.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/appels_bruts.hpp"

using orvalin::platform::code_du_statut;
using orvalin::platform::ecrire_tout;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage : orvalin-faucheur <descripteur> <programme> [arguments…]\n", stderr);
    return 127;
  }
  char* fin = nullptr;
  errno = 0;
  const long lu = std::strtol(argv[1], &fin, 10);
  if (errno != 0 || fin == argv[1] || *fin != '\0' || lu < 0 || lu > 1'000'000) {
    std::fputs("orvalin-faucheur : descripteur illisible\n", stderr);
    return 127;
  }
  const int fd_code = static_cast<int>(lu);
  const pid_t enfant = ::fork();
  if (enfant < 0) return 127;
  if (enfant == 0) {
    ::close(fd_code);
    ::execv(argv[2], argv + 2);
    ::_exit(127);
  }
  int code = 127;
  for (;;) {
    int statut = 0;
    const pid_t r = ::waitpid(-1, &statut, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return code;  // nothing left in the sandbox
    }
    if (r == enfant) {
      code = code_du_statut(statut);
      char texte[16];
      const int n = std::snprintf(texte, sizeof texte, "%d", code);
      if (n > 0) ecrire_tout(fd_code, texte, static_cast<std::size_t>(n));
      ::close(fd_code);
    }
  }
}
