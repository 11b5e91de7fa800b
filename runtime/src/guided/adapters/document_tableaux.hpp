#pragma once
// Figure tables of a PDF rebuilt by code from where each character stands on
// its page: the rows that carry a value in both of the two rightmost figure
// columns, the columns named by their years, and each row written as a fact
// with the difference between the years computed here. Read as plain text,
// such a line leaves the model to split the figures and guess their years.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "langues/langues.hpp"

namespace orvalin::guided::adapters {

// A horizontal gap wider than this many median character widths separates two cells.
inline constexpr double ECART_DE_COLONNE = 2.2;
// Right edges within this many points form one column; a value belongs to a
// column within twice this distance.
inline constexpr double ALIGNEMENT = 6.0;
// Fewest values that make a column.
inline constexpr std::size_t VALEURS_PAR_COLONNE_MIN = 3;
// Most fact sentences returned.
inline constexpr std::size_t FAITS_MAX = 20;
// Fewest letters of a row label (a heading needs one more).
inline constexpr std::size_t LIBELLE_MIN = 3;

// One table row: one value per kept column, each absent when the row has none.
struct LigneChiffree {
  int page = 0;  // from 1
  std::string libelle{};
  std::vector<std::optional<double>> valeurs{};

  bool operator==(const LigneChiffree&) const = default;
};

// One table of one page.
struct TableauLu {
  std::string fichier{};  // file name, without its folder
  int page = 0;
  std::vector<std::string> colonnes{};  // two names, as a rule years
  std::vector<LigneChiffree> lignes{};  // top to bottom

  bool operator==(const TableauLu&) const = default;
};

// A fact sentence with where its row stands.
struct FaitDeTableau {
  std::string texte{};
  std::string fichier{};
  int page = 0;

  bool operator==(const FaitDeTableau&) const = default;
};

// The value a cell's whole text writes: an optional leading sign (hyphen,
// U+2212, U+2013 or an opening parenthesis), digits grouped by threes with a
// space, no-break space or narrow no-break space, an optional decimal comma,
// an optional closing parenthesis; a sign or a closing parenthesis makes it
// negative. None for any other text ("2024", "1234", "12.5").
std::optional<double> valeur_de_cellule(std::string_view texte);

// The number written by code, French style whatever the language: thousands
// grouped with U+202F, a decimal comma, two decimals when it has a fractional
// part, U+2212 before a negative one.
std::string nombre_de_tableau(double nombre);

// At most one table per page, in page order; the pages are read one at a time
// under the PDF engine's lock. Empty when the file cannot be read.
std::vector<TableauLu> tableaux_du_pdf(const std::filesystem::path& chemin);

// At most FAITS_MAX facts, totals and results first, then the largest recent
// values; a label already used in the call is not written twice. Empty when
// the language table gives no template.
std::vector<FaitDeTableau> faits_des_tableaux(const std::vector<TableauLu>& tableaux, langues::Langue langue);

}  // namespace orvalin::guided::adapters
