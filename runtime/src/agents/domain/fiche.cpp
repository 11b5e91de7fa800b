#include "agents/domain/fiche.hpp"

#include <algorithm>

namespace orvalin::agents::domain {

namespace {
std::shared_future<commun::JsonOrdonne> deja_lue(commun::JsonOrdonne table) {
  std::promise<commun::JsonOrdonne> promesse;
  promesse.set_value(std::move(table));
  return promesse.get_future().share();
}
}  // namespace

PlanDeLaFiche::PlanDeLaFiche(commun::JsonOrdonne table) : table_(deja_lue(std::move(table))) {}
PlanDeLaFiche::PlanDeLaFiche(std::shared_future<commun::JsonOrdonne> en_lecture) : table_(std::move(en_lecture)) {}
const commun::JsonOrdonne& PlanDeLaFiche::table() const { return table_.get(); }


namespace {

std::string_view sans_blancs(std::string_view texte) {
  constexpr std::string_view BLANCS = " \t\n\r\f\v";
  const auto debut = texte.find_first_not_of(BLANCS);
  if (debut == std::string_view::npos) return {};
  return texte.substr(debut, texte.find_last_not_of(BLANCS) - debut + 1);
}

bool contient(const std::vector<std::string>& liste, const std::string& nom) {
  return std::find(liste.begin(), liste.end(), nom) != liste.end();
}

// Names of `ajout` missing from `base`, each once, in order.
std::vector<std::string> nouveaux(const std::vector<std::string>& base, const std::vector<std::string>& ajout) {
  std::vector<std::string> resultat;
  for (const auto& nom : ajout)
    if (!contient(base, nom) && !contient(resultat, nom)) resultat.push_back(nom);
  return resultat;
}

}  // namespace

std::string dossier_de_references(std::string_view id) {
  std::string dossier(id);
  std::replace(dossier.begin(), dossier.end(), '-', '_');
  return dossier;
}

std::optional<std::string> specialisation_par_defaut(const FicheAgent& fiche) {
  for (const auto& s : fiche.specialisations)
    if (s.defaut) return s.id;
  if (!fiche.specialisations.empty()) return fiche.specialisations.front().id;
  return std::nullopt;
}

FichePartagee avec_specialisation(const FichePartagee& fiche, const std::optional<std::string>& choisie) {
  const auto& specialisations = fiche->specialisations;
  const auto trouvee = std::find_if(specialisations.begin(), specialisations.end(), [&](const Specialisation& s) {
    return choisie ? s.id == *choisie : s.defaut;
  });
  if (trouvee == specialisations.end()) return fiche;

  const auto outils_ajoutes = nouveaux(fiche->outils, trouvee->outils);
  const auto controles_ajoutes = nouveaux(fiche->controles, trouvee->controles);
  if (!trouvee->savoir && outils_ajoutes.empty() && controles_ajoutes.empty()) return fiche;

  auto copie = std::make_shared<FicheAgent>(*fiche);
  if (trouvee->savoir) {
    const auto modele = TITRE_DE_LA_SPECIALITE.find(fiche->langue_des_consignes);
    std::string titre = modele != TITRE_DE_LA_SPECIALITE.end() ? modele->second : TITRE_DE_LA_SPECIALITE.at("fr");
    titre.replace(titre.find("{nom}"), 5, trouvee->nom.empty() ? trouvee->id : trouvee->nom);
    copie->consignes += "\n\n## " + titre + "\n\n" + std::string(sans_blancs(*trouvee->savoir));
  }
  copie->outils.insert(copie->outils.end(), outils_ajoutes.begin(), outils_ajoutes.end());
  copie->controles.insert(copie->controles.end(), controles_ajoutes.begin(), controles_ajoutes.end());
  return copie;
}

kernel::SousAgent en_sous_agent(const FicheAgent& fiche) {
  return kernel::SousAgent{.nom = fiche.id,
                           .description = fiche.description,
                           .consignes = fiche.consignes,
                           .outils = fiche.outils,
                           .limite_de_tours = fiche.limite_de_tours,
                           .budget_jetons = fiche.budget_jetons};
}

}  // namespace orvalin::agents::domain
