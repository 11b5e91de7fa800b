/*
 * Runs single-message model requests and keeps a record of the ones that complete. The system
 * prompt and the stop are fixed at construction, so passes differ by their template and fields and
 * share no conversation. A caller that cannot use an answer then flags the latest record through
 * `illisible`.
 */
#include "kernel/redaction/atelier.hpp"

#include <chrono>
#include <cmath>
#include <utility>

#include "commun/commun.hpp"

namespace orvalin::kernel::redaction {

Atelier::Atelier(application::PortLLM& llm, Consignes consignes, application::EvenementArret arret,
                 SurPasse sur_passe)
    : llm_(llm), consignes_(std::move(consignes)), arret_(std::move(arret)), sur_passe_(std::move(sur_passe)) {}

std::string Atelier::demander(std::string_view nom, std::string_view gabarit, const Champs& champs) {
  application::RequeteLLM requete;
  requete.systeme = consignes_.systeme;
  requete.messages.push_back(domain::Message{.role = domain::Role::UTILISATEUR,
                                             .texte = remplir_le_gabarit(gabarit, champs)});
  const auto debut = std::chrono::steady_clock::now();
  // If this call throws, nothing is recorded and `sur_passe_` is not called.
  const application::ReponseLLM reponse = llm_.completer(requete, arret_, [](const std::string&) {});
  const double secondes = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
  Passe passe{.nom = std::string(nom),
              .duree_s = std::round(secondes * 10.0) / 10.0,
              .jetons_entree = reponse.jetons_entree,
              .jetons_sortie = reponse.jetons_sortie,
              .reponse = commun::tronquer_utf8(reponse.texte, REPONSE_GARDEE)};
  passes_.push_back(passe);
  // The callback gets a reference into the vector, which a later pass may reallocate, so it must
  // copy what it keeps.
  if (sur_passe_) sur_passe_(passes_.back());
  return reponse.texte;
}

void Atelier::illisible() {
  if (!passes_.empty()) passes_.back().lisible = false;
}

}  // namespace orvalin::kernel::redaction
