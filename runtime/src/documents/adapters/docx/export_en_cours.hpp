#pragma once
// What every writer of the Word export shares while one document is written:
// the package, the composition and its chosen style and theme, the Word faces,
// and the figure and table numbers carried through the document.

#include <string>

#include "documents/adapters/docx/paquet_word.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/style.hpp"
#include "documents/domain/theme.hpp"

namespace orvalin::documents::adapters::docx {

struct ExportEnCours {
  PaquetWord& paquet;
  const domain::Composition& composition;
  const domain::StyleDocument& style;  // the chosen style
  const domain::Theme& theme;
  std::string corps;            // Word body name of the body font
  std::string titres_du_corps;  // Word heading name of the body font
  std::string titres;           // the headings' Word face
  int figure = 0;               // last figure number given
  int tableau = 0;              // last table number given
};

}  // namespace orvalin::documents::adapters::docx
