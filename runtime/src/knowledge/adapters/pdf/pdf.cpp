/*
 * Gives the process one PDF engine and one layer over it, then offers plain functions that hand
 * their arguments to one or the other. The engine object holds no state: each call asks the
 * platform for the module and passes the work on, so a load failure comes back as an ordinary
 * failed result. The reading functions go through the layer, which takes the engine's lock; the
 * one that sets page boxes goes straight to the engine and takes that lock itself.
 */
#include "knowledge/adapters/pdf/pdf.hpp"

#include "platform/platform.hpp"

namespace orvalin::knowledge::adapters {

namespace {

// What orvalin-pdf.so takes from the program (platform/modules.hpp).
[[gnu::used]] const void* const BESOINS_DU_MODULE[] = {
    reinterpret_cast<const void*>(&domain::PdfIllisible::de),
    reinterpret_cast<const void*>(&domain::ErreurDuMoteurPdf::page_hors_du_document)};

// Poppler lives in the module orvalin-pdf.so: the engine seen by the rest of
// the runtime loads it at its first call. A module that cannot be loaded makes
// each call fail with the loader's sentence; the runtime goes on without PDFs.
class MoteurDuModule final : public application::MoteurPdf {
 public:
  commun::Resultat<std::unique_ptr<application::DocumentPdf>> ouvrir(const std::filesystem::path& chemin) override {
    auto moteur = platform::module<application::MoteurPdf>("pdf");
    // This result holds an engine, not a document, so it cannot be returned as it is: its error is
    // taken out and becomes the error of this method's own result type. The three methods below do
    // the same.
    if (!moteur) return std::move(moteur).erreur();
    return (*moteur)->ouvrir(chemin);
  }
  commun::Resultat<std::unique_ptr<application::DocumentPdf>> ouvrir_octets(std::string octets) override {
    auto moteur = platform::module<application::MoteurPdf>("pdf");
    if (!moteur) return std::move(moteur).erreur();
    // Moved, not copied: the bytes are a whole PDF and are not used here again.
    return (*moteur)->ouvrir_octets(std::move(octets));
  }
  commun::Resultat<std::string> png(const domain::ImageRgb& image) override {
    auto moteur = platform::module<application::MoteurPdf>("pdf");
    if (!moteur) return std::move(moteur).erreur();
    return (*moteur)->png(image);
  }
  commun::Resultat<void> fixer_les_boites(const std::filesystem::path& chemin,
                                          const application::BoitesDeLaPage& boites) override {
    auto moteur = platform::module<application::MoteurPdf>("pdf");
    if (!moteur) return std::move(moteur).erreur();
    return (*moteur)->fixer_les_boites(chemin, boites);
  }
};

}  // namespace

application::MoteurPdf& moteur_poppler() {
  // Built at the first call, and once only even when several threads arrive together. Building it
  // does not load the module.
  static MoteurDuModule moteur;
  return moteur;
}

commun::Resultat<std::string> png_de(const domain::ImageRgb& image) { return moteur_poppler().png(image); }

commun::Resultat<void> fixer_les_boites(const std::filesystem::path& chemin, const application::BoitesDeLaPage& boites) {
  // This call does not pass through couche_pdf(), so the lock is taken here. The mutex is
  // recursive: a thread that already holds a session does not block itself.
  std::lock_guard verrou(application::VERROU_PDFIUM);
  return moteur_poppler().fixer_les_boites(chemin, boites);
}

application::CouchePdf& couche_pdf() {
  // The layer keeps a reference to the engine. Calling moteur_poppler() here completes the engine
  // first, so at exit it is destroyed after the layer.
  static application::CouchePdf couche(moteur_poppler());
  return couche;
}

// The returned session holds VERROU_PDFIUM: while it lives, other threads' calls to the layer wait
// for the engine. It must end on the thread that opened it, since a mutex is unlocked by its
// owner.
commun::Resultat<application::SessionPdf> ouvrir_pdf(const std::filesystem::path& chemin) {
  return couche_pdf().ouvrir(chemin);
}
commun::Resultat<application::SessionPdf> ouvrir_pdf_octets(std::string octets) {
  return couche_pdf().ouvrir_octets(std::move(octets));
}
commun::Resultat<std::vector<std::string>> textes_des_pages(const std::filesystem::path& chemin) {
  return couche_pdf().textes_des_pages(chemin);
}
commun::Resultat<std::string> texte_de_pdf(std::string octets) { return couche_pdf().texte_de_pdf(std::move(octets)); }
commun::Resultat<std::set<int>> pages_a_voir(const std::filesystem::path& chemin) {
  return couche_pdf().pages_a_voir(chemin);
}
commun::Resultat<domain::ImageRgb> rendu_de_page(const std::filesystem::path& chemin, int numero, int cote) {
  return couche_pdf().rendu_de_page(chemin, numero, cote);
}
commun::Resultat<std::vector<domain::PageLue>> caracteres_des_pages(const std::filesystem::path& chemin) {
  return couche_pdf().caracteres_des_pages(chemin);
}
commun::Resultat<std::string> texte_dans(const std::filesystem::path& chemin, int numero, const domain::Boite& boite) {
  return couche_pdf().texte_dans(chemin, numero, boite);
}
commun::Resultat<domain::TailleDePage> taille_de_page(const std::filesystem::path& chemin, int numero) {
  return couche_pdf().taille_de_page(chemin, numero);
}
commun::Resultat<int> nombre_d_images(const std::filesystem::path& chemin) { return couche_pdf().nombre_d_images(chemin); }
commun::Resultat<std::vector<int>> images_par_page(const std::filesystem::path& chemin) {
  return couche_pdf().images_par_page(chemin);
}
commun::Resultat<std::vector<domain::ImageDePage>> images_des_pages(const std::filesystem::path& chemin, double dpi,
                                                                    int pages_max) {
  return couche_pdf().images_des_pages(chemin, dpi, pages_max);
}
std::optional<int> nombre_de_pages(const std::filesystem::path& chemin) { return couche_pdf().nombre_de_pages(chemin); }
commun::Resultat<std::vector<domain::PageRendue>> pages_rendues(const std::filesystem::path& chemin,
                                                                const std::vector<int>& numeros, double dpi) {
  return couche_pdf().pages_rendues(chemin, numeros, dpi);
}

}  // namespace orvalin::knowledge::adapters
