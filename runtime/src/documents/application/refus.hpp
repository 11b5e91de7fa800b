#pragma once
// The content rules a composition passes before it is rendered: what the
// model wrote is held against what the conversation really gave it, and
// against what a professional document looks like.
//
// - Clean-ups change the composition and are reported: image blocks whose file
//   does not open are dropped, reminders under headings that no source gives
//   are cleared, a first heading that repeats the title is dropped.
// - Refusals stop the production with their reasons: images without caption
//   or placed twice, drawings and diagrams that cannot stand, chart values,
//   timeline years and table numbers that no source gave.
// - Further defects go to the control report: charts and Gantt charts without
//   source, data tables without caption or source, the genre's conventions.
//
// A value counts as sourced only by a text that came before the model first
// wrote it: something the model wrote and a tool then read back is never its
// own source. Reasons are French texts without a final full stop (the
// workshop joins them); further defects are whole sentences.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/domain/composition.hpp"
#include "documents/domain/style.hpp"
#include "documents/domain/theme.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::documents::application {

// Fewest characters of an image caption, blanks at the ends not counted.
inline constexpr std::size_t LEGENDE_MIN = 3;
// Image file names listed per folder in the report of dropped images.
inline constexpr std::size_t IMAGES_PROPOSEES = 20;
// Rows from which a table is a data table.
inline constexpr std::size_t LIGNES_D_UN_TABLEAU_DE_DONNEES = 3;

// The reasons for unsourced numbers; {quoi} and {nombres} are filled in.
inline constexpr std::string_view SANS_SOURCE_GRAPHIQUE =
    "graphique « {quoi} » : {nombres} absent(s) de la demande, des fichiers lus et des sorties d'outils. "
    "Recopie chaque valeur de sa source ; un total, une moyenne ou un pourcentage se calcule par un outil "
    "avant d'être posé ; sinon, retire-la";
inline constexpr std::string_view SANS_SOURCE_TABLEAU =
    "tableau « {quoi} » : {nombres} absent(s) de la demande, des fichiers lus et des sorties d'outils. "
    "Un total, une moyenne, une part ou une évolution se calcule par un outil (compute_data, un script) "
    "avant d'être posé ; sinon recopie-le de sa source, ou retire-le";
inline constexpr std::string_view SANS_SOURCE_FRISE =
    "frise « {quoi} » : année(s) {nombres} absente(s) de la demande, des fichiers lus et des sorties "
    "d'outils. Recopie chaque date de sa source, ou retire l'événement";

// What the figures' own module knows of a drawing or a diagram: the SVG's
// defects and visible texts, and whether the browser renders it readably.
// Each answer may be "not checked": no defect, no error, readable.
struct RenduVerifie {
  std::optional<std::string> erreur{};  // the render gave no image: why
  bool lisible = true;                  // false: its text falls under 7 pt once placed
};

class VerificationDesFigures {
 public:
  virtual ~VerificationDesFigures() = default;
  // The first defect of a model-written SVG, or nothing.
  virtual std::optional<std::string> defaut_du_svg(std::string_view svg) const = 0;
  // The texts a reader sees in the SVG.
  virtual std::vector<std::string> textes_du_svg(std::string_view svg) const = 0;
  // The render error of a drawing, or nothing when it gives an image. The
  // call's stop and progress come from `contexte`.
  virtual std::optional<std::string> erreur_du_dessin(const domain::Dessin& dessin,
                                                      const kernel::ContexteOutil& contexte) const = 0;
  // The render of a diagram in the document's theme at `largeur` points of text width.
  virtual RenduVerifie rendu_du_schema(const domain::Schema& schema, const domain::Theme& theme, double largeur,
                                       const kernel::ContexteOutil& contexte) const = 0;
};

// Until the browser renders land: no SVG defect and every render readable;
// the visible texts are the SVG's text nodes.
class FiguresNonVerifiees final : public VerificationDesFigures {
 public:
  std::optional<std::string> defaut_du_svg(std::string_view svg) const override;
  std::vector<std::string> textes_du_svg(std::string_view svg) const override;
  std::optional<std::string> erreur_du_dessin(const domain::Dessin& dessin,
                                              const kernel::ContexteOutil& contexte) const override;
  RenduVerifie rendu_du_schema(const domain::Schema& schema, const domain::Theme& theme, double largeur,
                               const kernel::ContexteOutil& contexte) const override;
};

// The expected title-block fields a genre's title block lacks, under their
// schema names.
using ChampsManquants = std::function<std::vector<std::string>(std::string_view genre, const domain::Cartouche&)>;

// --- Clean-ups -------------------------------------------------------------

// The composition without its image blocks whose file does not open as an
// image, and their paths in block order.
std::pair<domain::Composition, std::vector<std::string>> sans_images_illisibles(domain::Composition composition);
std::vector<std::string> images_illisibles(const domain::Composition& composition);

// The one-line report of dropped images. A folder's image names are listed
// only when `lisible` grants the folder.
std::string rapport_des_images_tombees(const std::vector<std::string>& chemins,
                                       const std::function<bool(const std::string&)>& lisible);

// The composition with the heading reminders that no source text gives
// cleared, and the cleared reminders. Without a thread and without sources
// nothing can be judged and every reminder stays.
std::pair<domain::Composition, std::vector<std::string>> sans_rappels_absents_du_fil(
    domain::Composition composition, const kernel::ContexteOutil& contexte);

// The composition without a first heading that repeats the title.
domain::Composition sans_premier_titre_redit(domain::Composition composition);

// --- Refusals --------------------------------------------------------------

std::vector<std::string> refus_d_images(const domain::Composition& composition);

// Drawings and diagrams not taken over unchanged from `avant`, measured at the
// usable width of `theme`.
std::vector<std::string> refus_des_figures(const domain::Composition& composition,
                                           const kernel::ContexteOutil& contexte,
                                           const std::optional<domain::Composition>& avant,
                                           const domain::Theme& theme, const VerificationDesFigures& figures);

// Chart values, timeline years and table numbers of the blocks not taken over
// unchanged from `avant` that no source gave before the model wrote them.
std::vector<std::string> nombres_sans_source_des_blocs(const domain::Composition& composition,
                                                       const kernel::ContexteOutil& contexte,
                                                       const std::optional<domain::Composition>& avant);

// --- Further defects for the control report --------------------------------

std::vector<std::string> sans_source(const domain::Composition& composition);
std::vector<std::string> defauts_du_genre(const domain::Composition& composition, const domain::StyleDocument& style,
                                          const ChampsManquants& champs_manquants);

// --- What the rules are built from ----------------------------------------

// Accents, case and punctuation folded away, blanks merged.
std::string plie(std::string_view texte);

// Every number of a table cell (thousands separators dropped, decimal comma
// read as a point).
std::vector<double> nombres_de(std::string_view cellule);
// The first number of a cell with its sign, or nothing.
std::optional<double> signe_de(std::string_view cellule);
// True when the value at (ligne, colonne) is a product, a column sum or a
// difference of the table's own cells.
bool calcule_dans_la_ligne(double valeur, const domain::Tableau& tableau, std::size_t ligne, std::size_t colonne);
// The table's significant numbers that no source gave.
std::vector<std::string> absents_du_tableau(const domain::Tableau& tableau, const kernel::ContexteOutil& contexte);
// True when the text holds the year with no digit on either side.
bool annee_lue(std::string_view annee, std::string_view texte);

}  // namespace orvalin::documents::application
