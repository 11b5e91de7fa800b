/*
 * Wraps a model port and, when debug is on, logs what a successful call asked and answered. A call
 * takes its rank, goes through the wrapped port, and only then becomes a JSON line; the reply is
 * returned unchanged. The line describes the conversation by its last message and cuts long texts,
 * so it is a summary of the request.
 */
#include "kernel/application/trace_des_appels.hpp"

#include <chrono>
#include <cmath>

namespace orvalin::kernel::application {
namespace {

using commun::Json;
using commun::JsonOrdonne;

JsonOrdonne texte_ou_nul(const std::optional<std::string>& texte) {
  return texte ? JsonOrdonne(*texte) : JsonOrdonne(nullptr);
}

JsonOrdonne ligne_d_appel(std::uint64_t rang, const RequeteLLM& requete, const ReponseLLM& reponse,
                          double secondes) {
  // Points into the request and is null when there are no messages; the fields drawn from it then
  // fall back to null, an empty string or 0.
  const Message* dernier = requete.messages.empty() ? nullptr : &requete.messages.back();
  JsonOrdonne ligne = JsonOrdonne::object();
  ligne["rang"] = rang;
  ligne["nature"] = texte_ou_nul(requete.nature);
  ligne["systeme"] = commun::tronquer_utf8(requete.systeme, 400);
  ligne["messages"] = requete.messages.size();
  ligne["role"] = dernier ? JsonOrdonne(std::string(domain::code_de_role(dernier->role))) : JsonOrdonne(nullptr);
  ligne["outil"] = dernier ? texte_ou_nul(dernier->nom_outil) : JsonOrdonne(nullptr);
  ligne["matiere"] = dernier ? borner(dernier->texte) : std::string();
  ligne["images"] = dernier ? dernier->images.size() : 0;
  JsonOrdonne offerts = JsonOrdonne::array();
  for (const auto& spec : requete.outils) offerts.push_back(spec.nom);
  ligne["outils_offerts"] = std::move(offerts);
  ligne["schema"] = requete.format_json ? JsonOrdonne(*requete.format_json) : JsonOrdonne(nullptr);
  ligne["reponse"] = borner(reponse.texte);
  JsonOrdonne appels = JsonOrdonne::array();
  for (const auto& appel : reponse.appels) {
    // The length of this text decides the form below: up to TRACE_CHAMP characters the arguments
    // stay JSON, beyond that they become a cut string.
    const std::string texte = commun::ecrire_json(appel.arguments, commun::FormeJson::empreinte());
    JsonOrdonne a = JsonOrdonne::object();
    a["nom"] = appel.nom;
    a["arguments"] = commun::longueur_utf8(texte) <= TRACE_CHAMP ? JsonOrdonne(appel.arguments)
                                                                  : JsonOrdonne(borner(texte));
    appels.push_back(std::move(a));
  }
  ligne["appels"] = std::move(appels);
  ligne["jetons_entree"] = reponse.jetons_entree;
  ligne["jetons_sortie"] = reponse.jetons_sortie;
  ligne["coupee"] = reponse.coupee;
  ligne["secondes"] = std::round(secondes * 100.0) / 100.0;
  return ligne;
}

}  // namespace

// The result can exceed TRACE_CHAMP, since the mark comes on top: 20005 characters give the first
// 20000 followed by " […5 car. coupés]".
std::string borner(std::string_view texte) {
  const std::size_t longueur = commun::longueur_utf8(texte);
  if (longueur <= TRACE_CHAMP) return std::string(texte);
  return commun::tronquer_utf8(texte, TRACE_CHAMP) + " […" + std::to_string(longueur - TRACE_CHAMP) +
         " car. coupés]";
}

TraceDesAppels::TraceDesAppels(std::shared_ptr<PortLLM> llm) : llm_(std::move(llm)) {}

ReponseLLM TraceDesAppels::completer(const RequeteLLM& requete, const EvenementArret& arret,
                                     const SurTexte& sur_texte, const SurEffacement& sur_effacement) {
  // Taken before the call, so a call that throws leaves a gap in the logged ranks. Relaxed order
  // is enough because only the uniqueness of the number matters.
  const std::uint64_t rang = rang_.fetch_add(1, std::memory_order_relaxed) + 1;
  const auto debut = std::chrono::steady_clock::now();
  ReponseLLM reponse = llm_->completer(requete, arret, sur_texte, sur_effacement);

  static const auto journal = commun::journal("orvalin.trace");
  // Building the line copies and serialises much of the request, so it is skipped when debug is
  // off.
  if (journal->should_log(spdlog::level::debug)) {
    const std::chrono::duration<double> duree = std::chrono::steady_clock::now() - debut;
    journal->debug("{}", commun::ecrire_json(ligne_d_appel(rang, requete, reponse, duree.count()),
                                             commun::FormeJson::lisible()));
  }
  return reponse;
}

}  // namespace orvalin::kernel::application
