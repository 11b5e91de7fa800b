#pragma once
// How the project tools start the user's own Node.js on the project's own
// command-line file: one process at a time, in the project folder, its output
// merged into one pipe, bounded in time and ended by the run's stop. Nothing
// is ever fetched or installed.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace orvalin::video::adapters::projet {

// The exit codes of a process the launcher ended itself.
inline constexpr int CODE_DELAI = 124;
inline constexpr int CODE_ARRET = 130;
// What a stopped conversation leaves as output.
inline constexpr std::string_view ARRETEE = "arrêté : la conversation a été arrêtée";
// The end of a process's output kept in memory while it runs: the failure text
// shows far less, and a talkative process must not fill the memory.
inline constexpr std::size_t SORTIE_GARDEE = 1024 * 1024;
// Characters of process output kept in a failure text.
inline constexpr std::size_t SORTIE_MAX = 4000;
// How often the launcher looks at the stop while it waits.
inline constexpr int REGARD_MS = 50;

struct Issue {
  int code = 0;
  std::string sortie{};  // UTF-8, undecodable bytes replaced
};

// The text of a process that ran past `delai_s` seconds.
std::string delai_depasse(int delai_s);

class Lanceur {
 public:
  virtual ~Lanceur() = default;
  // Runs `commande` (the program first) in `dossier` for at most `delai_s`
  // seconds on behalf of the run `run_id`; `arreter`, when given, is read
  // while it waits, and its answer true ends the process at once.
  virtual Issue lancer(const std::vector<std::string>& commande, const std::filesystem::path& dossier, int delai_s,
                       const std::string& run_id, const std::function<bool()>& arreter = {}) = 0;
  // Stops whatever the run (or a run derived from it) still has running
  // through this launcher; a launcher that keeps nothing does nothing.
  virtual void finir(const std::string& /*run_id*/) {}
};

// The launcher of real processes. Each process joins its run's job as soon as
// it has started, so that its children stay in the same group, which the
// run's end closes. Safe to share between runs.
class LanceurDeNode final : public Lanceur {
 public:
  Issue lancer(const std::vector<std::string>& commande, const std::filesystem::path& dossier, int delai_s,
               const std::string& run_id, const std::function<bool()>& arreter = {}) override;
  void finir(const std::string& run_id) override;
  // Processes the run's own job holds.
  std::size_t processus(const std::string& run_id) const { return travaux_.taille(run_id); }

 private:
  platform::TravauxDesRuns travaux_;
};

// The runtime's own environment with CI set to "1", as "NAME=value" entries.
std::vector<std::string> environnement_du_lanceur();

// The part of a failure output worth reading: colours, stack frames and
// progress lines removed, trimmed, at most SORTIE_MAX (4,000) characters kept
// from its end behind "…", where the framework states its error.
std::string queue(std::string_view sortie);

}  // namespace orvalin::video::adapters::projet
