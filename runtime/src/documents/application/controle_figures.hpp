#pragma once
// The figure plan: the series a chart could show, found by code in what the
// run computed (computation outputs, script outputs) and in the document's own
// tables, offered to the agent ready to draw; the defect of a document that
// has such series and no chart; and the figures its content calls for (a
// timeline for many cited dates, illustrations for a young audience). Nothing
// is imposed, and no figure is ever made up: every value comes from a line or
// a cell as written.
//
// The document checks read the same written text and the same date patterns,
// which live here for both.
//
// Pure functions, stateless; no reader throws on what a script, a table cell
// or a request holds (an overflowing number, «#DIV/0!», mixed units): such a
// value simply gives no series.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "documents/application/atelier.hpp"
#include "documents/domain/composition.hpp"
#include "langues/langues.hpp"
#include "tools/tools.hpp"

namespace orvalin::documents::application {

// Rows a table needs to give a series; a table of more rows may lose a total row.
inline constexpr std::size_t NOMBRES_POUR_UN_GRAPHIQUE = 3;
// Most numeric columns (or output columns) kept as series.
inline constexpr std::size_t SERIES_D_UN_TABLEAU = 4;
// Start of a line that marks a successful script output.
inline constexpr std::string_view SORTIE_DE_SCRIPT = "code de sortie 0 ";
// Characters of the head of an output where that line is looked for.
inline constexpr std::size_t TETE_DE_SORTIE = 600;
// Longest label of an output line.
inline constexpr std::size_t LIBELLE_DE_SORTIE_MAX = 60;
// Lines a block of output needs to give a series.
inline constexpr std::size_t LIGNES_DE_SORTIE_MIN = 3;
// Factor of magnitude that splits an output block.
inline constexpr double ORDRE_DE_GRANDEUR = 10.0;
// Most labels of a series read from an output.
inline constexpr std::size_t LIBELLES_MAX_DE_SORTIE = 12;
// Characters of a label or a series name.
inline constexpr std::size_t LIBELLE_MAX = 40;
// Characters of a table's headers in what its series shows.
inline constexpr std::size_t ENTETES_MAX = 60;
// Share of shared labels from which a series counts as already shown.
inline constexpr double DEJA_MONTRE = 0.8;
// Dates in the text that call for a timeline.
inline constexpr std::size_t DATES_POUR_UNE_FRISE = 4;

// --- Shared with the document checks ----------------------------------------

// The written text of one block, text by text: its fields texte, titre,
// legende and auteur, the items of elements and colonnes, the cells of lignes
// and paires. Neither identifiers, paths, synthesis rows, key figures, columns
// cells, timeline events, Gantt tasks, chart labels nor diagram nodes.
std::vector<std::string> textes_ecrits(const domain::Bloc& bloc);

// «19–20/12/2026»: a range of days of one month.
const langues::Motif& plage_de_jours();
// «5/11/2026»: day, month and four-digit year.
const langues::Motif& date_numerique();
// «1er mars 2026», any case: a day, a French month name, a year.
const langues::Motif& date_en_lettres();

// --- The figure plan ---------------------------------------------------------

// A table cell that is a lone number, with its unit (group 1) among %, €, k€,
// M€, $, h, j, km, kg, pt, pts, point, points; any case.
const langues::Motif& nombre_seul();
// A whole text that is a year from 1500 to 2099.
const langues::Motif& annee_seule();
// A year from 1500 to 2099 neither preceded nor followed by a digit, "/", "." or ",".
const langues::Motif& annee_citee();

// The series of a text when it is the output of a successful script run (a
// line starting SORTIE_DE_SCRIPT in its first 600 characters): blocks of
// labelled lines with as many values each, split by order of magnitude.
std::vector<tools::SerieCalculee> series_d_une_sortie(std::string_view texte);

// The plan: its lines (empty when no series is left to show), then every
// series found in the thread's texts (computation outputs, script outputs)
// and in the composition's tables, kept or not.
struct PlanTrouve {
  std::vector<std::string> lignes;
  std::vector<tools::SerieCalculee> series;
};
PlanTrouve plan_de_figures(const domain::Composition& composition, const std::vector<std::string>& textes);

// At most one defect: a plan and no chart in the composition.
std::vector<std::string> sans_figure(const domain::Composition& composition, const std::vector<std::string>& plan);

// The figures the content calls for: a header and its proposals, or nothing.
std::vector<std::string> figures_proposees(const domain::Composition& composition, std::string_view demande,
                                           const std::vector<tools::SerieCalculee>& series = {});

// The chart block a series draws, in the schema's form, captioned by what it
// shows; and the series read back from such a block (none when it is not one).
commun::Json graphique_de(const tools::SerieCalculee& serie);
std::optional<tools::SerieCalculee> serie_du_graphique(const commun::Json& graphique);
// Whether the chart of a series passes the schema (labels, series and unit
// within the chart's bounds): the plan offers only what can be drawn.
bool se_dessine(const tools::SerieCalculee& serie);

// The workshop's figures port over the functions above; the series travel as
// chart blocks (graphique_de).
class FiguresDuPlan final : public FiguresDuDocument {
 public:
  PlanDeFigures plan(const domain::Composition& composition, const std::vector<std::string>& textes) override;
  std::vector<std::string> proposees(const domain::Composition& composition, std::string_view demande,
                                     const commun::Json& series) override;
  std::vector<std::string> sans_figure(const domain::Composition& composition, const PlanDeFigures& plan) override;
};

}  // namespace orvalin::documents::application
