// Preparing images for the model with libvips, in the module orvalin-images.so.

#include <algorithm>
#include <cmath>
#include <memory>

#include "tools/modules/images/images.hpp"

namespace orvalin::tools::modules {

using adapters::Agrandir;
using adapters::Region;
using commun::Erreur;
using commun::Resultat;

namespace {

Erreur echec(const vips::VError& e) {
  std::string message = e.what();
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  vips_error_clear();
  return Erreur::de("image_impossible", message.empty() ? "préparation de l'image impossible" : message);
}

// RGB or 8-bit greyscale as they are; transparency laid on white; any other
// mode converted to RGB.
vips::VImage en_rgb_ou_gris(vips::VImage image) {
  const bool huit_bits = image.format() == VIPS_FORMAT_UCHAR;
  const auto interpretation = image.interpretation();
  const bool rgb = huit_bits && image.bands() == 3 && interpretation != VIPS_INTERPRETATION_CMYK &&
                   interpretation != VIPS_INTERPRETATION_LAB;
  const bool gris = huit_bits && image.bands() == 1;
  if (rgb || gris) return image;
  if (image.has_alpha()) {
    const double plein = image.format() == VIPS_FORMAT_USHORT ? 65535.0 : 255.0;
    image = image.flatten(vips::VImage::option()
                              ->set("background", std::vector<double>(static_cast<std::size_t>(image.bands() - 1), plein))
                              ->set("max_alpha", plein));
  }
  if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.bands() != 3)
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  return image;
}

// Three 8-bit bands, whatever came out of the steps before.
vips::VImage en_rgb(vips::VImage image) {
  if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
  if (image.bands() == 2) image = image.extract_band(0);
  if (image.bands() == 1) image = vips::VImage::bandjoin(std::vector<vips::VImage>{image, image, image});
  else if (image.bands() > 3) image = image.extract_band(0, vips::VImage::option()->set("n", 3));
  return image.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

vips::VImage redimensionner(const vips::VImage& image, int largeur, int hauteur) {
  const double h = static_cast<double>(largeur) / image.width();
  const double v = static_cast<double>(hauteur) / image.height();
  vips::VImage sortie =
      image.resize(h, vips::VImage::option()->set("vscale", v)->set("kernel", VIPS_KERNEL_CUBIC));
  // The library rounds the sizes its own way; the table's sizes are the rule.
  if (sortie.width() > largeur || sortie.height() > hauteur)
    sortie = sortie.crop(0, 0, std::min(largeur, sortie.width()), std::min(hauteur, sortie.height()));
  if (sortie.width() < largeur || sortie.height() < hauteur)
    sortie = sortie.embed(0, 0, largeur, hauteur, vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
  return sortie;
}

}  // namespace

Resultat<kernel::ImageVue> vue_vips(const vips::VImage& image, std::string source, Agrandir agrandir) {
  initialiser_vips();
  try {
    vips::VImage travail = en_rgb_ou_gris(image);
    const auto [largeur, hauteur] = adapters::taille_preparee(travail.width(), travail.height(), agrandir);
    if (largeur != travail.width() || hauteur != travail.height()) travail = redimensionner(travail, largeur, hauteur);
    travail = en_rgb(travail);
    VipsBlob* blob = travail.jpegsave_buffer(
        vips::VImage::option()->set("Q", adapters::QUALITE_JPEG)->set("strip", true)->set("optimize_coding", true));
    struct Liberer {
      void operator()(VipsBlob* b) const { vips_area_unref(VIPS_AREA(b)); }
    };
    std::unique_ptr<VipsBlob, Liberer> garde(blob);
    std::size_t taille = 0;
    const auto* octets = static_cast<const char*>(vips_blob_get(blob, &taille));
    return kernel::ImageVue{"image/jpeg", commun::base64(std::string_view(octets, taille)), std::move(source),
                            travail.width(), travail.height()};
  } catch (const vips::VError& e) {
    return echec(e);
  }
}

Resultat<kernel::ImageVue> vue_rgb(const knowledge::ImageRgb& image, std::string source, Agrandir agrandir) {
  initialiser_vips();
  if (image.largeur < 1 || image.hauteur < 1 ||
      image.pixels.size() != static_cast<std::size_t>(image.largeur) * image.hauteur * 3)
    return Erreur::de("image_impossible", "image vide ou incohérente");
  try {
    // The pixels stay ours: the view over them is used and dropped before returning.
    auto vue = vips::VImage::new_from_memory(const_cast<std::uint8_t*>(image.pixels.data()), image.pixels.size(),
                                             image.largeur, image.hauteur, 3, VIPS_FORMAT_UCHAR);
    return vue_vips(vue, std::move(source), agrandir);
  } catch (const vips::VError& e) {
    return echec(e);
  }
}

Resultat<vips::VImage> recadrer_vips(const vips::VImage& image, const Region& r) {
  const std::int64_t l = image.width();
  const std::int64_t h = image.height();
  const auto gauche = static_cast<int>(r.x0 * l / 1000);
  const auto haut = static_cast<int>(r.y0 * h / 1000);
  const auto droite = static_cast<int>(r.x1 * l / 1000);
  const auto bas = static_cast<int>(r.y1 * h / 1000);
  if (droite <= gauche || bas <= haut)
    return Erreur::de("region_vide", "view_image : la région " + adapters::texte_de_region(r) +
                                         " ne couvre aucun pixel d'une image de " + std::to_string(l) + " × " +
                                         std::to_string(h) + " px.");
  try {
    return image.crop(gauche, haut, droite - gauche, bas - haut).copy_memory();
  } catch (const vips::VError& e) {
    return echec(e);
  }
}

}  // namespace orvalin::tools::modules
