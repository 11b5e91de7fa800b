#pragma once
// The cover page of the Word export: the theme's cover variant drawn as one
// table of rows of exact heights in a first section without margins, header
// or footer, then a section break to the content section.

#include <string_view>

#include "documents/adapters/docx/export_en_cours.hpp"
#include "documents/adapters/docx/primitives.hpp"

namespace orvalin::documents::adapters::docx {

// Writes the cover into the first section and opens the content section.
void garde(ExportEnCours& ex);

// Whether the cell of that row and column (0 the left one) has the primary fill.
bool fond_de_garde(std::string_view variante, std::string_view rangee, int colonne);
// The borders wanted on that cell, empty when none.
Bordures bords_de_garde(std::string_view variante, std::string_view rangee, int colonne, const domain::Theme& theme);

}  // namespace orvalin::documents::adapters::docx
