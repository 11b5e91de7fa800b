/*
 * Checks pour_chaque against real threads: an index is called exactly once, an exception thrown by
 * one call reaches the caller with the remaining calls still made, and a process pinned to one
 * core does the work on the calling thread. The calls count themselves in atomics and sign a Fils,
 * whose set is read without its lock once pour_chaque has returned.
 */
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::commun {
namespace {

// The threads that took part in a call, by their ids.
struct Fils {
  std::mutex verrou;
  std::set<std::thread::id> vus;
  void noter() {
    const std::lock_guard garde(verrou);
    vus.insert(std::this_thread::get_id());
  }
};

TEST(PourChaque, chaque_indice_une_fois_sur_au_plus_les_fils_demandes) {
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
    SCOPED_TRACE(n);
    std::vector<std::atomic<int>> appels(n);
    Fils fils;
    pour_chaque(n, 3, [&](std::size_t i) {
      ++appels[i];
      fils.noter();
    });
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(appels[i].load(), 1) << i;
    // With n = 0 the last term is still 1, a bound the empty set meets; with n = 1 a single thread
    // may have taken part.
    EXPECT_LE(fils.vus.size(), std::min<std::size_t>({3, coeurs_permis(), std::max<std::size_t>(n, 1)}));
  }
}

TEST(PourChaque, une_erreur_revient_une_fois_tous_les_appels_faits) {
  std::vector<std::atomic<int>> appels(64);
  try {
    pour_chaque(appels.size(), 4, [&](std::size_t i) {
      ++appels[i];
      if (i == 7) throw std::runtime_error("sept");
    });
    ADD_FAILURE() << "l'erreur de l'appel 7 est perdue";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "sept");
  }
  for (std::size_t i = 0; i < appels.size(); ++i) EXPECT_EQ(appels[i].load(), 1) << i;
}

TEST(PourChaque, un_processus_tenu_a_un_coeur_travaille_sur_le_fil_appelant) {
  cpu_set_t avant;
  ASSERT_EQ(sched_getaffinity(0, sizeof avant, &avant), 0);
  int premier = 0;
  while (!CPU_ISSET(premier, &avant)) ++premier;
  cpu_set_t un;
  CPU_ZERO(&un);
  CPU_SET(premier, &un);
  ASSERT_EQ(sched_setaffinity(0, sizeof un, &un), 0);
  const std::size_t coeurs = coeurs_permis();
  Fils fils;
  pour_chaque(100, 8, [&](std::size_t) { fils.noter(); });
  // New threads inherit this mask, so it is put back before the checks.
  ASSERT_EQ(sched_setaffinity(0, sizeof avant, &avant), 0);
  EXPECT_EQ(coeurs, 1u);
  EXPECT_EQ(fils.vus, std::set<std::thread::id>{std::this_thread::get_id()});
}

}  // namespace
}  // namespace orvalin::commun
