#pragma once
// Checks that a drawing of text waits for the process's lock over Cairo's
// text: the test holds the lock, the drawing runs on a thread of its own and
// must go to sleep on the lock before it can end; once the lock is released
// it ends.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "commun/commun.hpp"
#include "support/attente.hpp"

namespace orvalin::tests {

inline ::testing::AssertionResult attend_le_verrou_des_glyphes(const std::function<void()>& dessiner) {
  auto& verrou = commun::verrou_des_glyphes_cairo();
  std::unique_lock tenu(verrou);
  std::atomic<bool> fini{false};
  std::thread fil([&] {
    dessiner();
    fini = true;
  });
  // The drawing goes to sleep on the lock after a watch of microseconds; one
  // that never takes it ends instead.
  sonder_jusqu_a([&] { return verrou.quelqu_un_attend() || fini; });
  const bool attendait = verrou.quelqu_un_attend() && !fini;
  tenu.unlock();
  fil.join();
  if (!attendait) return ::testing::AssertionFailure() << "le dessin n'a pas attendu le verrou du texte de Cairo";
  if (!fini) return ::testing::AssertionFailure() << "le dessin n'a pas fini";
  return ::testing::AssertionSuccess();
}

}  // namespace orvalin::tests
