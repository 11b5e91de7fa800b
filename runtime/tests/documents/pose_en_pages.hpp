#pragma once
// A minimal page layout for the flow elements' tests: the elements placed down
// one frame per page, an element that does not fit asked to split, the first
// piece placed, the rest carried on. Stands in for the document's engine.

#include <deque>
#include <string>
#include <utility>

#include "documents/adapters/canevas.hpp"
#include "documents/adapters/mise_en_page/element.hpp"

namespace orvalin::tests {

// A block of a fixed height that draws nothing and cannot split: what a test
// puts before an element to leave it a given room.
class BlocFixe : public documents::adapters::Element {
 public:
  explicit BlocFixe(double hauteur, double avant = 0.0, double apres = 0.0)
      : hauteur_(hauteur), avant_(avant), apres_(apres) {}
  documents::adapters::Taille envelopper(double largeur, double) override { return {largeur, hauteur_}; }
  void dessiner(documents::adapters::Canevas&, double, double) override {}
  double espace_avant() const override { return avant_; }
  double espace_apres() const override { return apres_; }
  std::vector<documents::adapters::Nature> natures() const override { return {documents::adapters::Nature::texte}; }
  std::string designation() const override { return "un bloc"; }

 private:
  double hauteur_;
  double avant_;
  double apres_;
};

// Where the elements run on each page (points, origin at the bottom left).
struct CadreDEssai {
  double x = 72.0;
  double bas = 72.0;
  double largeur = 451.0;
  double hauteur = 691.0;
};

struct Pose {
  int pages = 1;
  std::string refus;  // the sentence of an element that fits on no page, else empty
};

// Lays the elements out, opening a page on the canvas for each page after the first.
inline Pose poser_en_pages(documents::adapters::Elements elements, documents::adapters::Canevas& canevas,
                           const CadreDEssai& cadre) {
  using namespace documents::adapters;
  Pose pose;
  std::deque<ElementPtr> file(elements.begin(), elements.end());
  double reste = cadre.hauteur;
  bool page_vide = true;
  long coupes = 0;
  while (!file.empty()) {
    const ElementPtr e = file.front();
    const double avant = page_vide ? 0.0 : e->espace_avant();
    const Taille t = e->envelopper(cadre.largeur, reste - avant);
    if (t.hauteur + avant <= reste + 1e-6) {
      e->dessiner(canevas, cadre.x, cadre.bas + reste - avant - t.hauteur);
      reste -= avant + t.hauteur + e->espace_apres();
      page_vide = false;
      file.pop_front();
      continue;
    }
    Elements morceaux = e->couper(cadre.largeur, reste - avant);
    if (!morceaux.empty()) {
      file.pop_front();
      file.insert(file.begin(), morceaux.begin(), morceaux.end());
      // A split that never ends would be a fault of the element.
      if (++coupes > 100000) {
        pose.refus = "coupes sans fin : " + e->designation();
        return pose;
      }
      continue;
    }
    if (page_vide) {
      pose.refus = e->refus_de_coupe(cadre.largeur, cadre.hauteur);
      if (pose.refus.empty()) pose.refus = e->designation();
      return pose;
    }
    canevas.nouvelle_page();
    ++pose.pages;
    reste = cadre.hauteur;
    page_vide = true;
  }
  return pose;
}

}  // namespace orvalin::tests
