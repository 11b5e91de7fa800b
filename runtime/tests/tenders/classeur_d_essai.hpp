/*
 * Turns plain rows of values into a real .xlsx file for tests that need one on disk.
 * `ecrire_classeur` takes the sheets in order and, for each, writes the cells, then the merged
 * ranges, then marks the opening tab. Rows and cells are placed by their index, whereas merged
 * ranges are given in sheet coordinates from 1.
 */
#pragma once
// Bills of quantities written as a spreadsheet writes them (libxlsxwriter):
// sheets of rows from row 1, texts, numbers, formulas with their computed
// value, merged ranges and the tab the workbook opens on.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <xlsxwriter.h>

namespace orvalin::tenders::essais {

// The library does not calculate, so the result is stored beside the formula for readers that take
// the cached value.
struct Formule {
  std::string texte;
  double valeur = 0;
};
using Valeur = std::variant<std::monostate, std::string, double, Formule>;
using Rangee = std::vector<Valeur>;

struct Fusion {
  int premiere_rangee, premiere_colonne, derniere_rangee, derniere_colonne;  // from 1
  std::string texte{};
};

struct FeuilleDEssai {
  std::string nom;
  std::vector<Rangee> rangees;  // row i + 1
  std::vector<Fusion> fusions{};
};

inline void ecrire_classeur(const std::filesystem::path& chemin, const std::vector<FeuilleDEssai>& feuilles,
                            std::optional<std::size_t> active = std::nullopt) {
  lxw_workbook* classeur = workbook_new(chemin.c_str());
  if (!classeur) throw std::runtime_error("workbook_new");
  for (std::size_t f = 0; f < feuilles.size(); ++f) {
    lxw_worksheet* feuille = workbook_add_worksheet(classeur, feuilles[f].nom.c_str());
    for (std::size_t r = 0; r < feuilles[f].rangees.size(); ++r)
      for (std::size_t c = 0; c < feuilles[f].rangees[r].size(); ++c) {
        const auto rangee = static_cast<lxw_row_t>(r);
        const auto colonne = static_cast<lxw_col_t>(c);
        const Valeur& v = feuilles[f].rangees[r][c];
        // An empty variant matches no branch, so its cell is not written at all.
        if (const auto* t = std::get_if<std::string>(&v)) worksheet_write_string(feuille, rangee, colonne, t->c_str(), nullptr);
        else if (const auto* n = std::get_if<double>(&v)) worksheet_write_number(feuille, rangee, colonne, *n, nullptr);
        else if (const auto* fo = std::get_if<Formule>(&v))
          worksheet_write_formula_num(feuille, rangee, colonne, fo->texte.c_str(), nullptr, fo->valeur);
      }
    // Merging writes its own text into the top left cell, so it comes after the cells and replaces
    // what was there.
    for (const auto& m : feuilles[f].fusions)
      worksheet_merge_range(feuille, static_cast<lxw_row_t>(m.premiere_rangee - 1),
                            static_cast<lxw_col_t>(m.premiere_colonne - 1), static_cast<lxw_row_t>(m.derniere_rangee - 1),
                            static_cast<lxw_col_t>(m.derniere_colonne - 1), m.texte.c_str(), nullptr);
    // `active` is an index from 0, unlike the coordinates of a merged range.
    if (active && *active == f) worksheet_activate(feuille);
  }
  // Closing is what writes the file and frees the workbook, so a bad path shows up here.
  if (workbook_close(classeur) != LXW_NO_ERROR) throw std::runtime_error("workbook_close");
}

}  // namespace orvalin::tenders::essais
