#pragma once
// Every picture shown to the model passes through image_vue: bounded size, no
// transparency, JPEG. Beside it, the helpers of the image viewer: opening an
// image file as the model sees it, regions in thousandths, PDF page renders.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "knowledge/knowledge.hpp"
#include "tools/adapters/images/ouverture.hpp"

namespace orvalin::tools::adapters {

inline constexpr int COTE_MAX = 1568;           // longest side shown to the model, pixels
inline constexpr int AGRANDISSEMENT_MAX = 4;    // only for a zoom on a region
inline constexpr int DENSITE_MAX = 600;         // dots per inch of a PDF page render
inline constexpr int QUALITE_JPEG = 85;
inline constexpr std::array<std::string_view, 6> IMAGES_VISIBLES = {".bmp", ".gif", ".jpg", ".jpeg", ".png", ".webp"};
inline constexpr std::array<std::string_view, 6> IMAGES_JOINTES = IMAGES_VISIBLES;
inline constexpr std::string_view AVEUGLE =
    "view_image : le modèle de cette conversation ne voit pas les images ; read_file en donne la description.";
inline constexpr std::string_view REGION_INVALIDE =
    "view_image : region attend [x0, y0, x1, y1] en millièmes, x0 < x1 et y0 < y1.";

// Extension with its dot, lower case, is one of IMAGES_VISIBLES.
bool est_image_visible(std::string_view extension);

enum class Agrandir { NON, OUI };

// Width and height after preparation: reduced to COTE_MAX on the long side, or
// with Agrandir::OUI enlarged toward it by at most AGRANDISSEMENT_MAX; each
// side rounded half to even, never below 1.
std::pair<int, int> taille_preparee(int largeur, int hauteur, Agrandir agrandir);

// Prepares a decoded image: white under transparency, bounded, bicubic, RGB,
// JPEG at QUALITE_JPEG, Base64. Orientation is left as the pixels are.
commun::Resultat<kernel::ImageVue> image_vue(const Image& image, std::string source,
                                             Agrandir agrandir = Agrandir::NON);
commun::Resultat<kernel::ImageVue> image_vue(const knowledge::ImageRgb& image, std::string source,
                                             Agrandir agrandir = Agrandir::NON);

// An image file as the model sees it, the path as source; null on any failure.
std::optional<kernel::ImageVue> vue_d_une_image(const std::string& chemin);

// A zone in thousandths of the picture's width and height, from the top left.
struct Region {
  int x0 = 0;
  int y0 = 0;
  int x1 = 1000;
  int y1 = 1000;
};
// Exactly four numbers with 0 <= x0 < x1 <= 1000 and 0 <= y0 < y1 <= 1000; null otherwise.
std::optional<Region> region_depuis(const std::vector<std::int64_t>& nombres);
// "[x0, y0, x1, y1]"
std::string texte_de_region(const Region& region);

// The pixel box of the region (corners x·width÷1000 and y·height÷1000, taken
// down), copied out; an empty box fails with code "region_vide".
commun::Resultat<ImageDecodee> recadrer(const Image& image, const Region& region);

// The image file's first frame, cropped to the region when there is one.
commun::Resultat<ImageDecodee> ouvrir_image_vue(const std::filesystem::path& chemin,
                                                const std::optional<Region>& region = std::nullopt);

// A page outside the document: code "page_hors_du_document", message
// "view_image : page {n} hors du document ({count} pages)."
inline constexpr std::string_view CODE_PAGE_HORS_DU_DOCUMENT = "page_hors_du_document";

// Renders one PDF page, or the region of it, so that the zone's long side is
// COTE_MAX pixels unless that exceeds DENSITE_MAX dots per inch; on white.
// Holds VERROU_PDFIUM from opening to closing. A refused PDF fails with
// PdfIllisible.
commun::Resultat<knowledge::ImageRgb> rendre_page_vue(const std::filesystem::path& chemin, int page,
                                                      const std::optional<Region>& region = std::nullopt);
// The scale (pixels per point) used for a zone of that size in points.
double echelle_de_zone(double largeur_points, double hauteur_points);

// A photo opened to be shown at most `cote_min` pixels on its shorter side:
// a JPEG decoded at the strongest reduction among 1/2, 1/4 and 1/8 that keeps
// both sides at least `cote_min` (so a JPEG over PIXELS_DECODABLES opens); any
// other image as ouvrir_image.
commun::Resultat<ImageDecodee> ouvrir_image_reduite(const std::filesystem::path& chemin, int cote_min);
// Its pixels upright (the orientation tag applied), transparency laid on
// white, in 8-bit RGB, reduced to fit inside `cote_max` × `cote_max` (0: kept)
// and never enlarged.
commun::Resultat<knowledge::ImageRgb> pixels_rgb(const Image& image, int cote_max = 0);
// The pixels ouvrir_image_reduite then pixels_rgb would give, in one pass of
// the image library: the decoded picture is never held whole in memory.
commun::Resultat<knowledge::ImageRgb> pixels_d_une_photo(const std::filesystem::path& chemin, int cote_min,
                                                         int cote_max = 0);
// Decoded pixels in packed 8-bit rows: `canaux` 3 (RGB) or 4 (RGBA, straight
// alpha), top row first.
struct PixelsDecodes {
  int largeur = 0;
  int hauteur = 0;
  int canaux = 0;
  std::vector<std::uint8_t> pixels{};
};
// An image file's first frame upright (the orientation tag applied) at full
// scale, in one pass of the image library: RGB with transparency laid on
// white, or RGBA keeping it (opaque where the image has none). A JPEG over
// PIXELS_DECODABLES is decoded at the reduction that fits; the size is
// checked before any pixel is decoded, as by ouvrir_image.
commun::Resultat<PixelsDecodes> pixels_droits(const std::filesystem::path& chemin, int canaux);
// RGB pixels reduced to fit inside `cote_max` × `cote_max` as pixels_rgb
// reduces, never enlarged.
commun::Resultat<knowledge::ImageRgb> pixels_reduits(const knowledge::ImageRgb& image, int cote_max);
// The decoded image upright in 8-bit RGBA (straight alpha, opaque where the
// image has none), reduced to fit inside `cote_max` × `cote_max` as
// pixels_rgb reduces (0: kept), never enlarged.
commun::Resultat<PixelsDecodes> pixels_rgba(const Image& image, int cote_max);
// RGB pixels resampled with Lanczos to exactly `largeur` × `hauteur`.
commun::Resultat<knowledge::ImageRgb> pixels_redimensionnes(const knowledge::ImageRgb& image, int largeur,
                                                            int hauteur);
// RGB pixels as the PNG bytes of an indexed image of at most `couleurs`
// colours (2 to 256, chosen by median cut, without dithering), compressed hard.
commun::Resultat<std::string> png_en_palette(const knowledge::ImageRgb& image, int couleurs);
// RGB pixels as JPEG bytes at that quality.
commun::Resultat<std::string> jpeg_rgb(const knowledge::ImageRgb& image, int qualite);
// RGB pixels as PNG bytes recording `ppp` pixels per inch.
commun::Resultat<std::string> png_rgb(const knowledge::ImageRgb& image, int ppp);
// The image's EXIF author (Artist) and copyright, trimmed; empty when absent.
std::pair<std::string, std::string> auteur_et_droits(const Image& image);

// The port of the module orvalin-images.so: every operation above that
// touches pixels. Images passed back to it are those it made.
class PortImages {
 public:
  virtual ~PortImages() = default;
  virtual bool initialiser() = 0;
  virtual commun::Resultat<void> verifier_la_taille(const std::filesystem::path& chemin, JpegReduit reduit) = 0;
  virtual commun::Resultat<ImageDecodee> ouvrir(const std::filesystem::path& chemin, JpegReduit reduit) = 0;
  virtual commun::Resultat<ImageDecodee> ouvrir_en_memoire(std::string_view octets) = 0;
  virtual commun::Resultat<ImageDecodee> recadrer(const Image& image, const Region& region) = 0;
  virtual commun::Resultat<kernel::ImageVue> vue(const Image& image, std::string source, Agrandir agrandir) = 0;
  virtual commun::Resultat<kernel::ImageVue> vue(const knowledge::ImageRgb& image, std::string source,
                                                 Agrandir agrandir) = 0;
  virtual commun::Resultat<ImageDecodee> ouvrir_reduite(const std::filesystem::path& chemin, int cote_min) = 0;
  virtual commun::Resultat<knowledge::ImageRgb> pixels(const Image& image, int cote_max) = 0;
  virtual commun::Resultat<std::string> jpeg(const knowledge::ImageRgb& image, int qualite) = 0;
  virtual std::pair<std::string, std::string> auteur_et_droits(const Image& image) = 0;
  virtual commun::Resultat<std::string> png(const knowledge::ImageRgb& image, int ppp) = 0;
  virtual commun::Resultat<knowledge::ImageRgb> pixels_d_une_photo(const std::filesystem::path& chemin, int cote_min,
                                                                   int cote_max) = 0;
  virtual commun::Resultat<knowledge::ImageRgb> reduire(const knowledge::ImageRgb& image, int cote_max) = 0;
  virtual commun::Resultat<TailleAffichee> taille_affichee(const std::filesystem::path& chemin) = 0;
  virtual commun::Resultat<std::array<int, 4>> alphas_des_coins(const Image& image) = 0;
  virtual commun::Resultat<PixelsDecodes> pixels_droits(const std::filesystem::path& chemin, int canaux) = 0;
  virtual commun::Resultat<PixelsDecodes> pixels_rgba(const Image& image, int cote_max) = 0;
  virtual commun::Resultat<knowledge::ImageRgb> redimensionner(const knowledge::ImageRgb& image, int largeur,
                                                               int hauteur) = 0;
  virtual commun::Resultat<std::string> png_en_palette(const knowledge::ImageRgb& image, int couleurs) = 0;
};

// The module's port, loaded on the first call.
commun::Resultat<PortImages*> port_images();

}  // namespace orvalin::tools::adapters
