#pragma once
// A lock for short sections that many threads enter at a high rate.
//
// A thread that finds it taken first watches it for a few tens of
// microseconds before going to sleep. A sleeping thread costs a wake-up when
// the lock frees, which on a virtual machine whose processor went idle can
// take far longer than the section itself; a section a few microseconds long
// is nearly always free again within the watch.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "commun/parallele.hpp"

namespace orvalin::commun {

class VerrouActif {
 public:
  VerrouActif() = default;
  VerrouActif(const VerrouActif&) = delete;
  VerrouActif& operator=(const VerrouActif&) = delete;

  void lock() noexcept {
    if (try_lock()) return;
    if (guetter()) return;
    // Taken for longer than the watch: sleep until a release wakes us. The
    // state 2 tells the holder that someone may be asleep.
    std::uint32_t vu = etat_.exchange(PRIS_ATTENDU, std::memory_order_acquire);
    while (vu != LIBRE) {
      etat_.wait(PRIS_ATTENDU, std::memory_order_relaxed);
      vu = etat_.exchange(PRIS_ATTENDU, std::memory_order_acquire);
    }
  }

  bool try_lock() noexcept {
    std::uint32_t libre = LIBRE;
    return etat_.compare_exchange_strong(libre, PRIS, std::memory_order_acquire, std::memory_order_relaxed);
  }

  void unlock() noexcept {
    if (etat_.exchange(LIBRE, std::memory_order_release) == PRIS_ATTENDU) etat_.notify_one();
  }

  // True once a thread has gone to sleep waiting for the lock (it stays true
  // until the lock is free again and taken without a wait).
  bool quelqu_un_attend() const noexcept { return etat_.load(std::memory_order_relaxed) == PRIS_ATTENDU; }

 private:
  static constexpr std::uint32_t LIBRE = 0, PRIS = 1, PRIS_ATTENDU = 2;
  static constexpr auto GUET = std::chrono::microseconds(50);

  static void souffler() noexcept {
    // The compiler's builtin rather than <immintrin.h>: that header is some
    // 50,000 lines of intrinsics, parsed again by every unit that includes
    // the commun header, for this one instruction.
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  // Watches the lock, reading it without writing, until it frees or the
  // watch ends. True once taken.
  bool guetter() noexcept {
    // On a single core the holder cannot run while we watch.
    static const bool un_seul_coeur = coeurs_permis() <= 1;
    if (un_seul_coeur) return false;
    const auto fin = std::chrono::steady_clock::now() + GUET;
    for (unsigned tour = 1;; ++tour) {
      souffler();
      if (etat_.load(std::memory_order_relaxed) == LIBRE && try_lock()) return true;
      if (tour % 32 == 0 && std::chrono::steady_clock::now() >= fin) return false;
    }
  }

  std::atomic<std::uint32_t> etat_{LIBRE};
};

// The same lock, taken again by the thread that holds it: it frees once
// released as many times as it was taken.
class VerrouActifRecursif {
 public:
  void lock() noexcept {
    const auto moi = std::this_thread::get_id();
    if (detenteur_.load(std::memory_order_relaxed) == moi) {
      ++profondeur_;
      return;
    }
    verrou_.lock();
    detenteur_.store(moi, std::memory_order_relaxed);
    profondeur_ = 1;
  }

  bool try_lock() noexcept {
    const auto moi = std::this_thread::get_id();
    if (detenteur_.load(std::memory_order_relaxed) == moi) {
      ++profondeur_;
      return true;
    }
    if (!verrou_.try_lock()) return false;
    detenteur_.store(moi, std::memory_order_relaxed);
    profondeur_ = 1;
    return true;
  }

  bool quelqu_un_attend() const noexcept { return verrou_.quelqu_un_attend(); }

  void unlock() noexcept {
    if (--profondeur_ > 0) return;
    detenteur_.store(std::thread::id{}, std::memory_order_relaxed);
    verrou_.unlock();
  }

 private:
  VerrouActif verrou_;
  // Only the holder writes its own id here, and only the holder finds it.
  std::atomic<std::thread::id> detenteur_{};
  unsigned profondeur_ = 0;  // written by the holder alone
};

}  // namespace orvalin::commun
