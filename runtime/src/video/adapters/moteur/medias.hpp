#pragma once
// The geometry and drawings behind the engine's media layers, apart from the
// engine so that each is a pure function of its arguments: the size of a
// logo, a photo, a figure visual and a before/after frame in their zones, the
// line chart's scale, labels and picture at an instant, and the lower third's
// panel at the first size factor that fits.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "video/adapters/dessin/image.hpp"
#include "video/adapters/dessin/polices.hpp"
#include "video/adapters/dessin/surface.hpp"
#include "video/adapters/dessin/texte.hpp"

namespace orvalin::video::adapters::medias {

// Down, also for negative numbers (offsets that centre a box).
int moitie(int x);

// A logo's (width, height): `hauteur` high in its own proportions, narrowed
// to `largeur_max` when wider; each side at least 1.
std::pair<int, int> taille_du_logo(int largeur, int hauteur, double hauteur_voulue, double largeur_max);

// A photo's (width, height) in a zone of zw x zh: "center" is 0.7 of the
// zone's width, at most 0.8 of its height, in the photo's proportions; with
// the fit "contain" the largest size in the photo's proportions; otherwise
// ("cover") the whole zone. Each side at least 1.
std::pair<int, int> taille_de_photo(std::string_view position, std::string_view ajustement, int largeur, int hauteur,
                                    int zw, int zh);

// The box of a figure's visual in a zone of zw x zh.
std::pair<int, int> taille_du_visuel(std::string_view visuel, int zw, int zh, bool portrait);

// The before/after frame: the "before" photo's proportions fitted to the
// zone; in portrait the zone's width and at most 1.25 times as high.
std::pair<int, int> cadre_avant_apres(int largeur, int hauteur, int zw, int zh, bool portrait);

// --- Line chart ----------------------------------------------------------------------------

// A chart value with its decimals, a point for the decimal separator and no
// thousands separator, followed at once by the unit: 12.50%. Never "-0.00".
std::string etiquette(double valeur, int decimales, std::string_view unite);

// The vertical scale of a line chart. The span of values far apart may be
// past the largest double (-1e308 to 1e308): fractions are then worked out on
// halves, so no coordinate is ever infinite or NaN.
struct Echelle {
  double bas = 0;
  double haut = 0;
  bool plate = false;  // every value equal: the span is 1
  // Where the value lies from the lowest (0) to the highest (1).
  double fraction(double valeur) const;
  // The three grid values: low, low + span / 2, low + span.
  std::array<double, 3> grille() const;
};
Echelle echelle_de(std::span<const double> valeurs);

// How many of n points show at progress k (0 to 1): at least 2, at most n.
int points_visibles(double k, int n);

struct CourbeADessiner {
  std::vector<double> valeurs;
  int decimales = 2;
  std::string unite;
  std::string debut;         // the label under the first point
  std::string fin;           // under the last point
  FontePartagee etiquettes;  // at canvas size (twice the element's)
  FontePartagee valeur;      // idem
  Rgb texte{};
  Rgb accent{};
  Rgb fort{};
  double echelle = 1.0;
};
// The line chart `t` seconds after its start, as an RGBA picture of the
// element's size: drawn on a canvas twice that size and reduced.
Image dessiner_courbe(const CourbeADessiner& courbe, int largeur, int hauteur, double t);

// --- Lower third ---------------------------------------------------------------------------

struct PoliceDuBandeau {
  std::string titre;  // the theme's title font, else its font
  std::string texte;  // the theme's font
};
struct CouleursDuBandeau {
  Rgb panneau{};
  Rgb titre{};
  Rgb sous_titre{};
  Rgb barre{};
};
struct Bandeau {
  int largeur = 0;
  int hauteur = 0;
  Lignes lignes;  // the title line, then the subtitle lines
  Lutin barre;
  Lutin panneau;
};
// The size factors tried in order.
inline constexpr std::array<double, 4> FACTEURS_DU_BANDEAU{1.0, 0.9, 0.8, 0.7};
// The lower third at the first size factor whose title takes one line and
// subtitle at most two, within `largeur_max`; none when no factor does.
std::optional<Bandeau> composer_bandeau(const std::string& titre, const std::optional<std::string>& sous_titre,
                                        const PoliceDuBandeau& polices, const CouleursDuBandeau& couleurs,
                                        double largeur_max, double echelle);

// --- Before/after --------------------------------------------------------------------------

// Full Unicode capitals.
std::string capitales(std::string_view texte);

}  // namespace orvalin::video::adapters::medias
