// The images as the rest of the runtime sees them: the rules that need no
// pixel, and the rest handed to the module orvalin-images.so (libvips),
// loaded at the first image.

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/platform.hpp"
#include "tools/adapters/images/ouverture.hpp"
#include "tools/adapters/images/vue.hpp"

namespace orvalin::tools::adapters {

using commun::Erreur;

namespace {
// What orvalin-images.so takes from the program beyond this file (platform/modules.hpp).
[[gnu::used]] const void* const BESOINS_DU_MODULE[] = {reinterpret_cast<const void*>(&commun::base64)};
}  // namespace

// Loads the module on demand and gives a pointer that the callers here use but never delete. A
// failed load comes back as an error, which ESSAYER passes on to the wrapper's own caller.
commun::Resultat<PortImages*> port_images() { return platform::module<PortImages>("images"); }

// Both counts are rounded to whole millions before they are written: 120 400 000 pixels gives "120
// Mpx, plus de 89 Mpx sans décodage réduit", the limit of 89 478 485 becoming 89.
Erreur ImageTropGrande::de(std::uint64_t pixels) {
  const auto millions = std::llround(static_cast<double>(pixels) / 1e6);
  const auto limite = std::llround(static_cast<double>(PIXELS_DECODABLES) / 1e6);
  return Erreur::de(std::string(CODE), std::to_string(millions) + " Mpx, plus de " + std::to_string(limite) +
                                           " Mpx sans décodage réduit");
}

bool initialiser_les_images() {
  // The test on the port must come first, since a failed load leaves no module to call.
  auto port = port_images();
  return port && (*port)->initialiser();
}

commun::Resultat<void> verifier_la_taille(const std::filesystem::path& chemin, JpegReduit reduit) {
  auto port = ESSAYER(port_images());
  return port->verifier_la_taille(chemin, reduit);
}

commun::Resultat<TailleAffichee> taille_affichee(const std::filesystem::path& chemin) {
  auto port = ESSAYER(port_images());
  return port->taille_affichee(chemin);
}

commun::Resultat<std::array<int, 4>> alphas_des_coins(const Image& image) {
  auto port = ESSAYER(port_images());
  return port->alphas_des_coins(image);
}

commun::Resultat<ImageDecodee> ouvrir_image(const std::filesystem::path& chemin, JpegReduit reduit) {
  auto port = ESSAYER(port_images());
  return port->ouvrir(chemin, reduit);
}

commun::Resultat<ImageDecodee> ouvrir_image_reduite(const std::filesystem::path& chemin, int cote_min) {
  auto port = ESSAYER(port_images());
  return port->ouvrir_reduite(chemin, cote_min);
}

commun::Resultat<knowledge::ImageRgb> pixels_rgb(const Image& image, int cote_max) {
  auto port = ESSAYER(port_images());
  return port->pixels(image, cote_max);
}

commun::Resultat<knowledge::ImageRgb> pixels_d_une_photo(const std::filesystem::path& chemin, int cote_min, int cote_max) {
  auto port = ESSAYER(port_images());
  return port->pixels_d_une_photo(chemin, cote_min, cote_max);
}

commun::Resultat<PixelsDecodes> pixels_droits(const std::filesystem::path& chemin, int canaux) {
  auto port = ESSAYER(port_images());
  return port->pixels_droits(chemin, canaux);
}

commun::Resultat<knowledge::ImageRgb> pixels_reduits(const knowledge::ImageRgb& image, int cote_max) {
  auto port = ESSAYER(port_images());
  return port->reduire(image, cote_max);
}

commun::Resultat<PixelsDecodes> pixels_rgba(const Image& image, int cote_max) {
  auto port = ESSAYER(port_images());
  return port->pixels_rgba(image, cote_max);
}

commun::Resultat<knowledge::ImageRgb> pixels_redimensionnes(const knowledge::ImageRgb& image, int largeur,
                                                            int hauteur) {
  auto port = ESSAYER(port_images());
  return port->redimensionner(image, largeur, hauteur);
}

commun::Resultat<std::string> png_en_palette(const knowledge::ImageRgb& image, int couleurs) {
  auto port = ESSAYER(port_images());
  return port->png_en_palette(image, couleurs);
}

commun::Resultat<std::string> jpeg_rgb(const knowledge::ImageRgb& image, int qualite) {
  auto port = ESSAYER(port_images());
  return port->jpeg(image, qualite);
}

commun::Resultat<std::string> png_rgb(const knowledge::ImageRgb& image, int ppp) {
  auto port = ESSAYER(port_images());
  return port->png(image, ppp);
}

// There is no error channel here: when the module cannot be loaded the caller gets two empty
// strings.
std::pair<std::string, std::string> auteur_et_droits(const Image& image) {
  auto port = port_images();
  if (!port) return {};
  return (*port)->auteur_et_droits(image);
}

// The argument is a view that owns nothing, so the caller must keep the bytes alive for the length
// of the call.
commun::Resultat<ImageDecodee> ouvrir_image_en_memoire(std::string_view octets) {
  auto port = ESSAYER(port_images());
  return port->ouvrir_en_memoire(octets);
}

// The comparison is exact, so the extension must be spelled as in the list, letter case included.
bool est_image_visible(std::string_view extension) {
  return std::find(IMAGES_VISIBLES.begin(), IMAGES_VISIBLES.end(), extension) != IMAGES_VISIBLES.end();
}

// Gives the size at which an image is sent, both sides scaled by one factor so that the longer one
// aims at COTE_MAX. The 1 in the maximum keeps the division defined for an image of size zero.
std::pair<int, int> taille_preparee(int largeur, int hauteur, Agrandir agrandir) {
  const double facteur = static_cast<double>(COTE_MAX) / std::max({largeur, hauteur, 1});
  // Shrinking needs no permission, enlarging needs Agrandir::OUI, and a factor of exactly 1 leaves
  // the size untouched.
  if (!(facteur < 1 || (agrandir == Agrandir::OUI && facteur > 1))) return {largeur, hauteur};
  // The cap holds back enlargement, so a very small image can end with its longer side still short
  // of COTE_MAX.
  const double f = std::min(facteur, static_cast<double>(AGRANDISSEMENT_MAX));
  // std::nearbyint rounds halves to the even number in the default rounding mode.
  auto cote = [f](int c) { return std::max(1, static_cast<int>(std::nearbyint(c * f))); };
  // Each side stays at 1 or more. If COTE_MAX were 1000, an image of 4000 × 2 would have a factor
  // of 0.25: the height 0.5 rounds to 0 and is raised to 1, giving 1000 × 1.
  return {cote(largeur), cote(hauteur)};
}

commun::Resultat<kernel::ImageVue> image_vue(const Image& image, std::string source, Agrandir agrandir) {
  auto port = ESSAYER(port_images());
  return port->vue(image, std::move(source), agrandir);
}

commun::Resultat<kernel::ImageVue> image_vue(const knowledge::ImageRgb& image, std::string source, Agrandir agrandir) {
  auto port = ESSAYER(port_images());
  return port->vue(image, std::move(source), agrandir);
}

// Both failures, opening and preparing, become an empty optional, so the reason is lost to the
// caller. The file is opened with the default JpegReduit::NON, which holds even a JPEG to the
// full-scale pixel limit.
std::optional<kernel::ImageVue> vue_d_une_image(const std::string& chemin) {
  auto image = ouvrir_image(chemin);
  if (!image.ok()) return std::nullopt;
  auto vue = image_vue(**image, chemin, Agrandir::NON);
  if (!vue.ok()) return std::nullopt;
  return std::move(vue).valeur();
}

// Takes x0, y0, x1, y1 in that order, in thousandths of the width and height. {0, 0, 500, 1000} is
// the left half, while {500, 0, 500, 1000} has no width and is refused.
std::optional<Region> region_depuis(const std::vector<std::int64_t>& nombres) {
  if (nombres.size() != 4) return std::nullopt;
  const auto [x0, y0, x1, y1] = std::array{nombres[0], nombres[1], nombres[2], nombres[3]};
  // The bounds are tested on the 64-bit values, so the narrowing to int below cannot change a
  // number.
  if (!(0 <= x0 && x0 < x1 && x1 <= 1000 && 0 <= y0 && y0 < y1 && y1 <= 1000)) return std::nullopt;
  return Region{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)};
}

std::string texte_de_region(const Region& r) {
  return "[" + std::to_string(r.x0) + ", " + std::to_string(r.y0) + ", " + std::to_string(r.x1) + ", " +
         std::to_string(r.y1) + "]";
}

commun::Resultat<ImageDecodee> recadrer(const Image& image, const Region& region) {
  auto port = ESSAYER(port_images());
  return port->recadrer(image, region);
}

// A region is cut from the image decoded at full scale, so the crop keeps the detail of the file.
// Without a region the decoded image is handed back as it is.
commun::Resultat<ImageDecodee> ouvrir_image_vue(const std::filesystem::path& chemin, const std::optional<Region>& region) {
  auto image = ESSAYER(ouvrir_image(chemin));
  if (!region) return image;
  return recadrer(*image, *region);
}

// Gives a scale in pixels per point, a point being 1/72 inch: the one that brings the longer side
// to COTE_MAX, unless DENSITE_MAX is reached first.
double echelle_de_zone(double largeur_points, double hauteur_points) {
  // The tiny floor avoids a division by zero; for an empty zone the quotient becomes huge and the
  // density limit decides.
  const double cote = std::max({largeur_points, hauteur_points, 1e-9});
  return std::min(COTE_MAX / cote, DENSITE_MAX / 72.0);
}

commun::Resultat<knowledge::ImageRgb> rendre_page_vue(const std::filesystem::path& chemin, int page,
                                                      const std::optional<Region>& region) {
  // The session holds the engine lock from opening to closing.
  auto session = ESSAYER(knowledge::ouvrir_pdf(chemin));
  const int pages = session->nombre_de_pages();
  // Pages count from 1, and the check comes before the page size is asked for.
  if (page < 1 || page > pages)
    return Erreur::de(std::string(CODE_PAGE_HORS_DU_DOCUMENT), "view_image : page " + std::to_string(page) +
                                                                   " hors du document (" + std::to_string(pages) +
                                                                   " pages).");
  const auto taille = ESSAYER(session->taille_de_page(page));
  // Without a region, the default values of Region's members decide which part of the page is
  // drawn.
  const Region r = region.value_or(Region{});
  const double w = taille.largeur;
  // The height also serves to flip the y axis: on a page of 600 × 800 points, the region [0, 0,
  // 500, 250] becomes x from 0 to 300 and y from 600 to 800, the top left corner.
  const double h = taille.hauteur;
  // The region's y runs from the top of the page, the page's from the bottom.
  const knowledge::Boite zone{r.x0 * w / 1000, h - r.y1 * h / 1000, r.x1 * w / 1000, h - r.y0 * h / 1000};
  // The scale depends on the zone and not on the whole page, so a smaller region gets more pixels
  // per point, up to the density limit.
  const double echelle = echelle_de_zone((r.x1 - r.x0) * w / 1000, (r.y1 - r.y0) * h / 1000);
  return session->rendre(page, echelle, zone);
}

}  // namespace orvalin::tools::adapters
