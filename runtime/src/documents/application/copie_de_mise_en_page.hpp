#pragma once
// Copying the layout of a user's Word file or PDF into a style: the file's
// kind picks its measure, the measure reads the document into `Mesures`, and
// the copy rules decide the style, retaining fonts through the renderer's font
// catalogue. A kind whose measure this process lacks is refused plainly,
// never copied as if it had been read.

#include <filesystem>
#include <memory>

#include "commun/commun.hpp"
#include "documents/application/moteur_de_rendu.hpp"
#include "documents/domain/copie_de_mise_en_page.hpp"

namespace orvalin::documents::application {

// Measures one kind of file. A failure (a file-system error, a damaged
// package, malformed XML, an error of the PDF engine) comes back as an error
// whose message says why, in French.
class MesureDeMiseEnPage {
 public:
  virtual ~MesureDeMiseEnPage() = default;
  virtual commun::Resultat<domain::copie::Mesures> mesurer(const std::filesystem::path& chemin) = 0;
};

// The kinds of file a layout is copied from, told by the extension in any
// letter case: .docx, .dotx, .docm; .pdf; anything else.
enum class SorteDeDocument { WORD, PDF, AUTRE };
SorteDeDocument sorte_de_document(const std::filesystem::path& chemin);

// The measure of each kind of file; an absent one is not measured here.
struct MesuresParFormat {
  std::shared_ptr<MesureDeMiseEnPage> word;  // .docx, .dotx, .docm
  std::shared_ptr<MesureDeMiseEnPage> pdf;   // .pdf
};

// The copy of the file's layout; never throws. An extension that is not a
// Word or PDF one (any letter case), a kind without its measure, a file the
// measure cannot read, or fonts that cannot be looked up give the default
// style and a single trace line that says why; a read file gets the rules'
// trace and a last line "durée : {secondes} s". Callers treat a copy with no
// line starting with "décidé" as unreadable and show its last line.
domain::copie::Copie copier_la_mise_en_page(const std::filesystem::path& chemin, const MesuresParFormat& mesures,
                                            MoteurDeRendu& moteur);

}  // namespace orvalin::documents::application
