#pragma once
// What a PDF's pages are laid out from: a flow of elements placed one after
// another down the frames of the pages. The layout engine asks each element
// the room it takes for the room left (`envelopper`), draws it there, or asks
// it to split (`couper`) when it does not fit.
//
// The same list of elements may be laid out several times (a table of
// contents lays the document out until it settles): laying out never changes
// what an element shows, and a split returns new elements and leaves the
// element split as it was.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/adapters/canevas.hpp"

namespace orvalin::documents::adapters {

struct Taille {
  double largeur = 0.0;
  double hauteur = 0.0;
};

// What opens a page, as the document checks read it.
enum class Nature { titre, figure, tableau, texte };

// A section heading as the table of contents and the heading pages see it.
struct EntreeDeTitre {
  int niveau = 1;     // 1 for a chapter
  std::string texte;  // its number prefix and its text, as displayed
};

class Element;
using ElementPtr = std::shared_ptr<Element>;
using Elements = std::vector<ElementPtr>;

class Element {
 public:
  virtual ~Element() = default;

  // The size the element takes in a frame of that width with `hauteur` left;
  // the height may exceed it (the engine then splits or moves the element).
  // Called before every drawing and split, perhaps with other room.
  virtual Taille envelopper(double largeur, double hauteur) = 0;

  // Draws the element as last laid out, its bottom left corner at (x, y) in
  // canvas coordinates (points, y upwards).
  virtual void dessiner(Canevas& canevas, double x, double y) = 0;

  // The elements to place instead of this one when it does not fit in
  // `hauteur`, the first fitting there; none when it cannot be split so.
  virtual Elements couper(double largeur, double hauteur) {
    (void)largeur;
    (void)hauteur;
    return {};
  }

  // Why the element can be neither placed nor split in an empty frame of that
  // size, when it knows better than its designation (a table row taller than
  // a page); empty otherwise. The layout then fails with that sentence.
  virtual std::string refus_de_coupe(double largeur, double hauteur) const {
    (void)largeur;
    (void)hauteur;
    return {};
  }

  // Vertical space above and below; the space above is dropped at the top of a frame.
  virtual double espace_avant() const { return 0.0; }
  virtual double espace_apres() const { return 0.0; }

  // True when the element must stay on the page of the element that follows.
  virtual bool avec_le_suivant() const { return false; }

  // What it adds to a page's openings (a keep-together group gives its
  // content's natures in order; spaces and decorations none).
  virtual std::vector<Nature> natures() const { return {}; }

  // A section heading placed: the engine tells the table of contents and
  // records its page.
  virtual std::optional<EntreeDeTitre> titre() const { return std::nullopt; }

  // How a layout failure names the element, in French: «le tableau
  // « Planning »», «un paragraphe (« Les travaux… »)».
  virtual std::string designation() const = 0;
};

}  // namespace orvalin::documents::adapters
