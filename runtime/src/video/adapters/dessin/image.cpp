// The video's pictures: our own per-pixel loops, libvips for the rest.

#include "video/adapters/dessin/image.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include <vips/vips8>

#include "tools/tools.hpp"
#include "video/adapters/dessin/vips_interne.hpp"

namespace orvalin::video::adapters {

using commun::Erreur;
using commun::Resultat;

namespace {

std::uint8_t octet(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// x / 255 rounded to nearest, exact for 0 <= x <= 255 * 255.
inline unsigned sur_255(unsigned x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

void exiger(bool condition, const char* message) {
  if (!condition) throw std::invalid_argument(message);
}

}  // namespace

// --- Image and Lutin --------------------------------------------------------------

Image Image::vide(int largeur, int hauteur, int canaux) {
  exiger(largeur >= 0 && hauteur >= 0 && (canaux == 1 || canaux == 3 || canaux == 4), "image : taille ou canaux invalides");
  Image image{largeur, hauteur, canaux, {}};
  image.pixels.assign(static_cast<std::size_t>(largeur) * static_cast<std::size_t>(hauteur) * canaux, 0);
  return image;
}

Image Image::unie(int largeur, int hauteur, int canaux, Rgba couleur) {
  Image image = vide(largeur, hauteur, canaux);
  std::array<std::uint8_t, 4> px{};
  if (canaux == 1) {
    px[0] = octet(couleur.r);
  } else {
    px = {octet(couleur.r), octet(couleur.g), octet(couleur.b), octet(couleur.a)};
  }
  for (std::size_t i = 0; i < image.pixels.size(); i += static_cast<std::size_t>(canaux))
    std::memcpy(image.pixels.data() + i, px.data(), static_cast<std::size_t>(canaux));
  return image;
}

Lutin Lutin::de(const Image& image) {
  exiger(image.canaux == 3 || image.canaux == 4, "lutin : image RGB ou RGBA attendue");
  Lutin lutin;
  if (image.canaux == 3) {
    lutin.rgb = image;
    lutin.masque = Image::unie(image.largeur, image.hauteur, 1, {255, 255, 255, 255});
    return lutin;
  }
  lutin.rgb = Image::vide(image.largeur, image.hauteur, 3);
  lutin.masque = Image::vide(image.largeur, image.hauteur, 1);
  const std::size_t n = static_cast<std::size_t>(image.largeur) * static_cast<std::size_t>(image.hauteur);
  const std::uint8_t* s = image.pixels.data();
  std::uint8_t* c = lutin.rgb.pixels.data();
  std::uint8_t* m = lutin.masque.pixels.data();
  for (std::size_t i = 0; i < n; ++i) {
    c[3 * i] = s[4 * i];
    c[3 * i + 1] = s[4 * i + 1];
    c[3 * i + 2] = s[4 * i + 2];
    m[i] = s[4 * i + 3];
  }
  return lutin;
}

Image Lutin::rgba() const {
  Image image = Image::vide(rgb.largeur, rgb.hauteur, 4);
  const std::size_t n = static_cast<std::size_t>(rgb.largeur) * static_cast<std::size_t>(rgb.hauteur);
  for (std::size_t i = 0; i < n; ++i) {
    std::memcpy(image.pixels.data() + 4 * i, rgb.pixels.data() + 3 * i, 3);
    image.pixels[4 * i + 3] = masque.pixels[i];
  }
  return image;
}

// --- Conversions ---------------------------------------------------------------------

Image en_rgba(const Image& image) {
  if (image.canaux == 4) return image;
  Image sortie = Image::vide(image.largeur, image.hauteur, 4);
  const std::size_t n = static_cast<std::size_t>(image.largeur) * static_cast<std::size_t>(image.hauteur);
  const std::uint8_t* s = image.pixels.data();
  std::uint8_t* d = sortie.pixels.data();
  for (std::size_t i = 0; i < n; ++i) {
    if (image.canaux == 1) {
      d[4 * i] = d[4 * i + 1] = d[4 * i + 2] = s[i];
    } else {
      std::memcpy(d + 4 * i, s + 3 * i, 3);
    }
    d[4 * i + 3] = 255;
  }
  return sortie;
}

Image en_rgb(const Image& image) {
  if (image.canaux == 3) return image;
  Image sortie = Image::vide(image.largeur, image.hauteur, 3);
  const std::size_t n = static_cast<std::size_t>(image.largeur) * static_cast<std::size_t>(image.hauteur);
  const std::uint8_t* s = image.pixels.data();
  std::uint8_t* d = sortie.pixels.data();
  for (std::size_t i = 0; i < n; ++i) {
    if (image.canaux == 1) {
      d[3 * i] = d[3 * i + 1] = d[3 * i + 2] = s[i];
    } else {
      std::memcpy(d + 3 * i, s + 4 * i, 3);
    }
  }
  return sortie;
}

Image gris(const Image& image) {
  if (image.canaux == 1) return image;
  Image sortie = Image::vide(image.largeur, image.hauteur, 1);
  const std::size_t n = static_cast<std::size_t>(image.largeur) * static_cast<std::size_t>(image.hauteur);
  const auto c = static_cast<std::size_t>(image.canaux);
  const std::uint8_t* s = image.pixels.data();
  std::uint8_t* d = sortie.pixels.data();
  for (std::size_t i = 0; i < n; ++i, s += c)
    d[i] = static_cast<std::uint8_t>((299u * s[0] + 587u * s[1] + 114u * s[2] + 500u) / 1000u);
  return sortie;
}

Image alpha(const Image& rgba) {
  exiger(rgba.canaux == 4, "alpha : image RGBA attendue");
  Image sortie = Image::vide(rgba.largeur, rgba.hauteur, 1);
  const std::size_t n = sortie.pixels.size();
  for (std::size_t i = 0; i < n; ++i) sortie.pixels[i] = rgba.pixels[4 * i + 3];
  return sortie;
}

knowledge::ImageRgb image_rgb(const Image& image) {
  Image rgb = en_rgb(image);
  return knowledge::ImageRgb{rgb.largeur, rgb.hauteur, std::move(rgb.pixels)};
}

// --- Per-pixel loops -----------------------------------------------------------------

void coller(Image& fond, const Lutin& lutin, int x, int y, double opacite) {
  exiger(fond.canaux == 3 || fond.canaux == 4, "coller : fond RGB ou RGBA attendu");
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(fond.largeur, x + lutin.rgb.largeur), y1 = std::min(fond.hauteur, y + lutin.rgb.hauteur);
  if (x0 >= x1 || y0 >= y1) return;
  if (!(opacite > 0)) return;
  opacite = std::min(opacite, 1.0);
  std::array<std::uint8_t, 256> table{};
  for (int m = 0; m < 256; ++m) table[static_cast<std::size_t>(m)] = static_cast<std::uint8_t>(entier(m * opacite));
  const int n = x1 - x0;
  // On RGB, the row's opacities are spread to one per byte first, so the
  // blend itself runs over bytes in 16-bit lanes (the compiler vectorises it).
  std::vector<std::uint8_t> alphas(fond.canaux == 3 ? static_cast<std::size_t>(3 * n) : 0);
  for (int ligne = y0; ligne < y1; ++ligne) {
    const std::uint8_t* c = lutin.rgb.ligne(ligne - y) + 3 * (x0 - x);
    const std::uint8_t* m = lutin.masque.ligne(ligne - y) + (x0 - x);
    std::uint8_t* d = fond.ligne(ligne) + static_cast<std::size_t>(x0) * static_cast<std::size_t>(fond.canaux);
    if (fond.canaux == 3) {
      std::uint8_t* a3 = alphas.data();
      unsigned somme = 0;
      for (int i = 0; i < n; ++i) {
        const std::uint8_t a = table[m[i]];
        a3[3 * i] = a3[3 * i + 1] = a3[3 * i + 2] = a;
        somme |= a;
      }
      if (somme == 0) continue;  // a wholly transparent row of the sprite
      const int octets = 3 * n;
      for (int k = 0; k < octets; ++k) {
        const std::uint16_t a = a3[k];
        const std::uint16_t v = static_cast<std::uint16_t>(c[k] * a + d[k] * (255 - a) + 128);
        d[k] = static_cast<std::uint8_t>((v + (v >> 8)) >> 8);
      }
    } else {
      for (int i = 0; i < n; ++i, c += 3, d += 4) {
        const unsigned a = table[m[i]];
        if (a == 0) continue;
        const unsigned da = d[3];
        if (a == 255 || da == 0) {
          d[0] = c[0];
          d[1] = c[1];
          d[2] = c[2];
          d[3] = static_cast<std::uint8_t>(a);
          continue;
        }
        // Straight alpha: colours weighted by their coverage, then divided back.
        const unsigned poids_dessous = da * (255 - a);
        const unsigned total = a * 255 + poids_dessous;
        for (int k = 0; k < 3; ++k)
          d[k] = static_cast<std::uint8_t>((c[k] * a * 255 + d[k] * poids_dessous + total / 2) / total);
        d[3] = static_cast<std::uint8_t>(sur_255(total));
      }
    }
  }
}

void composer(Image& fond, const Image& dessus, int x, int y) {
  exiger(dessus.canaux == 4 && (fond.canaux == 3 || fond.canaux == 4), "composer : RGBA sur RGB ou RGBA attendu");
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(fond.largeur, x + dessus.largeur), y1 = std::min(fond.hauteur, y + dessus.hauteur);
  for (int ligne = y0; ligne < y1; ++ligne) {
    const std::uint8_t* s = dessus.ligne(ligne - y) + 4 * (x0 - x);
    std::uint8_t* d = fond.ligne(ligne) + static_cast<std::size_t>(x0) * static_cast<std::size_t>(fond.canaux);
    for (int i = x0; i < x1; ++i, s += 4, d += fond.canaux) {
      const unsigned a = s[3];
      if (a == 0) continue;
      const unsigned da = fond.canaux == 4 ? d[3] : 255u;
      if (a == 255 || da == 0) {
        std::memcpy(d, s, 3);
        if (fond.canaux == 4) d[3] = static_cast<std::uint8_t>(a);
        continue;
      }
      const unsigned poids_dessous = da * (255 - a);
      const unsigned total = a * 255 + poids_dessous;
      for (int k = 0; k < 3; ++k)
        d[k] = static_cast<std::uint8_t>((s[k] * a * 255 + d[k] * poids_dessous + total / 2) / total);
      if (fond.canaux == 4) d[3] = static_cast<std::uint8_t>(sur_255(total));
    }
  }
}

Image difference(const Image& a, const Image& b) {
  exiger(a.largeur == b.largeur && a.hauteur == b.hauteur && a.canaux == b.canaux,
         "difference : images de tailles différentes");
  Image sortie = Image::vide(a.largeur, a.hauteur, a.canaux);
  const std::size_t n = a.pixels.size();
  const std::uint8_t* pa = a.pixels.data();
  const std::uint8_t* pb = b.pixels.data();
  std::uint8_t* d = sortie.pixels.data();
  for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(pa[i] > pb[i] ? pa[i] - pb[i] : pb[i] - pa[i]);
  return sortie;
}

std::array<std::uint64_t, 256> histogramme(const Image& image) {
  // Four tables break the dependency between neighbouring equal bytes.
  std::array<std::array<std::uint64_t, 256>, 4> parts{};
  const std::size_t n = image.pixels.size();
  const std::uint8_t* p = image.pixels.data();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++parts[0][p[i]];
    ++parts[1][p[i + 1]];
    ++parts[2][p[i + 2]];
    ++parts[3][p[i + 3]];
  }
  for (; i < n; ++i) ++parts[0][p[i]];
  std::array<std::uint64_t, 256> total{};
  for (std::size_t v = 0; v < 256; ++v) total[v] = parts[0][v] + parts[1][v] + parts[2][v] + parts[3][v];
  return total;
}

// --- Through libvips -----------------------------------------------------------------

namespace interne {

bool demarrer_vips() {
  static std::once_flag fait;
  static bool pret = false;
  std::call_once(fait, [] {
    // The tools' opening starts the library first, under its own guard, so
    // that a photo decoded on another thread never meets it half started.
    tools::initialiser_les_images();
    if (VIPS_INIT("orvalin") != 0) return;
    pret = true;
    // The same settings as the tools' opening: untrusted loaders shut, no
    // operation cache keeping pictures alive.
    vips_block_untrusted_set(TRUE);
    vips_cache_set_max(0);
  });
  return pret;
}

vips::VImage vers_vips(const Image& image) {
  if (!demarrer_vips()) throw std::runtime_error("libvips ne démarre pas");
  auto v = vips::VImage::new_from_memory(const_cast<std::uint8_t*>(image.pixels.data()), image.pixels.size(),
                                         image.largeur, image.hauteur, image.canaux, VIPS_FORMAT_UCHAR);
  return v.copy(vips::VImage::option()->set(
      "interpretation", image.canaux >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W));
}

Image depuis_vips(const vips::VImage& v) {
  const vips::VImage u = v.format() == VIPS_FORMAT_UCHAR ? v : v.cast(VIPS_FORMAT_UCHAR);
  Image image = Image::vide(u.width(), u.height(), u.bands());
  // Written straight into the picture's rows.
  u.write(vips::VImage::new_from_memory(image.pixels.data(), image.pixels.size(), image.largeur, image.hauteur,
                                        image.canaux, VIPS_FORMAT_UCHAR));
  return image;
}

vips::VImage a_la_taille(vips::VImage v, int largeur, int hauteur, Filtre filtre) {
  if (v.width() == largeur && v.height() == hauteur) return v;
  const VipsKernel noyau = filtre == Filtre::lanczos      ? VIPS_KERNEL_LANCZOS3
                           : filtre == Filtre::bicubique ? VIPS_KERNEL_CUBIC
                                                         : VIPS_KERNEL_LINEAR;
  const double reduction_h = static_cast<double>(v.width()) / largeur;
  const double reduction_v = static_cast<double>(v.height()) / hauteur;
  if (reduction_h >= 1 && reduction_v >= 1 && reduction_h <= 4 && reduction_v <= 4) {
    // The supersampled drawings (2 and 4 times) go straight to the kernel over
    // the whole factor: resize would first box-shrink by the integer part, ten
    // times slower at 4. Larger factors keep that shrink: the kernel's integer
    // weights over so many taps would no longer keep a flat colour flat.
    v = v.reduce(reduction_h, reduction_v, vips::VImage::option()->set("kernel", noyau));
  } else {
    v = v.resize(static_cast<double>(largeur) / v.width(),
                 vips::VImage::option()
                     ->set("vscale", static_cast<double>(hauteur) / v.height())
                     ->set("kernel", noyau));
  }
  // The library rounds its output size its own way: one pixel more is cut,
  // one fewer repeats the edge.
  if (v.width() != largeur || v.height() != hauteur)
    v = v.embed(0, 0, largeur, hauteur, vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
  return v;
}

Image premultiplier(const Image& rgba) {
  Image sortie = rgba;
  std::uint8_t* p = sortie.pixels.data();
  const std::size_t n = sortie.pixels.size();
  for (std::size_t i = 0; i < n; i += 4) {
    const unsigned a = p[i + 3];
    if (a == 255) continue;
    p[i] = static_cast<std::uint8_t>(sur_255(p[i] * a));
    p[i + 1] = static_cast<std::uint8_t>(sur_255(p[i + 1] * a));
    p[i + 2] = static_cast<std::uint8_t>(sur_255(p[i + 2] * a));
  }
  return sortie;
}

void depremultiplier(Image& rgba) {
  // c × 255 / a through a table of 16-bit fixed-point reciprocals: no division per pixel.
  static const std::array<std::uint32_t, 256> inverses = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t a = 1; a < 256; ++a) t[a] = (255u * 65536u + a / 2) / a;
    return t;
  }();
  std::uint8_t* p = rgba.pixels.data();
  const std::size_t n = rgba.pixels.size();
  for (std::size_t i = 0; i < n; i += 4) {
    const unsigned a = p[i + 3];
    if (a == 255) continue;
    if (a == 0) {
      p[i] = p[i + 1] = p[i + 2] = 0;
      continue;
    }
    // Resampling may ring a colour above its alpha: clamped.
    const std::uint32_t inv = inverses[a];
    for (std::size_t k = 0; k < 3; ++k) p[i + k] = static_cast<std::uint8_t>(std::min(255u, (p[i + k] * inv + 32768u) >> 16));
  }
}

Erreur erreur_vips(const std::exception& e) {
  std::string message = e.what();
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  vips_error_clear();
  return Erreur::de("image_illisible", message.empty() ? "image illisible" : message);
}

}  // namespace interne

Image redimensionner(const Image& image, int largeur, int hauteur, Filtre filtre) {
  exiger(largeur >= 1 && hauteur >= 1 && image.largeur >= 1 && image.hauteur >= 1,
         "redimensionner : chaque côté au moins 1");
  if (image.largeur == largeur && image.hauteur == hauteur) return image;
  if (image.canaux == 4) {
    // Colour weighted by alpha, so that transparent pixels never bleed in.
    const Image premultipliee = interne::premultiplier(image);
    Image sortie = interne::depuis_vips(interne::a_la_taille(interne::vers_vips(premultipliee), largeur, hauteur, filtre));
    interne::depremultiplier(sortie);
    return sortie;
  }
  return interne::depuis_vips(interne::a_la_taille(interne::vers_vips(image), largeur, hauteur, filtre));
}

Image flou_gaussien(const Image& image, double rayon, double amplitude_min) {
  if (!(rayon > 0) || image.largeur == 0 || image.hauteur == 0) return image;
  auto flou = [rayon, amplitude_min](const Image& source) {
    return interne::depuis_vips(interne::vers_vips(source).gaussblur(
        rayon,
        vips::VImage::option()->set("precision", VIPS_PRECISION_INTEGER)->set("min_ampl", amplitude_min)));
  };
  if (image.canaux == 4) {
    Image sortie = flou(interne::premultiplier(image));
    interne::depremultiplier(sortie);
    return sortie;
  }
  return flou(image);
}

Image recadrer(const Image& image, int x, int y, int largeur, int hauteur) {
  exiger(x >= 0 && y >= 0 && largeur >= 0 && hauteur >= 0 && x + largeur <= image.largeur &&
             y + hauteur <= image.hauteur,
         "recadrer : rectangle hors de l'image");
  Image sortie = Image::vide(largeur, hauteur, image.canaux);
  for (int ligne = 0; ligne < hauteur; ++ligne)
    std::memcpy(sortie.ligne(ligne), image.ligne(y + ligne) + static_cast<std::size_t>(x) * image.canaux, sortie.pas());
  return sortie;
}

Resultat<Image> decoder(const std::filesystem::path& chemin, int canaux) {
  if (canaux != 3 && canaux != 4) return Erreur::de("image_impossible", "3 ou 4 canaux attendus");
  auto pixels = ESSAYER(tools::pixels_droits(chemin, canaux));
  return Image{pixels.largeur, pixels.hauteur, pixels.canaux, std::move(pixels.pixels)};
}

Resultat<std::string> png(const Image& image, int compression) {
  try {
    vips::VImage v = interne::vers_vips(image);
    void* tampon = nullptr;
    std::size_t taille = 0;
    v.write_to_buffer(".png", &tampon, &taille, vips::VImage::option()->set("compression", std::clamp(compression, 0, 9)));
    std::string octets(static_cast<const char*>(tampon), taille);
    g_free(tampon);
    return octets;
  } catch (const std::exception& e) {
    return interne::erreur_vips(e);
  }
}

Resultat<Image> lire_png(std::string_view octets) {
  if (!interne::demarrer_vips()) return Erreur::de("image_illisible", "libvips ne démarre pas");
  try {
    VipsBlob* blob = vips_blob_new(nullptr, octets.data(), octets.size());
    vips::VImage v;
    try {
      v = vips::VImage::pngload_buffer(blob, vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
    } catch (...) {
      vips_area_unref(VIPS_AREA(blob));
      throw;
    }
    vips_area_unref(VIPS_AREA(blob));
    if (v.format() != VIPS_FORMAT_UCHAR) v = v.colourspace(v.bands() >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W);
    if (v.bands() == 2) v = v.colourspace(VIPS_INTERPRETATION_sRGB);
    return interne::depuis_vips(v.copy_memory());
  } catch (const std::exception& e) {
    return interne::erreur_vips(e);
  }
}

}  // namespace orvalin::video::adapters
