#pragma once
// Charts drawn from data: bar, horizontal bar, stacked bar, line, pie and
// waterfall, as vector drawings. The model gives the data only; every scale,
// axis, colour and label is decided here. Bars start at zero, numbers are
// written the French way, a single series has no legend, and labels are never
// turned: long category labels wrap on two lines or turn the chart horizontal.
//
// Nothing here is global: the writing scale is computed per drawing and passed
// down, and the legend switch and the plot ceiling are arguments.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/adapters/dessin_vectoriel.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/theme.hpp"

namespace orvalin::documents::adapters {

inline constexpr double TAILLE_DE_GRAPHIQUE = 8.0;  // every label, axis and legend
inline constexpr std::size_t ETIQUETTES_MAX = 12;   // values written on the marks in `auto` mode
inline constexpr double MILLIERS = 10'000.0;        // from this greatest absolute value: thousands
inline constexpr double MILLIONS = 1'000'000.0;     // from this one: millions
inline constexpr std::size_t PEU_DE_POINTS = 4;     // up to this many categories a chart is flatter
inline constexpr double HAUTEUR_MAX = 160.0;        // greatest plot height of a bar or line chart
inline constexpr double TRACE_MIN = 80.0;           // smallest plot height a ceiling may impose
inline constexpr double BARRE_MAX = 30.0;           // greatest width of one bar
inline constexpr std::string_view COULEUR_DE_BAISSE = "#C62828";
inline constexpr int GRADUATIONS = 5;

// How values are written: divided by `diviseur`, followed by `suffixe`.
struct Echelle {
  double diviseur = 1.0;
  std::string suffixe;
  bool operator==(const Echelle&) const = default;
};

// What the caller of a drawing decides: whether a chart of several series
// draws its legend (the PDF figure writes it on its title line instead), and a
// ceiling on the plot height when the figure must fit a given height.
struct OptionsDuDessin {
  bool legende_dans_le_dessin = true;
  std::optional<double> plafond_du_trace;
};

// --- Colours -------------------------------------------------------------------------

// "#RRGGBB" keeping the share `part` of the colour, the rest white.
std::string melange(std::string_view couleur, double part);
// The colour mixed at 0.45.
std::string attenuee(std::string_view couleur);
// `nombre` colours: primaire, accent, both at 0.5, discret, discret at 0.45, repeated.
std::vector<std::string> palette(const domain::Theme& theme, std::size_t nombre);
// One colour per series: measured series take the palette in order, references discret at 0.28.
std::vector<std::string> teintes_des_series(const domain::Graphique& graphique, const domain::Theme& theme);
// (colour, series name) for the figure's title line; empty for one series, a pie or a waterfall.
std::vector<std::pair<std::string, std::string>> legende_des_series(const domain::Graphique& graphique,
                                                                    const domain::Theme& theme);

// --- Numbers ---------------------------------------------------------------------------

// From the greatest absolute value: (1e6, "M"), (1e3, "k") or (1, "").
Echelle echelle_des_valeurs(std::span<const double> valeurs);
// The value at the scale, without unit: "21 750", "834 k", "1,55 M".
std::string court(double valeur, const Echelle& echelle = {});
// With the unit glued to the suffix ("834 k€") or after a no-break space ("21 750 €").
std::string avec_unite(double valeur, const Echelle& echelle, std::string_view unite);

struct Bornes {
  double bas = 0.0;
  double haut = 1.0;
  bool operator==(const Bornes&) const = default;
};
// From min(0, values) to max(0, values); equal bounds give an upper bound one higher.
Bornes bornes(std::span<const double> valeurs);
// A line's bounds: zero-based unless zero is far from the values, then widened by a margin.
Bornes bornes_d_une_courbe(std::span<const double> valeurs);

// A value axis: its step and its marks, each computed as a whole multiple of
// the step (never by adding steps up), at most `graduations` + 2 of them.
struct Axe {
  double bas = 0.0;
  double haut = 1.0;
  double pas = 1.0;
  std::vector<double> marques;
};
// The first of 1, 2, 2.5, 5, 10 times the power of ten at or below the raw step that reaches it.
double pas_rond(double brut);
Axe graduer(const Bornes& bornes, int graduations = GRADUATIONS);

// --- Layout ----------------------------------------------------------------------------

// Plot height: 0.28 or 0.32 of the width, within 90 and 160, then at most max(ceiling, 80).
double hauteur_du_graphique(double largeur, std::size_t categories, std::optional<double> plafond = std::nullopt);
// The gap between two groups of bars.
double espace_des_groupes(double largeur, std::size_t categories, std::size_t series);
// The style drawn: a `bar` chart whose labels do not fit their slots turns horizontal.
std::string style_effectif(const domain::Graphique& graphique, double largeur, std::string_view face);
// The bold face of a registered face name.
std::string gras(std::string_view face);
// The indices of the values to write for a mode `all`, `last` or `extremes`.
std::vector<std::size_t> choisis(std::span<const double> valeurs, std::string_view mode);

// The chart drawing, `largeur` points wide, in the face given (a registered name).
DessinVectoriel dessin_du_graphique(const domain::Graphique& graphique, double largeur, const domain::Theme& theme,
                                    std::string_view face, const OptionsDuDessin& options = {});

}  // namespace orvalin::documents::adapters
