#pragma once
// A model call stopped from another thread while it waits: how long the
// client took to give the hand back after the stop was raised.

#include <chrono>
#include <thread>
#include <utility>

namespace orvalin::tests {

// `banc` offers `appeler()` and an `arret` with `lever()`; the stop is raised
// after `apres`. Returns the answer and the delay between the stop and the return.
template <class Banc>
auto appeler_puis_arreter(Banc& banc, std::chrono::milliseconds apres = std::chrono::milliseconds(300)) {
  std::chrono::steady_clock::time_point leve;
  std::thread arreteur([&] {
    std::this_thread::sleep_for(apres);
    leve = std::chrono::steady_clock::now();
    banc.arret.lever();
  });
  auto reponse = banc.appeler();
  const auto retour = std::chrono::steady_clock::now();
  arreteur.join();
  return std::pair{std::move(reponse), retour - leve};
}

}  // namespace orvalin::tests
