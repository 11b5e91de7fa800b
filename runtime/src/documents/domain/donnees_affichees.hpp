#pragma once
// Displayed data and figure rules shared by the document rules and both
// renderers: empty or fictive values are not shown, numbers are written French
// style, photos are never enlarged below 150 dpi.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/domain/composition.hpp"

namespace orvalin::documents::domain {

// A photo is never shown at fewer dots per inch.
inline constexpr double DPI_MIN = 150;
// Width ÷ height from which a photo is landscape.
inline constexpr double PAYSAGE = 1.25;
// Greatest height of a photo, in centimetres.
inline constexpr double HAUTEUR_MAX_CM_PAYSAGE = 11.0;
inline constexpr double HAUTEUR_MAX_CM_PORTRAIT = 8.5;
// Width ÷ height a full-width photo is cropped to.
inline constexpr double RATIO_PLEINE_LARGEUR = 1.5;

// The value without its fictive fragments (sample phone numbers and e-mail
// addresses), or an empty text when it is wholly fictive: a mark of a value
// still to be given, zeros, or nothing left.
std::string valeur_affichable(std::string_view valeur);

// The [label, displayable value] pairs whose displayable value is not empty.
std::vector<std::pair<std::string, std::string>> champs_affichables(
    const std::vector<std::pair<std::string, std::string>>& paires);

// The rows with each cell replaced by its displayable value (rows and empty cells stay).
std::vector<std::vector<std::string>> lignes_affichables(const std::vector<std::vector<std::string>>& lignes);

// Whether the block is numbered "Figure N" in the document's one figure
// sequence: an image, chart, Gantt chart, diagram, drawing or timeline, except
// an image placed at an anchor outside the text flow.
bool est_une_figure(const Bloc& bloc);

// "Figure {n} — {legende}", the caption rid of one figure number copied at its start.
std::string legende_numerotee(long long numero, std::string_view legende);

// The widest an image of that many pixels may be shown, in inches.
double largeur_max_en_pouces(double largeur_px);

// A number French style: rounded halves to even on its binary value, thousands
// grouped by no-break spaces, a decimal comma, trailing zeros dropped.
std::string nombre_fr(double nombre, int decimales = 2);

bool en_paysage(double largeur_px, double hauteur_px);
double hauteur_max_cm(double largeur_px, double hauteur_px);

// The box (left, top, right, bottom) to keep of a photo for the style's
// `photos` setting, or none to keep it whole.
std::optional<std::array<long long, 4>> cadrage(long long largeur_px, long long hauteur_px,
                                                std::string_view photos);

// A title split at its first spaced "-", "–", "—" or ":" into (head, rest).
std::pair<std::string, std::string> titre_et_sous_titre(std::string_view titre);

}  // namespace orvalin::documents::domain
