#pragma once
// The elements the layout engine knows itself: spaces, page breaks, the
// switch of page template, keep-together groups, lists and the table of
// contents. The engine recognises the breaks, the template switch and the
// keep-together groups; every other element here is an ordinary element.

#include <memory>
#include <string>
#include <vector>

#include "documents/adapters/mise_en_page/element.hpp"
#include "documents/adapters/mise_en_page/paragraphe.hpp"
#include "documents/adapters/styles_de_paragraphe.hpp"

namespace orvalin::documents::adapters {

// Vertical white space. At the foot of a frame it shrinks to what is left,
// so that it never pushes what follows onto a new page.
class Espace : public Element {
 public:
  explicit Espace(double hauteur) : hauteur_(hauteur) {}
  Taille envelopper(double largeur, double hauteur) override;
  void dessiner(Canevas&, double, double) override {}
  std::string designation() const override { return "un espace"; }

 private:
  double hauteur_;
};

// Ends the page. On a page where nothing is placed yet it does nothing, so
// that two breaks in a row never leave a blank page.
class SautDePage : public Element {
 public:
  Taille envelopper(double largeur, double) override { return {largeur, 0.0}; }
  void dessiner(Canevas&, double, double) override {}
  std::string designation() const override { return "un saut de page"; }
};

// Ends the page when less than `hauteur` is left in its frame (never at the
// top of a frame).
class SautConditionnel : public Element {
 public:
  explicit SautConditionnel(double hauteur) : hauteur_(hauteur) {}
  double hauteur() const { return hauteur_; }
  Taille envelopper(double largeur, double) override { return {largeur, 0.0}; }
  void dessiner(Canevas&, double, double) override {}
  std::string designation() const override { return "un saut de page conditionnel"; }

 private:
  double hauteur_;
};

// The page template the pages after this one use, by its name.
class ModeleSuivant : public Element {
 public:
  explicit ModeleSuivant(std::string nom) : nom_(std::move(nom)) {}
  const std::string& nom() const { return nom_; }
  Taille envelopper(double largeur, double) override { return {largeur, 0.0}; }
  void dessiner(Canevas&, double, double) override {}
  std::string designation() const override { return "le changement de modèle de page « " + nom_ + " »"; }

 private:
  std::string nom_;
};

// Elements that stay on one page. When the group fits, the engine places its
// elements one by one (each is reported as placed); when it does not, it
// gives back a conditional break of its height followed by its elements: it
// starts the next page whole, and is laid out piece by piece only at the top
// of a page it is taller than. A keep-together element of its own kind
// derives from this class and calls `GroupeTenu::couper` for that default.
class GroupeTenu : public Element {
 public:
  explicit GroupeTenu(Elements contenu);

  Taille envelopper(double largeur, double hauteur) override;
  void dessiner(Canevas& canevas, double x, double y) override;
  Elements couper(double largeur, double hauteur) override;
  double espace_avant() const override;
  double espace_apres() const override;
  std::vector<Nature> natures() const override;
  std::string designation() const override;

  const Elements& contenu() const { return contenu_; }
  // The content's height at that width, spaces between elements included
  // (the first one's space before and the last one's space after left out).
  double hauteur_du_contenu(double largeur);

 private:
  Elements contenu_;
  std::vector<double> hauteurs_;  // of each element, at the last width
  double largeur_ = -1.0;
  double hauteur_ = 0.0;
};

// The natures of a group's content, in order.
std::vector<Nature> natures_du_contenu(const Elements& contenu);

// The space between two elements that follow each other: the larger of the
// first one's space after and the second one's space before.
double espace_entre(const Element& avant, const Element& apres);

// --- Lists -------------------------------------------------------------------------

struct StyleDeListe {
  StyleDeParagraphe article;  // every item's paragraph style
  double retrait = 13.125;    // where the items' text starts, right of the marker
  std::string face_de_la_marque;  // a registered face name; empty: the item's face
  Couleur couleur_de_la_marque;
  double apres = 0.0;  // below the list
};

// A bulleted ("•") or numbered ("1.", "2." …) list: each item a paragraph
// indented by the style's `retrait`, its marker on the first line's baseline
// at the left edge. Splits between its items, and inside an item as a
// paragraph does (the marker stays with the item's first lines).
class Liste : public Element {
 public:
  Liste(const std::vector<std::string>& articles, StyleDeListe style, bool numerotee);

  Taille envelopper(double largeur, double hauteur) override;
  void dessiner(Canevas& canevas, double x, double y) override;
  Elements couper(double largeur, double hauteur) override;
  double espace_avant() const override;
  double espace_apres() const override;
  std::vector<Nature> natures() const override { return {Nature::texte}; }
  std::string designation() const override;

  const Elements& articles() const { return articles_; }

 private:
  StyleDeListe style_;
  Elements articles_;
  std::vector<double> hauteurs_;
  double hauteur_ = 0.0;
};

// --- Table of contents -------------------------------------------------------------

// One line of the table of contents: `niveau` 0 for a chapter, 1 below it.
struct EntreeDuSommaire {
  int niveau = 0;
  std::string texte;
  int page = 0;
  bool operator==(const EntreeDuSommaire&) const = default;
};

struct StylesDuSommaire {
  StyleDeParagraphe titre;     // `sommaire`
  StyleDeParagraphe niveau_1;  // `toc1`
  StyleDeParagraphe niveau_2;  // `toc2`
};

// Space under each entry of the table of contents.
inline constexpr double ESPACE_SOUS_UNE_ENTREE = 1.5;

// The table of contents: its title, then one entry per heading, its text in
// the level's style, a dot leader, and the page number on the right edge.
// The engine gives it the entries of the previous pass before each pass;
// it splits between its entries.
class Sommaire : public Element {
 public:
  // An empty title draws none (the title is the first block of a piece that has one).
  Sommaire(std::string titre, StylesDuSommaire styles);

  void entrees(std::vector<EntreeDuSommaire> entrees) {
    entrees_ = std::move(entrees);
    largeur_ = -1.0;
  }
  const std::vector<EntreeDuSommaire>& entrees() const { return entrees_; }

  Taille envelopper(double largeur, double hauteur) override;
  void dessiner(Canevas& canevas, double x, double y) override;
  Elements couper(double largeur, double hauteur) override;
  double espace_avant() const override { return titre_.empty() ? 0.0 : styles_.titre.avant; }
  std::string designation() const override { return "la table des matières"; }

 private:
  struct Bloc {
    ParagrapheCompose texte;
    std::string page;  // empty for the title
    double avant = 0.0;
    double hauteur = 0.0;  // space before, lines and space under
  };
  void composer(double largeur);

  std::string titre_;
  StylesDuSommaire styles_;
  std::vector<EntreeDuSommaire> entrees_;
  std::vector<Bloc> blocs_;
  double largeur_ = -1.0;
  bool fige_ = false;  // a piece of a split: its blocks are kept as they are
};

}  // namespace orvalin::documents::adapters
