// orvalin-faucheur: the first process of a terminal command's sandbox (a pid
// namespace of its own, which lasts while anything in it runs).
//
//   orvalin-faucheur <fd> [--processus <n>] [--memoire-mio <m>] <program> [arguments...]
//
// Starts the program, writes its exit code in decimal on descriptor <fd> as
// soon as it ends (128 + the signal when a signal ended it), then reaps
// whatever else the sandbox holds and exits once nothing is left. It exits
// with the program's code, 127 when the program cannot start.
//
// With --processus, the sandbox holds at most <n> processes: the limit is set
// here, inside the sandbox's own user namespace, where the kernel counts only
// the sandbox's processes; and once the sandbox holds <n> processes, the tree
// has reached its bound: "P" is written on <fd> (when the program still runs)
// and every process of the sandbox is killed.
//
// A program of its own, linked to the C library alone: every command starts
// one, and the runtime would first map its many libraries.

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/appels_bruts.hpp"

using orvalin::platform::code_du_statut;
using orvalin::platform::ecrire_tout;

namespace {

bool lire_nombre(const char* texte, long& valeur) {
  char* fin = nullptr;
  errno = 0;
  valeur = std::strtol(texte, &fin, 10);
  return errno == 0 && fin != texte && *fin == '\0' && valeur >= 0 && valeur <= 1'000'000;
}

// Processes in the sandbox's pid namespace: the numbered entries of its /proc.
long processus_du_bac() {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return 0;
  long n = 0;
  while (const dirent* e = ::readdir(proc))
    if (e->d_name[0] >= '1' && e->d_name[0] <= '9') ++n;
  ::closedir(proc);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage : orvalin-faucheur <descripteur> [--processus <n>] [--memoire-mio <m>] <programme> [arguments…]\n", stderr);
    return 127;
  }
  long lu = 0;
  if (!lire_nombre(argv[1], lu)) {
    std::fputs("orvalin-faucheur : descripteur illisible\n", stderr);
    return 127;
  }
  int fd_code = static_cast<int>(lu);
  int premier = 2;
  long processus_max = 0;
  if (std::strcmp(argv[2], "--processus") == 0) {
    if (argc < 5 || !lire_nombre(argv[3], processus_max) || processus_max < 2) {
      std::fputs("orvalin-faucheur : nombre de processus illisible\n", stderr);
      return 127;
    }
    const rlimit limite{static_cast<rlim_t>(processus_max), static_cast<rlim_t>(processus_max)};
    if (::setrlimit(RLIMIT_NPROC, &limite) != 0) {
      std::fputs("orvalin-faucheur : limite de processus impossible\n", stderr);
      return 127;
    }
    premier = 4;
  }
  // The data bound of each process of the tree, set in the program alone: the
  // reaper may be a sanitized build, whose shadow memory no such bound admits.
  long memoire_mio = 0;
  if (argc > premier + 2 && std::strcmp(argv[premier], "--memoire-mio") == 0) {
    if (!lire_nombre(argv[premier + 1], memoire_mio) || memoire_mio < 1) {
      std::fputs("orvalin-faucheur : mémoire illisible\n", stderr);
      return 127;
    }
    premier += 2;
  }
  // SIGCHLD is taken by sigtimedwait: the count is looked at between two ends.
  sigset_t enfants;
  sigemptyset(&enfants);
  sigaddset(&enfants, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &enfants, nullptr);
  const pid_t enfant = ::fork();
  if (enfant < 0) return 127;
  if (enfant == 0) {
    ::close(fd_code);
    sigset_t vide;
    sigemptyset(&vide);
    ::sigprocmask(SIG_SETMASK, &vide, nullptr);
    if (memoire_mio > 0) {
      const rlim_t octets = static_cast<rlim_t>(memoire_mio) << 20;
      const rlimit limite{octets, octets};
      if (::setrlimit(RLIMIT_DATA, &limite) != 0) ::_exit(127);
    }
    ::execv(argv[premier], argv + premier);
    ::_exit(127);
  }
  int code = 127;
  bool borne_atteinte = false;
  const timespec pas{0, 20'000'000};
  for (;;) {
    for (;;) {
      int statut = 0;
      const pid_t r = ::waitpid(-1, &statut, WNOHANG);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return borne_atteinte ? 137 : code;  // nothing left in the sandbox
      if (r == 0) break;
      if (r == enfant && fd_code >= 0) {
        code = code_du_statut(statut);
        char texte[16];
        const int n = std::snprintf(texte, sizeof texte, "%d", code);
        if (n > 0) ecrire_tout(fd_code, texte, static_cast<std::size_t>(n));
        ::close(fd_code);
        fd_code = -1;
      }
    }
    if (processus_max > 0 && (borne_atteinte || processus_du_bac() >= processus_max)) {
      if (!borne_atteinte && fd_code >= 0) {
        ecrire_tout(fd_code, "P", 1);
        ::close(fd_code);
        fd_code = -1;
      }
      borne_atteinte = true;
      // Pid 1 of the namespace: -1 is everything else in the sandbox.
      ::kill(-1, SIGKILL);
    }
    ::sigtimedwait(&enfants, nullptr, &pas);
  }
}
