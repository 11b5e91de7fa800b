/*
 * Answers with JSON for the template catalogue and for the settings a style leads to. The
 * catalogue is built in two passes: thumbnails are rendered in parallel into slots indexed like
 * the templates, then entries are assembled one after the other, so their order does not depend on
 * which thumbnail finishes first. The settings come from the theme derived from the style, with
 * the margin constants and side margins divided by `CM` to give centimetres.
 */
#include "documents/application/reglages_en_vigueur.hpp"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/modeles.hpp"
#include "documents/domain/design.hpp"

namespace orvalin::documents::application {

namespace {

using commun::JsonOrdonne;

// A margin absent or zero is the renderer's default, as the render takes it.
double marge_ou(const std::optional<double>& marge, double par_defaut) {
  return marge && *marge != 0.0 ? *marge : par_defaut;
}

}  // namespace

JsonOrdonne catalogue_des_modeles(Apercus& apercus) {
  const adapters::Modeles& modeles = adapters::modeles();
  // A first read renders every thumbnail: on several cores at once, each
  // rendering apart but the PDF engine's raster, which takes its lock.
  std::vector<std::optional<std::string>> vignettes(modeles.size());
  // The slots exist before the tasks start and task i writes only slot i, so the vector needs no
  // lock but must not be resized meanwhile.
  commun::pour_chaque(modeles.size(), VIGNETTES_EN_PARALLELE, [&](std::size_t i) {
    const std::string& id = modeles[i].first;
    // Caught inside the task, so a template whose thumbnail fails just leaves its slot empty.
    try {
      vignettes[i] = apercus.vignette_du_modele(id);
    } catch (const std::exception& e) {
      commun::journal("orvalin.documents")->warn("vignette du modèle {} non rendue", id);
      commun::journal("orvalin.documents")->info("vignette du modèle {} : {}", id, e.what());
    }
  });
  JsonOrdonne catalogue = JsonOrdonne::array();
  for (std::size_t i = 0; i < modeles.size(); ++i) {
    const auto& [id, theme] = modeles[i];
    JsonOrdonne entree = {{"id", id},
                          {"name", theme.nom},
                          {"description", theme.description},
                          {"colors", {theme.primaire, theme.accent, theme.fond}}};
    if (vignettes[i]) entree["thumbnail"] = std::move(*vignettes[i]);
    catalogue.push_back(std::move(entree));
  }
  return catalogue;
}

JsonOrdonne catalogue_des_modeles() { return catalogue_des_modeles(apercus()); }

JsonOrdonne reglages_en_vigueur(const domain::StyleDocument& style) {
  const domain::Theme theme = adapters::theme_de(style);
  const auto [gauche, droite] = adapters::marges(theme);
  const auto centieme = domain::arrondi_au_centieme;
  // The style's own margins are already in centimetres: 2.5 stays 2.5, while 0 or none gives
  // `MARGE_HAUT / CM`.
  return {{"densite", style.densite.value_or("standard")},
          {"taille_corps", centieme(theme.taille_corps)},
          {"interligne", centieme(theme.interligne)},
          {"marge_haut", centieme(marge_ou(style.marge_haut, adapters::MARGE_HAUT / adapters::CM))},
          {"marge_bas", centieme(marge_ou(style.marge_bas, adapters::MARGE_BAS / adapters::CM))},
          {"marge_gauche", centieme(gauche / adapters::CM)},
          {"marge_droite", centieme(droite / adapters::CM)}};
}

}  // namespace orvalin::documents::application
