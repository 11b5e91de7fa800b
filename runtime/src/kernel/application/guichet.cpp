/*
 * Relays one approval request at a time and blocks its caller until it is answered or the stop
 * event is set. Holding tour_ for the whole wait queues the callers, while etat_ is held only
 * briefly so that demande and repondre can run from other threads.
 */
#include "kernel/application/guichet.hpp"

namespace orvalin::kernel::application {

std::optional<domain::DemandeAccord> Guichet::demande() const {
  std::lock_guard garde(etat_);
  return demande_;
}

std::optional<domain::DecisionAccord> Guichet::attendre(const domain::DemandeAccord& demande,
                                                        const std::function<void()>& publier,
                                                        const EvenementArret& arret) {
  std::unique_lock tour(tour_, std::defer_lock);
  while (!tour.try_lock_for(ATTENTE_DU_GUICHET))
    if (arret.est_leve()) return std::nullopt;
  if (arret.est_leve()) return std::nullopt;
  {
    std::lock_guard garde(etat_);
    demande_ = demande;
    reponse_.reset();
  }
  // Declared after tour, so destroyed before it: the request and answer are cleared on every exit,
  // exceptions included, before the next caller gets its turn.
  struct Liberation {
    Guichet& guichet;
    ~Liberation() {
      std::lock_guard garde(guichet.etat_);
      guichet.demande_.reset();
      guichet.reponse_.reset();
    }
  } liberation{*this};
  publier();
  std::unique_lock garde(etat_);
  while (!reponse_) {
    if (arret.est_leve()) return std::nullopt;
    repondue_.wait_for(garde, ATTENTE_DU_GUICHET);
  }
  return reponse_;
}

commun::Resultat<void> Guichet::repondre(const std::string& id_demande, domain::DecisionAccord decision) {
  {
    std::lock_guard garde(etat_);
    if (!demande_ || demande_->id != id_demande || reponse_)
      return commun::Erreur::de("demande_inconnue", "aucune demande de sous-agent en attente : " + id_demande);
    reponse_ = decision;
  }
  repondue_.notify_all();
  return {};
}

}  // namespace orvalin::kernel::application
