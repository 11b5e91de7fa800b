/*
 * Builds layout elements from the document's figures and special blocks, so that its callers need
 * not know the concrete classes. Most methods derive the paragraph styles from the theme and hand
 * over to a free function of the `adapters` namespace. Figures are dispatched on their kind, and
 * two helpers measure or resize a figure already built.
 */
#include "documents/adapters/mise_en_page/fabrique_des_figures.hpp"

#include <utility>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/mise_en_page/blocs_speciaux.hpp"
#include "documents/adapters/mise_en_page/figures.hpp"

namespace orvalin::documents::adapters {

namespace d = domain;

// The kind held by the variant picks the class at compile time. `serree` matters only to drawn
// figures; the other branches ignore it.
commun::Resultat<ElementPtr> FabriqueDesFigures::figure(const d::Figure& figure, std::string legende, bool serree,
                                                        const d::Theme& theme) {
  return std::visit(
      [&](const auto& f) -> commun::Resultat<ElementPtr> {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, d::Image>) {
          auto photo = ESSAYER(FigurePhoto::de(f, legende, theme));
          return ElementPtr{std::move(photo)};
        } else if constexpr (std::is_same_v<F, d::Schema> || std::is_same_v<F, d::Dessin>) {
          return ElementPtr{std::make_shared<FigureRendue>(FigureRendue::Rendue{f}, legende, theme)};
        } else {
          // Catches every kind not named above, so a kind added to `d::Figure` lands here and must
          // be convertible to `d::Dessinee`, or the code won't compile.
          return ElementPtr{std::make_shared<FigureDessinee>(d::Dessinee{f}, legende, theme, serree)};
        }
      },
      figure);
}

commun::Resultat<ElementPtr> FabriqueDesFigures::image_posee(const d::Image& image) {
  auto posee = ESSAYER(ImagePosee::de(image));
  return ElementPtr{std::move(posee)};
}

// Wraps the figure at the side column's width and compares it with a share of the usable page
// height; a figure exactly at the limit is still accepted.
bool FabriqueDesFigures::trop_haute_de_cote(const ElementPtr& figure, double largeur) {
  const double hauteur = hauteur_utile();
  return figure->envelopper(largeur, hauteur).hauteur > FIGURE_DE_COTE_MAX * hauteur;
}

// Only a `FigureDessinee` takes the wanted height; any other element, or a null pointer, is left
// as it is without an error.
void FabriqueDesFigures::a_la_hauteur(const ElementPtr& figure, double hauteur) {
  if (auto* dessinee = dynamic_cast<FigureDessinee*>(figure.get())) dessinee->vouloir_la_hauteur(hauteur);
}

ElementPtr FabriqueDesFigures::cote_a_cote(Elements gauche, Elements droite, double part_gauche,
                                           const d::Theme& theme) {
  // The `adapters::` prefix is needed here and below: inside the class, the bare name would find
  // the method itself and hide the free function.
  return adapters::cote_a_cote(std::move(gauche), std::move(droite), part_gauche, theme);
}

ElementPtr FabriqueDesFigures::chiffres_cles(const d::ChiffresCles& chiffres, const d::Theme& theme) {
  return adapters::chiffres_cles(chiffres, styles_de(theme), theme);
}

bool FabriqueDesFigures::chiffres_en_couverture(const d::StyleDocument& style, const d::Theme& theme) {
  return adapters::chiffres_en_couverture(style, theme);
}

ElementPtr FabriqueDesFigures::colonnes(const d::Colonnes& colonnes, const d::Theme& theme) {
  return adapters::colonnes(colonnes, styles_de(theme), theme, style_);
}

Elements FabriqueDesFigures::tete_de_lettre(const d::TeteDeLettre& tete, const d::Theme& theme) {
  return adapters::tete_de_lettre(tete, styles_de(theme), theme);
}

ElementPtr FabriqueDesFigures::signatures(const d::Signatures& signatures, const d::Theme& theme) {
  return adapters::signatures(signatures, styles_de(theme), theme);
}

ElementPtr FabriqueDesFigures::diapositive_de_titre(const d::Composition& composition, const d::StyleDocument& style,
                                                    const d::Theme& theme) {
  return std::make_shared<DiapositiveDeTitre>(composition.titre, style, theme);
}

ElementPtr FabriqueDesFigures::synthese(const d::Synthese& synthese, const d::Theme& theme) {
  return tableau_de_synthese(synthese, styles_de(theme), theme);
}

}  // namespace orvalin::documents::adapters
