#pragma once
// The fabric of a PDF document's flow, as far as its elements stand: section
// headings with their numbers and recall lines, the title block and callouts
// are the drawn elements; figures and the blocks drawn with them are set as
// text (`FabriqueFiguresEnTexte`). Paragraphs, lists, tables, the table of
// contents and the page structure (spaces, breaks, template switch,
// keep-together groups, grid rows) are the derived fabric's.

#include "documents/adapters/mise_en_page/figures_en_texte.hpp"

namespace orvalin::documents::adapters {

class FabriqueDuPdf : public FabriqueFiguresEnTexte {
 public:
  ElementPtr titre(const domain::Titre& titre, std::string numero, const StyleDeParagraphe& style,
                   const domain::Theme& theme) override;
  ElementPtr rappel(const std::string& rappel, const domain::Theme& theme) override;
  // The prefixes of the style's numbering, with or without their final point as the theme's headings show them.
  std::vector<std::string> numeros_des_titres(const domain::Composition& composition,
                                              const domain::StyleDocument& style,
                                              const domain::Theme& theme) override;
  ElementPtr bloc_titre(const domain::Composition& composition, const domain::StyleDocument& style,
                        const domain::Theme& theme) override;
  ElementPtr encadre(const domain::Encadre& encadre, double largeur, std::string_view sol,
                     const domain::Theme& theme) override;
};

}  // namespace orvalin::documents::adapters
