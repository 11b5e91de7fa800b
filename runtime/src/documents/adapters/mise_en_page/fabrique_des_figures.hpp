#pragma once
// The figures of a flow and the blocks drawn with them: photos, placed
// images, charts, Gantt plans and timelines as drawn figures; the key
// figures, column cards, letter head, signatures, synthesis, title slide and
// the row that sets two contents side by side. Diagrams and drawings are the
// headless browser's renders.
// The rest of the fabric (paragraphs, headings, tables, callouts, page
// structure) is the derived fabric's.

#include "documents/adapters/mise_en_page/flux.hpp"
#include "documents/domain/style.hpp"

namespace orvalin::documents::adapters {

class FabriqueDesFigures : public FabriqueDElements {
 public:
  // The document's style gives the column cards their ground.
  explicit FabriqueDesFigures(domain::StyleDocument style = {}) : style_(std::move(style)) {}

  // A photo (`FigurePhoto`), a drawn figure (`FigureDessinee`), or a
  // diagram or drawing (`FigureRendue`). An image whose file cannot be used
  // gives its error.
  commun::Resultat<ElementPtr> figure(const domain::Figure& figure, std::string legende, bool serree,
                                      const domain::Theme& theme) override;
  commun::Resultat<ElementPtr> image_posee(const domain::Image& image) override;
  // Taller than FIGURE_DE_COTE_MAX of the usable height at that width.
  bool trop_haute_de_cote(const ElementPtr& figure, double largeur) override;
  // A drawn figure takes the height as the one it wants; other figures keep their size.
  void a_la_hauteur(const ElementPtr& figure, double hauteur) override;
  ElementPtr cote_a_cote(Elements gauche, Elements droite, double part_gauche, const domain::Theme& theme) override;
  ElementPtr chiffres_cles(const domain::ChiffresCles& chiffres, const domain::Theme& theme) override;
  bool chiffres_en_couverture(const domain::StyleDocument& style, const domain::Theme& theme) override;
  ElementPtr colonnes(const domain::Colonnes& colonnes, const domain::Theme& theme) override;
  Elements tete_de_lettre(const domain::TeteDeLettre& tete, const domain::Theme& theme) override;
  ElementPtr signatures(const domain::Signatures& signatures, const domain::Theme& theme) override;
  ElementPtr diapositive_de_titre(const domain::Composition& composition, const domain::StyleDocument& style,
                                  const domain::Theme& theme) override;
  ElementPtr synthese(const domain::Synthese& synthese, const domain::Theme& theme) override;

 private:
  domain::StyleDocument style_;
};

}  // namespace orvalin::documents::adapters
