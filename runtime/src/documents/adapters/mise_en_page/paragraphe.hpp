#pragma once
// A paragraph as an element of the flow: its text broken into lines for the
// frame's width, split between pages at a line, never leaving a single line
// at the foot or the head of a page when its style forbids widows and orphans.

#include <string>
#include <string_view>

#include "documents/adapters/mise_en_page/element.hpp"
#include "documents/adapters/styles_de_paragraphe.hpp"

namespace orvalin::documents::adapters {

class ElementParagraphe : public Element {
 public:
  ElementParagraphe(std::string texte, StyleDeParagraphe style, Nature nature = Nature::texte);

  Taille envelopper(double largeur, double hauteur) override;
  void dessiner(Canevas& canevas, double x, double y) override;
  Elements couper(double largeur, double hauteur) override;
  double espace_avant() const override { return avant_; }
  double espace_apres() const override { return apres_; }
  bool avec_le_suivant() const override { return style_.avec_le_suivant; }
  std::vector<Nature> natures() const override { return {nature_}; }
  std::string designation() const override;

  const std::string& texte() const { return texte_; }
  const StyleDeParagraphe& style() const { return style_; }
  // The lines of the last layout.
  const ParagrapheCompose& compose() const { return compose_; }

 private:
  // A piece of a split paragraph: lines already broken, kept as they are.
  ElementParagraphe(const ElementParagraphe& tout, std::vector<Ligne> lignes, double avant, double apres);

  std::string texte_;
  StyleDeParagraphe style_;
  Nature nature_;
  double avant_;
  double apres_;
  bool fige_ = false;  // a piece of a split: its lines are not broken again
  ParagrapheCompose compose_;
};

// The shortest readable form of a text for a layout failure's sentence: its
// first words, at most 40 characters, "…" when cut.
std::string extrait_pour_designer(std::string_view texte);

}  // namespace orvalin::documents::adapters
