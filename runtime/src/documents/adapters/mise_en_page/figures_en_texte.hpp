#pragma once
// The figures of a flow and the blocks drawn with them, set as plain text
// while their drawn elements are not there: each figure gives its numbered
// caption, key figures, columns, letter heads, signatures and the title slide
// give their texts. The rest of the fabric (paragraphs, headings, tables,
// callouts, page structure) is the derived fabric's.

#include "documents/adapters/mise_en_page/flux.hpp"

namespace orvalin::documents::adapters {

class FabriqueFiguresEnTexte : public FabriqueDElements {
 public:
  // The caption in the style `legende` (a 1 pt blank without one). An image
  // whose file cannot be used gives the image library's error.
  commun::Resultat<ElementPtr> figure(const domain::Figure& figure, std::string legende, bool serree,
                                      const domain::Theme& theme) override;
  // Nothing in the flow once the file is known to be usable.
  commun::Resultat<ElementPtr> image_posee(const domain::Image& image) override;
  // A caption stands beside any text.
  bool trop_haute_de_cote(const ElementPtr& figure, double largeur) override;
  // A caption keeps its height.
  void a_la_hauteur(const ElementPtr& figure, double hauteur) override;
  // A grid row of the two cells, without a gutter.
  ElementPtr cote_a_cote(Elements gauche, Elements droite, double part_gauche, const domain::Theme& theme) override;
  // "value label", one figure a line, each with its comparison after " · ".
  ElementPtr chiffres_cles(const domain::ChiffresCles& chiffres, const domain::Theme& theme) override;
  bool chiffres_en_couverture(const domain::StyleDocument& style, const domain::Theme& theme) override;
  // Each cell's title, then its text, items or value, one a line.
  ElementPtr colonnes(const domain::Colonnes& colonnes, const domain::Theme& theme) override;
  Elements tete_de_lettre(const domain::TeteDeLettre& tete, const domain::Theme& theme) override;
  ElementPtr signatures(const domain::Signatures& signatures, const domain::Theme& theme) override;
  // The document's title in the style `titre_doc`.
  ElementPtr diapositive_de_titre(const domain::Composition& composition, const domain::StyleDocument& style,
                                  const domain::Theme& theme) override;
  // A table: the synthesis columns of the language in force, then for each
  // row its requirement, its source and its commitment.
  ElementPtr synthese(const domain::Synthese& synthese, const domain::Theme& theme) override;
};

}  // namespace orvalin::documents::adapters
