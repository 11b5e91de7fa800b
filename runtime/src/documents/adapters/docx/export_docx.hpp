#pragma once
// The Word twin of a document's PDF: the same composition in the same style,
// theme, page format, margins, heading numbers, layout units and figure
// renders, written as a WordprocessingML package. Fonts are named, never
// embedded: the document opens on a machine holding the theme's fonts.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "documents/adapters/docx/paquet_word.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/style.hpp"
#include "langues/langues.hpp"

namespace orvalin::documents::adapters::docx {

// A heading's displayed text → the PDF page of each heading reading so, in
// document order (as `rendre_pdf_et_titres` gives them).
using PagesDesTitres = std::map<std::string, std::vector<int>>;

// The package of the composition, in memory (the default style without one;
// the contents without page numbers without heading pages).
commun::Resultat<Serialisation> paquet_docx(const domain::Composition& composition,
                                            const std::optional<domain::StyleDocument>& style = std::nullopt,
                                            const std::optional<PagesDesTitres>& pages_des_titres = std::nullopt,
                                            langues::Langue langue = langues::Langue::FR);

// Writes the package at `chemin`, its folder created when missing, through a
// temporary `.docx` file beside it renamed over it: on any failure the
// sentence comes back, no temporary file is left and a former file stays whole.
commun::Resultat<void> exporter_docx(const domain::Composition& composition, const std::filesystem::path& chemin,
                                     const std::optional<domain::StyleDocument>& style = std::nullopt,
                                     const std::optional<PagesDesTitres>& pages_des_titres = std::nullopt,
                                     langues::Langue langue = langues::Langue::FR,
                                     const commun::AppelsFichier& appels = commun::AppelsFichier::du_systeme());

}  // namespace orvalin::documents::adapters::docx
