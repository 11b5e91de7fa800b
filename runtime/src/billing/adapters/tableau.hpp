#pragma once
// The tracking workbook "Suivi de facturation.xlsx": one sheet "Suivi", one
// row per document with its day's status. Derived from the ledger, rewritten
// whole, never read back.

#include <filesystem>
#include <vector>

#include "billing/domain/piece.hpp"

namespace orvalin::billing::adapters {

inline constexpr const char* TABLEAU = "Suivi de facturation.xlsx";

// Writes the workbook of `etats` (in ledger order) on `jour` at `chemin`,
// creating its folder. The file is written beside its place and then moved
// there, so a failed save never leaves a broken workbook, nor touches the
// previous one. Throws std::runtime_error with the reason.
void ecrire_tableau(const std::vector<domain::Etat>& etats, domain::Jour jour, const std::filesystem::path& chemin);

}  // namespace orvalin::billing::adapters
