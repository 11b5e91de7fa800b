/*
 * Runs passes on one background thread, started by the first request, through a state block that
 * the object and the thread share by pointer. Requests and the stop order are flags set under one
 * mutex and announced on one condition variable; the thread answers with a finished flag and a
 * pass count. The thread holds its own copies of the state pointer and the pass, so it can outlive
 * the object when a stop runs out of time.
 */
#include "spaces/application/legendes.hpp"

#include <pthread.h>

#include "commun/commun.hpp"

namespace orvalin::spaces::application {

namespace {
constexpr auto DELAI_D_ARRET_PAR_DEFAUT = std::chrono::seconds(2);
}

FilDeLegendes::FilDeLegendes(Passe passe) : passe_(std::move(passe)) {}

FilDeLegendes::~FilDeLegendes() { arreter(std::chrono::steady_clock::now() + DELAI_D_ARRET_PAR_DEFAUT); }

void FilDeLegendes::boucle(std::shared_ptr<Etat> etat, Passe passe) {
  ::pthread_setname_np(::pthread_self(), "legendes");
  const std::function<bool()> arrete = [etat] {
    std::lock_guard garde(etat->verrou);
    return etat->arret;
  };
  std::unique_lock verrou(etat->verrou);
  for (;;) {
    etat->signal.wait(verrou, [&] { return etat->demande || etat->arret; });
    if (etat->arret) break;
    // Cleared before the pass runs, so a request made during it survives to the next wait; three
    // such requests still give one more pass.
    etat->demande = false;
    etat->en_cours = true;
    // Released during the pass because `arrete` locks this same mutex, which is not recursive.
    verrou.unlock();
    try {
      passe(arrete);
    } catch (const std::exception& e) {
      commun::journal("orvalin.spaces.legendes")->warn("passe de légendes interrompue : {}", commun::texte_d_exception(e));
    }
    verrou.lock();
    etat->en_cours = false;
    ++etat->passes;
    etat->signal.notify_all();
  }
  etat->fini = true;
  etat->signal.notify_all();
}

void FilDeLegendes::demander() {
  std::lock_guard garde(etat_->verrou);
  if (etat_->arret) return;
  etat_->demande = true;
  if (!fil_.joinable()) fil_ = std::thread(boucle, etat_, passe_);
  etat_->signal.notify_all();
}

bool FilDeLegendes::arreter(std::chrono::steady_clock::time_point echeance) {
  bool fini;
  {
    std::unique_lock verrou(etat_->verrou);
    etat_->arret = true;
    etat_->signal.notify_all();
    // Holds for a thread never started and for one already joined or detached, so the destructor
    // can follow an explicit stop.
    if (!fil_.joinable()) return true;
    fini = etat_->signal.wait_until(verrou, echeance, [&] { return etat_->fini; });
  }
  if (fini) {
    fil_.join();
  } else {
    commun::journal("orvalin.spaces.legendes")->warn("passe de légendes encore en cours à l'arrêt : laissée à sa fin");
    fil_.detach();
  }
  return fini;
}

int FilDeLegendes::passes_faites() const {
  std::lock_guard garde(etat_->verrou);
  return etat_->passes;
}

}  // namespace orvalin::spaces::application
