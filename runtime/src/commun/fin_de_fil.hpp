#pragma once
// The end of a background thread, told once by the thread itself and awaited
// by whoever must not outlive it, always with a deadline: a thread that does
// not end in time is left behind, never waited for without bound.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orvalin::commun {

class FinDeFil {
 public:
  void finir() {
    {
      std::lock_guard garde(verrou_);
      fini_ = true;
    }
    signal_.notify_all();
  }
  bool est_fini() {
    std::lock_guard garde(verrou_);
    return fini_;
  }
  // True when the thread ended before `echeance`.
  bool attendre_jusqu_a(std::chrono::steady_clock::time_point echeance) {
    std::unique_lock garde(verrou_);
    return signal_.wait_until(garde, echeance, [this] { return fini_; });
  }
  bool attendre(std::chrono::milliseconds delai) { return attendre_jusqu_a(std::chrono::steady_clock::now() + delai); }

 private:
  std::mutex verrou_;
  std::condition_variable signal_;
  bool fini_ = false;  // guarded by verrou_
};

}  // namespace orvalin::commun
