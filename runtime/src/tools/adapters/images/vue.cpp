/*
 * Prepares pictures for a model that sees images: a decoded image or a raw RGB buffer becomes a
 * base64 JPEG, and a region can be cut from an image or rendered from a PDF page. Preparation runs
 * in a fixed order: transparency and unusual modes are reduced to RGB or grey, the size is
 * adjusted, three 8-bit bands are forced, then the result is encoded. Raw buffers are wrapped and
 * join the same path. Regions are in thousandths of the width and height, counted from the top
 * left. Errors that libvips throws during preparation and cropping are turned into an Erreur.
 */
#include "tools/adapters/images/vue.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <glib.h>

#include "tools/adapters/images/ouverture.hpp"

namespace orvalin::tools::adapters {

using commun::Erreur;
using commun::Resultat;

bool est_image_visible(std::string_view extension) {
  return std::find(IMAGES_VISIBLES.begin(), IMAGES_VISIBLES.end(), extension) != IMAGES_VISIBLES.end();
}

// The size is settled here by arithmetic alone, and the resizing step then has to match it to the
// pixel.
std::pair<int, int> taille_preparee(int largeur, int hauteur, Agrandir agrandir) {
  const double facteur = static_cast<double>(COTE_MAX) / std::max({largeur, hauteur, 1});
  if (!(facteur < 1 || (agrandir == Agrandir::OUI && facteur > 1))) return {largeur, hauteur};
  const double f = std::min(facteur, static_cast<double>(AGRANDISSEMENT_MAX));
  // std::nearbyint rounds halves to the even number in the default rounding mode.
  auto cote = [f](int c) { return std::max(1, static_cast<int>(std::nearbyint(c * f))); };
  return {cote(largeur), cote(hauteur)};
}

namespace {

// Meant for a catch block: it turns the exception into an Erreur, with a general sentence when the
// library gave no text.
Erreur echec(const vips::VError& e) {
  std::string message = e.what();
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  // The library's error buffer accumulates messages, so it is emptied to keep this failure out of
  // the text of the next one.
  vips_error_clear();
  return Erreur::de("image_impossible", message.empty() ? "préparation de l'image impossible" : message);
}

// RGB or 8-bit greyscale as they are; transparency laid on white; any other
// mode converted to RGB.
vips::VImage en_rgb_ou_gris(vips::VImage image) {
  const bool huit_bits = image.format() == VIPS_FORMAT_UCHAR;
  const auto interpretation = image.interpretation();
  // The band count alone is not enough, since three 8-bit bands can also hold Lab coordinates,
  // which would show false colours if taken for RGB.
  const bool rgb = huit_bits && image.bands() == 3 && interpretation != VIPS_INTERPRETATION_CMYK &&
                   interpretation != VIPS_INTERPRETATION_LAB;
  const bool gris = huit_bits && image.bands() == 1;
  if (rgb || gris) return image;
  if (image.has_alpha()) {
    // White and full opacity share one value, which follows the sample depth: 65535 for 16-bit
    // samples, 255 otherwise.
    const double plein = image.format() == VIPS_FORMAT_USHORT ? 65535.0 : 255.0;
    // The background needs one value per band other than alpha: three for RGBA, one for grey with
    // alpha. Flattening also removes the alpha band.
    image = image.flatten(vips::VImage::option()
                              ->set("background", std::vector<double>(static_cast<std::size_t>(image.bands() - 1), plein))
                              ->set("max_alpha", plein));
  }
  // A grey image that has just lost its alpha still has one band, so it is converted here too.
  if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.bands() != 3)
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  return image;
}

// Three 8-bit bands, whatever came out of the steps before.
vips::VImage en_rgb(vips::VImage image) {
  if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
  // Two bands are cut to the first, and the next test then repeats that single band three times;
  // the order of these tests matters.
  if (image.bands() == 2) image = image.extract_band(0);
  if (image.bands() == 1) image = vips::VImage::bandjoin(std::vector<vips::VImage>{image, image, image});
  else if (image.bands() > 3) image = image.extract_band(0, vips::VImage::option()->set("n", 3));
  // This copy only changes the label of the colour space; no pixel value is converted.
  return image.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Each axis has its own scale because the target sides were rounded separately: 1000 × 333 brought
// to 500 × 166 uses 0.5 across and about 0.498 down.
vips::VImage redimensionner(const vips::VImage& image, int largeur, int hauteur) {
  const double h = static_cast<double>(largeur) / image.width();
  const double v = static_cast<double>(hauteur) / image.height();
  vips::VImage sortie =
      image.resize(h, vips::VImage::option()->set("vscale", v)->set("kernel", VIPS_KERNEL_CUBIC));
  // The library rounds the sizes its own way; the table's sizes are the rule.
  if (sortie.width() > largeur || sortie.height() > hauteur)
    sortie = sortie.crop(0, 0, std::min(largeur, sortie.width()), std::min(hauteur, sortie.height()));
  // A missing row or column is filled by repeating the edge pixels, which avoids a dark line along
  // the border. It comes after the crop because one side can be too long while the other is too
  // short.
  if (sortie.width() < largeur || sortie.height() < hauteur)
    sortie = sortie.embed(0, 0, largeur, hauteur, vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
  return sortie;
}

}  // namespace

Resultat<kernel::ImageVue> image_vue(const vips::VImage& image, std::string source, Agrandir agrandir) {
  initialiser_les_images();
  try {
    vips::VImage travail = en_rgb_ou_gris(image);
    const auto [largeur, hauteur] = taille_preparee(travail.width(), travail.height(), agrandir);
    if (largeur != travail.width() || hauteur != travail.height()) travail = redimensionner(travail, largeur, hauteur);
    // Done after the resize, so a grey image is scaled as one band and tripled only at the end.
    travail = en_rgb(travail);
    // libvips works lazily, so much of the pixel work requested above runs during this call, and
    // its errors surface here, inside the try. The strip option leaves the source's metadata out
    // of the JPEG.
    VipsBlob* blob = travail.jpegsave_buffer(
        vips::VImage::option()->set("Q", QUALITE_JPEG)->set("strip", true)->set("optimize_coding", true));
    struct Liberer {
      void operator()(VipsBlob* b) const { vips_area_unref(VIPS_AREA(b)); }
    };
    // Releases the blob on return or exception. The byte pointer taken below belongs to the blob,
    // so the guard must outlive the base64 encoding.
    std::unique_ptr<VipsBlob, Liberer> garde(blob);
    std::size_t taille = 0;
    const auto* octets = static_cast<const guchar*>(vips_blob_get(blob, &taille));
    // GLib allocates the encoded text, hence g_free; the view receives its own copy.
    std::unique_ptr<gchar, decltype(&g_free)> base64(g_base64_encode(octets, taille), &g_free);
    return kernel::ImageVue{"image/jpeg", std::string(base64.get()), std::move(source), travail.width(),
                            travail.height()};
  } catch (const vips::VError& e) {
    return echec(e);
  }
}

Resultat<kernel::ImageVue> image_vue(const knowledge::ImageRgb& image, std::string source, Agrandir agrandir) {
  initialiser_les_images();
  // The sides are tested first so that no negative number reaches the unsigned product. The buffer
  // must hold exactly three bytes per pixel, 12 for 2 × 2, because the wrapper below reads it in
  // place.
  if (image.largeur < 1 || image.hauteur < 1 ||
      image.pixels.size() != static_cast<std::size_t>(image.largeur) * image.hauteur * 3)
    return Erreur::de("image_impossible", "image vide ou incohérente");
  try {
    // The pixels stay ours: the view over them is used and dropped before returning.
    auto vue = vips::VImage::new_from_memory(const_cast<std::uint8_t*>(image.pixels.data()), image.pixels.size(),
                                             image.largeur, image.hauteur, 3, VIPS_FORMAT_UCHAR);
    return image_vue(vue, std::move(source), agrandir);
  } catch (const vips::VError& e) {
    // The overload called above already converts its own libvips errors; this catch covers the
    // wrapping of the buffer.
    return echec(e);
  }
}

std::optional<kernel::ImageVue> vue_d_une_image(const std::string& chemin) {
  auto image = ouvrir_image(chemin);
  if (!image.ok()) return std::nullopt;
  auto vue = image_vue(*image, chemin, Agrandir::NON);
  if (!vue.ok()) return std::nullopt;
  return std::move(vue).valeur();
}

std::optional<Region> region_depuis(const std::vector<std::int64_t>& nombres) {
  if (nombres.size() != 4) return std::nullopt;
  const auto [x0, y0, x1, y1] = std::array{nombres[0], nombres[1], nombres[2], nombres[3]};
  if (!(0 <= x0 && x0 < x1 && x1 <= 1000 && 0 <= y0 && y0 < y1 && y1 <= 1000)) return std::nullopt;
  return Region{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)};
}

std::string texte_de_region(const Region& r) {
  return "[" + std::to_string(r.x0) + ", " + std::to_string(r.y0) + ", " + std::to_string(r.x1) + ", " +
         std::to_string(r.y1) + "]";
}

// Expects a region within 0 to 1000, as region_depuis guarantees; 1000 then lands exactly on the
// image's edge and the crop stays inside.
Resultat<vips::VImage> recadrer(const vips::VImage& image, const Region& r) {
  // The sides are held in 64 bits because they are multiplied by up to 1000 before the division.
  const std::int64_t l = image.width();
  const std::int64_t h = image.height();
  const auto gauche = static_cast<int>(r.x0 * l / 1000);
  const auto haut = static_cast<int>(r.y0 * h / 1000);
  const auto droite = static_cast<int>(r.x1 * l / 1000);
  const auto bas = static_cast<int>(r.y1 * h / 1000);
  // Rounding down can empty a valid region: on an image 100 pixels wide, x from 501 to 509 gives
  // 50 on both sides.
  if (droite <= gauche || bas <= haut)
    return Erreur::de("region_vide", "view_image : la région " + texte_de_region(r) +
                                         " ne couvre aucun pixel d'une image de " + std::to_string(l) + " × " +
                                         std::to_string(h) + " px.");
  try {
    // Copying to memory forces the crop to be computed now, so a failure is caught here and the
    // result no longer depends on the source.
    return image.crop(gauche, haut, droite - gauche, bas - haut).copy_memory();
  } catch (const vips::VError& e) {
    return echec(e);
  }
}

Resultat<vips::VImage> ouvrir_image_vue(const std::filesystem::path& chemin, const std::optional<Region>& region) {
  auto image = ESSAYER(ouvrir_image(chemin));
  if (!region) return image;
  return recadrer(image, *region);
}

double echelle_de_zone(double largeur_points, double hauteur_points) {
  const double cote = std::max({largeur_points, hauteur_points, 1e-9});
  return std::min(COTE_MAX / cote, DENSITE_MAX / 72.0);
}

Resultat<knowledge::ImageRgb> rendre_page_vue(const std::filesystem::path& chemin, int page,
                                              const std::optional<Region>& region) {
  // The session holds the engine lock from opening to closing.
  auto session = ESSAYER(knowledge::ouvrir_pdf(chemin));
  const int pages = session->nombre_de_pages();
  if (page < 1 || page > pages)
    return Erreur::de(std::string(CODE_PAGE_HORS_DU_DOCUMENT), "view_image : page " + std::to_string(page) +
                                                                   " hors du document (" + std::to_string(pages) +
                                                                   " pages).");
  const auto taille = ESSAYER(session->taille_de_page(page));
  const Region r = region.value_or(Region{});
  const double w = taille.largeur;
  // With a height of 800 points, a region whose y runs from 750 to 1000 becomes 0 to 200 from the
  // bottom: y1 gives the lower bound and y0 the upper.
  const double h = taille.hauteur;
  // The region's y runs from the top of the page, the page's from the bottom.
  const knowledge::Boite zone{r.x0 * w / 1000, h - r.y1 * h / 1000, r.x1 * w / 1000, h - r.y0 * h / 1000};
  const double echelle = echelle_de_zone((r.x1 - r.x0) * w / 1000, (r.y1 - r.y0) * h / 1000);
  return session->rendre(page, echelle, zone);
}

}  // namespace orvalin::tools::adapters
