#pragma once
// The bill of quantities read from its workbook, and the company's price grid
// read from its TOML file.

#include <filesystem>
#include <optional>
#include <string>

#include "tenders/domain/chiffrage.hpp"

namespace orvalin::tenders::adapters {

// The named sheet, else the workbook's active one, with the values formulas
// last computed. Throws domain::chiffrage::BordereauIllisible for a file that
// is no workbook, a missing sheet, no header or no priced line; a file-system
// error for a file that cannot be opened.
domain::chiffrage::Bordereau lire_bordereau(const std::filesystem::path& chemin,
                                            const std::optional<std::string>& feuille = std::nullopt);

// The grid, its numbers as decimals through their shortest text. Throws
// domain::chiffrage::GrilleIllisible for a file that is not TOML, a value of
// the wrong kind, an article without `code` or `unite`, or a `validite_jours`
// that is not a whole number.
domain::chiffrage::Grille lire_grille(const std::filesystem::path& chemin);

}  // namespace orvalin::tenders::adapters
