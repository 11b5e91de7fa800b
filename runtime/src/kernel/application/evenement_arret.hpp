#pragma once
// A run's stop event: set from any thread (a stop command), read by the run's
// thread, its sub-agents, the model clients and long tools. Copies share one flag.
// A child event (`enfant`) reads as set when it is set itself or when its
// parent is; setting the child leaves the parent alone.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace orvalin::kernel::application {

class EvenementArret {
 public:
  EvenementArret() : etat_(std::make_shared<Etat>()) {}

  void lever() const { Etat::lever(etat_); }
  // Same as lever, under the name threading libraries give it.
  void set() const { lever(); }

  bool est_leve() const { return etat_->leve.load(std::memory_order_acquire); }

  // Waits until the event is set (or its parent) or the delay has passed;
  // true when it is set.
  template <typename Rep, typename Period>
  bool attendre(std::chrono::duration<Rep, Period> delai) const {
    if (est_leve()) return true;
    std::unique_lock verrou(etat_->verrou);
    return etat_->signal.wait_for(verrou, delai, [this] { return est_leve(); });
  }

  // A new event of its own that the setting of this one sets too (at once
  // when this one is set already).
  EvenementArret enfant() const {
    EvenementArret fils;
    {
      std::lock_guard verrou(etat_->verrou);
      std::erase_if(etat_->enfants, [](const std::weak_ptr<Etat>& e) { return e.expired(); });
      etat_->enfants.push_back(fils.etat_);
    }
    if (est_leve()) fils.lever();
    return fils;
  }

  // Two handles of the same flag.
  bool operator==(const EvenementArret& autre) const { return etat_ == autre.etat_; }

 private:
  struct Etat {
    std::atomic<bool> leve{false};
    std::mutex verrou;
    std::condition_variable signal;
    std::vector<std::weak_ptr<Etat>> enfants{};

    // Sets the flag, wakes its waiters, then sets the children still alive.
    static void lever(const std::shared_ptr<Etat>& etat) {
      std::vector<std::weak_ptr<Etat>> enfants;
      {
        std::lock_guard verrou(etat->verrou);
        etat->leve.store(true, std::memory_order_release);
        enfants.swap(etat->enfants);
      }
      etat->signal.notify_all();
      for (const auto& e : enfants)
        if (auto fils = e.lock()) lever(fils);
    }
  };
  std::shared_ptr<Etat> etat_;
};

}  // namespace orvalin::kernel::application
