/*
 * Keeps, per run id, shared pointers to the processes handed over, in an ordered map behind one
 * mutex. Closing first moves the entries out under the lock, then calls fermer on each with the
 * lock released, so a slow close does not hold up other runs.
 */
#include "platform/travaux.hpp"

#include <utility>

#include "commun/commun.hpp"

namespace orvalin::platform {

TravauxDesRuns::~TravauxDesRuns() {
  std::map<std::string, std::vector<std::shared_ptr<ProcessusEnfant>>> restants;
  {
    std::lock_guard verrou(verrou_);
    restants.swap(travaux_);
  }
  for (auto& [run, processus] : restants)
    for (auto& p : processus) p->fermer();
}

void TravauxDesRuns::rattacher(const std::string& run_id, std::shared_ptr<ProcessusEnfant> processus) {
  // The null test must come first, as the other two dereference the pointer.
  if (!processus || processus->pid() <= 0 || !processus->lie()) {
    commun::journal("orvalin.tools")
        ->warn("processus {} hors du job de la run (erreur {})", processus ? processus->pid() : -1, "ESRCH");
    return;
  }
  std::lock_guard verrou(verrou_);
  // A leader that has exited stays: its group may hold what it left running.
  travaux_[run_id].push_back(std::move(processus));
}

void TravauxDesRuns::finir(const std::string& run_id) {
  std::vector<std::shared_ptr<ProcessusEnfant>> a_fermer;
  {
    std::lock_guard verrou(verrou_);
    const std::string derive = run_id + "-";
    // Keys sharing a prefix are contiguous: for "r1", the walk takes "r1" and "r1-a", passes over
    // "r10" and stops at "r2".
    for (auto it = travaux_.lower_bound(run_id); it != travaux_.end();) {
      if (it->first != run_id && !it->first.starts_with(derive)) {
        // "id+…" sorts between "id" and "id-…": skipped, not the range's end.
        if (!it->first.starts_with(run_id)) break;
        ++it;
        continue;
      }
      for (auto& p : it->second) a_fermer.push_back(std::move(p));
      it = travaux_.erase(it);
    }
  }
  for (auto& p : a_fermer) p->fermer();
}

std::size_t TravauxDesRuns::taille(const std::string& run_id) const {
  std::lock_guard verrou(verrou_);
  const auto it = travaux_.find(run_id);
  // Exited leaders count too, since entries leave only through finir or the destructor.
  return it == travaux_.end() ? 0 : it->second.size();
}

}  // namespace orvalin::platform
