#pragma once
// The filled copy of a bill of quantities: the bill's workbook as it is on
// disk, its sheet given the unit prices, rates and amounts of the costing, the
// cells still to supply highlighted and commented. Only the sheet, the styles,
// its comments and drawing, relationships, content types, the calculation
// chain and the workbook part (asked to recompute on opening) are rewritten;
// every other entry is copied as stored.

#include <filesystem>
#include <optional>
#include <string>

#include "tenders/domain/chiffrage.hpp"

namespace orvalin::tenders::adapters {

// The solid fill of a cell still to supply.
inline constexpr const char* A_FOURNIR = "FFF2CC";
// The number format of written prices and amounts: the spreadsheet's
// built-in format 4.
inline constexpr const char* FORMAT_DES_MONTANTS = "#,##0.00";
// The author of the comments.
inline constexpr const char* AUTEUR_DES_COMMENTAIRES = "Orvalin";

// Why the bill at `bordereau` cannot receive `chiffrage` (no unit-price
// column, a cell to write inside a merged range), as the sentence for the
// model; nothing when it can. Reads the bill's sheet; writes nothing. Throws
// domain::chiffrage::BordereauIllisible when the workbook itself cannot be read.
std::optional<std::string> empechement_de_remplissage(const std::filesystem::path& bordereau,
                                                      const domain::chiffrage::Chiffrage& chiffrage);

// Writes the filled copy of the bill at `destination` (its folder made when
// missing, a file of that name replaced, atomically) and returns
// `destination`. Throws domain::chiffrage::BordereauIllisible with the
// sentence above when the bill cannot be filled, or when the workbook cannot
// be read (not a zip, a part refused by the readers' guards, the sheet
// missing), std::filesystem::filesystem_error when the bill cannot be opened;
// nothing is written then.
std::filesystem::path remplir_bordereau(const std::filesystem::path& bordereau, const domain::chiffrage::Chiffrage& chiffrage,
                                        const std::filesystem::path& destination);

}  // namespace orvalin::tenders::adapters
