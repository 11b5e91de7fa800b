#pragma once
// The process's PDF layer over Poppler: the engine behind MoteurPdf and the
// operations of CouchePdf on it, with the one process-wide page-count cache.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "knowledge/application/couche_pdf.hpp"

namespace orvalin::knowledge::adapters {

// The Poppler engine (one per process).
application::MoteurPdf& moteur_poppler();
// The layer over it; its page-count cache is the process's.
application::CouchePdf& couche_pdf();

// Shorthands on couche_pdf(), for callers that want plain functions.
commun::Resultat<application::SessionPdf> ouvrir_pdf(const std::filesystem::path& chemin);
commun::Resultat<application::SessionPdf> ouvrir_pdf_octets(std::string octets);
commun::Resultat<std::vector<std::string>> textes_des_pages(const std::filesystem::path& chemin);
commun::Resultat<std::string> texte_de_pdf(std::string octets);
commun::Resultat<std::set<int>> pages_a_voir(const std::filesystem::path& chemin);
commun::Resultat<domain::ImageRgb> rendu_de_page(const std::filesystem::path& chemin, int numero,
                                                 int cote = application::COTE_DE_RENDU);
commun::Resultat<std::vector<domain::PageLue>> caracteres_des_pages(const std::filesystem::path& chemin);
commun::Resultat<std::string> texte_dans(const std::filesystem::path& chemin, int numero, const domain::Boite& boite);
commun::Resultat<domain::TailleDePage> taille_de_page(const std::filesystem::path& chemin, int numero);
commun::Resultat<int> nombre_d_images(const std::filesystem::path& chemin);
commun::Resultat<std::vector<int>> images_par_page(const std::filesystem::path& chemin);
commun::Resultat<std::vector<domain::ImageDePage>> images_des_pages(
    const std::filesystem::path& chemin, double dpi = application::DPI_DES_APERCUS,
    int pages_max = application::PAGES_D_APERCU_MAX);
std::optional<int> nombre_de_pages(const std::filesystem::path& chemin);
commun::Resultat<std::vector<domain::PageRendue>> pages_rendues(
    const std::filesystem::path& chemin, const std::vector<int>& numeros,
    double dpi = application::DPI_DES_PAGES_RENDUES);
// The first page's BleedBox and TrimBox set from its media box, the PDF saved
// over itself, under VERROU_PDFIUM.
commun::Resultat<void> fixer_les_boites(const std::filesystem::path& chemin, const application::BoitesDeLaPage& boites);
// PNG bytes of a rendered image (encoded with cairo).
commun::Resultat<std::string> png_de(const domain::ImageRgb& image);

}  // namespace orvalin::knowledge::adapters
