#pragma once
// What a data table's cells say, as both renderers read it: which cells count
// as empty, which say a number, which columns are number columns (aligned
// right), and the fills of cells that announce a status.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvalin::documents::domain {

// Cells that count as empty, compared after case folding of the trimmed text.
inline constexpr std::array<std::string_view, 7> CASES_VIDES{"\u2013", "\u2014", "n/a", "n.d.", "", "nc", "-"};
// Share of number cells among the filled cells of a column that makes it a number column.
inline constexpr double PART_DE_NOMBRES = 0.6;
// Fill of a body cell by the status it announces.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> FONDS_DE_STATUT{{
    {"ok", "#DCEFDC"},
    {"vigilance", "#FFF0D2"},
    {"alerte", "#F8D7DA"},
}};

// True when the trimmed text is one of CASES_VIDES, letter case ignored.
bool case_vide(std::string_view texte);

// True when the whole trimmed text says a number: an optional sign (+, -, −,
// –), an optional opening parenthesis, a digit then digits, spaces, no-break
// spaces, points and commas, an optional closing parenthesis and an optional
// unit (%, ‰, €, k€, M€, Md€, $, £, pt, pts, point, points, j, h, x), letter
// case ignored.
bool case_de_nombre(std::string_view texte);

// One flag per column (as many as the widest row): true when the column has
// at least one filled cell and at least PART_DE_NOMBRES of its filled cells
// say a number. No rows, no columns.
std::vector<bool> colonnes_de_nombres(std::span<const std::vector<std::string>> lignes);

// The rows with empty cells added so that each is as wide as the widest.
std::vector<std::vector<std::string>> lignes_completees(std::span<const std::vector<std::string>> lignes);

// The fill of a body cell announcing a status (`statut_de_case`), or empty.
std::string_view fond_de_statut(std::string_view texte);

}  // namespace orvalin::documents::domain
