// Preparing images for the model and photos for the documents with libvips, in the module orvalin-images.so.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "tools/modules/images/images.hpp"

#include <libimagequant.h>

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

vips::VImage redimensionner(const vips::VImage& image, int largeur, int hauteur,
                            VipsKernel noyau = VIPS_KERNEL_CUBIC) {
  const double h = static_cast<double>(largeur) / image.width();
  const double v = static_cast<double>(hauteur) / image.height();
  vips::VImage sortie = image.resize(h, vips::VImage::option()->set("vscale", v)->set("kernel", noyau));
  // The library rounds the sizes its own way; the table's sizes are the rule.
  if (sortie.width() > largeur || sortie.height() > hauteur)
    sortie = sortie.crop(0, 0, std::min(largeur, sortie.width()), std::min(hauteur, sortie.height()));
  if (sortie.width() < largeur || sortie.height() < hauteur)
    sortie = sortie.embed(0, 0, largeur, hauteur, vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
  return sortie;
}

bool utf8_valide(std::string_view t) {
  for (std::size_t i = 0; i < t.size();) {
    const auto c = static_cast<unsigned char>(t[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > t.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(t[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// The tag's bytes as UTF-8 text (Latin-1 when they are not UTF-8), control characters made spaces.
std::string en_utf8(std::string_view brut) {
  std::string r;
  const bool utf8 = utf8_valide(brut);
  for (const char c : brut) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      r += ' ';
    } else if (u < 0x80 || utf8) {
      r += c;
    } else {
      r += static_cast<char>(0xC0 | (u >> 6));
      r += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return r;
}

// An ASCII tag of the first directory of the image's EXIF block, its raw
// bytes up to the first NUL; empty when absent or malformed. libvips' own
// text fields drop what is not UTF-8, so the block is read here.
std::string etiquette_exif(const vips::VImage& image, std::uint16_t etiquette) {
  if (image.get_typeof(VIPS_META_EXIF_NAME) == 0) return {};
  std::size_t taille = 0;
  const void* donnees = image.get_blob(VIPS_META_EXIF_NAME, &taille);
  std::string_view b(static_cast<const char*>(donnees), donnees == nullptr ? 0 : taille);
  if (b.starts_with(std::string_view("Exif\0\0", 6))) b.remove_prefix(6);
  if (b.size() < 8) return {};
  const bool petit_boutiste = b[0] == 'I';
  const auto octet = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])); };
  const auto u16 = [&](std::size_t o) -> std::uint32_t {
    if (o + 2 > b.size()) return 0;
    return petit_boutiste ? octet(o) | octet(o + 1) << 8 : octet(o) << 8 | octet(o + 1);
  };
  const auto u32 = [&](std::size_t o) -> std::uint32_t {
    if (o + 4 > b.size()) return 0;
    return petit_boutiste ? u16(o) | u16(o + 2) << 16 : u16(o) << 16 | u16(o + 2);
  };
  const std::size_t repertoire = u32(4);
  const std::uint32_t entrees = u16(repertoire);
  for (std::uint32_t i = 0; i < entrees; ++i) {
    const std::size_t e = repertoire + 2 + 12 * static_cast<std::size_t>(i);
    if (e + 12 > b.size()) break;
    if (u16(e) != etiquette) continue;
    if (u16(e + 2) != 2) return {};  // not ASCII
    const std::size_t n = u32(e + 4);
    const std::size_t debut = n <= 4 ? e + 8 : u32(e + 8);
    if (debut > b.size() || n > b.size() - debut) return {};
    const std::string_view valeur = b.substr(debut, n);
    return std::string(valeur.substr(0, valeur.find('\0')));
  }
  return {};
}

// A tag's text: UTF-8 (Latin-1 read as such), control characters made spaces, trimmed.
std::string texte_d_etiquette(std::string_view brut) {
  std::string texte = en_utf8(brut);
  const auto blanc = [](unsigned char c) { return c == ' '; };
  while (!texte.empty() && blanc(static_cast<unsigned char>(texte.back()))) texte.pop_back();
  std::size_t debut = 0;
  while (debut < texte.size() && blanc(static_cast<unsigned char>(texte[debut]))) ++debut;
  return texte.substr(debut);
}

// A view over RGB pixels that stay the caller's; an error for an empty or inconsistent image.
Resultat<vips::VImage> vue_sur(const knowledge::ImageRgb& image) {
  if (image.largeur < 1 || image.hauteur < 1 ||
      image.pixels.size() != static_cast<std::size_t>(image.largeur) * image.hauteur * 3)
    return Erreur::de("image_impossible", "image vide ou incohérente");
  return vips::VImage::new_from_memory(const_cast<std::uint8_t*>(image.pixels.data()), image.pixels.size(),
                                       image.largeur, image.hauteur, 3, VIPS_FORMAT_UCHAR);
}

// The bytes of an encoder's blob, the blob released.
std::string octets_du_blob(VipsBlob* blob) {
  struct Liberer {
    void operator()(VipsBlob* b) const { vips_area_unref(VIPS_AREA(b)); }
  };
  std::unique_ptr<VipsBlob, Liberer> garde(blob);
  std::size_t taille = 0;
  const auto* octets = static_cast<const char*>(vips_blob_get(blob, &taille));
  return std::string(octets, taille);
}

// The image as JPEG bytes, its metadata stripped.
std::string en_jpeg(const vips::VImage& image, int qualite) {
  return octets_du_blob(image.jpegsave_buffer(
      vips::VImage::option()->set("Q", qualite)->set("strip", true)->set("optimize_coding", true)));
}

}  // namespace

Resultat<kernel::ImageVue> vue_vips(const vips::VImage& image, std::string source, Agrandir agrandir) {
  initialiser_vips();
  try {
    vips::VImage travail = en_rgb_ou_gris(image);
    const auto [largeur, hauteur] = adapters::taille_preparee(travail.width(), travail.height(), agrandir);
    if (largeur != travail.width() || hauteur != travail.height()) travail = redimensionner(travail, largeur, hauteur);
    travail = en_rgb(travail);
    return kernel::ImageVue{"image/jpeg", commun::base64(en_jpeg(travail, adapters::QUALITE_JPEG)),
                            std::move(source), travail.width(), travail.height()};
  } catch (const vips::VError& e) {
    return echec(e);
  }
}

Resultat<kernel::ImageVue> vue_rgb(const knowledge::ImageRgb& image, std::string source, Agrandir agrandir) {
  initialiser_vips();
  try {
    // The pixels stay ours: the view over them is used and dropped before returning.
    const auto vue = ESSAYER(vue_sur(image));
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

// --- Photos for the documents ---------------------------------------------------------

namespace {

// Reduced to fit inside `cote_max` × `cote_max` (0: kept). Throws the library's errors.
vips::VImage reduite(vips::VImage image, int cote_max) {
  if (cote_max > 0 && std::max(image.width(), image.height()) > cote_max) {
    const double f = static_cast<double>(cote_max) / std::max(image.width(), image.height());
    image = image.resize(f, vips::VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
    // The library rounds sizes its own way: never beyond the box, never under one pixel.
    if (image.width() > cote_max || image.height() > cote_max)
      image = image.crop(0, 0, std::min(cote_max, image.width()), std::min(cote_max, image.height()));
  }
  return image;
}

// Any mode (grey, 16 bits, CMYK, palette) to 8-bit sRGB with four bands, its
// alpha kept, opaque where it has none. Throws the library's errors.
vips::VImage en_rgba(vips::VImage image) {
  if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.format() != VIPS_FORMAT_UCHAR || image.bands() < 3)
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
  if (image.bands() == 3) image = image.bandjoin_const({255});
  if (image.bands() > 4) image = image.extract_band(0, vips::VImage::option()->set("n", 4));
  return image;
}

// The pixels of an image of `canaux` 8-bit bands, written straight into the result's buffer.
adapters::PixelsDecodes ecrits(const vips::VImage& image, int canaux) {
  adapters::PixelsDecodes sortie{image.width(), image.height(), canaux, {}};
  sortie.pixels.resize(static_cast<std::size_t>(sortie.largeur) * static_cast<std::size_t>(sortie.hauteur) *
                       static_cast<std::size_t>(canaux));
  image.write(vips::VImage::new_from_memory(sortie.pixels.data(), sortie.pixels.size(), sortie.largeur,
                                            sortie.hauteur, canaux, VIPS_FORMAT_UCHAR));
  return sortie;
}

// Reduced as `reduite` does, its pixels written straight into the result's
// buffer. Throws the library's errors.
knowledge::ImageRgb reduite_et_ecrite(vips::VImage image, int cote_max) {
  image = reduite(std::move(image), cote_max);
  knowledge::ImageRgb r;
  r.largeur = image.width();
  r.hauteur = image.height();
  r.pixels.resize(static_cast<std::size_t>(r.largeur) * static_cast<std::size_t>(r.hauteur) * 3);
  image.write(vips::VImage::new_from_memory(r.pixels.data(), r.pixels.size(), r.largeur, r.hauteur, 3,
                                            VIPS_FORMAT_UCHAR));
  return r;
}

}  // namespace

Resultat<knowledge::ImageRgb> pixels_vips(const vips::VImage& source, int cote_max) {
  initialiser_vips();
  try {
    return reduite_et_ecrite(en_rgb(en_rgb_ou_gris(source.autorot())), cote_max);
  } catch (const vips::VError& e) {
    return echec(e);
  }
}

Resultat<knowledge::ImageRgb> pixels_d_une_photo_vips(const std::filesystem::path& chemin, int cote_min,
                                                      int cote_max) {
  const auto image = ESSAYER(ouvrir_vips_reduite(chemin, cote_min, true));
  try {
    return reduite_et_ecrite(en_rgb(en_rgb_ou_gris(image.autorot())), cote_max);
  } catch (const vips::VError& e) {
    // Decoding happens here: a damaged file is unreadable, as at its opening.
    auto erreur = echec(e);
    erreur.code = std::string(adapters::CODE_IMAGE_ILLISIBLE);
    return erreur;
  }
}

Resultat<adapters::PixelsDecodes> pixels_droits_vips(const std::filesystem::path& chemin, int canaux) {
  if (canaux != 3 && canaux != 4) return Erreur::de("image_impossible", "3 ou 4 canaux attendus");
  // No reduction asked: only a JPEG beyond the decoding cap is reduced to fit it.
  const auto image = ESSAYER(ouvrir_vips_reduite(chemin, std::numeric_limits<int>::max(), true));
  try {
    const vips::VImage droite = image.autorot();
    return ecrits(canaux == 3 ? en_rgb(en_rgb_ou_gris(droite)) : en_rgba(droite), canaux);
  } catch (const vips::VError& e) {
    // Decoding happens here: a damaged file is unreadable, as at its opening.
    auto erreur = echec(e);
    erreur.code = std::string(adapters::CODE_IMAGE_ILLISIBLE);
    return erreur;
  }
}

Resultat<adapters::PixelsDecodes> pixels_rgba_vips(const vips::VImage& image, int cote_max) {
  initialiser_vips();
  try {
    return ecrits(reduite(en_rgba(image.autorot()), cote_max), 4);
  } catch (const vips::VError& e) {
    return echec(e);
  }
}

Resultat<knowledge::ImageRgb> redimensionner_vips(const knowledge::ImageRgb& image, int largeur, int hauteur) {
  initialiser_vips();
  if (largeur < 1 || hauteur < 1) return Erreur::de("image_impossible", "taille demandée vide");
  try {
    const auto vue = ESSAYER(vue_sur(image));
    return reduite_et_ecrite(redimensionner(vue, largeur, hauteur, VIPS_KERNEL_LANCZOS3), 0);
  } catch (const vips::VError& e) {
    return echec(e);
  }
}

Resultat<std::string> png_en_palette_vips(const knowledge::ImageRgb& image, int couleurs) {
  initialiser_vips();
  if (couleurs < 2 || couleurs > 256) return Erreur::de("image_impossible", "palette de 2 à 256 couleurs attendue");
  const auto vue = ESSAYER(vue_sur(image));
  // libvips caps its palette by bit depth only (128 colours at 7 bits): the
  // quantiser it uses itself is asked for the exact count first, and the
  // encoder then finds no more colours than that to keep.
  const std::size_t n = static_cast<std::size_t>(image.largeur) * static_cast<std::size_t>(image.hauteur);
  std::vector<unsigned char> rgba(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(3 * i), 3, rgba.begin() + static_cast<std::ptrdiff_t>(4 * i));
    rgba[4 * i + 3] = 255;
  }
  struct Liberer {
    void operator()(liq_attr* a) const { liq_attr_destroy(a); }
    void operator()(liq_image* i) const { liq_image_destroy(i); }
    void operator()(liq_result* r) const { liq_result_destroy(r); }
  };
  const std::unique_ptr<liq_attr, Liberer> reglages(liq_attr_create());
  // Speed 8 of 10: a third of the default's time, for pictures of a few hundred pixels a side.
  if (!reglages || liq_set_max_colors(reglages.get(), couleurs) != LIQ_OK || liq_set_speed(reglages.get(), 8) != LIQ_OK)
    return Erreur::de("image_impossible", "quantification de l'image impossible");
  const std::unique_ptr<liq_image, Liberer> source(
      liq_image_create_rgba(reglages.get(), rgba.data(), image.largeur, image.hauteur, 0));
  liq_result* brut = nullptr;
  if (!source || liq_image_quantize(source.get(), reglages.get(), &brut) != LIQ_OK || brut == nullptr)
    return Erreur::de("image_impossible", "quantification de l'image impossible");
  const std::unique_ptr<liq_result, Liberer> resultat(brut);
  liq_set_dithering_level(resultat.get(), 0);
  std::vector<unsigned char> indices(n);
  if (liq_write_remapped_image(resultat.get(), source.get(), indices.data(), indices.size()) != LIQ_OK)
    return Erreur::de("image_impossible", "quantification de l'image impossible");
  const liq_palette* palette = liq_get_palette(resultat.get());
  knowledge::ImageRgb reduite_en_couleurs{image.largeur, image.hauteur, std::vector<std::uint8_t>(n * 3)};
  for (std::size_t i = 0; i < n; ++i) {
    const liq_color& c = palette->entries[indices[i]];
    reduite_en_couleurs.pixels[3 * i] = c.r;
    reduite_en_couleurs.pixels[3 * i + 1] = c.g;
    reduite_en_couleurs.pixels[3 * i + 2] = c.b;
  }
  try {
    const auto a_coder = ESSAYER(vue_sur(reduite_en_couleurs));
    return octets_du_blob(a_coder.pngsave_buffer(vips::VImage::option()
                                                     ->set("palette", true)
                                                     ->set("Q", 100)
                                                     ->set("dither", 0.0)
                                                     ->set("bitdepth", 8)
                                                     // The colours are already few: the least effort keeps them.
                                                     ->set("effort", 1)
                                                     ->set("compression", 9)
                                                     // Indexed rows compress best unfiltered, and sooner.
                                                     ->set("filter", VIPS_FOREIGN_PNG_FILTER_NONE)
                                                     ->set("strip", true)));
  } catch (const vips::VError& e) {
    return echec(e);
  }
}

Resultat<knowledge::ImageRgb> reduire_vips(const knowledge::ImageRgb& image, int cote_max) {
  initialiser_vips();
  try {
    const auto vue = ESSAYER(vue_sur(image));
    return reduite_et_ecrite(vue, cote_max);
  } catch (const vips::VError& e) {
    return echec(e);
  }
}

Resultat<std::string> jpeg_vips(const knowledge::ImageRgb& image, int qualite) {
  initialiser_vips();
  try {
    const auto vue = ESSAYER(vue_sur(image));
    return en_jpeg(vue, qualite);
  } catch (const vips::VError& e) {
    return echec(e);
  }
}

Resultat<std::string> png_vips(const knowledge::ImageRgb& image, int ppp) {
  initialiser_vips();
  try {
    const auto vue = ESSAYER(vue_sur(image));
    // libvips keeps the resolution in pixels per millimetre.
    const double par_mm = ppp / 25.4;
    // A capture is mostly flat colour: the fastest deflate level without row
    // filters writes it in about a seventh of the default's time (the
    // default's adaptive filters took 466 ms for an A4 poster at 300 dpi),
    // for a somewhat larger file.
    return octets_du_blob(vue.copy(vips::VImage::option()->set("xres", par_mm)->set("yres", par_mm))
                              .pngsave_buffer(vips::VImage::option()
                                                  ->set("strip", true)
                                                  ->set("compression", 1)
                                                  ->set("filter", VIPS_FOREIGN_PNG_FILTER_NONE)));
  } catch (const vips::VError& e) {
    return echec(e);
  }
}

std::pair<std::string, std::string> auteur_et_droits_vips(const vips::VImage& image) {
  return {texte_d_etiquette(etiquette_exif(image, 0x013B)), texte_d_etiquette(etiquette_exif(image, 0x8298))};
}

}  // namespace orvalin::tools::modules
