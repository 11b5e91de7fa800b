#pragma once
// Keep-together groups: a heading with what follows it, a short table with its
// title and introduction. A group that does not fit where it stands does not
// blindly move to the next page: with enough of the page left it is freed and
// laid out piece by piece; with a little left a table is cut in two balanced
// pieces; a heading stays at the foot of a page when three lines of its text
// fit with it. Only otherwise does the group start the next page whole.

#include <string>
#include <string_view>
#include <vector>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/mise_en_page/element.hpp"

namespace orvalin::documents::adapters {

// With at least this share of the usable height left, a group that does not fit is freed.
inline constexpr double PLACE_POUR_COUPER = 0.4;
// With less than this share left, a group that does not fit starts the next page.
inline constexpr double BLANC_TOLERE = 0.15;
// What a heading and the start of its text need beyond three lines.
inline constexpr double JEU_DU_DEBUT_DE_TEXTE = 2.0;
// The mark of a table's title: freeing a group never parts it from its table.
inline constexpr std::string_view TENU_AU_TABLEAU = "_tenu_au_tableau";

// An element seen through another, everything forwarded.
class ElementRelaye : public Element {
 public:
  explicit ElementRelaye(ElementPtr interieur) : interieur_(std::move(interieur)) {}
  Taille envelopper(double largeur, double hauteur) override { return interieur_->envelopper(largeur, hauteur); }
  void dessiner(Canevas& canevas, double x, double y) override { interieur_->dessiner(canevas, x, y); }
  Elements couper(double largeur, double hauteur) override;
  std::string refus_de_coupe(double largeur, double hauteur) const override {
    return interieur_->refus_de_coupe(largeur, hauteur);
  }
  double espace_avant() const override { return interieur_->espace_avant(); }
  double espace_apres() const override { return interieur_->espace_apres(); }
  bool avec_le_suivant() const override { return interieur_->avec_le_suivant(); }
  std::vector<Nature> natures() const override { return interieur_->natures(); }
  std::optional<EntreeDeTitre> titre() const override { return interieur_->titre(); }
  std::string designation() const override { return interieur_->designation(); }

  const ElementPtr& interieur() const { return interieur_; }

 protected:
  // The same relay around another element (a piece of the one relayed).
  virtual ElementPtr relayer(ElementPtr piece) const = 0;

 private:
  ElementPtr interieur_;
};

// A table's title paragraph, carrying TENU_AU_TABLEAU: it keeps its
// keep-with-next when its group is freed.
ElementPtr tenu_au_tableau(ElementPtr titre);
bool porte_tenu_au_tableau(const Element& element);

// The element no longer holding the next one on its page, unless it carries TENU_AU_TABLEAU.
ElementPtr liberer(ElementPtr element);

// The element under its relays (freed, marked): what it is.
const Element& sous_les_relais(const Element& element);

class Tenu : public Element {
 public:
  // `hauteur_utile`: the usable height of the document's pages.
  explicit Tenu(Elements contenu, double hauteur_utile = adapters::hauteur_utile());

  // The content stacked, with the spaces between its elements.
  Taille envelopper(double largeur, double hauteur) override;
  void dessiner(Canevas& canevas, double x, double y) override;
  // What to lay out instead of the group when it does not fit; none when it
  // starts the next page whole.
  Elements couper(double largeur, double hauteur) override;
  std::string refus_de_coupe(double largeur, double hauteur) const override;
  double espace_avant() const override;
  double espace_apres() const override;
  bool avec_le_suivant() const override;
  std::vector<Nature> natures() const override;
  std::string designation() const override;

  // Placed whole, the group's headings are those of its content: the layout
  // announces them to the table of contents from here.
  const Elements& contenu() const { return contenu_; }

 private:
  Elements contenu_;
  double hauteur_utile_;
  double largeur_ = 0.0;          // of the last layout
  std::vector<double> hauteurs_;  // of each element at that width
};

// The four tests of a group that does not fit, on its content, the width and the height available.
// Headings (or conditional breaks) then a paragraph, three lines of which fit with them.
bool titre_et_debut_de_texte(const Elements& contenu, double largeur, double hauteur);
// The content with its first element cut when it does not fit; none when it cannot start here.
Elements premier_coupe(const Elements& contenu, double largeur, double hauteur);
// Paragraphs and spaces, then a table cut in two balanced pieces under them; none otherwise.
Elements tableau_coupe_en_deux(const Elements& contenu, double largeur, double hauteur);
// At least three elements ending with a table, one of the others a paragraph
// that is not a heading, all of them but the table fitting.
bool introduction_liberable(const Elements& contenu, double largeur, double hauteur);

}  // namespace orvalin::documents::adapters
