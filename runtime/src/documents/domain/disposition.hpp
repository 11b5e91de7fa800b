#pragma once
// How the blocks of a document are grouped into layout units before either
// renderer lays them out: a figure set beside the short texts around it, two
// figures side by side, a grid with its rows and cells; every other block is a
// unit on its own. The PDF flow and the DOCX export read the same units, so a
// document keeps its arrangement from one format to the other.

#include <cstddef>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "documents/domain/composition.hpp"
#include "documents/domain/style.hpp"
#include "documents/domain/theme.hpp"

namespace orvalin::documents::domain {

// --- Figures beside text -----------------------------------------------------

// A chart with at most this many labels is small enough to stand beside text.
inline constexpr std::size_t LIBELLES_D_UN_PETIT_GRAPHIQUE = 8;
// Fewest words of the texts that justify putting a figure beside them (unless its side was asked for).
inline constexpr std::size_t MOTS_A_COTE = 40;
// Most characters of the texts taken beside a figure, once the first is taken.
inline constexpr std::size_t SIGNES_A_COTE = 1100;
// A first text longer than this is never taken beside a figure (except in a dashboard).
inline constexpr std::size_t SIGNES_D_UN_SEUL_BLOC = 1600;
// Most preceding texts pulled beside a figure that has none after it.
inline constexpr std::size_t TEXTES_AVANT = 2;
// Share of the usable width taken by a figure beside text, in both renderers.
inline constexpr double PART_DE_LA_FIGURE = 0.46;

// --- The flow ------------------------------------------------------------------
// (LIGNES_INSECABLES, NIVEAUX_DU_SOMMAIRE and HAUT_DE_PAGE_LIBRE stand with the
// page frame's constants, in adapters/cadre_de_page.hpp.)

// Most characters of paragraph markup for a paragraph to travel with the figure or table it introduces.
inline constexpr std::size_t PARAGRAPHE_COURT = 600;
// Lines of the following text that a heading needs below it at the foot of a page.
inline constexpr int LIGNES_SOUS_UN_TITRE = 3;
// Safety factor on the height a table of contents needs.
inline constexpr double MARGE_DU_SOMMAIRE = 1.12;
// Smallest scale of a tightened table of contents.
inline constexpr double SERRAGE_MIN_DU_SOMMAIRE = 0.72;
// The gutter between two cells of a grid row or of a columns block, in points.
inline constexpr double ECART_DES_COLONNES = 9.0;

// --- Units -----------------------------------------------------------------------

enum class Cote { gauche, droite };

// A figure with the text blocks set beside it, in order (possibly none).
struct ACote {
  Figure figure;
  std::vector<Bloc> textes{};
  Cote cote = Cote::droite;  // the figure's side
  bool operator==(const ACote&) const = default;
};

// Two figures set side by side.
struct CoteACote {
  Figure gauche;
  Figure droite;
  bool operator==(const CoteACote&) const = default;
};

// One row of a grid: one part per cell (each above 0, at most 6) and the
// blocks of each cell.
struct RangeeDeGrille {
  std::vector<double> parts{};
  std::vector<std::vector<Bloc>> cases{};
  bool operator==(const RangeeDeGrille&) const = default;
};

struct GrilleRendue {
  std::vector<RangeeDeGrille> rangees{};
  bool operator==(const GrilleRendue&) const = default;
};

using UniteDeMiseEnPage = std::variant<Bloc, ACote, CoteACote, GrilleRendue>;

// --- Interfaces --------------------------------------------------------------------

// Whether the block is a text that may stand beside a figure: a paragraph, a
// list, a callout or a quote.
bool est_un_texte(const Bloc& bloc);

// The text whose characters and words are counted: a list's items joined by
// single spaces, the text of a paragraph, callout or quote; empty otherwise.
std::string signes(const Bloc& bloc);
// The number of words of a text (runs between white space, no-break spaces included).
std::size_t nombre_de_mots(std::string_view texte);

// Whether the block is a chart with at most LIBELLES_D_UN_PETIT_GRAPHIQUE labels.
bool petit_graphique(const Bloc& bloc);

// The blocks as layout units, in their order. `guide`: only a requested side
// moves a figure beside text; `dense`: a dashboard (small charts always go
// beside text, key figures move above the texts pulled beside a chart).
std::vector<UniteDeMiseEnPage> disposer(const std::vector<Bloc>& blocs, bool guide = false, bool dense = false);

// The units of a whole document (`en_case` false) or of one grid cell, each
// grid made one GrilleRendue.
std::vector<UniteDeMiseEnPage> unites_de_mise_en_page(const std::vector<Bloc>& blocs, const StyleDocument& style,
                                                      bool en_case = false);

// The grid whose blocks run from its first cell marker to its end marker (excluded).
GrilleRendue grille_rendue(const std::vector<Bloc>& blocs);

// The widths of a grid row's cells for its parts in a usable width, ECART_DES_COLONNES between two cells.
std::vector<double> largeurs_des_cases(const std::vector<double>& parts, double largeur_utile);

// Whether the block is a table with a title, numbered "Tableau N".
bool est_un_tableau_titre(const Bloc& bloc);

// How many figures and titled tables the blocks number: (figures, tables).
std::pair<int, int> figures_et_tableaux(const std::vector<Bloc>& blocs);

// The theme of a grid cell `largeur_de_case` points wide on a page of
// `largeur_de_page` points: both side margins set so that its usable width is
// the cell's; everything else unchanged.
Theme theme_de_case(const Theme& theme, double largeur_de_case, double largeur_de_page);

}  // namespace orvalin::documents::domain
