// Points where later pieces of the engine plug into the loop and the dispatch.
// Each body here is the least the loop can do without that piece; the piece
// that builds the real behaviour replaces the body (and this comment's line).
//
// Nothing here pretends: without compaction the request goes whole; without
// closing controls the answer stands as the model gave it (the constructor
// refuses controls it cannot play); the flow tools `ask_user`, `agent` and
// `sequence` are not offered, and a call to them is an unknown tool.

#include <stdexcept>

#include "kernel/application/noyau.hpp"

namespace orvalin::kernel::application {

// Building the turn's request and compacting it when it is too large.
RequeteLLM Noyau::_requete(Run& run, const std::vector<domain::SpecOutil>& offerts) {
  return RequeteLLM{.systeme = systeme_, .messages = run.messages, .outils = offerts, .format_json = {}, .nature = {}};
}

// Salvage of a write call cut at the end of an answer.
ReponseLLM Noyau::_reprendre_l_ecriture_coupee(Run& /*run*/, ReponseLLM reponse,
                                               const std::vector<domain::SpecOutil>& /*offerts*/) {
  return reponse;
}

// The hint on appending and on files already written, after a cut answer.
std::string Noyau::_indice_apres_coupure(const Run& /*run*/) const { return {}; }

// Follow-up of a cut write once its call ran (opening and counting whole writes).
ResultatOutil Noyau::_suivre_l_ecriture(Run& /*run*/, const domain::AppelOutil& /*appel*/, ResultatOutil resultat) {
  return resultat;
}

// Closing of the files left open by cut writes; their notes. Nothing opens one yet.
std::vector<std::string> Noyau::_fermer_les_ecritures(Run& /*run*/) { return {}; }

// Closing relaunches of a final answer.
bool Noyau::_relancer_la_cloture(Run& /*run*/, const std::string& /*texte*/) { return false; }

// Closing controls of a final answer; the constructor refuses any, so the text stands.
std::optional<std::string> Noyau::_controler(Run& /*run*/, const std::string& texte, bool /*reparation*/) {
  return texte;
}

// The run's sources and thread given to tools: left at their empty defaults.
void Noyau::_fournir_sources_et_fil(Run& /*run*/, ContexteOutil& /*contexte*/) {}

// `ask_user`: unreachable while the card is not offered (carte_ask_user_ is empty).
std::optional<domain::Fin> Noyau::_poser_la_question(Run& /*run*/, const domain::AppelOutil& /*appel*/) {
  throw std::logic_error("ask_user n'est pas encore pris en charge par ce noyau");
}

// Rendering structured answers against normalised questions; only a question
// asked through `ask_user` carries them.
std::string Noyau::_rendre_les_reponses(const domain::Question& /*question*/, const ReponseHumaine& /*reponse*/) const {
  throw std::logic_error("ask_user n'est pas encore pris en charge par ce noyau");
}

// Delegation to sub-agents: unreachable while no delegation card exists.
std::optional<domain::Fin> Noyau::_deleguer(Run& /*run*/, const EvenementArret& /*arret*/) {
  throw std::logic_error("la délégation n'est pas encore prise en charge par ce noyau");
}

// Approval of a child run's call relayed to the human: unreachable, the
// constructor refuses engines that are not interactive.
std::optional<std::string> Noyau::_relayer(Run& /*run*/, const domain::AppelOutil& /*appel*/,
                                           const domain::DemandeAccord& /*demande*/) {
  throw std::logic_error("le relais des accords n'est pas encore pris en charge par ce noyau");
}

}  // namespace orvalin::kernel::application
