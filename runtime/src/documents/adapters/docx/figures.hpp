#pragma once
// The figures of the Word export: pictures, charts, Gantt charts, timelines,
// diagrams and drawings with their titles, captions, reading lines and
// sources; pictures placed on the page; figures beside texts and side by side.

#include "documents/adapters/docx/export_en_cours.hpp"
#include "documents/adapters/docx/primitives.hpp"
#include "documents/domain/disposition.hpp"

namespace orvalin::documents::adapters::docx {

// The figure numbered `numero` in the container, at most `largeur` points wide.
void figure(ExportEnCours& ex, Noeud conteneur, const domain::Figure& figure_, int numero,
            const domain::Theme& theme, double largeur);
// A picture at its page coordinates, outside the text flow (no number).
void image_posee(ExportEnCours& ex, const domain::Image& image);
// A figure beside its texts, numbered `numero`.
void a_cote(ExportEnCours& ex, const domain::ACote& unite, int numero, const domain::Theme& theme);
// Two figures side by side, numbered from `numero`.
void cote_a_cote(ExportEnCours& ex, const domain::CoteACote& unite, int numero, const domain::Theme& theme);

}  // namespace orvalin::documents::adapters::docx
