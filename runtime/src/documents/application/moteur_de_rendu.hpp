#pragma once
// What the workshop asks of the PDF renderer. The renderer draws with Cairo,
// shapes with HarfBuzz and reads fonts with FreeType and fontconfig: those
// libraries live in the module `orvalin-documents.so`, loaded at the first
// document, so the runtime starts without them. Tests and benchmarks that
// link the renderer use it in process (`adapters::moteur_en_processus`).

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "documents/adapters/mise_en_page/fichier_pdf.hpp"
#include "documents/adapters/mise_en_page/rendu_pdf.hpp"
#include "documents/adapters/planche.hpp"
#include "documents/adapters/polices.hpp"
#include "documents/adapters/schemas.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/style.hpp"
#include "langues/langues.hpp"

namespace orvalin::documents::application {

class MoteurDeRendu {
 public:
  virtual ~MoteurDeRendu() = default;

  // Lays the composition out and writes the PDF at `chemin` (see `rendre_pdf_et_titres`).
  virtual commun::Resultat<adapters::PagesEtTitres> rendre(const domain::Composition& composition,
                                                           const std::filesystem::path& chemin,
                                                           const std::optional<domain::StyleDocument>& style,
                                                           langues::Langue langue,
                                                           const adapters::ProgressionDuRendu& progression) = 0;
  // The fill share of each page of a PDF (see `remplissage_des_pages`).
  virtual commun::Resultat<std::vector<double>> remplissage_des_pages(const std::filesystem::path& chemin) = 0;
  // What opens each page of the last render this renderer wrote at that path
  // (see `ouvertures_des_pages`); empty when it wrote none.
  virtual adapters::OuverturesDesPages ouvertures_des_pages(const std::filesystem::path& chemin) = 0;
  // The distinct characters of `texte` that some face of the font `police`
  // cannot draw (empty: the body font of the default style).
  virtual std::set<char32_t> glyphes_absents(std::string_view texte, std::string_view police) = 0;
  // The faces of the font `police` as a diagram page declares them (none when
  // the renderer cannot be loaded).
  virtual adapters::FacesDuSchema faces_du_schema(std::string_view police) = 0;
  // Writes the Word twin of the composition at `chemin` (see `exporter_docx`):
  // `pages_des_titres` gives each heading text's PDF pages in document order.
  virtual commun::Resultat<void> exporter_docx(const domain::Composition& composition,
                                               const domain::StyleDocument& style,
                                               const std::map<std::string, std::vector<int>>& pages_des_titres,
                                               langues::Langue langue, const std::filesystem::path& chemin) = 0;
  // The review sheet of one or two rendered pages (see `planche_de_revue`).
  virtual commun::Resultat<knowledge::ImageRgb> planche(const std::vector<adapters::PageDePlanche>& pages) = 0;
  // The font kept for a font name read in a document whose layout is copied,
  // given the class the document suggests (see `police_retenue`); fails when
  // the font table or a shipped face cannot be read.
  virtual commun::Resultat<adapters::PoliceRetenue> police_retenue(std::string_view nom,
                                                                   std::optional<std::string_view> classe) = 0;
  // The family name of a font file as word processors show it (see
  // `famille_du_fichier`). Without the font tables: the part of the file's
  // stem before its first hyphen, as that function falls back to.
  virtual std::string famille_du_fichier(const std::filesystem::path& chemin) {
    const std::string radical = chemin.stem().string();
    return radical.substr(0, radical.find('-'));
  }
};

// The renderer of the module, loaded at its first use. Until the module loads,
// each call fails with the loader's error ("module orvalin-documents.so
// indisponible : …"); the glyph test then finds nothing.
std::shared_ptr<MoteurDeRendu> moteur_du_module();

}  // namespace orvalin::documents::application
