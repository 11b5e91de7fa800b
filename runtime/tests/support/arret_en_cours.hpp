#pragma once
// A model call stopped from another thread while it waits: how long the
// client took to give the hand back after the stop was raised.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>

#include "support/attente.hpp"

namespace orvalin::tests {

// `banc` offers `appeler()`, an `arret` with `lever()`, and a `sonnette` its
// stand-ins ring whenever `pret()` may have come true. The stop is raised once
// `pret()` holds: the point the test means to stop at (the request seen by the
// stand-in server, a first piece shown), never a guess of how long that takes.
// Returns the answer and the delay between the stop and the return.
template <class Banc, class Pret>
auto appeler_puis_arreter(Banc& banc, Pret pret) {
  std::chrono::steady_clock::time_point leve;
  bool atteint = false;
  std::thread arreteur([&] {
    // Raised even when the point never comes, so that the call cannot hang.
    atteint = banc.sonnette.attendre_que(pret);
    leve = std::chrono::steady_clock::now();
    banc.arret.lever();
  });
  auto reponse = banc.appeler();
  const auto retour = std::chrono::steady_clock::now();
  arreteur.join();
  EXPECT_TRUE(atteint) << "l'appel n'a jamais atteint le point d'arrêt";
  return std::pair{std::move(reponse), retour - leve};
}

}  // namespace orvalin::tests
