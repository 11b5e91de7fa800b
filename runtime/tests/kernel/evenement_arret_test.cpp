// The stop event's child form: a section's stop that the run's stop sets too.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kernel/application/evenement_arret.hpp"

namespace orvalin::kernel::application {
namespace {

using namespace std::chrono_literals;

TEST(EvenementArret, UnEnfantSeLeveAvecSonParentEtPasLInverse) {
  EvenementArret run;
  EvenementArret section = run.enfant();
  EXPECT_FALSE(section.est_leve());
  section.lever();
  EXPECT_TRUE(section.est_leve());
  EXPECT_FALSE(run.est_leve()) << "setting a section's stop must leave the run going";

  EvenementArret suivante = run.enfant();
  EvenementArret petite = suivante.enfant();
  run.lever();
  EXPECT_TRUE(suivante.est_leve());
  EXPECT_TRUE(petite.est_leve()) << "a grandchild follows its grandparent";
  EXPECT_TRUE(run.enfant().est_leve()) << "a child of a stopped run is born stopped";
}

TEST(EvenementArret, LAttenteDUnEnfantEstReveilleeParLeParent) {
  EvenementArret run;
  EvenementArret section = run.enfant();
  std::thread leveur([run] { run.lever(); });
  // A long delay only tells "woken" from "hung".
  EXPECT_TRUE(section.attendre(60s));
  leveur.join();
}

}  // namespace
}  // namespace orvalin::kernel::application
