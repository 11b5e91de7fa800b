#pragma once
// The figure visuals that animate beside a key figure (squares, silhouettes,
// ring, area, column, track, badge), each a pure function of the seconds
// since its entrance, and the time from which each stops changing.

#include <optional>
#include <string_view>
#include <utility>

#include "video/adapters/dessin/image.hpp"
#include "video/adapters/dessin/surface.hpp"

namespace orvalin::video::adapters::visuels {

// The strong colour (the theme's primary), the accent and the text colour.
struct Couleurs {
  Rgb fort{};
  Rgb accent{};
  Rgb texte{};
};

// A figure visual's canvas: `w` x `h`, twice the asked size. Its surface
// holds only the part the drawing can paint, its context translated so that
// the drawing speaks in whole-canvas coordinates.
struct Toile {
  Surface surface;
  int w = 0;
  int h = 0;
  Rgb fort{};
  Rgb accent{};
  Rgb texte{};
};

// The value as a whole count when it is a whole number from 1 to `maximum`.
std::optional<int> nombre_de_cases(double valeur, int maximum);

// How n items of a width-to-height ratio q fill a canvas of w x h: the
// columns and rows, the side of a cell and the top left of the centred grid.
// Item i sits in column i mod colonnes and row i / colonnes.
struct Grille {
  int colonnes = 1;
  int lignes = 1;
  double cellule = 0;
  double x0 = 0;
  double y0 = 0;
  Point centre(int i) const;
};
Grille grille(int n, double q, double w, double h);

// The count-up of a key figure lasts this long.
inline constexpr double DUREE_DU_COMPTE = 1.5;
// A figure's visual enters this long after its figure, unless the scene's
// opening moves them both.
inline constexpr double RETARD_DU_VISUEL = 0.1;

// The visual `nom` for the figure `valeur`, `t` seconds after its entrance,
// as an RGBA image of exactly `taille` (width, height; each at least 1).
// `icone` is the pictogram of the ring and the badge (star when it names
// none). A name that is not a visual, and a grid, people or ring whose value
// is out of its range, draw the badge.
// The ring fills with the count (`avancee_du_compte`): `depuis_le_compte` is
// how long before the visual's entrance its figure started counting.
Image dessiner_visuel(std::string_view nom, double valeur, std::pair<int, int> taille, double t,
                      const Couleurs& couleurs, std::string_view icone = "star",
                      double depuis_le_compte = RETARD_DU_VISUEL);

// The time, in seconds after the entrance, from which the visual's image no
// longer changes.
double fin_du_visuel(std::string_view nom, double valeur);

// The share of its value a figure has counted up to, `t` seconds after the
// figure starts (ease-out over DUREE_DU_COMPTE): the one eased value that
// both its number and its ring show.
double avancee_du_compte(double t);

}  // namespace orvalin::video::adapters::visuels
