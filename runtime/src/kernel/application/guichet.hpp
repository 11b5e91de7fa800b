#pragma once
// A run's approval counter for its sub-agents: one relayed request shown at a
// time; sub-agents asking at once wait for their turn, and the human's answer
// is handed to the one whose request is shown.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "commun/commun.hpp"
#include "kernel/application/evenement_arret.hpp"
#include "kernel/domain/accords.hpp"

namespace orvalin::kernel::application {

// How often a wait here looks at the stop event.
inline constexpr std::chrono::milliseconds ATTENTE_DU_GUICHET{10};

class Guichet {
 public:
  // The request shown and not yet answered.
  std::optional<domain::DemandeAccord> demande() const;

  // Takes its turn, publishes the request through `publier`, then waits for
  // the answer; nothing when the stop event is set first.
  std::optional<domain::DecisionAccord> attendre(const domain::DemandeAccord& demande,
                                                 const std::function<void()>& publier, const EvenementArret& arret);

  // Answers the shown request; fails with "aucune demande de sous-agent en
  // attente : {id}" when none is shown or the shown one has another id.
  commun::Resultat<void> repondre(const std::string& id_demande, domain::DecisionAccord decision);

 private:
  std::timed_mutex tour_;
  mutable std::mutex etat_;
  std::condition_variable repondue_;
  std::optional<domain::DemandeAccord> demande_;   // guarded by etat_
  std::optional<domain::DecisionAccord> reponse_;  // guarded by etat_
};

}  // namespace orvalin::kernel::application
