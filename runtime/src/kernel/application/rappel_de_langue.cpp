/*
 * Wraps a model port so that each request goes out as a copy whose last user message ends with the
 * reminder, which the factory trims once, handing back the bare port when nothing is left of it.
 */
#include "kernel/application/rappel_de_langue.hpp"

namespace orvalin::kernel::application {
namespace {

std::string_view sans_blancs_aux_bords(std::string_view texte) {
  constexpr std::string_view blancs = " \t\n\r\f\v";
  const auto debut = texte.find_first_not_of(blancs);
  if (debut == std::string_view::npos) return {};
  const auto fin = texte.find_last_not_of(blancs);
  return texte.substr(debut, fin - debut + 1);
}

}  // namespace

RequeteLLM avec_le_rappel(const RequeteLLM& requete, std::string_view rappel) {
  RequeteLLM reecrite = requete;
  // Walks from the end and stops at the first user message met, so messages of other roles after
  // it stay untouched; a request without any user message goes out unchanged.
  for (auto it = reecrite.messages.rbegin(); it != reecrite.messages.rend(); ++it) {
    if (it->role != domain::Role::UTILISATEUR) continue;
    it->texte += "\n\n";
    it->texte += rappel;
    break;
  }
  return reecrite;
}

ReponseLLM AvecRappelDeLangue::completer(const RequeteLLM& requete, const EvenementArret& arret,
                                         const SurTexte& sur_texte, const SurEffacement& sur_effacement) {
  return llm->completer(avec_le_rappel(requete, rappel), arret, sur_texte, sur_effacement);
}

std::shared_ptr<PortLLM> avec_rappel_de_langue(std::shared_ptr<PortLLM> llm, std::string_view rappel) {
  const std::string_view net = sans_blancs_aux_bords(rappel);
  if (net.empty()) return llm;
  return std::make_shared<AvecRappelDeLangue>(std::move(llm), std::string(net));
}

}  // namespace orvalin::kernel::application
