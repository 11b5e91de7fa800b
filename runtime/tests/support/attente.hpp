#pragma once
// Waiting for an event in a test: the condition itself, polled, with a deadline
// that only tells a hang from a slow machine. A sleep never decides an outcome.

#include <chrono>
#include <thread>

#include "commun/fin_de_fil.hpp"

namespace orvalin::tests {

// Long enough for a loaded two-core machine under the sanitizers; reached only on a hang.
inline constexpr std::chrono::seconds DELAI_DE_BLOCAGE{30};

// True as soon as `condition()` holds; false when it still does not after `delai`.
template <class Condition>
bool attendre_que(Condition&& condition, std::chrono::milliseconds delai = DELAI_DE_BLOCAGE) {
  const auto echeance = std::chrono::steady_clock::now() + delai;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= echeance) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A gate a stand-in waits on until the test opens it: the stand-in then stays
// at a known point for as long as the test needs, however slow the machine.
// Held by a shared pointer where a thread left behind may still wait on it.
// The same signal, told once and awaited with a bound, as a thread's end.
class Porte {
 public:
  void ouvrir() { fin_.finir(); }
  // True once opened; false after a hang's delay.
  bool attendre() { return fin_.attendre(DELAI_DE_BLOCAGE); }

 private:
  commun::FinDeFil fin_;
};

}  // namespace orvalin::tests
