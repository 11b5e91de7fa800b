#pragma once
// The job of each run: every process that a run's tools start is handed to it
// at once, and the run's end (or a parent run's end) closes all of them, with
// whatever they started in their groups and sandboxes. A process that outlives
// the tool call that started it (a server left in the background) lives on in
// its job until then; the runtime's own death ends it through its death signal.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/processus.hpp"

namespace orvalin::platform {

class TravauxDesRuns {
 public:
  TravauxDesRuns() = default;
  TravauxDesRuns(const TravauxDesRuns&) = delete;
  TravauxDesRuns& operator=(const TravauxDesRuns&) = delete;
  // Closes every job still held, as the runtime's end would.
  ~TravauxDesRuns();

  // Puts a process its caller has just started into the run's job, creating
  // the job on the run's first process. Never throws: a process that cannot
  // join (not one of ours) is logged and runs outside the job.
  void rattacher(const std::string& run_id, std::shared_ptr<ProcessusEnfant> processus);

  // Closes the jobs of the run and of its derived runs (ids that continue the
  // run's id with "-"): every process in them ends. A run without a job is left as is.
  void finir(const std::string& run_id);

  // Processes the run's own job holds.
  std::size_t taille(const std::string& run_id) const;

 private:
  mutable std::mutex verrou_;
  std::map<std::string, std::vector<std::shared_ptr<ProcessusEnfant>>> travaux_;  // guarded by verrou_
};

}  // namespace orvalin::platform
