#include "tools/adapters/recherche_imposee.hpp"

#include <utility>

#include "tools/adapters/web_langues.hpp"
#include "tools/domain/texte_de_fichier.hpp"

namespace orvalin::tools::adapters {

namespace {

std::string coupee(std::string_view texte) {
  return std::string(commun::premiers_points(texte, domain::QUESTION_IMPOSEE_MAX));
}

}  // namespace

RechercheImposee::RechercheImposee(std::string outil, std::string argument, PorteSurUnFait porte_sur_un_fait,
                                   Sensible sensible, Fichiers fichiers)
    : outil_(std::move(outil)),
      argument_(std::move(argument)),
      porte_sur_un_fait_(std::move(porte_sur_un_fait)),
      sensible_(std::move(sensible)),
      fichiers_(std::move(fichiers)) {}

std::vector<kernel::AppelOutil> RechercheImposee::appels(const std::string& demande,
                                                         const std::string& conversation_id,
                                                         const std::vector<std::string>& precedentes) {
  const std::string question = coupee(domain::_replie(demande));
  std::string precedente;
  for (auto it = precedentes.rbegin(); it != precedentes.rend() && precedente.empty(); ++it)
    precedente = domain::_replie(*it);
  const bool suite = !precedente.empty() && relance(question);

  const bool de_fait = porte_sur_un_fait_ && porte_sur_un_fait_(question);
  if (!de_fait && !suite_d_une_question_de_fait(question, precedente, porte_sur_un_fait_)) return {};
  if (fichiers_ && question_sur_ses_fichiers(question, fichiers_(conversation_id))) return {};

  commun::Json arguments = commun::Json::object();
  arguments[argument_] = question;
  // The local research rephrases a follow-up itself from the previous question.
  if (suite && outil_ == kernel::WEB_RESEARCH) {
    arguments["suite_de"] = coupee(precedente);
  } else if (suite) {
    const std::string avec_referent = question + " " + referent(precedente, question);
    arguments[argument_] = coupee(domain::sans_blancs_autour(avec_referent));
  }
  // A search that would carry the company's data needs the user's approval,
  // which the code does not ask on its own.
  if (sensible_)
    for (const auto& [cle, valeur] : arguments.items())
      if (valeur.is_string() && sensible_(valeur.get<std::string>(), conversation_id)) return {};

  // Twelve random hexadecimal digits, as the head of a version 4 UUID has.
  return {kernel::AppelOutil{
      .id = "impose-" + outil_ + "-" + commun::hex_aleatoire(6), .nom = outil_, .arguments = std::move(arguments)}};
}

}  // namespace orvalin::tools::adapters
