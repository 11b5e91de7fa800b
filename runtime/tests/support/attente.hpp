#pragma once
// Waiting for an event in a test: the event itself, signalled by whoever makes
// it, with a deadline that only tells a hang from a slow machine. A sleep never
// decides an outcome.

#include <sys/syscall.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "commun/fin_de_fil.hpp"

namespace orvalin::tests {

// Long enough for a loaded two-core machine under the sanitizers; reached only on a hang.
inline constexpr std::chrono::seconds DELAI_DE_BLOCAGE{30};

// Rung by a stand-in (or a test's own hook) after each change of what it
// records; the test blocks until its condition over that record holds. The
// condition is read outside the bell's lock, so it may take the stand-in's own
// lock, and a ring between a look and the wait is never lost.
class Sonnette {
 public:
  void sonner() {
    {
      std::lock_guard v(verrou_);
      ++coups_;
    }
    signal_.notify_all();
  }

  // True as soon as `condition()` holds; false when it still does not after `delai`.
  template <class Condition>
  bool attendre_que(Condition&& condition, std::chrono::milliseconds delai = DELAI_DE_BLOCAGE) {
    const auto echeance = std::chrono::steady_clock::now() + delai;
    for (;;) {
      std::uint64_t vus = 0;
      {
        std::lock_guard v(verrou_);
        vus = coups_;
      }
      if (condition()) return true;
      bool sonne = false;
      {
        std::unique_lock v(verrou_);
        sonne = signal_.wait_until(v, echeance, [&] { return coups_ != vus; });
      }
      if (!sonne) return condition();
    }
  }

 private:
  std::mutex verrou_;
  std::condition_variable signal_;
  std::uint64_t coups_ = 0;  // guarded by verrou_
};

// For what no code of ours can signal without a hook in the product: a file
// another process writes, a child process gone, a facility's or a launcher's
// own state, a service on the session bus. Polled every 2 ms: the pause only
// paces the look, the condition decides. Each use is listed in docs/tests.md.
template <class Condition>
bool sonder_jusqu_a(Condition&& condition, std::chrono::milliseconds delai = DELAI_DE_BLOCAGE) {
  const auto echeance = std::chrono::steady_clock::now() + delai;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= echeance) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Whether the thread `fil` of this process (its gettid()) sleeps in the kernel
// on a futex, and on the word at `adresse` when one is given (a mutex's
// native handle: glibc waits on its first word). What a thread blocked on a
// lock or a condition variable looks like from outside, for a test that must
// know another thread reached such a wait: the lock itself never tells. Read
// from the thread's current system call in /proc.
inline bool endormi_sur_un_futex(pid_t fil, const void* adresse = nullptr) {
  std::ifstream fichier("/proc/self/task/" + std::to_string(fil) + "/syscall");
  std::string ligne;
  if (!std::getline(fichier, ligne)) return false;
  std::istringstream champs(ligne);
  long numero = -1;
  std::string premier;
  if (!(champs >> numero >> premier) || numero != SYS_futex) return false;
  return adresse == nullptr || std::stoull(premier, nullptr, 16) == reinterpret_cast<std::uintptr_t>(adresse);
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
