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
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
  // Standard output and error merged into one pipe, whose reading end the
  // caller reads through `sortie()`; `journal` is then not used.
  bool sortie_en_tube = false;
  // Working folder of the child; the runtime's own when absent.
  std::optional<std::filesystem::path> dossier{};
  // The child's whole environment, as "NAME=value" entries; the runtime's own when absent.
  std::optional<std::vector<std::string>> environnement{};
  // Further limits (RLIMIT_DATA, RLIMIT_FSIZE…) set in the child before exec.
  std::vector<std::pair<int, std::uint64_t>> limites{};
  // Descriptors of the runtime that the child keeps open under the same numbers
  // (a status pipe), every other one being closed on exec.
  std::vector<int> transmis{};
  // Descriptors of the runtime handed to the child under other numbers, as
  // (runtime's number, child's number) pairs: the two ends of a control pipe
  // at 3 and 4, say. A source may carry another pair's target number.
  std::vector<std::pair<int, int>> renumerotes{};
  // The child leads a session of its own, without a controlling terminal, so
  // that nothing it runs can type into the runtime's terminal; it still leads
  // its own process group.
  bool nouvelle_session = false;
  // Standard input from a pipe that the caller feeds through `ecrire`, enlarged
  // to TAILLE_DE_L_ENTREE where the system allows; without it, /dev/null.
  bool entree_en_tube = false;
  // Standard error alone into a pipe that the object drains while it writes
  // and waits, keeping its last ERREUR_GARDEE bytes (`erreur()`), so that a
  // talkative child never blocks on it; standard output then follows
  // `journal`. Not with `sortie_en_tube`.
  bool erreur_capturee = false;
  // Control groups the child joins before it runs anything (each group's
  // `cgroup.procs`): what it starts then counts against their bounds. A group
  // that cannot be joined fails the start.
  std::vector<std::filesystem::path> groupes{};
};

// The size asked for a child's input pipe: a whole frame of video or more in
// flight without a wake-up per 64 KB.
inline constexpr int TAILLE_DE_L_ENTREE = 1 << 20;
// How much of a child's captured error output is kept: its end.
inline constexpr std::size_t ERREUR_GARDEE = 64 * 1024;

// How a write to a child's standard input ended.
enum class Ecriture {
  faite,    // every byte is in the pipe
  arretee,  // the stop predicate answered true first
  fermee,   // the child closed its input or exited (the pipe is broken)
  bloquee,  // the child read nothing for the whole allowed delay
};

struct SortieCapturee {
  std::optional<int> code{};  // nothing when the time-out struck
  std::string sortie{};
  std::string erreur{};
};

// Safe to share between threads: a run's job may close a child while the tool
// that started it still waits on it.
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
  // Reading end of the merged output (`sortie_en_tube`), else -1; closed with the object.
  int sortie() const { return sortie_; }
  // The child is bound to the runtime's life (death signal set before exec).
  bool lie() const { return lie_; }
  // True until the child has exited and been reaped.
  bool vivant();
  // The exit code once the child has exited: its status, or 128 + the signal.
  std::optional<int> code_de_sortie();
  // Waits up to `delai` for the child to exit, draining its captured error
  // output meanwhile; its exit code, or nothing.
  std::optional<int> attendre(std::chrono::milliseconds delai);

  // Standard input (`entree_en_tube`) and captured error (`erreur_capturee`):
  // fed and drained by the thread that drives the child, while any thread may
  // still wait for, terminate or close it.
  //
  // Writes every byte to the child's standard input, draining its error output
  // while the pipe is full, looking at `arreter` and at the child's exit at
  // least every 50 ms; gives up once the child has read nothing for
  // `sans_progres`. Throws std::system_error without an input pipe (or once
  // closed) and on any other write failure.
  Ecriture ecrire(std::span<const std::uint8_t> octets, const std::function<bool()>& arreter,
                  std::chrono::milliseconds sans_progres);
  // Closes the writing end: the child reads the end of its input.
  void fermer_l_entree();
  // Writing end of the input pipe, -1 without one or once closed.
  int entree() const;
  // The end of the error output captured so far (at most ERREUR_GARDEE bytes),
  // after reading whatever waits in the pipe; empty without a capture.
  std::string erreur();
  // Asks the group to terminate (SIGTERM).
  void terminer();
  // Closes the child: SIGKILL to its whole group, then reaps it and whatever of
  // the group was handed to the runtime.
  void fermer();

 private:
  friend SortieCapturee executer_avec_delai(const std::vector<std::string>&, std::chrono::milliseconds,
                                            const std::function<bool()>&);
  friend SortieCapturee executer_avec_delai(const std::vector<std::string>&, std::chrono::milliseconds,
                                            const std::function<bool()>&, std::string_view);
  struct Tubes;
  ProcessusEnfant(pid_t pid, bool lie, int sortie = -1, std::unique_ptr<Tubes> tubes = {});
  void relever(int statut);
  std::optional<int> code_sans_verrou();
  void fermer_sans_verrou();
  void liberer();

  std::unique_ptr<std::mutex> verrou_;  // guards code_ and the reaping
  pid_t pid_ = -1;
  bool lie_ = false;
  int sortie_ = -1;
  std::optional<int> code_{};
  std::unique_ptr<Tubes> tubes_;  // null without an input pipe or a captured error
};

// Runs a program to its end, capturing its standard output and error, killed
// with its group after `delai`. Throws std::system_error when it cannot start.
SortieCapturee executer_avec_delai(const std::vector<std::string>& arguments, std::chrono::milliseconds delai);

// The same, looking at `arreter` at least every 50 ms while the program runs:
// once it answers true the group is killed at once and the result has no code,
// like a run that passed its time. An empty `arreter` never stops the run.
SortieCapturee executer_avec_delai(const std::vector<std::string>& arguments, std::chrono::milliseconds delai,
                                   const std::function<bool()>& arreter);

// The same, `entree` written to the program's standard input, which is then
// closed. The input is fed while the outputs are drained, so a program that
// writes much before it reads never blocks either side; a program that closes
// its input or exits before reading it all simply gets no more.
SortieCapturee executer_avec_delai(const std::vector<std::string>& arguments, std::chrono::milliseconds delai,
                                   const std::function<bool()>& arreter, std::string_view entree);

}  // namespace orvalin::platform
