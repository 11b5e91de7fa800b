#pragma once
// The fonts a Word package carries, so that it lays out alike on a machine
// that lacks them: the faces its text is actually set in, read from the
// package's own runs and styles, for the families the runtime ships (open
// fonts) and the charter's font files, whose embedding permissions the PDF
// already honours. Word's own fonts and the system's are only named.

#include <map>
#include <set>
#include <string>

#include "documents/adapters/docx/paquet_word.hpp"
#include "documents/domain/theme.hpp"

namespace orvalin::documents::adapters::docx {

// Word font name (`w:ascii`) to the faces of it that some text of the
// document, headers and footers is set in: the run's own properties over its
// character style, over its paragraph's style (the default paragraph style
// when none), over the document defaults, each style over the one it is based
// on. Runs without text or field are left out.
std::map<std::string, std::set<FaceWord>> faces_employees(const PaquetWord& paquet);

// Embeds the faces the text uses of each font that has files to carry: a
// shipped family, or the charter font file of the theme's body or heading
// font. A face without its own file takes the nearest one the family has
// (bold italic the italic, else the regular), each file carried once; a file
// that cannot be read, is not TrueType or forbids embedding is left out.
void incorporer_les_polices(PaquetWord& paquet, const domain::Theme& theme);

}  // namespace orvalin::documents::adapters::docx
