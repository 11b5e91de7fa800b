/*
 * Builds whole operations on a PDF file or its bytes from an engine that works page by page. Apart
 * from the page count, they work through a session, which carries the engine's lock along with the
 * open document, and number pages from 1. The first engine error ends an operation and is returned
 * in place of partial results. Small visitors gather figures while a page's content is played. The
 * page count takes the lock itself and remembers its answers by path, modification time and size.
 */
#include "knowledge/application/couche_pdf.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <system_error>

namespace orvalin::knowledge::application {

std::recursive_mutex VERROU_PDFIUM;

using commun::Resultat;
using domain::Boite;
using domain::ImageRgb;

commun::Resultat<SessionPdf> CouchePdf::ouvrir(const std::filesystem::path& chemin) {
  // Locked before the engine is touched, then handed to the session. If the opening fails, this
  // local lock is released on return.
  std::unique_lock verrou(VERROU_PDFIUM);
  auto document = ESSAYER(moteur_.ouvrir(chemin));
  return SessionPdf(std::move(verrou), std::move(document));
}

commun::Resultat<SessionPdf> CouchePdf::ouvrir_octets(std::string octets) {
  std::unique_lock verrou(VERROU_PDFIUM);
  auto document = ESSAYER(moteur_.ouvrir_octets(std::move(octets)));
  return SessionPdf(std::move(verrou), std::move(document));
}

// Works on a document already open: the caller's session must be alive, as it holds the lock.
Resultat<std::vector<std::string>> CouchePdf::textes(DocumentPdf& document) {
  std::vector<std::string> pages;
  const int n = document.nombre_de_pages();
  pages.reserve(static_cast<std::size_t>(n));
  for (int numero = 1; numero <= n; ++numero) {
    const std::string brut = ESSAYER(document.texte_de_page(numero));
    pages.push_back(domain::texte_de_page_normalise(brut));
  }
  return pages;
}

Resultat<std::vector<std::string>> CouchePdf::textes_des_pages(const std::filesystem::path& chemin) {
  auto session = ESSAYER(ouvrir(chemin));
  return textes(*session);
}

Resultat<std::string> CouchePdf::texte_de_pdf(std::string octets) {
  auto session = ESSAYER(ouvrir_octets(std::move(octets)));
  const auto pages = ESSAYER(textes(*session));
  std::string texte;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // Empty pages keep their place: "a", "" and "b" give "a\n\n\n\nb".
    if (i > 0) texte += "\n\n";
    texte += pages[i];
  }
  return texte;
}

namespace {

// Gathers what the figure test needs of one page.
class Bilan final : public VisiteurDePage {
 public:
  Bilan(double largeur, double hauteur) : largeur_(largeur), hauteur_(hauteur) {}
  void image(const ImageDeFlux& image) override {
    ++images_;
    // Shares add up image by image, so two images over the same spot both count.
    bilan_.part_des_images += domain::part_d_image(image.boite, largeur_, hauteur_);
  }
  void trace(const TraceDeFlux&) override { ++bilan_.traces; }
  const domain::BilanDePage& bilan() const { return bilan_; }
  int images() const { return images_; }

 private:
  double largeur_;
  double hauteur_;
  domain::BilanDePage bilan_{};
  int images_ = 0;
};

// Counts image objects only.
class CompteDImages final : public VisiteurDePage {
 public:
  void image(const ImageDeFlux&) override { ++compte_; }
  int compte() const { return compte_; }

 private:
  int compte_ = 0;
};

}  // namespace

Resultat<std::set<int>> CouchePdf::pages_a_voir(const std::filesystem::path& chemin) {
  auto session = ESSAYER(ouvrir(chemin));
  std::set<int> pages;
  const int n = session->nombre_de_pages();
  for (int numero = 1; numero <= n; ++numero) {
    const auto taille = ESSAYER(session->taille_de_page(numero));
    // A new tally for each page, so that one page's images and paths do not weigh on the next.
    Bilan bilan(taille.largeur, taille.hauteur);
    ESSAYER(session->visiter(numero, bilan));
    if (domain::est_page_a_voir(bilan.bilan())) pages.insert(numero);
  }
  return pages;
}

Resultat<ImageRgb> CouchePdf::rendu_de_page(const std::filesystem::path& chemin, int numero, int cote) {
  auto session = ESSAYER(ouvrir(chemin));
  const auto taille = ESSAYER(session->taille_de_page(numero));
  // Pixels per point, from the longer side: a 595 x 842 page with `cote` 1400 gives about 1.663,
  // hence about 989 x 1400 pixels. The 1e-9 floor avoids a division by zero on a page without
  // size.
  const double echelle = cote / std::max({taille.largeur, taille.hauteur, 1e-9});
  return session->rendre(numero, echelle);
}

Resultat<std::vector<domain::PageLue>> CouchePdf::caracteres_des_pages(const std::filesystem::path& chemin) {
  auto session = ESSAYER(ouvrir(chemin));
  std::vector<domain::PageLue> pages;
  const int n = session->nombre_de_pages();
  pages.reserve(static_cast<std::size_t>(n));
  for (int numero = 1; numero <= n; ++numero) pages.push_back(ESSAYER(session->caracteres_de_page(numero)));
  return pages;
}

Resultat<std::string> CouchePdf::texte_dans(const std::filesystem::path& chemin, int numero, const Boite& boite) {
  auto session = ESSAYER(ouvrir(chemin));
  return session->texte_dans(numero, boite);
}

Resultat<domain::TailleDePage> CouchePdf::taille_de_page(const std::filesystem::path& chemin, int numero) {
  auto session = ESSAYER(ouvrir(chemin));
  return session->taille_de_page(numero);
}

Resultat<std::vector<int>> CouchePdf::images_par_page(const std::filesystem::path& chemin) {
  auto session = ESSAYER(ouvrir(chemin));
  std::vector<int> comptes;
  const int n = session->nombre_de_pages();
  for (int numero = 1; numero <= n; ++numero) {
    CompteDImages compte;
    ESSAYER(session->visiter(numero, compte));
    // Pages without images add 0, so entry i stands for page i + 1.
    comptes.push_back(compte.compte());
  }
  return comptes;
}

Resultat<int> CouchePdf::nombre_d_images(const std::filesystem::path& chemin) {
  const auto comptes = ESSAYER(images_par_page(chemin));
  int total = 0;
  for (int c : comptes) total += c;
  return total;
}

Resultat<std::vector<domain::ImageDePage>> CouchePdf::images_des_pages(const std::filesystem::path& chemin,
                                                                      double dpi, int pages_max) {
  auto session = ESSAYER(ouvrir(chemin));
  std::vector<domain::ImageDePage> images;
  // 200 pages with a limit of 60 give pages 1 to 60; a limit of 0 or less gives an empty list.
  const int n = std::min(session->nombre_de_pages(), pages_max);
  for (int numero = 1; numero <= n; ++numero) {
    const auto taille = ESSAYER(session->taille_de_page(numero));
    // A point is 1/72 inch: 110 dpi gives about 1.528 pixels per point, so 842 points become about
    // 1286 pixels. The sizes stored beside the PNG stay in points.
    const auto rendu = ESSAYER(session->rendre(numero, dpi / 72.0));
    images.push_back({taille.largeur, taille.hauteur, ESSAYER(moteur_.png(rendu))});
  }
  return images;
}

Resultat<std::vector<domain::PageRendue>> CouchePdf::pages_rendues(const std::filesystem::path& chemin,
                                                                  const std::vector<int>& numeros, double dpi) {
  auto session = ESSAYER(ouvrir(chemin));
  std::vector<domain::PageRendue> pages;
  const int n = session->nombre_de_pages();
  for (int numero : numeros) {
    // Numbers out of range are dropped without an error and repeats are rendered again: on a
    // 3-page document, 3, 7, 1, 3 gives 3, 1, 3. Match results by their number, not by position.
    if (numero < 1 || numero > n) continue;
    const auto taille = ESSAYER(session->taille_de_page(numero));
    const auto rendu = ESSAYER(session->rendre(numero, dpi / 72.0));
    pages.push_back({numero, taille.largeur, taille.hauteur, ESSAYER(moteur_.png(rendu))});
  }
  return pages;
}

namespace {

// A file named just ".pdf" has an empty extension() and is refused.
bool finit_par_pdf(const std::filesystem::path& chemin) {
  std::string extension = chemin.extension().string();
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".pdf";
}

}  // namespace

std::optional<int> CouchePdf::nombre_de_pages(const std::filesystem::path& chemin) {
  if (!finit_par_pdf(chemin)) return std::nullopt;
  std::error_code erreur;
  // The error_code overloads report a missing file without throwing.
  const auto taille = std::filesystem::file_size(chemin, erreur);
  if (erreur) return std::nullopt;
  const auto modification = std::filesystem::last_write_time(chemin, erreur);
  if (erreur) return std::nullopt;
  const auto secondes =
      std::chrono::duration_cast<std::chrono::seconds>(modification.time_since_epoch()).count();
  // A file whose size or modification second changes gets a new key and is counted again; its old
  // entry stays.
  const CleDeCompte cle{chemin.string(), static_cast<std::int64_t>(secondes), taille};

  // Held over both the lookup and the opening, so two threads asking for the same new file do not
  // both open it.
  std::lock_guard verrou(VERROU_PDFIUM);
  if (auto trouve = comptes_.find(cle); trouve != comptes_.end()) return trouve->second;
  auto document = moteur_.ouvrir(chemin);
  if (!document.ok()) return std::nullopt;
  const int compte = (*document)->nombre_de_pages();
  // The count is already copied, so the document can close here, still under the lock.
  document.valeur().reset();
  comptes_.emplace(cle, compte);
  return compte;
}

}  // namespace orvalin::knowledge::application
