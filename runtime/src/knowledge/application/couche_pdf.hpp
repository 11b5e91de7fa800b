#pragma once
// The PDF operations the system uses. Each opens its document, works and closes
// it before returning, all while holding VERROU_PDFIUM; documents are never kept
// open between calls, the page count alone is cached.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "commun/commun.hpp"
#include "knowledge/application/moteur_pdf.hpp"
#include "knowledge/domain/pdf.hpp"

namespace orvalin::knowledge::application {

inline constexpr int COTE_DE_RENDU = 1400;       // pixels, rendu_de_page
inline constexpr double DPI_DES_APERCUS = 110;   // images_des_pages
inline constexpr int PAGES_D_APERCU_MAX = 60;
inline constexpr double DPI_DES_PAGES_RENDUES = 100;

class CouchePdf {
 public:
  explicit CouchePdf(MoteurPdf& moteur) : moteur_(moteur) {}

  // Opens a document and keeps VERROU_PDFIUM held until the session ends.
  commun::Resultat<SessionPdf> ouvrir(const std::filesystem::path& chemin);
  commun::Resultat<SessionPdf> ouvrir_octets(std::string octets);

  // The text of every page in order, line ends "\n", repaired.
  commun::Resultat<std::vector<std::string>> textes_des_pages(const std::filesystem::path& chemin);
  // The repaired texts of all pages joined with "\n\n".
  commun::Resultat<std::string> texte_de_pdf(std::string octets);
  // Page numbers that carry a chart or a table, drawn or as images.
  commun::Resultat<std::set<int>> pages_a_voir(const std::filesystem::path& chemin);
  // The page as RGB pixels, its longer side `cote` pixels.
  commun::Resultat<domain::ImageRgb> rendu_de_page(const std::filesystem::path& chemin, int numero,
                                                   int cote = COTE_DE_RENDU);
  commun::Resultat<std::vector<domain::PageLue>> caracteres_des_pages(const std::filesystem::path& chemin);
  commun::Resultat<std::string> texte_dans(const std::filesystem::path& chemin, int numero,
                                           const domain::Boite& boite);
  commun::Resultat<domain::TailleDePage> taille_de_page(const std::filesystem::path& chemin, int numero);
  commun::Resultat<int> nombre_d_images(const std::filesystem::path& chemin);
  commun::Resultat<std::vector<int>> images_par_page(const std::filesystem::path& chemin);
  // The first `pages_max` pages at `dpi`, as PNG.
  commun::Resultat<std::vector<domain::ImageDePage>> images_des_pages(const std::filesystem::path& chemin,
                                                                      double dpi = DPI_DES_APERCUS,
                                                                      int pages_max = PAGES_D_APERCU_MAX);
  // Null for a name not ending in .pdf (any case), a file that cannot be
  // measured, or a document the engine refuses (not cached: tried again).
  std::optional<int> nombre_de_pages(const std::filesystem::path& chemin);
  // The requested pages within 1..page count, in the order requested, as PNG.
  commun::Resultat<std::vector<domain::PageRendue>> pages_rendues(const std::filesystem::path& chemin,
                                                                  const std::vector<int>& numeros,
                                                                  double dpi = DPI_DES_PAGES_RENDUES);

 private:
  using CleDeCompte = std::tuple<std::string, std::int64_t, std::uintmax_t>;
  commun::Resultat<std::vector<std::string>> textes(DocumentPdf& document);

  MoteurPdf& moteur_;
  std::map<CleDeCompte, int> comptes_{};  // guarded by VERROU_PDFIUM; never emptied
};

}  // namespace orvalin::knowledge::application
