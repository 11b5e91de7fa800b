#pragma once
// Waiting for an event in a test: the condition itself, polled, with a deadline
// that only tells a hang from a slow machine. A sleep never decides an outcome.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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
class Porte {
 public:
  void ouvrir() {
    {
      std::lock_guard v(verrou_);
      ouverte_ = true;
    }
    signal_.notify_all();
  }
  // True once opened; false after a hang's delay.
  bool attendre() {
    std::unique_lock v(verrou_);
    return signal_.wait_for(v, DELAI_DE_BLOCAGE, [this] { return ouverte_; });
  }

 private:
  std::mutex verrou_;
  std::condition_variable signal_;
  bool ouverte_ = false;  // guarded by verrou_
};

}  // namespace orvalin::tests
