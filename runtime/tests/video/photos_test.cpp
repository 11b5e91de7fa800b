#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <vips/vips8>

#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"
#include "video/adapters/dessin/photos.hpp"

namespace {

using namespace orvalin::video::adapters;
using orvalin::tests::DossierTemporaire;

vips::VImage unie_vips(int largeur, int hauteur, std::vector<double> valeurs) {
  return vips::VImage::black(largeur, hauteur, vips::VImage::option()->set("bands", static_cast<int>(valeurs.size())))
      .new_from_image(valeurs)
      .cast(VIPS_FORMAT_UCHAR);
}

std::array<int, 4> px(const Image& image, int x, int y) {
  const std::uint8_t* p = image.ligne(y) + static_cast<std::size_t>(x) * image.canaux;
  std::array<int, 4> v{0, 0, 0, 255};
  for (int k = 0; k < image.canaux; ++k) v[static_cast<std::size_t>(k)] = p[k];
  return v;
}

void pres(const std::array<int, 4>& v, std::array<int, 3> attendu, int tolerance, const char* ou) {
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(v[k], attendu[k], tolerance) << ou << " canal " << k;
}

class PhotosVideo : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(orvalin::tools::adapters::initialiser_les_images()); }
  std::string ecrire_png(const std::string& nom, const vips::VImage& image) {
    const std::string chemin = (dossier_ / nom).string();
    image.pngsave(chemin.c_str());
    return chemin;
  }
  DossierTemporaire dossier_;
};

TEST_F(PhotosVideo, couvrir_coupe_la_fenetre_centree_avant_de_reechantillonner) {
  // Column x holds the value 10 x: the window is read back exactly when no
  // resampling is needed; of 8 columns, 2 are cut on the left and 3 on the right.
  for (const auto& [largeur_source, attendu] :
       std::vector<std::pair<int, std::vector<int>>>{{6, {10, 20, 30}}, {8, {20, 30, 40}}, {3, {0, 10, 20}}}) {
    Image source = Image::vide(largeur_source, 2, 3);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < largeur_source; ++x) source.ligne(y)[3 * x] = static_cast<std::uint8_t>(10 * x);
    const Image c = couvrir(source, 3, 2);
    ASSERT_EQ(c.largeur, 3);
    ASSERT_EQ(c.hauteur, 2);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(px(c, x, 1)[0], attendu[static_cast<std::size_t>(x)]) << largeur_source;
  }
  // Three vertical bands: filling a square keeps the middle one only.
  Image bandes = Image::vide(300, 100, 3);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 300; ++x) bandes.ligne(y)[3 * x + x / 100] = 255;
  const Image carre = couvrir(bandes, 50, 50);
  for (const int x : {0, 25, 49}) pres(px(carre, x, 25), {0, 255, 0}, 2, "bande du milieu");
}

// The window is resampled where it lies in the source: the same bytes as the
// window cut out first, whatever the surplus (odd or even, either side), the
// channels, and whether the target is smaller or larger than the window.
TEST_F(PhotosVideo, couvrir_sans_copier_la_fenetre_donne_les_memes_octets) {
  struct Cas {
    int largeur_source, hauteur_source, canaux, largeur, hauteur;
  };
  const std::vector<Cas> cas{
      {400, 300, 3, 192, 108},  {401, 300, 3, 192, 108},  {400, 301, 3, 107, 190},  {2000, 1500, 3, 2150, 1210},
      {300, 400, 3, 1280, 720}, {300, 400, 1, 96, 54},    {257, 199, 1, 31, 31},    {640, 360, 3, 90, 160},
      {99, 500, 3, 640, 360},   {500, 99, 1, 17, 100},    {321, 123, 4, 64, 64},    {321, 123, 3, 123, 123}};
  for (const Cas& c : cas) {
    Image source = Image::vide(c.largeur_source, c.hauteur_source, c.canaux);
    std::uint32_t graine = 12345u + static_cast<std::uint32_t>(c.largeur_source);
    for (auto& octet : source.pixels) {
      graine = graine * 1664525u + 1013904223u;
      octet = static_cast<std::uint8_t>(graine >> 24);
    }
    // The window cut out first, as the cover crop is defined.
    const int l = c.largeur_source, h = c.hauteur_source;
    int fl = l, fh = h;
    if (static_cast<double>(c.largeur) / l >= static_cast<double>(c.hauteur) / h)
      fh = std::clamp(entier(static_cast<double>(c.hauteur) * l / c.largeur), 1, h);
    else
      fl = std::clamp(entier(static_cast<double>(c.largeur) * h / c.hauteur), 1, l);
    const Image attendue =
        redimensionner(recadrer(source, (l - fl) / 2, (h - fh) / 2, fl, fh), c.largeur, c.hauteur, Filtre::lanczos);
    EXPECT_TRUE(couvrir(source, c.largeur, c.hauteur) == attendue)
        << l << "x" << h << "x" << c.canaux << " -> " << c.largeur << "x" << c.hauteur;
  }
}

TEST_F(PhotosVideo, une_bande_etroite_ou_un_pixel_se_cadrent_en_1080p_sans_image_geante) {
  struct Cas {
    int largeur, hauteur;
    const char* mode;
  };
  const std::vector<Cas> cas{{4, 4000, "cover"}, {4, 4000, "auto"}, {4, 4000, "contain"}, {4000, 4, "cover"},
                             {1, 1, "cover"},    {1, 1, "auto"},    {1, 1, "contain"}};
  for (const auto& c : cas) {
    const Image photo = Image::unie(c.largeur, c.hauteur, 3, {30, 160, 220, 255});
    const Image cadre = cadrer(photo, 1920, 1080, c.mode);
    ASSERT_EQ(cadre.largeur, 1920) << c.largeur << "x" << c.hauteur << " " << c.mode;
    ASSERT_EQ(cadre.hauteur, 1080);
    ASSERT_EQ(cadre.canaux, 3);
    // The strip kept whole is one pixel wide, at x = 959.
    pres(px(cadre, 959, 540), {30, 160, 220}, 2, c.mode);
  }
}

TEST_F(PhotosVideo, cadrer_garde_entiere_la_photo_d_orientation_contraire) {
  const Image portrait = Image::unie(300, 400, 3, {200, 100, 40, 255});
  // Into 16:9: whole (68 x 90, centred) over the darkened blurred copy.
  const Image large = cadrer(portrait, 160, 90);
  ASSERT_EQ(large.largeur, 160);
  pres(px(large, 80, 45), {200, 100, 40}, 2, "photo");
  pres(px(large, 50, 5), {200, 100, 40}, 2, "bord gauche de la photo");
  pres(px(large, 10, 45), {110, 55, 22}, 3, "fond assombri");
  pres(px(large, 159, 89), {110, 55, 22}, 3, "coin du fond");
  EXPECT_EQ(cadrer(portrait, 160, 90, "cover"), couvrir(portrait, 160, 90));
  // Into 9:16: cropped to fill, nothing darkened.
  const Image haut = cadrer(portrait, 90, 160);
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {45, 80}, {89, 159}})
    pres(px(haut, x, y), {200, 100, 40}, 2, "rognee");
  EXPECT_EQ(cadrer(portrait, 90, 160, "contain").largeur, 90);
  pres(px(cadrer(portrait, 90, 160, "contain"), 45, 2), {110, 55, 22}, 3, "contain force");
  // A square photo is not landscape: whole in a landscape frame, cropped in a square one.
  const Image carre = Image::unie(50, 50, 3, {0, 200, 0, 255});
  pres(px(cadrer(carre, 160, 90), 2, 45), {0, 110, 0}, 3, "carree en paysage");
  pres(px(cadrer(carre, 90, 90), 2, 45), {0, 200, 0}, 2, "carree en carre");
}

TEST_F(PhotosVideo, arrondir_donne_des_coins_transparents) {
  const Image r = arrondir(Image::unie(40, 20, 3, {9, 8, 7, 255}), 8);
  ASSERT_EQ(r.canaux, 4);
  EXPECT_EQ(px(r, 0, 0)[3], 0);
  EXPECT_EQ(px(r, 39, 19)[3], 0);
  EXPECT_EQ(px(r, 20, 10), (std::array<int, 4>{9, 8, 7, 255}));
  EXPECT_EQ(px(r, 20, 0)[3], 255);
  EXPECT_EQ(px(r, 0, 10)[3], 255);
  EXPECT_EQ(arrondir(Image::unie(5, 5, 3, {1, 1, 1, 255}), 0), Image::unie(5, 5, 4, {1, 1, 1, 255}));
}

TEST_F(PhotosVideo, les_fichiers_illisibles_donnent_l_erreur_de_l_ouverture) {
  unie_vips(64, 48, {120, 30, 30}).jpegsave((dossier_ / "entiere.jpg").c_str());
  const std::string jpeg = orvalin::tests::lire_fichier(dossier_ / "entiere.jpg");
  orvalin::tests::ecrire_fichier(dossier_ / "tronquee.jpg", jpeg.substr(0, jpeg.size() / 2));
  orvalin::tests::ecrire_fichier(dossier_ / "texte.jpg", "ceci n'est pas une image");
  // The same JPEG whose header claims 30,000 x 30,000 pixels.
  std::string geante = jpeg;
  const auto sof = geante.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  for (const std::size_t i : {sof + 5, sof + 7}) {
    geante[i] = static_cast<char>(30000 >> 8);
    geante[i + 1] = static_cast<char>(30000 & 0xFF);
  }
  orvalin::tests::ecrire_fichier(dossier_ / "geante.jpg", geante);
  struct Cas {
    const char* nom;
    const char* dans_le_message;
  };
  const std::vector<Cas> cas{{"tronquee.jpg", ""}, {"texte.jpg", ""}, {"geante.jpg", "au-delà de la limite"},
                             {"absente.jpg", ""}};
  for (const auto& c : cas) {
    for (const bool est_un_logo : {false, true}) {
      const auto image = est_un_logo ? logo(dossier_ / c.nom) : photo(dossier_ / c.nom);
      ASSERT_FALSE(image.ok()) << c.nom;
      EXPECT_EQ(image.erreur().code, "image_illisible") << c.nom;
      EXPECT_FALSE(image.erreur().message.empty());
      EXPECT_NE(image.erreur().message.find(c.dans_le_message), std::string::npos) << image.erreur().message;
    }
  }
  const auto entiere = photo(dossier_ / "entiere.jpg");
  ASSERT_TRUE(entiere.ok());
  EXPECT_EQ((*entiere)->largeur, 64);
}

TEST_F(PhotosVideo, photos_et_logos_sont_decodes_droits_le_logo_garde_sa_transparence) {
  // Stored 40 x 20, red on the left, blue on the right, tagged "turn a quarter
  // clockwise": shown 20 x 40, red on top.
  auto stockee = unie_vips(20, 20, {220, 0, 0})
                     .join(unie_vips(20, 20, {0, 0, 220}), VIPS_DIRECTION_HORIZONTAL);
  stockee.set("orientation", 6);
  const std::string chemin = (dossier_ / "tournee.jpg").string();
  stockee.jpegsave(chemin.c_str());
  for (const bool est_un_logo : {false, true}) {
    const auto image = est_un_logo ? logo(chemin) : photo(chemin);
    ASSERT_TRUE(image.ok()) << image.erreur().message;
    const Image& i = **image;
    EXPECT_EQ(i.canaux, est_un_logo ? 4 : 3);
    ASSERT_EQ(i.largeur, 20);
    ASSERT_EQ(i.hauteur, 40);
    pres(px(i, 10, 5), {220, 0, 0}, 12, "haut");
    pres(px(i, 10, 35), {0, 0, 220}, 12, "bas");
    EXPECT_EQ(px(i, 10, 5)[3], 255);
  }
  // A cut-out logo: transparent but for its middle, colour kept under alpha.
  auto decoupe = unie_vips(30, 10, {10, 120, 250, 0}).copy_memory();
  decoupe.draw_rect({10, 120, 250, 255}, 10, 2, 10, 6, vips::VImage::option()->set("fill", true));
  const auto l = logo(ecrire_png("logo.png", decoupe));
  ASSERT_TRUE(l.ok());
  EXPECT_EQ(px(**l, 0, 0)[3], 0);
  EXPECT_EQ(px(**l, 15, 5), (std::array<int, 4>{10, 120, 250, 255}));
  // A grey photo with alpha comes out RGB.
  const auto g = photo(ecrire_png("grise.png", unie_vips(6, 4, {90, 255})));
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(px(**g, 1, 1), (std::array<int, 4>{90, 90, 90, 255}));
}

TEST_F(PhotosVideo, une_photo_remplacee_sur_le_disque_donne_sa_nouvelle_image) {
  const std::string chemin = ecrire_png("photo.png", unie_vips(8, 8, {255, 0, 0}));
  const auto premiere = photo(chemin);
  ASSERT_TRUE(premiere.ok());
  EXPECT_EQ(px(**premiere, 4, 4)[0], 255);
  EXPECT_EQ(photo(chemin)->get(), premiere->get());  // served from the cache

  // Same size, new content, a later modification time.
  const auto avant = std::filesystem::last_write_time(chemin);
  ecrire_png("photo.png", unie_vips(8, 8, {0, 0, 255}));
  std::filesystem::last_write_time(chemin, avant + std::chrono::seconds(2));
  const auto seconde = photo(chemin);
  ASSERT_TRUE(seconde.ok());
  EXPECT_EQ(px(**seconde, 4, 4), (std::array<int, 4>{0, 0, 255, 255}));
  // Another size, same modification time.
  ecrire_png("photo.png", vips::VImage::gaussnoise(300, 3).cast(VIPS_FORMAT_UCHAR));
  std::filesystem::last_write_time(chemin, avant + std::chrono::seconds(2));
  const auto troisieme = photo(chemin);
  ASSERT_TRUE(troisieme.ok());
  EXPECT_EQ((*troisieme)->largeur, 300);
  // The first picture, still held by its user, was never changed.
  EXPECT_EQ(px(**premiere, 4, 4)[0], 255);
}

TEST_F(PhotosVideo, le_cache_rend_d_abord_les_moins_recemment_servies) {
  std::vector<std::string> chemins;
  for (int i = 0; i < 4; ++i)
    chemins.push_back(ecrire_png("p" + std::to_string(i) + ".png", unie_vips(10, 10, {10.0 * i, 0, 0})));
  ecrire_png("grande.png", unie_vips(30, 30, {1, 2, 3}));
  // Room for three 10 x 10 RGB pictures.
  CacheDImages cache(3, 900);
  const auto a = *cache.obtenir(chemins[0]);
  const auto b = *cache.obtenir(chemins[1]);
  ASSERT_TRUE(cache.obtenir(chemins[2]).ok());
  EXPECT_EQ(cache.octets(), 900u);
  EXPECT_EQ(cache.obtenir(chemins[0])->get(), a.get());  // a is now the most recent
  ASSERT_TRUE(cache.obtenir(chemins[3]).ok());            // b goes
  EXPECT_EQ(cache.entrees(), 3u);
  EXPECT_EQ(cache.octets(), 900u);
  EXPECT_EQ(cache.obtenir(chemins[0])->get(), a.get());
  const auto b2 = *cache.obtenir(chemins[1]);
  EXPECT_NE(b2.get(), b.get());
  EXPECT_EQ(*b2, *b);
  // A picture larger than the whole budget is served but not kept.
  const auto grande = cache.obtenir(dossier_ / "grande.png");
  ASSERT_TRUE(grande.ok());
  EXPECT_EQ((*grande)->largeur, 30);
  EXPECT_LE(cache.octets(), 900u);
  EXPECT_EQ(cache.entrees(), 3u);
  // Served without being kept, then a file forgotten.
  cache.oublier(chemins[1]);
  EXPECT_EQ(cache.entrees(), 2u);
  EXPECT_EQ(cache.octets(), 600u);
  const auto passante = cache.obtenir(chemins[1], 1, false);
  ASSERT_TRUE(passante.ok());
  EXPECT_EQ(**passante, *b);
  EXPECT_EQ(cache.entrees(), 2u);
  EXPECT_EQ(cache.obtenir(chemins[0], 1, false)->get(), a.get()) << "a picture held is still served";
}

TEST_F(PhotosVideo, quatre_fils_partagent_les_caches) {
  std::vector<std::string> chemins;
  for (int i = 0; i < 6; ++i)
    chemins.push_back(ecrire_png("f" + std::to_string(i) + ".png", unie_vips(12 + i, 7, {20.0 * i, 5, 9})));
  CacheDImages petit(3, 3 * 17 * 7 * 3);  // about three of the six at once
  std::atomic<int> erreurs{0};
  std::vector<std::thread> fils;
  for (int f = 0; f < 4; ++f) {
    fils.emplace_back([&, f] {
      for (int tour = 0; tour < 60; ++tour) {
        const std::size_t i = static_cast<std::size_t>((tour * (f + 1) + f) % 6);
        const auto p = (tour % 2 == 0) ? petit.obtenir(chemins[i]) : photo(chemins[i]);
        const auto l = logo(chemins[i]);
        if (!p.ok() || !l.ok() || (*p)->largeur != 12 + static_cast<int>(i) || (*p)->pixels[0] != 20 * i ||
            (*l)->canaux != 4 || (*l)->pixels[3] != 255)
          ++erreurs;
      }
    });
  }
  for (auto& f : fils) f.join();
  EXPECT_EQ(erreurs.load(), 0);
  EXPECT_LE(petit.octets(), std::size_t{3 * 17 * 7 * 3});
  EXPECT_GE(petit.entrees(), 1u);
}

}  // namespace
