/*
 * Judges table cells by their text, as empty, number or status, and derives from it which columns
 * count as numeric and which background a cell gets. Cells are stripped of outer blanks before the
 * empty and number tests, and the column test relies on both. Rows may differ in length; the
 * longest sets the column count.
 */
#include "documents/domain/tableaux.hpp"

#include <unicode/unistr.h>

#include <algorithm>

#include "commun/commun.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/textes_rendus.hpp"

namespace orvalin::documents::domain {

namespace {

// Built once, on first use. The pattern covers the whole cell: "(1 234,50) €" matches, "12 abc"
// does not.
const commun::Motif& motif_de_nombre() {
  // Spaces: ordinary, no-break and narrow no-break. Units are tried longest first.
  static const commun::Motif motif(
      "(?i)^[+\\-\\x{2212}\\x{2013}]?[ \\x{00A0}\\x{202F}]*\\(?[0-9][0-9 \\x{00A0}\\x{202F}.,]*\\)?"
      "[ \\x{00A0}\\x{202F}]*(?:%|\\x{2030}|€|k€|Md€|M€|\\$|£|points|point|pts|pt|j|h|x)?\\z");
  return motif;
}

std::string replie(std::string_view texte) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
  u.foldCase();
  std::string sortie;
  u.toUTF8String(sortie);
  return sortie;
}

}  // namespace

// The cell is case-folded but the list is not, so entries of CASES_VIDES must be written in folded
// form to match.
bool case_vide(std::string_view texte) {
  const std::string replie_ = replie(sans_blancs_autour(texte));
  return std::find(CASES_VIDES.begin(), CASES_VIDES.end(), replie_) != CASES_VIDES.end();
}

bool case_de_nombre(std::string_view texte) { return motif_de_nombre().trouve_dans(sans_blancs_autour(texte)); }

std::vector<bool> colonnes_de_nombres(std::span<const std::vector<std::string>> lignes) {
  std::size_t n = 0;
  for (const auto& ligne : lignes) n = std::max(n, ligne.size());
  std::vector<bool> nombres(n, false);
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t remplies = 0;
    std::size_t de_nombre = 0;
    for (const auto& ligne : lignes) {
      if (c >= ligne.size() || case_vide(ligne[c])) continue;
      ++remplies;
      if (case_de_nombre(ligne[c])) ++de_nombre;
    }
    // Without the test on `remplies`, a column with no filled cell would pass as 0 >= 0.
    nombres[c] = remplies > 0 && static_cast<double>(de_nombre) >= PART_DE_NOMBRES * static_cast<double>(remplies);
  }
  return nombres;
}

std::vector<std::vector<std::string>> lignes_completees(std::span<const std::vector<std::string>> lignes) {
  std::size_t n = 0;
  for (const auto& ligne : lignes) n = std::max(n, ligne.size());
  std::vector<std::vector<std::string>> completees(lignes.begin(), lignes.end());
  // In a copy four columns wide, a row of two cells gains two empty ones.
  for (auto& ligne : completees) ligne.resize(n);
  return completees;
}

std::string_view fond_de_statut(std::string_view texte) {
  const std::string_view statut = statut_de_case(texte);
  for (const auto& [nom, fond] : FONDS_DE_STATUT)
    if (nom == statut) return fond;
  // An empty view means that the status has no background listed.
  return {};
}

}  // namespace orvalin::documents::domain
