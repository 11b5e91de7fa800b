#include "documents/adapters/image_reduite.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/images.hpp"
#include "documents/domain/donnees_affichees.hpp"

namespace orvalin::documents::adapters {

namespace {

// Enough of a file to reach a JPEG's frame header past its EXIF block.
constexpr std::size_t DEBUT_LU = std::size_t{256} << 10;
// The most bytes embedded as they are (a file this large is never small enough anyway).
constexpr std::size_t FICHIER_MAX = std::size_t{64} << 20;

// Reads bytes of a big- or little-endian field.
struct Lecteur {
  std::string_view octets;
  bool petit_boutiste = false;

  std::optional<std::uint32_t> lire(std::size_t position, int taille) const {
    if (position + static_cast<std::size_t>(taille) > octets.size()) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < taille; ++i) {
      const auto k = static_cast<std::size_t>(petit_boutiste ? taille - 1 - i : i);
      v = (v << 8) | static_cast<std::uint8_t>(octets[position + k]);
    }
    return v;
  }
};

// The orientation tag of an EXIF block ("Exif\0\0" then a TIFF header); 1 when absent.
int orientation_exif(std::string_view exif) {
  if (!exif.starts_with(std::string_view("Exif\0\0", 6))) return 1;
  Lecteur tiff{exif.substr(6)};
  if (tiff.octets.starts_with("II"))
    tiff.petit_boutiste = true;
  else if (!tiff.octets.starts_with("MM"))
    return 1;
  const auto ifd = tiff.lire(4, 4);
  if (!ifd) return 1;
  const auto n = tiff.lire(*ifd, 2);
  if (!n) return 1;
  for (std::uint32_t i = 0; i < *n; ++i) {
    const std::size_t entree = *ifd + 2 + 12 * static_cast<std::size_t>(i);
    const auto etiquette = tiff.lire(entree, 2);
    if (!etiquette) return 1;
    if (*etiquette != 0x0112) continue;
    const auto valeur = tiff.lire(entree + 8, 2);
    return valeur && *valeur >= 1 && *valeur <= 8 ? static_cast<int>(*valeur) : 1;
  }
  return 1;
}

bool est_un_png(std::string_view octets) { return octets.starts_with("\x89PNG\r\n\x1a\n"); }
bool est_un_jpeg(std::string_view octets) { return octets.starts_with("\xFF\xD8"); }

// The upright size from the header of a JPEG or a PNG; none for another format.
std::optional<std::pair<int, int>> taille_de_l_entete(std::string_view debut, const EnteteJpeg& jpeg) {
  if (jpeg.lu) {
    if (jpeg.orientation >= 5) return std::pair{jpeg.hauteur, jpeg.largeur};
    return std::pair{jpeg.largeur, jpeg.hauteur};
  }
  if (est_un_png(debut)) {
    const Lecteur l{debut};
    const auto largeur = l.lire(16, 4);
    const auto hauteur = l.lire(20, 4);
    if (largeur && hauteur && *largeur > 0 && *hauteur > 0)
      return std::pair{static_cast<int>(*largeur), static_cast<int>(*hauteur)};
  }
  return std::nullopt;
}

// A JPEG a PDF shows as it is: upright, 8-bit, in grey or in colour (never CMYK).
bool jpeg_tel_quel(const EnteteJpeg& e) {
  return e.lu && e.orientation == 1 && e.precision == 8 && (e.composantes == 1 || e.composantes == 3);
}

}  // namespace

std::string lire_au_plus(const std::filesystem::path& chemin, std::size_t maximum) {
  std::ifstream f(chemin, std::ios::binary);
  if (!f) return {};
  std::string r(maximum, '\0');
  f.read(r.data(), static_cast<std::streamsize>(maximum));
  r.resize(static_cast<std::size_t>(f.gcount()));
  return r;
}

EnteteJpeg entete_jpeg(std::string_view octets) {
  EnteteJpeg e;
  if (!est_un_jpeg(octets)) return e;
  const Lecteur l{octets};
  std::size_t i = 2;
  while (i + 4 <= octets.size()) {
    if (static_cast<std::uint8_t>(octets[i]) != 0xFF) return e;
    const auto marqueur = static_cast<std::uint8_t>(octets[i + 1]);
    if (marqueur == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marqueur == 0xD9 || marqueur == 0xDA) return e;  // end of image, start of scan: no frame header seen
    const auto longueur = l.lire(i + 2, 2);
    if (!longueur || *longueur < 2) return e;
    const std::string_view segment = octets.substr(i + 4, std::min<std::size_t>(*longueur - 2, octets.size() - i - 4));
    if (marqueur == 0xE1 && e.orientation == 1) e.orientation = orientation_exif(segment);
    const bool trame = marqueur >= 0xC0 && marqueur <= 0xCF && marqueur != 0xC4 && marqueur != 0xC8 && marqueur != 0xCC;
    if (trame) {
      const Lecteur s{segment};
      const auto precision = s.lire(0, 1);
      const auto hauteur = s.lire(1, 2);
      const auto largeur = s.lire(3, 2);
      const auto composantes = s.lire(5, 1);
      if (!precision || !hauteur || !largeur || !composantes) return e;
      e.precision = static_cast<int>(*precision);
      e.hauteur = static_cast<int>(*hauteur);
      e.largeur = static_cast<int>(*largeur);
      e.composantes = static_cast<int>(*composantes);
      e.lu = e.largeur > 0 && e.hauteur > 0;
      return e;
    }
    i += 2 + *longueur;
  }
  return e;
}

commun::Resultat<ImageReduite> image_reduite(const std::filesystem::path& chemin, bool cadrer) {
  ESSAYER(verifier_la_taille(chemin, JpegReduit::OUI));
  const std::string debut = lire_au_plus(chemin, DEBUT_LU);
  const EnteteJpeg jpeg = entete_jpeg(debut);
  auto taille = taille_de_l_entete(debut, jpeg);

  // Neither a JPEG nor a PNG: its size is its decoded size (only a JPEG decodes reduced).
  tools::ImageDecodee ouverte;
  if (!taille) {
    ouverte = ESSAYER(ouvrir_image(chemin));
    taille = std::pair{ouverte->largeur(), ouverte->hauteur()};
  }
  const auto [largeur, hauteur] = *taille;
  const auto boite = cadrer ? domain::cadrage(largeur, hauteur, "pleine_largeur") : std::nullopt;

  if (!boite && std::max(largeur, hauteur) <= PIXELS_MAX && (jpeg_tel_quel(jpeg) || est_un_png(debut))) {
    ImageReduite image{lire_au_plus(chemin, FICHIER_MAX), jpeg.lu ? FormatIncorpore::jpeg : FormatIncorpore::png,
                       true, largeur, hauteur, largeur, hauteur};
    return image;
  }

  // The longest side of what is kept once cropped, and the reduction it needs.
  const int garde_large = boite ? static_cast<int>((*boite)[2] - (*boite)[0]) : std::max(largeur, hauteur);
  const double facteur = std::max(1.0, static_cast<double>(garde_large) / PIXELS_MAX);
  const int cote_max = static_cast<int>(std::floor(std::max(largeur, hauteur) / facteur));
  knowledge::ImageRgb pixels;
  if (ouverte) {
    pixels = ESSAYER(tools::pixels_rgb(*ouverte, cote_max));
  } else {
    // Decoded (a JPEG at a reduced scale), turned upright and reduced in one pass.
    const int cote_min = std::max(1, static_cast<int>(std::ceil(std::min(largeur, hauteur) / facteur)));
    pixels = ESSAYER(tools::pixels_d_une_photo(chemin, cote_min, cote_max));
  }
  int origine_l = largeur;
  int origine_h = hauteur;
  if (boite) {
    origine_l = static_cast<int>((*boite)[2] - (*boite)[0]);
    origine_h = static_cast<int>((*boite)[3] - (*boite)[1]);
    if (const auto reduite = domain::cadrage(pixels.largeur, pixels.hauteur, "pleine_largeur")) {
      const int l = static_cast<int>((*reduite)[0]);
      const int t = static_cast<int>((*reduite)[1]);
      pixels = recadree(pixels, {l, t, std::min(static_cast<int>((*reduite)[2]), l + PIXELS_MAX),
                                 std::min(static_cast<int>((*reduite)[3]), t + PIXELS_MAX)});
    }
  }
  auto octets = ESSAYER(tools::jpeg_rgb(pixels, QUALITE_DES_IMAGES));
  return ImageReduite{std::move(octets), FormatIncorpore::jpeg, false, pixels.largeur, pixels.hauteur,
                      origine_l,         origine_h};
}

commun::Resultat<void> dessiner_l_image(Canevas& canevas, const ImageReduite& image, const Rectangle& cadre) {
  if (image.format == FormatIncorpore::png) return canevas.image_png(image.octets, cadre);
  return canevas.image_jpeg(image.octets, image.largeur_px, image.hauteur_px, cadre);
}

}  // namespace orvalin::documents::adapters
