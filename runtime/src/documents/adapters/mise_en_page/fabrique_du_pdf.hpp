#pragma once
// The fabric of a PDF document's flow: paragraphs, lists, section headings
// with their numbers and recall lines, the title block, callouts, data tables,
// the table of contents and the page structure (spaces, breaks, template
// switch, keep-together groups, grid rows) are the engine's elements; figures
// and the blocks drawn with them are `FabriqueDesFigures`'s.

#include "documents/adapters/mise_en_page/fabrique_des_figures.hpp"

namespace orvalin::documents::adapters {

class FabriqueDuPdf : public FabriqueDesFigures {
 public:
  using FabriqueDesFigures::FabriqueDesFigures;
  ElementPtr paragraphe(std::string texte, const StyleDeParagraphe& style, bool tenu_au_tableau = false) override;
  // Items indented by 1.25 × the body size, each marker at the body size in
  // `primaire`: "•" in the body's face, or its number in the headings' face;
  // under the list, the body's space after.
  ElementPtr liste(std::vector<std::string> elements, bool numerotee, const StyleDeParagraphe& style_d_element,
                   const domain::Theme& theme) override;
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
  // A data table in the theme's cell styles, rules and fills; `totaux` are body rows.
  ElementPtr tableau(std::vector<std::vector<std::string>> cellules, std::vector<std::int64_t> totaux,
                     bool avec_entete, const domain::Theme& theme) override;
  // Without a title of its own: the flow sets the title above it.
  ElementPtr sommaire(const StyleDeParagraphe& toc1, const StyleDeParagraphe& toc2) override;
  ElementPtr blanc(double hauteur) override;
  ElementPtr saut_de_page() override;
  ElementPtr saut_conditionnel(double hauteur) override;
  ElementPtr vers_le_modele(std::string nom) override;
  ElementPtr tenu(Elements contenu) override;
  ElementPtr ensemble(Elements contenu) override;
  // A table of one row and no rules, an empty column of `ecart` between two cells.
  ElementPtr rangee(std::vector<Elements> cases, std::vector<double> largeurs, double ecart) override;
};

}  // namespace orvalin::documents::adapters
