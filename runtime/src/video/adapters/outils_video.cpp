/*
 * Judges the free HTML scenes of a composition and lists the local files they name, with a few
 * text helpers. The refusal and the file list start from the same extraction of non-empty "html"
 * texts, so a composition without any gives neither. The grounds for refusal are tried in a fixed
 * order and the first that holds is the answer.
 */
#include "video/adapters/outils_video.hpp"

#include <algorithm>

#include "tools/tools.hpp"
#include "video/domain/adresses_du_html.hpp"
#include "video/domain/ecriture.hpp"

namespace orvalin::video::adapters {

namespace {

// The HTML fragments of the free scenes, in scene order.
std::vector<std::string> fragments(const domain::Composition& composition) {
  std::vector<std::string> html;
  for (const auto& scene : composition.scenes())
    if (auto fragment = scene.texte_optionnel("html"); fragment && !fragment->empty()) html.push_back(*fragment);
  return html;
}

}  // namespace

// The linear search keeps the order of first appearance without a second container.
void ajouter_une_fois(std::vector<std::string>& liste, std::string valeur) {
  if (std::find(liste.begin(), liste.end(), valeur) == liste.end()) liste.push_back(std::move(valeur));
}

std::string temps_affiche(double secondes) { return domain::nombre_fr(secondes, 1) + " s"; }

std::string entre_guillemets(std::string_view texte) { return "« " + std::string(texte) + " »"; }

std::optional<std::string> refus_des_scenes_libres(const domain::Composition& composition,
                                                   const kernel::ContexteOutil& contexte) {
  const std::vector<std::string> html = fragments(composition);
  if (html.empty()) return std::nullopt;
  // On a local model the fragments are refused whatever they contain.
  if (contexte.local) return std::string(LIBRE_EN_LOCAL);
  std::vector<std::string> adresses;
  for (const auto& fragment : html)
    for (auto& adresse : domain::adresses_du_reseau(fragment)) ajouter_une_fois(adresses, std::move(adresse));
  if (!adresses.empty()) {
    std::string refus;
    // Two addresses a and b give "« a », « b »", then the fixed sentence.
    for (const auto& adresse : adresses) {
      if (!refus.empty()) refus += ", ";
      refus += entre_guillemets(adresse);
    }
    return refus + std::string(RESEAU_DES_SCENES_LIBRES);
  }
  std::string textes;
  for (const auto& fragment : html) {
    // The space keeps the last word of one scene from fusing with the first of the next.
    if (!textes.empty()) textes += ' ';
    textes += tools::texte_du_html(fragment);
  }
  return tools::faits_inventes(textes, contexte);
}

std::vector<std::string> fichiers_des_scenes_libres(const domain::Composition& composition) {
  std::vector<std::string> fichiers;
  for (const auto& fragment : fragments(composition))
    for (auto& chemin : domain::adresses_de_fichier_du_html(fragment)) ajouter_une_fois(fichiers, std::move(chemin));
  return fichiers;
}

}  // namespace orvalin::video::adapters
