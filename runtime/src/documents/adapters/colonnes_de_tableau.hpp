#pragma once
// The column widths of a data table, measured on its content: each column at
// least as wide as its longest word, the rest of the width shared by what the
// whole texts wish. Shared by the PDF renderer and the DOCX export, so that
// both lay a table out alike.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "documents/domain/theme.hpp"

namespace orvalin::documents::adapters {

// Added to a cell's longest word, so that a column exactly as wide as it never
// breaks that word when a measure comes out a fraction short.
inline constexpr double JEU = 2.0;
// A cell's side insets, counted in every column's minimum and wish.
inline constexpr double CASE_MIN = 12.0;
// Share of the width a header word may claim as its column's minimum.
inline constexpr double PART_D_UN_MOT_D_ENTETE = 0.4;
// Share of the usable width a label column (table without header) may take.
inline constexpr double PART_DES_LIBELLES = 0.4;

// A header cell's text with the space before a unit made no-break, so that a
// unit never stands alone on its line ("Montant HT €" breaks before "HT €").
// A unit is a currency or percent sign, a measure (m², kWh, h, j …), either
// bare, in parentheses or followed by "/" and more ("€/m²").
std::string entete_liee(std::string_view texte);

// One width per column (as many as the widest row), summing to `largeur`. The
// cells are measured in `face` at `taille`, those of the first row in
// `face_premiere_ligne` when it is given (a header). Faces are registered names.
std::vector<double> largeurs_de_colonnes(std::span<const std::vector<std::string>> lignes, std::string_view face,
                                         double taille, double largeur,
                                         std::optional<std::string_view> face_premiere_ligne = std::nullopt);

// The column widths of a table over the theme's usable width: the body face at
// 0.88 of the body size, the first row in bold when it is a header. A table
// without header (label and value pairs) gives its first column at most
// PART_DES_LIBELLES of the width and shares the rest equally.
std::vector<double> largeurs_du_tableau(std::span<const std::vector<std::string>> lignes, const domain::Theme& theme,
                                        bool avec_entete);

}  // namespace orvalin::documents::adapters
