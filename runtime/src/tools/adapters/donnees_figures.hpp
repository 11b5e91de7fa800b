#pragma once
// The chart a computation calls for, read back from the text compute_data
// writes: labels, values copied from its lines and the chart style. Code, not
// the model, decides which figure a computed result gives, if any.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalin::tools::adapters {

// Fewer groups read than this give no figure.
inline constexpr std::size_t GROUPES_MIN = 3;
// Labels drawn at most (a timeline of years keeps them all).
inline constexpr std::size_t LIBELLES_MAX = 12;
// A label longer than this (in characters) turns bars horizontal.
inline constexpr std::size_t LIBELLE_LONG = 14;
// Series a plan of figures lists at most.
inline constexpr std::size_t SERIES_DU_PLAN = 3;
// One group above this share of the sum outweighs the others: no figure.
inline constexpr double DOMINANTE = 0.95;
// Characters of the name of a ranked row.
inline constexpr std::size_t NOM_MAX = 32;
// How every computation output starts.
inline constexpr std::string_view ENTETE = "[compute_data \u2014 ";

// A plain number of a computation output's cell ("-3", "−3", "12.5",
// "1e-05"), or none; the minus sign U+2212 reads as "-".
std::optional<double> nombre_simple(std::string_view cellule);
// The number of a percentage cell ("33.33 %", "+3.40 %"), or none.
std::optional<double> pourcentage(std::string_view cellule);

// A series ready to draw, every value taken from a computation's lines.
struct SerieCalculee {
  struct Serie {
    std::string nom;
    std::vector<double> valeurs;  // one per label
  };

  std::string quoi;   // what the figure shows
  std::string style;  // "line", "bar" or "horizontal_bar"
  std::vector<std::string> libelles;
  std::vector<Serie> series;
  std::string unite;  // empty, or "%" for shares

  // One line: what it shows, the chart, its labels as a JSON array, each
  // series with its values written short, and the unit when there is one.
  std::string ligne() const;
};

// The series of the first computation output found in `texte` (at most one
// record; an evolution gives one record with two series); empty when the text
// holds no output or its result calls for no figure.
std::vector<SerieCalculee> series_du_calcul(std::string_view texte);

// The figure line that follows a computation output, or "" when it draws nothing.
std::string figure_du_calcul(std::string_view sortie);

}  // namespace orvalin::tools::adapters
