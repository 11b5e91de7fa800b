#pragma once
// Child processes tied to the runtime's life. A child runs in a process group of
// its own and receives SIGKILL when the runtime dies, even killed by force; the
// runtime is the subreaper of its children's children, so closing a child kills
// its whole group and nothing it started outlives it. Programs are started from
// an argument vector, never through a shell.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace orvalin::platform {

struct OptionsProcessus {
  // Standard output and error joined into this file opened for appending;
  // without it both go to /dev/null.
  std::optional<std::filesystem::path> journal{};
  // Address-space cap of the child and of what it starts (RLIMIT_AS).
  std::optional<std::uint64_t> plafond_memoire{};
};

struct SortieCapturee {
  std::optional<int> code{};  // nothing when the time-out struck
  std::string sortie{};
  std::string erreur{};
};

class ProcessusEnfant {
 public:
  // Starts `arguments` (the first is the program's path). Throws std::system_error
  // when the program cannot be started (missing, not executable…).
  static ProcessusEnfant demarrer(const std::vector<std::string>& arguments, const OptionsProcessus& options = {});

  ProcessusEnfant(ProcessusEnfant&& autre) noexcept;
  ProcessusEnfant& operator=(ProcessusEnfant&& autre) noexcept;
  ProcessusEnfant(const ProcessusEnfant&) = delete;
  ProcessusEnfant& operator=(const ProcessusEnfant&) = delete;
  // Closes the child (its whole group) when it still runs.
  ~ProcessusEnfant();

  pid_t pid() const { return pid_; }
  // The child is bound to the runtime's life (death signal set before exec).
  bool lie() const { return lie_; }
  // True until the child has exited and been reaped.
  bool vivant();
  // The exit code once the child has exited: its status, or 128 + the signal.
  std::optional<int> code_de_sortie();
  // Waits up to `delai` for the child to exit; its exit code, or nothing.
  std::optional<int> attendre(std::chrono::milliseconds delai);
  // Asks the group to terminate (SIGTERM).
  void terminer();
  // Closes the child: SIGKILL to its whole group, then reaps it and whatever of
  // the group was handed to the runtime.
  void fermer();

 private:
  friend SortieCapturee executer_avec_delai(const std::vector<std::string>&, std::chrono::milliseconds);
  ProcessusEnfant(pid_t pid, bool lie) : pid_(pid), lie_(lie) {}
  void relever(int statut);

  pid_t pid_ = -1;
  bool lie_ = false;
  std::optional<int> code_{};
};

// Runs a program to its end, capturing its standard output and error, killed
// with its group after `delai`. Throws std::system_error when it cannot start.
SortieCapturee executer_avec_delai(const std::vector<std::string>& arguments, std::chrono::milliseconds delai);

}  // namespace orvalin::platform
