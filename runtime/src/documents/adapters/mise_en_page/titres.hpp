#pragma once
// Section headings and the document's title block as elements of the flow.
//
// A heading is a paragraph in the style of its level (`h1`, `h2`, `h3`) led by
// its number; a chapter (level 1) takes the decoration of the theme's heading
// variant, the other levels are always plain. Coordinates below are in
// points, in the element's own frame: origin at its bottom left, y upwards; s
// is the size of the heading's paragraph style.

#include <optional>
#include <string>
#include <string_view>

#include "documents/adapters/mise_en_page/element.hpp"
#include "documents/adapters/styles_de_paragraphe.hpp"
#include "documents/domain/theme.hpp"

namespace orvalin::documents::adapters {

class ElementTitre : public Element {
 public:
  // `numero` is the displayed number ("1.2. ", empty when numbering is off),
  // `style` the paragraph style of the level.
  ElementTitre(std::string numero, std::string texte, StyleDeParagraphe style, int niveau, const domain::Theme& theme);

  Taille envelopper(double largeur, double hauteur) override;
  void dessiner(Canevas& canevas, double x, double y) override;
  double espace_avant() const override { return style_.avant; }
  double espace_apres() const override { return style_.apres; }
  bool avec_le_suivant() const override { return true; }
  std::vector<Nature> natures() const override { return {Nature::titre}; }
  std::optional<EntreeDeTitre> titre() const override { return EntreeDeTitre{niveau_, texte_brut_}; }
  std::string designation() const override;

  int niveau() const { return niveau_; }
  // The number followed by the text as the composition has it (never
  // upper-cased): what the table of contents shows.
  const std::string& texte_brut() const { return texte_brut_; }
  // The variant drawn: the theme's for a chapter, `simple` for the other
  // levels and for `numero` or `pastille` without a number.
  const std::string& variante() const { return variante_; }
  // The paragraph style as the variant changed it ("h1-bandeau", …).
  const StyleDeParagraphe& style() const { return style_; }

 private:
  double s() const { return style_.taille; }

  int niveau_;
  std::string texte_brut_;
  std::string variante_;
  std::string texte_;  // as drawn (upper-cased by `capitales`)
  StyleDeParagraphe style_;
  // The number drawn before the text on the first line, with its spaces.
  std::string marque_;
  double taille_de_marque_ = 0.0;
  Couleur couleur_de_marque_;
  std::string pastille_;  // the number in the square of `pastille`
  Couleur primaire_, accent_, ligne_, encre_sur_primaire_;
  // Room inside the element around the text: the band's padding, the rule
  // space of `capitales` above and of `filet` below; the band's right indent.
  double marge_haut_ = 0.0;
  double marge_bas_ = 0.0;
  double retrait_droite_ = 0.0;
  // How far the first baseline lies below the top of the text beyond its size
  // (the big number of `numero`).
  double abaissement_ = 0.0;
  ParagrapheCompose compose_;
  Taille taille_;
};

// The line a chapter recalls under its heading (the question or criterion it
// answers): a paragraph in the style `citation` kept with what follows, then a
// space of 0.6 of the body size. None for an empty recall.
ElementPtr rappel_sous_titre(std::string_view rappel, const FeuilleDeStyles& feuille, const domain::Theme& theme);

// The document's title at the head of a document without cover page, in the
// style `titre_doc`. With the `sobre` head, the title alone; otherwise an
// accent bar above it and a rule below.
class BlocTitre : public Element {
 public:
  BlocTitre(std::string titre, const FeuilleDeStyles& feuille, const domain::Theme& theme);

  Taille envelopper(double largeur, double hauteur) override;
  void dessiner(Canevas& canevas, double x, double y) override;
  double espace_avant() const override { return style_.avant; }
  double espace_apres() const override { return style_.apres; }
  bool avec_le_suivant() const override { return style_.avec_le_suivant; }
  std::vector<Nature> natures() const override { return {Nature::titre}; }
  std::string designation() const override;

 private:
  std::string titre_;
  StyleDeParagraphe style_;
  bool sobre_;
  Couleur accent_, ligne_;
  ParagrapheCompose compose_;
  Taille taille_;
};

}  // namespace orvalin::documents::adapters
