/*
 * Makes small image files with libvips or the shared RGB helpers, passes them through
 * image_reduite and checks what comes back: upright pixels, a bounded size, and either the file's
 * own bytes or a fresh three-component JPEG. The table test also decodes each result again and
 * draws it on a PDF canvas, so the announced size is compared with real pixels. Other tests cover
 * the phone orientation tag, inputs that must be refused, how often the PDF stores a repeated
 * image, and the JPEG header reader. Each test writes into its own temporary folder; the
 * repeated-image test also runs qpdf and pdfimages.
 */
#include <vips/vips8>

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/canevas.hpp"
#include "documents/adapters/image_reduite.hpp"
#include "documents/adapters/images.hpp"
#include "documents/images_d_essai.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"
#include "tools/tools.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvalin::documents::adapters;
using namespace orvalin::tests;

// A solid image of that many bands (1 grey, 3 RGB, 4 CMYK), values in 0..255.
vips::VImage vips_unie(int largeur, int hauteur, std::vector<double> valeurs,
                       VipsInterpretation interpretation = VIPS_INTERPRETATION_sRGB) {
  // Comes before the first vips call, so a test can build an image without any setup of its own.
  orvalin::tools::initialiser_les_images();
  // The number of values sets the number of bands. Adding the vector to a black image gives each
  // band its constant, but vips arithmetic yields floats, hence the cast back to 8 bits.
  auto image = (vips::VImage::black(largeur, hauteur,
                                    vips::VImage::option()->set("bands", static_cast<int>(valeurs.size()))) +
                valeurs)
                   .cast(VIPS_FORMAT_UCHAR);
  // Only the tag changes here, no pixel is converted: {0, 200, 200, 0} marked CMYK is stored as
  // those four ink values.
  return image.copy(vips::VImage::option()->set("interpretation", interpretation));
}

void jpeg_vips(const fs::path& chemin, const vips::VImage& image) { image.jpegsave(chemin.c_str()); }
// vips consumes the option set during the call, so each call needs a freshly built one.
void png_vips(const fs::path& chemin, const vips::VImage& image, vips::VOption* options = nullptr) {
  image.pngsave(chemin.c_str(), options);
}

// Stored lying on its side (300 × 100, the left third red) with the tag that stands it up.
void photo_de_telephone(const fs::path& chemin) {
  auto image = unie(300, 100, {20, 40, 200});
  peindre(image, 0, 0, 100, 100, {220, 20, 20});
  auto jpeg = orvalin::tools::jpeg_rgb(image, 95);
  // In a helper, ASSERT_TRUE leaves only the helper: the calling test goes on and fails later for
  // want of the file.
  ASSERT_TRUE(jpeg);
  // Orientation 6 asks the viewer for a quarter turn clockwise, which brings the stored left edge
  // to the top: 300 × 100 is seen as 100 × 300.
  ecrire_fichier(chemin, avec_exif(*jpeg, 6));
}

std::string octets_du_fichier(const fs::path& chemin) { return lire_au_plus(chemin, std::size_t{1} << 26); }

// One row of the table: how to write the source file, whether to crop it, and what image_reduite
// must answer.
struct CasDeReduction {
  std::string nom;
  std::function<void(const fs::path&)> ecrire;
  // Handed to image_reduite as its second argument; the rows that set it expect a crop to 3:2 when
  // the picture is taller than that.
  bool cadrer;
  // True when the result must be the file's bytes, unchanged.
  bool telle_quelle;
  FormatIncorpore format;
  int largeur, hauteur;                  // embedded
  // Size once upright and cropped but before scaling down: a 3000 × 2250 photo cropped to 3:2
  // counts as 3000 × 2000 here, while 2000 × 1333 is embedded.
  int largeur_d_origine, hauteur_d_origine;
};

TEST(ImageReduite, chaque_image_sort_droite_bornee_a_2000_pixels_et_dessinable) {
  // Expected sizes follow from the 2000-pixel bound and the 3:2 crop. The square of 400 becomes
  // 400 / 1.5 = 266.7, so 267 high, and is re-encoded although it is small. The 10 000 × 1 strip
  // shrinks by five, yet its height stays at 1 rather than rounding to 0.
  const std::vector<CasDeReduction> cas{
      {"jpeg RGB petit", [](const fs::path& c) { ecrire_jpeg(c, unie(300, 200, {90, 120, 60})); }, false, true,
       FormatIncorpore::jpeg, 300, 200, 300, 200},
      {"jpeg gris", [](const fs::path& c) { jpeg_vips(c, vips_unie(120, 90, {128}, VIPS_INTERPRETATION_B_W)); },
       false, true, FormatIncorpore::jpeg, 120, 90, 120, 90},
      {"jpeg couché sur le côté", photo_de_telephone, false, false, FormatIncorpore::jpeg, 100, 300, 100, 300},
      {"jpeg CMJN",
       [](const fs::path& c) { jpeg_vips(c, vips_unie(200, 100, {0, 200, 200, 0}, VIPS_INTERPRETATION_CMYK)); },
       false, false, FormatIncorpore::jpeg, 200, 100, 200, 100},
      {"png 16 bits",
       [](const fs::path& c) {
         // The cast widens the type without scaling the values; the RGB16 tag and the bitdepth
         // option then make a true 16-bit file.
         png_vips(c, vips_unie(120, 80, {10, 20, 30}).cast(VIPS_FORMAT_USHORT).copy(
                         vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16)),
                  vips::VImage::option()->set("bitdepth", 16));
       },
       false, true, FormatIncorpore::png, 120, 80, 120, 80},
      {"png à palette",
       [](const fs::path& c) { png_vips(c, vips_unie(64, 48, {200, 30, 30}), vips::VImage::option()->set("palette", true)); },
       false, true, FormatIncorpore::png, 64, 48, 64, 48},
      {"png 1 × 1", [](const fs::path& c) { png_vips(c, vips_unie(1, 1, {1, 2, 3})); }, false, true,
       FormatIncorpore::png, 1, 1, 1, 1},
      {"png 10 000 × 1", [](const fs::path& c) { png_vips(c, vips_unie(10000, 1, {1, 2, 3})); }, false, false,
       FormatIncorpore::jpeg, 2000, 1, 10000, 1},
      {"jpeg 4:3 grand", [](const fs::path& c) { jpeg_vips(c, vips_unie(3000, 2250, {50, 60, 70})); }, false, false,
       FormatIncorpore::jpeg, 2000, 1500, 3000, 2250},
      {"jpeg 4:3 en pleine largeur", [](const fs::path& c) { jpeg_vips(c, vips_unie(3000, 2250, {50, 60, 70})); },
       true, false, FormatIncorpore::jpeg, 2000, 1333, 3000, 2000},
      {"jpeg 2:1 en pleine largeur: rien à couper",
       [](const fs::path& c) { jpeg_vips(c, vips_unie(3000, 1500, {50, 60, 70})); }, true, false,
       FormatIncorpore::jpeg, 2000, 1000, 3000, 1500},
      {"png carré en pleine largeur", [](const fs::path& c) { png_vips(c, vips_unie(400, 400, {9, 9, 9})); }, true,
       false, FormatIncorpore::jpeg, 400, 267, 400, 267},
  };
  DossierTemporaire dossier;
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // Every case overwrites this one file, whose name has no extension, so the name gives no hint
    // of the format.
    const auto chemin = dossier.chemin() / "image";
    c.ecrire(chemin);
    const auto image = image_reduite(chemin, c.cadrer);
    ASSERT_TRUE(image) << image.erreur().message;
    EXPECT_EQ(image->telle_quelle, c.telle_quelle);
    EXPECT_EQ(image->format, c.format);
    EXPECT_EQ(image->largeur_px, c.largeur);
    EXPECT_EQ(image->hauteur_px, c.hauteur);
    EXPECT_EQ(image->largeur_d_origine, c.largeur_d_origine);
    EXPECT_EQ(image->hauteur_d_origine, c.hauteur_d_origine);
    if (c.telle_quelle) {
      EXPECT_EQ(image->octets, octets_du_fichier(chemin));
    } else {
      // In this table each result that is not the file itself is a JPEG, including those made from
      // PNG or CMYK sources.
      EXPECT_EQ(entete_jpeg(image->octets).composantes, 3);
    }
    // What is embedded decodes at the size announced, and a JPEG made here is RGB.
    const auto relue = orvalin::tools::ouvrir_image_en_memoire(image->octets);
    ASSERT_TRUE(relue) << relue.erreur().message;
    EXPECT_EQ((*relue)->largeur(), c.largeur);
    EXPECT_EQ((*relue)->hauteur(), c.hauteur);
    // Cairo embeds it.
    auto canevas = Canevas::pdf_en_memoire(LARGEUR_A4, HAUTEUR_A4);
    ASSERT_TRUE(canevas);
    // Drawing alone is not enough: the document must also finish without error below.
    EXPECT_TRUE(dessiner_l_image(*canevas, *image, {10, 10, 100, 100})) << c.nom;
    EXPECT_TRUE(canevas->terminer_en_octets());
  }
}

TEST(ImageReduite, une_photo_de_telephone_est_redressee_dans_ses_pixels) {
  DossierTemporaire dossier;
  const auto chemin = dossier.chemin() / "telephone.jpg";
  photo_de_telephone(chemin);
  // Proves the source really carries the tag; without it, the orientation of 1 expected below
  // would show nothing.
  EXPECT_EQ(entete_jpeg(octets_du_fichier(chemin)).orientation, 6);
  const auto image = image_reduite(chemin);
  ASSERT_TRUE(image) << image.erreur().message;
  // The copy carries no tag: its pixels stand up, the red third on top.
  const auto entete = entete_jpeg(image->octets);
  EXPECT_EQ(entete.orientation, 1);
  EXPECT_EQ(entete.largeur, 100);
  EXPECT_EQ(entete.hauteur, 300);
  const auto relue = orvalin::tools::ouvrir_image_en_memoire(image->octets);
  ASSERT_TRUE(relue);
  const auto pixels = orvalin::tools::pixels_rgb(**relue);
  ASSERT_TRUE(pixels);
  // Three bytes per pixel in rows of 100: (50, 30) starts at (30 × 100 + 50) × 3 = 9150. The loose
  // thresholds absorb JPEG loss while still separating {220, 20, 20} from {20, 40, 200}.
  const auto rouge = [&](int x, int y) {
    const auto i = (static_cast<std::size_t>(y) * 100 + x) * 3;
    return pixels->pixels[i] > 150 && pixels->pixels[i + 2] < 100;
  };
  EXPECT_TRUE(rouge(50, 30));
  EXPECT_FALSE(rouge(50, 270));
}

// A missing file, a file cut off after its first markers and an oversized picture must each come
// back as an error value, and the first two must be recognised by erreurs_d_image.
TEST(ImageReduite, les_images_inutilisables_donnent_l_erreur_de_la_bibliotheque) {
  DossierTemporaire dossier;
  const auto absente = image_reduite(dossier.chemin() / "absente.jpg");
  ASSERT_FALSE(absente);
  EXPECT_TRUE(erreurs_d_image(absente.erreur()));
  ecrire_fichier(dossier.chemin() / "tronquee.jpg", "\xFF\xD8\xFF\xE0");
  const auto tronquee = image_reduite(dossier.chemin() / "tronquee.jpg");
  ASSERT_FALSE(tronquee);
  EXPECT_TRUE(erreurs_d_image(tronquee.erreur()));
  // 9500 × 9500: over what is decoded at full scale, and a PNG has no reduced decoding.
  const auto immense = dossier.chemin() / "immense.png";
  // 9500 × 9500 is 90,250,000 pixels, just past the limit and reported as 90 Mpx. A single grey
  // band keeps the source at one byte per pixel.
  png_vips(immense, vips_unie(9500, 9500, {0}, VIPS_INTERPRETATION_B_W), vips::VImage::option()->set("compression", 1));
  const auto refus = image_reduite(immense);
  ASSERT_FALSE(refus);
  EXPECT_TRUE(ImageTropGrande::est(refus.erreur()));
  EXPECT_EQ(refus.erreur().message, "90 Mpx, plus de 89 Mpx sans décodage réduit");
}

TEST(ImageReduite, la_meme_image_deux_fois_sur_une_page_et_sur_la_suivante) {
  DossierTemporaire dossier;
  const auto photo = dossier.chemin() / "photo.jpg";
  ecrire_jpeg(photo, unie(40, 30, {10, 20, 30}));
  const auto image = image_reduite(photo);
  ASSERT_TRUE(image);
  const auto pdf = dossier.chemin() / "deux.pdf";
  auto canevas = Canevas::pdf(pdf, LARGEUR_A4, HAUTEUR_A4);
  ASSERT_TRUE(canevas);
  for (int page = 0; page < 2; ++page) {
    // The canvas starts with its first page open, so a page is added only before the second round.
    if (page > 0) canevas->nouvelle_page();
    EXPECT_TRUE(dessiner_l_image(*canevas, *image, {10, 10, 40, 30}));
    EXPECT_TRUE(dessiner_l_image(*canevas, *image, {100, 10, 40, 30}));
  }
  // The file has to be finished before the external tools below can read it.
  ASSERT_TRUE(canevas->terminer());
  // qpdf exits with 0 only when it finds neither errors nor warnings.
  const auto verification = executer("/usr/bin/qpdf", {"--check", pdf.string()});
  EXPECT_EQ(verification.statut, 0) << verification.sortie << verification.erreur;
  // Held twice in the file, not four times: the second mark serves both pages.
  const auto liste = executer("/usr/bin/pdfimages", {"-list", pdf.string()});
  std::istringstream lignes(liste.sortie);
  std::string ligne;
  std::set<std::string> objets;
  int usages = 0;
  for (int n = 0; std::getline(lignes, ligne); ++n) {
    // pdfimages prints two heading lines, the column names and a rule, before the rows.
    if (n < 2) continue;
    std::istringstream champs(ligne);
    std::vector<std::string> c{std::istream_iterator<std::string>(champs), std::istream_iterator<std::string>()};
    ASSERT_GE(c.size(), 12u) << ligne;
    // Column 10 is the PDF object number. Four rows sharing two numbers mean four uses of two
    // stored images.
    objets.insert(c[10]);
    ++usages;
  }
  EXPECT_EQ(usages, 4);
  EXPECT_EQ(objets.size(), 2u) << liste.sortie;
}

TEST(ImageReduite, l_entete_jpeg_se_lit_sans_decoder) {
  DossierTemporaire dossier;
  const auto chemin = dossier.chemin() / "cmjn.jpg";
  jpeg_vips(chemin, vips_unie(64, 32, {0, 0, 0, 255}, VIPS_INTERPRETATION_CMYK));
  const auto cmjn = entete_jpeg(octets_du_fichier(chemin));
  EXPECT_TRUE(cmjn.lu);
  EXPECT_EQ(cmjn.composantes, 4);
  EXPECT_EQ(cmjn.largeur, 64);
  EXPECT_EQ(cmjn.hauteur, 32);
  // A truncated file or another format reads as nothing known: never embedded as it is.
  EXPECT_FALSE(entete_jpeg("\xFF\xD8\xFF\xE1\x00").lu);
  // A PNG signature does not begin with the JPEG start marker.
  EXPECT_FALSE(entete_jpeg("\x89PNG\r\n\x1a\n").lu);
  // A big-endian EXIF block is read too.
  auto jpeg = orvalin::tools::jpeg_rgb(unie(8, 4, {1, 2, 3}), 90);
  ASSERT_TRUE(jpeg);
  // The explicit lengths are needed: these literals contain NUL bytes, at which a plain conversion
  // to std::string would stop.
  std::string tiff = std::string("MM\0*\0\0\0\x08", 8) + std::string("\0\x01\x01\x12\0\x03\0\0\0\x01\0\x08\0\0", 14) +
                     std::string(4, '\0');
  const std::string corps = std::string("Exif\0\0", 6) + tiff;
  std::string segment = "\xFF\xE1";
  // A segment's length counts its own two bytes but not the marker, and is written high byte
  // first: 6 + 26 bytes of body give 34, so 0x00 then 0x22.
  segment += static_cast<char>((corps.size() + 2) >> 8);
  segment += static_cast<char>((corps.size() + 2) & 0xFF);
  // The segment goes right after the two-byte start marker, the rest of the JPEG following
  // untouched.
  const auto tourne = entete_jpeg(jpeg->substr(0, 2) + segment + corps + jpeg->substr(2));
  EXPECT_EQ(tourne.orientation, 8);
  // The header gives the stored width: orientation 8 is a quarter turn, yet the width is still 8
  // and not 4.
  EXPECT_EQ(tourne.largeur, 8);
}

}  // namespace
