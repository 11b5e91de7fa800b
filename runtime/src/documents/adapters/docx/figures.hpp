#pragma once
// The figures of the Word export: pictures, charts, Gantt charts, timelines,
// diagrams and drawings with their titles, captions, reading lines and
// sources; pictures placed on the page; figures beside texts and side by side.
//
// Nothing is drawn again for Word: charts, Gantt charts and timelines are the
// PDF's drawings turned into PNG at 300 dpi, diagrams and drawings the PDF's
// browser renders, pictures the PDF's reduced copies (PNG or JPEG, whatever
// the file was), each at the width the PDF gives it.

#include <optional>
#include <string>

#include "documents/adapters/docx/export_en_cours.hpp"
#include "documents/adapters/docx/primitives.hpp"
#include "documents/adapters/image_reduite.hpp"
#include "documents/domain/disposition.hpp"

namespace orvalin::documents::adapters::docx {

// A figure's picture ready to embed, with its placed size in points.
struct ImageDeFigure {
  std::string octets;
  bool png = false;
  double largeur = 0.0;
  double hauteur = 0.0;
};

// The figure's picture at most `disponible` points wide; none when it gives
// no picture (a missing or unreadable file, a failed browser render). A
// failure while drawing a chart throws: it ends the export.
std::optional<ImageDeFigure> image_de_figure(const domain::Figure& figure_, double disponible,
                                             const domain::Theme& theme);
// The width in points of a picture without its own width, from its pixel
// size: 16 cm full-width, else landscape 16 cm or 15 cm, never below 150 dpi,
// never above its greatest height.
double largeur_de_figure(const ImageReduite& image, const domain::Theme& theme);

// The figure numbered `numero` in the container, at most `largeur` points wide.
void figure(ExportEnCours& ex, Noeud conteneur, const domain::Figure& figure_, int numero,
            const domain::Theme& theme, double largeur);
// A picture at its page coordinates, outside the text flow (no number); left
// out when its file cannot be read.
void image_posee(ExportEnCours& ex, const domain::Image& image);
// A figure beside its texts, numbered `numero`.
void a_cote(ExportEnCours& ex, const domain::ACote& unite, int numero, const domain::Theme& theme);
// Two figures side by side, numbered from `numero`.
void cote_a_cote(ExportEnCours& ex, const domain::CoteACote& unite, int numero, const domain::Theme& theme);

}  // namespace orvalin::documents::adapters::docx
