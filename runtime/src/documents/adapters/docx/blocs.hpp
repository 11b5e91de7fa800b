#pragma once
// The text and table blocks of the Word export: paragraphs, lists, callouts
// and quotes, tables in the theme's variants, source lines, key figures,
// columns, grids, the letter head and the signatures.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/adapters/docx/export_en_cours.hpp"
#include "documents/adapters/docx/primitives.hpp"
#include "documents/domain/disposition.hpp"

namespace orvalin::documents::adapters::docx {

// Paragraphs, lists, callouts and quotes among the blocks, in the container;
// other kinds are skipped.
void textes(ExportEnCours& ex, Noeud conteneur, const std::vector<domain::Bloc>& blocs, const domain::Theme& theme);

struct OptionsDeTableau {
  bool entete = true;                          // the first row is a header
  std::optional<std::vector<double>> parts{};  // column shares
  std::vector<std::int64_t> totaux{};          // ranks of the total rows among the body rows
};
// A table of the theme's table variant; returns the `w:tbl`.
Noeud tableau_du_theme(ExportEnCours& ex, Noeud conteneur, const std::vector<std::vector<std::string>>& lignes,
                       const domain::Theme& theme, const OptionsDeTableau& options = {});
// The source line under a table or figure.
void source(ExportEnCours& ex, Noeud conteneur, std::string_view texte, const domain::Theme& theme,
            bool centree = true);
void chiffres_cles(ExportEnCours& ex, Noeud conteneur, const domain::ChiffresCles& chiffres,
                   const domain::Theme& theme);
void colonnes(ExportEnCours& ex, Noeud conteneur, const domain::Colonnes& colonnes_, const domain::Theme& theme);
// One borderless table per grid row; carries `ex.figure` and `ex.tableau` on.
void grille(ExportEnCours& ex, const domain::GrilleRendue& grille_, const domain::Theme& theme);
void tete_de_lettre(ExportEnCours& ex, const domain::TeteDeLettre& tete, const domain::Theme& theme);
void signatures(ExportEnCours& ex, const domain::Signatures& signatures_, const domain::Theme& theme);

}  // namespace orvalin::documents::adapters::docx
