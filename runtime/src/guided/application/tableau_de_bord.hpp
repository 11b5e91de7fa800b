#pragma once
// The dashboard page of a guided document, composed by code from the request's
// table files without the model: tiles for the period against a year earlier
// and against a reference (budget, target), the year's monthly curve against
// the year before, the table by group, actual against reference with the
// variance bridge, and the curves of the tracked measures. Nothing is known of
// the sheets in advance: a column of periods, numeric columns and a column of
// a few groups decide. Every number shown is also written as a fact sentence
// or a data line, which the document's sources receive so that its checks
// find them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "langues/langues.hpp"

namespace orvalin::guided::application {

// Distinct values of a group column, fewest and most.
inline constexpr std::pair<std::size_t, std::size_t> GROUPES{2, 8};
// Tracked sheets, at most.
inline constexpr std::size_t SUIVIS_MAX = 2;
// Longest tile label, longest group label of the table.
inline constexpr std::size_t LIBELLE_MAX = 32;
// (The reading's COURT, a short file's size, shares the domain's namespace.)
namespace pilotage {
inline constexpr std::size_t COURT = 40;
}
// Fewest rows of a sheet, months of the default period, fewest months of a curve.
inline constexpr std::size_t PERIODE = 3;
// Most labels a chart highlights, longest table caption: the document schema's bounds.
inline constexpr std::size_t MIS_EN_AVANT_MAX = 6;
inline constexpr std::size_t LEGENDE_DE_TABLEAU_MAX = 160;

// A sheet as the dashboard reads it.
struct Feuille {
  struct Mesure {
    std::string nom;                             // the column's name, unit included
    std::vector<std::optional<double>> valeurs;  // one per row; none for a blank cell
  };
  // The sheet's name, or the file name without extension for a single-table file.
  std::string nom;
  // The file name.
  std::string source;
  // Each row's month (YYYY-MM), empty for a row without one.
  std::vector<std::string> mois;
  std::optional<std::string> colonne_de_groupe;
  // Distinct trimmed values of the group column, in order of first appearance.
  std::vector<std::string> groupes;
  // Each row's group (trimmed); none for every row without a group column.
  std::vector<std::optional<std::string>> groupe_des_lignes;
  // The numeric columns, in column order.
  std::vector<Mesure> mesures;
};

// A composed dashboard: its blocks in the document schema's wire form (a
// `key_figures` block when there are tiles enough, then a `grid`), its fact
// sentences (total, tracked sheets, groups) and its data lines (one per value
// of every chart).
struct Pilotage {
  std::vector<commun::JsonOrdonne> blocs;
  std::vector<std::string> faits;
  std::vector<std::string> lignes;
};

// The sheet `feuille` of the table at `chemin` (the first of a workbook when
// none is named), or none when it is missing, cannot be read or has no period
// column, fewer than PERIODE rows or no numeric column. A workbook that cannot
// be opened (damaged, with a DTD) is logged as a warning and gives none too.
std::optional<Feuille> lire_feuille(const std::string& chemin,
                                    const std::optional<std::string>& feuille = std::nullopt);

// The dashboard of the table files `chemins` (.csv, .tsv, .xlsx, .xlsm) in
// `langue`, over the period the request names, else the last complete
// quarter; none when no sheet reads, every sheet is a reference, the measure
// has no value in the period or no block can be made.
std::optional<Pilotage> tableau_de_bord(const std::vector<std::string>& chemins, langues::Langue langue,
                                        std::string_view demande = {});
// The same with a language code ("en" for English, French otherwise).
std::optional<Pilotage> tableau_de_bord(const std::vector<std::string>& chemins, std::string_view langue,
                                        std::string_view demande = {});

}  // namespace orvalin::guided::application
