#pragma once
// A vector drawing: a size in points and its shapes in drawing order, in
// drawing coordinates (points, origin at the bottom left corner, y upwards).
// Charts, Gantt plans and timelines are built as drawings; a drawing is then
// painted unchanged into a PDF page at any place and scale, or played on a
// raster page for the DOCX export.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "commun/commun.hpp"
#include "documents/adapters/canevas.hpp"

namespace orvalin::documents::adapters {

// Resolution of drawings rasterised for the DOCX export, dots per inch.
inline constexpr int PPP_DOCX = 300;

struct FormeRectangle {
  Rectangle cadre;
  Peinture peinture;
  double rayon = 0.0;  // of the corners
};

// A closed polygon, or an open broken line (only stroked).
struct FormePolygone {
  std::vector<std::pair<double, double>> points;
  Peinture peinture;
  bool ferme = true;
  std::vector<double> tirets;  // dash pattern of the stroke; empty: solid
};

struct FormeLigne {
  double x1 = 0.0;
  double y1 = 0.0;
  double x2 = 0.0;
  double y2 = 0.0;
  Couleur couleur;
  double epaisseur = 0.5;
  std::vector<double> tirets;
};

// An arc from `debut` to `fin` degrees, counter-clockwise from the x axis: a
// circle from 0 to 360, a pie slice when `secteur`.
struct FormeArc {
  double cx = 0.0;
  double cy = 0.0;
  double rayon = 0.0;
  double debut = 0.0;
  double fin = 360.0;
  Peinture peinture;
  bool secteur = false;
};

enum class Ancre { gauche, centre, droite };

// One line of text on its baseline; (x, y) is its left end, middle or right
// end after its anchor. `face` is a registered face name (Helvetica when
// nothing is registered under it).
struct FormeTexte {
  double x = 0.0;
  double y = 0.0;
  std::string texte;
  std::string face;
  double taille = 8.0;
  Couleur couleur;
  Ancre ancre = Ancre::gauche;
};

using Forme = std::variant<FormeRectangle, FormePolygone, FormeLigne, FormeArc, FormeTexte>;

struct DessinVectoriel {
  double largeur = 0.0;
  double hauteur = 0.0;
  std::vector<Forme> formes;

  void ajouter(Forme forme) { formes.push_back(std::move(forme)); }
};

// The width of one line of text as a FormeTexte draws it, in points.
double largeur_du_texte(std::string_view texte, std::string_view face, double taille);

// The drawing painted with its bottom left corner at (x, y) of the canvas,
// every length multiplied by `echelle`.
void peindre_le_dessin(const DessinVectoriel& dessin, Canevas& canevas, double x, double y, double echelle = 1.0);

// The drawing played on a white raster page of its size at `ppp` dots per
// inch (a pixel is ppp / 72 points), as PNG bytes with that resolution
// recorded. Cairo rasterises it itself and writes the PNG.
commun::Resultat<std::string> png_du_dessin(const DessinVectoriel& dessin, int ppp = PPP_DOCX);

}  // namespace orvalin::documents::adapters
