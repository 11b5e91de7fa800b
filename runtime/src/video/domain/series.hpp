#pragma once
// The figures of a video taken from a table of the user's working folder: the
// cells read as numbers and dates, the table's date and number columns, the
// series of one column, its three key figures and the line the model reads.
// Every number on screen comes from the file: the model only picks a column.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::video::domain::series {

inline constexpr std::size_t TAILLE_MAX = 2'000'000;  // bytes, the largest table read
inline constexpr std::size_t LIGNES_MAX = 5'000;      // data rows examined, the rest ignored
inline constexpr double PART_MIN = 0.8;               // share of a column's non-blank cells that must read
// The first characters the separator is guessed from.
inline constexpr std::size_t ECHANTILLON_DU_SEPARATEUR = 4'096;

struct Tableau {
  std::string chemin{};
  std::vector<std::string> entetes{};             // trimmed, in column order
  std::vector<std::vector<std::string>> lignes{};  // untrimmed cells, at least one per header
  std::optional<std::string> colonne_des_dates{};
  std::vector<std::string> colonnes_de_nombres{};  // in column order, never the date column
  bool operator==(const Tableau&) const = default;
};

struct Serie {
  std::string nom{};
  std::vector<double> valeurs{};  // at least two, in series order
  std::string debut{};            // the first point's date cell, trimmed; empty without dates
  std::string fin{};
  bool operator==(const Serie&) const = default;
};

// An optional sign, digits with ordinary, no-break or narrow no-break spaces
// between them, then one decimal point or comma and digits: "1 250,5" reads
// 1250.5, "1,250" reads 1.25; "1.250,5", "12 %" and "12 €" do not read.
std::optional<double> nombre(std::string_view cellule);
// The first form that reads the whole trimmed cell, at midnight: 2024-01-31,
// 31/01/2024, 31/01/24, 31-jan-24, 31-Jan-2024, 2024/01/31, 01/31/2024,
// 2024-01. English month abbreviations in any case, whatever the locale; a
// two-digit year 00 to 68 is in the 2000s, 69 to 99 in the 1900s.
std::optional<std::chrono::sys_days> date(std::string_view cellule);

// The table of a file's text (UTF-8, a leading byte-order mark skipped,
// undecodable bytes replaced): the separator (comma, semicolon or tab)
// guessed from its first characters, each line one row, a quoted cell never
// spanning lines. None without a header and two data rows, or without a
// number column.
std::optional<Tableau> tableau_du_texte(std::string chemin, std::string_view texte);

// The series of a number column; none for another header or under two points.
// Sorted by date when every point's date cell reads, equal dates in file order.
std::optional<Serie> serie_de(const Tableau& tableau, std::string_view colonne);

// The variation (%, one decimal), the highest value and the mean, labelled in
// `langue` ("fr" or "en"; another raises std::invalid_argument): figures
// {value, unit, label, decimals} of the composition.
std::vector<commun::Json> chiffres_de_la_serie(const Serie& serie, std::string_view langue);

// The line the model reads, in English: "ventes.csv, column CA: 12 values
// from 2024-01 to 2024-12; first 100, last 125 (+25 %), highest 140, lowest 90."
std::string resume_de_la_serie(std::string_view chemin, const Serie& serie);

}  // namespace orvalin::video::domain::series
