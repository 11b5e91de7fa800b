#pragma once
// A run's stop event: set from any thread (a stop command), read by the run's
// thread, its sub-agents, the model clients and long tools. Copies share one flag.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace orvalin::kernel::application {

class EvenementArret {
 public:
  EvenementArret() : etat_(std::make_shared<Etat>()) {}

  void lever() const {
    {
      std::lock_guard verrou(etat_->verrou);
      etat_->leve.store(true, std::memory_order_release);
    }
    etat_->signal.notify_all();
  }
  // Same as lever, under the name threading libraries give it.
  void set() const { lever(); }

  bool est_leve() const { return etat_->leve.load(std::memory_order_acquire); }

  // Waits until the event is set or the delay has passed; true when it is set.
  template <typename Rep, typename Period>
  bool attendre(std::chrono::duration<Rep, Period> delai) const {
    if (est_leve()) return true;
    std::unique_lock verrou(etat_->verrou);
    return etat_->signal.wait_for(verrou, delai, [this] { return est_leve(); });
  }

  // Two handles of the same flag.
  bool operator==(const EvenementArret& autre) const { return etat_ == autre.etat_; }

 private:
  struct Etat {
    std::atomic<bool> leve{false};
    std::mutex verrou;
    std::condition_variable signal;
  };
  std::shared_ptr<Etat> etat_;
};

}  // namespace orvalin::kernel::application
