#pragma once
// The text and table blocks of the Word export: paragraphs, lists, callouts
// and quotes, tables in the theme's variants, source lines, key figures,
// columns, grids, the letter head and the signatures.
//
// Each writer follows the PDF's drawing of the same block and takes its
// measures from the PDF renderer (column widths, number columns, short cells,
// status fills, value sizes). A container is the body or a table cell; in a
// cell, numbered lists carry their numbers as text and callouts are plain
// paragraphs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/adapters/docx/export_en_cours.hpp"
#include "documents/adapters/docx/primitives.hpp"
#include "documents/domain/disposition.hpp"

namespace orvalin::documents::adapters::docx {

// Paragraphs, lists, callouts and quotes among the blocks, in the container;
// other kinds are skipped.
void textes(ExportEnCours& ex, Noeud conteneur, const std::vector<domain::Bloc>& blocs, const domain::Theme& theme);

// A numbered list in the body that starts at 1 whatever lists came before:
// its own numbering instance over the abstract list of `List Number`.
void liste_numerotee(ExportEnCours& ex, const std::vector<std::string>& elements);

// Rows never split, the header repeated on each page; a table of at most
// LIGNES_INSECABLES body rows held on one page, a longer one never leaving its
// header alone at the foot of a page.
void lignes_tenues(Noeud tbl, bool entete);

struct OptionsDeTableau {
  bool entete = true;                          // the first row is a header
  std::optional<std::vector<double>> parts{};  // column shares
  std::vector<std::int64_t> totaux{};          // ranks of the total rows among the body rows
};
// A table of the theme's table variant, followed by a small empty paragraph;
// returns the `w:tbl`.
Noeud tableau_du_theme(ExportEnCours& ex, Noeud conteneur, const std::vector<std::vector<std::string>>& lignes,
                       const domain::Theme& theme, const OptionsDeTableau& options = {});
// A table block: its numbered caption when titled, the table with its
// fictive values removed, its source line and its note.
void tableau_du_bloc(ExportEnCours& ex, Noeud conteneur, const domain::Tableau& tableau_,
                     const domain::Theme& theme);
// The table's last row held with the paragraphs written after it so far (the
// small blank one that closes the table), so that the line then written under
// the table, its source or its note, never opens a page alone.
void tenir_avec_la_suite(Noeud tbl);
// The source line under a table or figure, its lines kept on one page; returns it.
Noeud source(ExportEnCours& ex, Noeud conteneur, std::string_view texte, const domain::Theme& theme,
            bool centree = true);
void chiffres_cles(ExportEnCours& ex, Noeud conteneur, const domain::ChiffresCles& chiffres,
                   const domain::Theme& theme);
// A callout of the body as a one-cell table never cut between two pages.
void encadre(ExportEnCours& ex, const domain::Encadre& encadre_, const domain::Theme& theme);
void colonnes(ExportEnCours& ex, Noeud conteneur, const domain::Colonnes& colonnes_, const domain::Theme& theme);
// One borderless table per grid row; carries `ex.figure` and `ex.tableau` on.
void grille(ExportEnCours& ex, const domain::GrilleRendue& grille_, const domain::Theme& theme);
// The blocks of one grid cell, in the cell's theme.
void case_de_grille(ExportEnCours& ex, Noeud tc, const std::vector<domain::Bloc>& blocs,
                    const domain::Theme& theme_de_case);
// A borderless two-cell table across the usable width, the left cell `part` of it.
std::pair<Noeud, Noeud> deux_cellules(ExportEnCours& ex, double part, const domain::Theme& theme);
// One line with no space after, an optional bold label before the text.
Noeud ligne(ExportEnCours& ex, Noeud conteneur, std::string_view texte, const domain::Theme& theme,
            std::string_view libelle = {});
void tete_de_lettre(ExportEnCours& ex, const domain::TeteDeLettre& tete, const domain::Theme& theme);
void signatures(ExportEnCours& ex, const domain::Signatures& signatures_, const domain::Theme& theme);
// The cell's empty first paragraph removed when other paragraphs follow.
void vider(Noeud tc);

}  // namespace orvalin::documents::adapters::docx
