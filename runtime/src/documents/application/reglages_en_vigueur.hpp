#pragma once
// The template list of the settings screen, each template with its cover
// thumbnail, and the settings a document is rendered with.

#include <cstddef>

#include "commun/commun.hpp"
#include "documents/application/apercu.hpp"
#include "documents/domain/style.hpp"

namespace orvalin::documents::application {

// The thumbnails of the template list rendered at once, at most.
inline constexpr std::size_t VIGNETTES_EN_PARALLELE = 3;

// One mapping per template, in the catalogue's order: `id`, `name`,
// `description`, `colors` (primary, accent, background) and `thumbnail` (the
// base64 PNG of its cover). A thumbnail that fails is logged ("vignette du
// modèle {id} non rendue") and its entry given without `thumbnail`. Throws
// ModelesIllisibles when the templates themselves cannot be read.
commun::JsonOrdonne catalogue_des_modeles(Apercus& apercus);
commun::JsonOrdonne catalogue_des_modeles();

// The document's settings as rendered, every number to two decimals:
// `densite` (the style's, else "standard"), `taille_corps` and `interligne`
// (the theme's), `marge_haut` and `marge_bas` (the style's, else the
// renderer's defaults) and `marge_gauche`, `marge_droite` (the side margins
// of the content pages), margins in centimetres.
commun::JsonOrdonne reglages_en_vigueur(const domain::StyleDocument& style);

}  // namespace orvalin::documents::application
