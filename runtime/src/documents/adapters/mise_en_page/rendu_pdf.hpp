#pragma once
// The PDF of a document: its composition laid out in its style and written
// whole at its target. One render runs in the deliverable's language and in
// the style's page format and margins, set for this thread alone and restored
// when it ends, so that renders on different threads never meet.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/style.hpp"
#include "langues/langues.hpp"

namespace orvalin::documents::adapters {

// Told of each page begun: the layout pass (from 1) and the page's number.
using ProgressionDuRendu = std::function<void(int passe, int page)>;

struct PagesEtTitres {
  int pages = 0;
  // A heading's displayed text (number prefix and text) → the page it stands
  // on in the written file; a text placed twice keeps its last page.
  std::map<std::string, int> pages_des_titres;
  // The same text → the page of each heading reading so, in document order:
  // what a table of contents consumes, one page per heading.
  std::map<std::string, std::vector<int>> pages_par_titre;
};

// Lays the composition out (the default style without one) and writes the
// PDF at `chemin`, its missing folders created; records the openings of its
// pages and its margins for that path. On any failure (an element that fits
// on no page, a table of contents that does not settle, a target the system
// refuses) the sentence comes back, no temporary file is left, and the old
// file and its recorded openings stay as they were.
commun::Resultat<PagesEtTitres> rendre_pdf_et_titres(const domain::Composition& composition,
                                                     const std::filesystem::path& chemin,
                                                     const std::optional<domain::StyleDocument>& style = std::nullopt,
                                                     langues::Langue langue = langues::Langue::FR,
                                                     const ProgressionDuRendu& progression = {});

// The same, giving the number of pages.
commun::Resultat<int> rendre_pdf(const domain::Composition& composition, const std::filesystem::path& chemin,
                                 const std::optional<domain::StyleDocument>& style = std::nullopt,
                                 langues::Langue langue = langues::Langue::FR,
                                 const ProgressionDuRendu& progression = {});

}  // namespace orvalin::documents::adapters
