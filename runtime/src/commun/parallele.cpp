/*
 * Spreads calls for the indices 0 to n - 1 over several threads, the caller included. Threads draw
 * from one shared counter, so a slow index does not hold up the others.
 */
#include "commun/parallele.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace orvalin::commun {

std::size_t coeurs_permis() {
  cpu_set_t permis;
  CPU_ZERO(&permis);
  if (sched_getaffinity(0, sizeof permis, &permis) == 0) return static_cast<std::size_t>(std::max(1, CPU_COUNT(&permis)));
  return std::max(1u, std::thread::hardware_concurrency());
}

void pour_chaque(std::size_t n, std::size_t fils_max, const std::function<void(std::size_t)>& faire) {
  // With `n` at 0 this still gives 1, which keeps `fils - 1` from wrapping.
  const std::size_t fils = std::clamp(coeurs_permis(), std::size_t{1}, std::max<std::size_t>(1, std::min(fils_max, n)));
  std::atomic<std::size_t> suivant{0};
  std::exception_ptr erreur;
  std::mutex verrou;
  const auto travailler = [&] {
    for (std::size_t k; (k = suivant++) < n;) {
      try {
        faire(k);
      } catch (...) {
        const std::lock_guard garde(verrou);
        // Only the first exception is kept; the remaining indices still run.
        if (!erreur) erreur = std::current_exception();
      }
    }
  };
  {
    // Leaving this block joins the threads, so `erreur` is then read without the lock.
    std::vector<std::jthread> autres;
    autres.reserve(fils - 1);
    for (std::size_t i = 1; i < fils; ++i) autres.emplace_back(travailler);
    travailler();
  }
  if (erreur) std::rethrow_exception(erreur);
}

}  // namespace orvalin::commun
