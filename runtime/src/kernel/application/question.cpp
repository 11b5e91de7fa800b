// `ask_user`: the engine pauses the run on the model's questions and gives the
// user's answer back to the model as the call's result.

#include "kernel/application/noyau.hpp"
#include "kernel/domain/questions.hpp"

namespace orvalin::kernel::application {

using commun::Json;

std::optional<domain::Fin> Noyau::_poser_la_question(Run& run, const domain::AppelOutil& appel) {
  const SpecOutil* carte = &*carte_ask_user_;
  // The first question of a run pauses even in autopilot; once answered, the
  // user is not asked again in the same work.
  if (options_.autopilote() && run.questions_repondues > 0) {
    _enregistrer(run, appel, carte,
                 ResultatOutil{.ok = true, .contenu = std::string(domain::AUTOPILOTE_DEJA_REPONDU)}, std::nullopt);
    return std::nullopt;
  }
  auto lues = domain::normaliser(appel.arguments);
  if (auto* erreur = std::get_if<std::string>(&lues)) {
    _echec(run, appel, carte, std::move(*erreur));
    return std::nullopt;
  }
  auto& normalisees = std::get<domain::QuestionsNormalisees>(lues);
  Json questions = Json::array();
  for (const auto& q : normalisees.questions) questions.push_back(Json(q));
  const std::string texte = normalisees.texte;
  run.en_attente = domain::Question{.appel = appel, .texte = texte, .questions = std::move(normalisees.questions)};
  return _finir(run, domain::RaisonDeFin::QUESTION, texte, std::nullopt, std::move(questions));
}

std::string Noyau::_rendre_les_reponses(const domain::Question& question, const ReponseHumaine& reponse) const {
  if (const auto* structurees = std::get_if<domain::Reponses>(&reponse))
    return domain::rendre(question.questions, *structurees);
  return domain::rendre(question.questions, std::get<std::string>(reponse));
}

}  // namespace orvalin::kernel::application
