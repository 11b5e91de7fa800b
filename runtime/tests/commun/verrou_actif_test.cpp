#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::commun {
namespace {

// Eight threads enter one section many times; one section in sixteen stays
// long enough that the others' watch runs out and they go to sleep. Nobody
// may ever find someone else inside, and no increment may be lost.
template <class Verrou>
void entrer_a_huit(Verrou& verrou) {
  constexpr int FILS = 8, ENTREES = 4000;
  std::atomic<int> dedans{0};
  std::atomic<int> rencontres{0};
  long compte = 0;  // guarded by verrou, deliberately not atomic
  std::vector<std::thread> fils;
  for (int f = 0; f < FILS; ++f)
    fils.emplace_back([&, f] {
      for (int i = 0; i < ENTREES; ++i) {
        std::lock_guard garde(verrou);
        if (dedans.fetch_add(1) != 0) ++rencontres;
        ++compte;
        if ((i + f) % 16 == 0) {
          // A long section: about a hundred microseconds of work.
          const auto fin = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
          while (std::chrono::steady_clock::now() < fin) {
          }
        }
        dedans.fetch_sub(1);
      }
    });
  for (auto& t : fils) t.join();
  EXPECT_EQ(rencontres.load(), 0);
  EXPECT_EQ(compte, long{FILS} * ENTREES);
}

TEST(VerrouActif, un_seul_fil_a_la_fois_et_aucune_entree_perdue) {
  VerrouActif simple;
  entrer_a_huit(simple);
  VerrouActifRecursif recursif;
  entrer_a_huit(recursif);
}

TEST(VerrouActif, un_fil_endormi_est_reveille_par_la_liberation) {
  VerrouActif verrou;
  verrou.lock();
  std::promise<void> avant;
  auto pris = std::async(std::launch::async, [&] {
    avant.set_value();
    verrou.lock();
    verrou.unlock();
  });
  avant.get_future().wait();
  // Held well past the waiter's watch, so that it sleeps on the lock.
  const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
  while (std::chrono::steady_clock::now() < fin) EXPECT_FALSE(verrou.try_lock());
  verrou.unlock();
  // Only tells "woken" from "never woken".
  ASSERT_EQ(pris.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(verrou.try_lock());
  verrou.unlock();
}

TEST(VerrouActif, le_recursif_se_libere_au_dernier_deverrouillage) {
  VerrouActifRecursif verrou;
  const auto essai_d_un_autre_fil = [&] {
    return std::async(std::launch::async, [&] {
             if (!verrou.try_lock()) return false;
             verrou.unlock();
             return true;
           })
        .get();
  };
  verrou.lock();
  EXPECT_TRUE(verrou.try_lock());
  verrou.lock();
  EXPECT_FALSE(essai_d_un_autre_fil());
  verrou.unlock();
  verrou.unlock();
  EXPECT_FALSE(essai_d_un_autre_fil());
  verrou.unlock();
  EXPECT_TRUE(essai_d_un_autre_fil());
}

}  // namespace
}  // namespace orvalin::commun
