/*
 * Checks, against real image files written to a temporary folder, how PhotosDuPoste measures
 * photos and reads logos. Each test first initialises the image library, then encodes small
 * uniform images with libvips and compares what is read back from disk with known sizes or alpha
 * values. One PhotosDuPoste serves a whole test, so a size kept from an earlier call can affect
 * later ones. Absent files must yield an empty optional, not an error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <vips/vips8>

#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"
#include "video/video.hpp"

namespace {

using namespace orvalin::video;
using orvalin::tests::DossierTemporaire;

// The number of values sets the number of bands: one gives grey, three give colour, four add
// alpha. Values must fit 0 to 255 because the result is cast to 8 bits.
vips::VImage unie(int largeur, int hauteur, std::vector<double> valeurs) {
  return vips::VImage::black(largeur, hauteur, vips::VImage::option()->set("bands", static_cast<int>(valeurs.size())))
      .new_from_image(valeurs)
      .cast(VIPS_FORMAT_UCHAR);
}

// A phone photo stored sideways with its orientation tag is measured as shown,
// so an upright portrait photo is not taken for a landscape one.
TEST(PhotosDuPosteVideo, la_taille_affichee_suit_l_etiquette_d_orientation) {
  ASSERT_TRUE(orvalin::tools::adapters::initialiser_les_images());
  DossierTemporaire dossier;
  const PhotosDuPoste photos;
  for (int orientation : {1, 3, 5, 6, 7, 8}) {
    auto image = unie(40, 20, {10, 200, 10});
    image.set("orientation", orientation);
    const std::string chemin = (dossier / ("tournee" + std::to_string(orientation) + ".jpg")).string();
    image.jpegsave(chemin.c_str());
    // Tags 5 to 8 swap the axes, so the stored 40x20 is shown as 20x40; tags 1 and 3 keep 40x20,
    // which contradicts "portrait".
    const auto attendue = orientation >= 5 ? std::make_pair(20, 40) : std::make_pair(40, 20);
    EXPECT_EQ(photos.taille_affichee(chemin), attendue) << orientation;
    EXPECT_EQ(orientation_contraire(photos, chemin, "portrait"), orientation < 5) << orientation;
  }
  orvalin::tests::ecrire_fichier(dossier / "faux.jpg", "pas une image");
  EXPECT_EQ(photos.taille_affichee((dossier / "faux.jpg").string()), std::nullopt);
  EXPECT_EQ(photos.taille_affichee((dossier / "absente.jpg").string()), std::nullopt);
  // A photo that cannot be measured is not reported as contrary.
  EXPECT_FALSE(orientation_contraire(photos, (dossier / "faux.jpg").string(), "portrait"));
}

// The sizes are kept between templates; a photo rewritten in place or replaced
// by another file under its name is measured again.
TEST(PhotosDuPosteVideo, une_photo_changee_sur_le_disque_est_mesuree_de_nouveau) {
  ASSERT_TRUE(orvalin::tools::adapters::initialiser_les_images());
  DossierTemporaire dossier;
  const PhotosDuPoste photos;
  const auto chemin = dossier / "chantier.jpg";
  const auto octets_de = [&](int largeur, int hauteur) {
    const auto brouillon = dossier / "brouillon.jpg";
    // The draft is overwritten on every call, so its bytes are read back at once.
    unie(largeur, hauteur, {90, 90, 200}).jpegsave(brouillon.c_str());
    return orvalin::tests::lire_fichier(brouillon);
  };
  const std::string paysage = octets_de(40, 20), portrait = octets_de(24, 64), carre = octets_de(50, 50);
  // Differing byte counts keep the rewrite below visible in the file size, even if both writes
  // share a timestamp.
  ASSERT_NE(paysage.size(), portrait.size());
  orvalin::tests::ecrire_fichier(chemin, paysage);
  EXPECT_EQ(photos.taille_affichee(chemin.string()), std::make_pair(40, 20));
  // Asking again with the file untouched must give the same answer.
  EXPECT_EQ(photos.taille_affichee(chemin.string()), std::make_pair(40, 20));
  {
    // Truncating keeps the same file under the name; the inner scope closes the stream, flushing
    // the bytes before the next measurement.
    std::ofstream en_place(chemin, std::ios::binary | std::ios::trunc);
    en_place << portrait;
  }
  EXPECT_EQ(photos.taille_affichee(chemin.string()), std::make_pair(24, 64));
  orvalin::tests::ecrire_fichier(dossier / "nouvelle.jpg", carre);
  std::filesystem::rename(dossier / "nouvelle.jpg", chemin);
  EXPECT_EQ(photos.taille_affichee(chemin.string()), std::make_pair(50, 50));
  // A size already kept must not outlive its file.
  std::filesystem::remove(chemin);
  EXPECT_EQ(photos.taille_affichee(chemin.string()), std::nullopt);
  orvalin::tests::ecrire_fichier(chemin, "pas une image");
  EXPECT_EQ(photos.taille_affichee(chemin.string()), std::nullopt);
}

TEST(PhotosDuPosteVideo, le_logo_donne_sa_taille_et_l_alpha_de_ses_quatre_coins) {
  ASSERT_TRUE(orvalin::tools::adapters::initialiser_les_images());
  DossierTemporaire dossier;
  const PhotosDuPoste photos;
  // Transparent but for its top left corner.
  auto transparent = unie(60, 20, {200, 30, 30, 0}).copy_memory();
  // Drawing changes the pixels in place, hence the in-memory copy above; the 1x1 rectangle touches
  // only pixel (0, 0).
  transparent.draw_rect({200, 30, 30, 255}, 0, 0, 1, 1, vips::VImage::option()->set("fill", true));
  const std::string png = (dossier / "logo.png").string();
  transparent.pngsave(png.c_str());
  const auto lu = photos.logo(png);
  ASSERT_TRUE(lu.has_value());
  EXPECT_EQ(lu->largeur, 60);
  EXPECT_EQ(lu->hauteur, 20);
  // The top left corner comes first.
  EXPECT_EQ(lu->alphas, (std::array<int, 4>{255, 0, 0, 0}));
  // Without alpha: opaque everywhere, grey or colour.
  const std::string jpeg = (dossier / "logo.jpg").string();
  unie(10, 30, {128}).jpegsave(jpeg.c_str());
  EXPECT_EQ(photos.logo(jpeg)->alphas, (std::array<int, 4>{255, 255, 255, 255}));
  // 16-bit grey with alpha reads on 0 to 255.
  const std::string seize = (dossier / "logo16.png").string();
  // Two bands, grey 30000 and alpha 65535: the 16-bit maximum must come back as 255.
  vips::VImage::black(8, 8, vips::VImage::option()->set("bands", 2))
      .cast(VIPS_FORMAT_USHORT)
      .new_from_image({30000, 65535})
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16))
      .pngsave(seize.c_str());
  EXPECT_EQ(photos.logo(seize)->alphas, (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(photos.logo((dossier / "absent.png").string()), std::nullopt);
}

}  // namespace
