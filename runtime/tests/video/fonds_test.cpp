// Veils kept as two profiles, the contrast under a text, the slow motion of a
// background photo and photos decoded at the scale their place needs.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include <vips/vips8>

#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"
#include "video/adapters/dessin/photos.hpp"
#include "video/adapters/moteur/fonds.hpp"

namespace {

using namespace orvalin::video::adapters;
using orvalin::tests::DossierTemporaire;
using orvalin::video::domain::Zone;

int octet(const Image& image, int x, int y, int canal = 0) {
  return image.ligne(y)[static_cast<std::size_t>(x) * static_cast<std::size_t>(image.canaux) + canal];
}

// A picture whose red is its column and green its row (modulo 256), blue 90.
Image reperee(int largeur, int hauteur) {
  Image image = Image::vide(largeur, hauteur, 3);
  for (int y = 0; y < hauteur; ++y)
    for (int x = 0; x < largeur; ++x) {
      std::uint8_t* p = image.ligne(y) + 3 * static_cast<std::size_t>(x);
      p[0] = static_cast<std::uint8_t>(x % 256);
      p[1] = static_cast<std::uint8_t>(y % 256);
      p[2] = 90;
    }
  return image;
}

Masque masque_de(std::vector<std::uint8_t> lignes, std::vector<std::uint8_t> colonnes) {
  Masque m;
  m.lignes = std::move(lignes);
  m.colonnes = std::move(colonnes);
  return m;
}

TEST(MasqueDeVoile, un_pixel_vaut_le_plus_grand_de_sa_ligne_et_de_sa_colonne_renforce_ou_fusionne) {
  const Masque m = masque_de({10, 200, 0}, {0, 50, 255, 100});
  const Image image = m.image();
  ASSERT_EQ(image.largeur, 4);
  ASSERT_EQ(image.hauteur, 3);
  EXPECT_EQ(octet(image, 0, 0), 10);
  EXPECT_EQ(octet(image, 1, 0), 50);
  EXPECT_EQ(octet(image, 3, 1), 200);
  EXPECT_EQ(octet(image, 2, 2), 255);
  EXPECT_EQ(octet(image, 0, 2), 0);

  // Strengthening the profiles strengthens every pixel: rounded, capped at 255.
  for (const double f : RENFORTS) {
    const Image renforce = m.renforce(f).image();
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(octet(renforce, x, y), std::min(255, static_cast<int>(std::nearbyint(octet(image, x, y) * f))))
            << f << " en " << x << "," << y;
  }
  EXPECT_EQ(m.renforce(1.0), m);
  EXPECT_EQ(m.renforce(1.15).lignes, (std::vector<std::uint8_t>{12, 230, 0}));  // 11.5 to even

  Masque fusion = m;
  fusion.fusionner(masque_de({30, 0, 5}, {0, 60, 0, 0}));
  EXPECT_EQ(fusion, masque_de({30, 200, 5}, {0, 60, 255, 100}));
  EXPECT_THROW(fusion.fusionner(Masque::vide(3, 3)), std::invalid_argument);
  EXPECT_EQ(Masque::vide(5, 2).image(), Image::vide(5, 2, 1));
}

TEST(MasqueDeVoile, le_voile_pose_vaut_son_lutin_colle_sur_toute_l_image_ou_une_partie) {
  const Image photo = reperee(60, 40);
  Masque m = Masque::vide(60, 40);
  for (int y = 0; y < 40; ++y) m.lignes[static_cast<std::size_t>(y)] = static_cast<std::uint8_t>(y * 6);
  for (int x = 0; x < 60; ++x) m.colonnes[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(255 - x * 4);
  const Voile voile{{17, 30, 60}, m};

  // Both profiles at work, and rows alone (the rows at 0 are left as they are).
  Masque bas = Masque::vide(60, 40);
  for (int y = 25; y < 40; ++y) bas.lignes[static_cast<std::size_t>(y)] = static_cast<std::uint8_t>(10 * (y - 24));
  for (const Masque& masque : {m, bas}) {
    Image posee = photo;
    Voile{voile.couleur, masque}.poser(posee);
    Image collee = photo;
    coller(collee, Lutin{Image::unie(60, 40, 3, avec_alpha(voile.couleur)), masque.image()}, 0, 0);
    EXPECT_EQ(posee, collee);
  }
  Image posee = photo;
  voile.poser(posee);

  // A part laid at its place gives the same pixels; one overhanging the frame
  // keeps what lies outside untouched.
  for (const Zone z : {Zone{7, 3, 31, 22}, Zone{0, 0, 60, 40}, Zone{50, 35, 60, 40}}) {
    Image partie = recadrer(photo, z.x0, z.y0, z.x1 - z.x0, z.y1 - z.y0);
    voile.poser(partie, z.x0, z.y0);
    EXPECT_EQ(partie, recadrer(posee, z.x0, z.y0, z.x1 - z.x0, z.y1 - z.y0)) << z.x0 << "," << z.y0;
  }
  const Image avant = recadrer(photo, 50, 30, 10, 10);
  Image debordante = avant;
  voile.poser(debordante, 55, 35);
  EXPECT_NE(octet(debordante, 2, 2), octet(avant, 2, 2));
  EXPECT_EQ(recadrer(debordante, 5, 5, 5, 5), recadrer(avant, 5, 5, 5, 5));  // beyond the frame: untouched
  Image autre_taille = Image::vide(10, 10, 3);
  EXPECT_THROW(voile.poser(autre_taille), std::invalid_argument);
}

TEST(ContrasteSousVideo, le_pire_dixieme_de_l_image_sous_la_boite_decide) {
  // Vertical bands: the share `part` of the box's width is of the other
  // tone. A light text fails once its bright tenth is light; a dark text
  // once its dark tenth is dark.
  auto bandes = [](Rgb fond, Rgb autre, double part) {
    Image image = Image::unie(400, 100, 3, avec_alpha(fond));
    const int l = static_cast<int>(400 * part);
    for (int y = 0; y < 100; ++y)
      for (int x = 400 - l; x < 400; ++x) {
        std::uint8_t* p = image.ligne(y) + 3 * static_cast<std::size_t>(x);
        p[0] = static_cast<std::uint8_t>(autre.r);
        p[1] = static_cast<std::uint8_t>(autre.g);
        p[2] = static_cast<std::uint8_t>(autre.b);
      }
    return image;
  };
  const Rgb noir{0, 0, 0}, blanc{255, 255, 255};
  struct Cas {
    const char* nom;
    Image image;
    Rgb texte;
    double attendu;
  };
  const std::vector<Cas> cas{
      {"blanc sur noir", bandes(noir, blanc, 0.0), blanc, 21.0},
      {"blanc, 5 % de blanc dessous", bandes(noir, blanc, 0.05), blanc, 21.0},
      {"blanc, 15 % de blanc dessous", bandes(noir, blanc, 0.15), blanc, 1.0},
      {"noir, 5 % de noir dessous", bandes(blanc, noir, 0.05), noir, 21.0},
      {"noir, 15 % de noir dessous", bandes(blanc, noir, 0.15), noir, 1.0},
      {"gris moyen", bandes(Rgb{119, 119, 119}, noir, 0.0), blanc, 4.48},
  };
  for (const auto& c : cas)
    EXPECT_NEAR(contraste_sous(c.image, Boite{0, "title", 0, 0, 400, 100, 1, c.texte}), c.attendu, 0.02) << c.nom;

  const Image image = bandes(noir, blanc, 0.5);
  // A box clipped to the frame reads only what lies inside: the black half.
  EXPECT_NEAR(contraste_sous(image, Boite{0, "title", -300, -40, 150, 60, 1, blanc}), 21.0, 0.01);
  EXPECT_NEAR(contraste_sous(image, Boite{0, "title", 250, 50, 900, 900, 1, blanc}), 1.0, 0.01);
  // Outside the frame, empty, or a one-pixel box.
  for (const Boite& b : {Boite{0, "body", 500, 0, 600, 50, 1, blanc}, Boite{0, "body", 10, 10, 10, 40, 1, blanc},
                        Boite{0, "body", -20, -20, 0, 0, 1, blanc}})
    EXPECT_EQ(contraste_sous(image, b), 21.0);
  EXPECT_NEAR(contraste_sous(image, Boite{0, "body", 399, 99, 400, 100, 1, noir}), 21.0, 0.01);
}

TEST(MouvementDePhoto, chaque_mouvement_montre_sa_fenetre_de_la_photo_cadree_plus_grande) {
  // Framed 1.12 times a 200 x 100 place.
  const Image photo = reperee(224, 112);
  auto colonne = [](const Image& i, int x) { return octet(i, x, 50, 0); };
  auto ligne = [](const Image& i, int y) { return octet(i, 100, y, 1); };

  // One photo pixel per frame pixel: the centred window read back exactly.
  const Image centre = recadrer(photo, 12, 6, 200, 100);
  EXPECT_EQ(mouvement(photo, "zoom_in", 4, 4, 200, 100), centre);
  EXPECT_EQ(mouvement(photo, "zoom_in", 4, 9, 200, 100), centre);  // after the end: the end
  EXPECT_EQ(mouvement(photo, "zoom_out", 4, 0, 200, 100), centre);
  // The whole photo: at the start of a zoom in, at the end of a zoom out, and
  // all along without motion.
  const Image entiere = mouvement(photo, "none", 4, 1.3, 200, 100);
  EXPECT_EQ(mouvement(photo, "zoom_in", 4, 0, 200, 100), entiere);
  EXPECT_EQ(mouvement(photo, "zoom_out", 4, 4, 200, 100), entiere);
  EXPECT_EQ(mouvement(photo, "none", 4, 0, 200, 100), entiere);
  EXPECT_NEAR(colonne(entiere, 0), 0, 1);
  EXPECT_NEAR(colonne(entiere, 199), 223, 1);
  EXPECT_NEAR(ligne(entiere, 0), 0, 1);
  EXPECT_NEAR(ligne(entiere, 99), 111, 1);

  // A pan left travels from the photo's right edge to its left edge, a pan
  // right the other way; half-way both are centred. The window is 224 / 1.06
  // wide.
  struct Cas {
    const char* nom;
    double tau;
    int gauche, droite;  // the source columns under the first and last frame columns
  };
  const std::vector<Cas> cas{{"pan_left", 0, 13, 223},  {"pan_left", 4, 0, 211},  {"pan_right", 0, 0, 211},
                             {"pan_right", 4, 13, 223}, {"pan_left", 2, 6, 217},  {"pan_right", 2, 6, 217}};
  for (const auto& c : cas) {
    const Image vue = mouvement(photo, c.nom, 4, c.tau, 200, 100);
    EXPECT_NEAR(colonne(vue, 0), c.gauche, 1) << c.nom << " " << c.tau;
    EXPECT_NEAR(colonne(vue, 199), c.droite, 1) << c.nom << " " << c.tau;
    EXPECT_NEAR(ligne(vue, 0), 3, 1) << c.nom;  // (112 - 112 / 1.06) / 2
  }

  // A part of the frame is that part of the whole, pixel for pixel.
  for (const char* nom : {"zoom_in", "zoom_out", "pan_left", "pan_right", "none"})
    for (const double tau : {0.0, 1.7, 4.0}) {
      const Image toute = mouvement(photo, nom, 4, tau, 200, 100);
      EXPECT_EQ(mouvement(photo, nom, 4, tau, 200, 100, Zone{37, 11, 121, 80}), recadrer(toute, 37, 11, 84, 69))
          << nom << " " << tau;
    }
  // A one-pixel photo fills any frame; a zero-length scene is at its start.
  EXPECT_EQ(mouvement(Image::unie(1, 1, 3, {5, 6, 7, 255}), "pan_left", 3, 1, 40, 30),
            Image::unie(40, 30, 3, {5, 6, 7, 255}));
  EXPECT_EQ(mouvement(photo, "zoom_out", 0, 0, 200, 100), centre);
}

class PhotosReduitesVideo : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(orvalin::tools::adapters::initialiser_les_images()); }
  // A 1600 x 1200 picture: quarters of four colours.
  std::string ecrire(const std::string& nom, int orientation = 1) {
    auto quart = [](std::vector<double> c) {
      return vips::VImage::black(800, 600, vips::VImage::option()->set("bands", 3)).new_from_image(c).cast(VIPS_FORMAT_UCHAR);
    };
    auto image = quart({220, 30, 30})
                     .join(quart({30, 220, 30}), VIPS_DIRECTION_HORIZONTAL)
                     .join(quart({30, 30, 220}).join(quart({230, 230, 230}), VIPS_DIRECTION_HORIZONTAL),
                           VIPS_DIRECTION_VERTICAL)
                     .copy_memory();
    if (orientation != 1) image.set("orientation", orientation);
    const std::string chemin = (dossier_ / nom).string();
    image.write_to_file(chemin.c_str());
    return chemin;
  }
  DossierTemporaire dossier_;
};

TEST_F(PhotosReduitesVideo, la_reduction_est_la_plus_forte_qui_couvre_encore_la_place) {
  struct Cas {
    int pl, ph, l, h, attendu;
  };
  const std::vector<Cas> cas{{1600, 1200, 800, 600, 2}, {1600, 1200, 801, 600, 1}, {1600, 1200, 400, 300, 4},
                             {1600, 1200, 200, 150, 8}, {1600, 1200, 10, 10, 8},   {1600, 1200, 1800, 100, 1},
                             {4000, 3000, 2150, 1210, 1}, {4000, 3000, 1434, 806, 2}, {1, 1, 0, 0, 1}};
  for (const auto& c : cas)
    EXPECT_EQ(reduction_pour_couvrir(c.pl, c.ph, c.l, c.h), c.attendu) << c.pl << "x" << c.ph << " -> " << c.l << "x" << c.h;

  const std::string jpeg = ecrire("photo.jpg");
  struct Taille {
    int l, h, largeur, hauteur;
  };
  for (const auto& t : std::vector<Taille>{{700, 500, 800, 600}, {380, 290, 400, 300}, {120, 90, 200, 150},
                                           {801, 500, 1600, 1200}}) {
    const auto image = photo_reduite(jpeg, t.l, t.h);
    ASSERT_TRUE(image.ok()) << image.erreur().message;
    EXPECT_EQ((*image)->largeur, t.largeur) << t.l;
    EXPECT_EQ((*image)->hauteur, t.hauteur) << t.l;
    EXPECT_EQ((*image)->canaux, 3);
    // The quarters stay where they were.
    EXPECT_NEAR(octet(**image, t.largeur / 4, t.hauteur / 4, 0), 220, 8);
    EXPECT_NEAR(octet(**image, 3 * t.largeur / 4, 3 * t.hauteur / 4, 2), 230, 8);
  }
  // Each scale is kept once; the full scale is the photo's own entry.
  EXPECT_EQ(photo_reduite(jpeg, 700, 500)->get(), photo_reduite(jpeg, 790, 590)->get());
  EXPECT_EQ(photo_reduite(jpeg, 1000, 10)->get(), photo(jpeg)->get());
  EXPECT_NE(photo_reduite(jpeg, 700, 500)->get(), photo(jpeg)->get());
}

TEST_F(PhotosReduitesVideo, une_photo_tournee_se_mesure_droite_et_un_png_se_decode_entier) {
  // Stored 1600 x 1200 and tagged "turn a quarter clockwise": 1200 x 1600 upright.
  const auto tournee = photo_reduite(ecrire("tournee.jpg", 6), 600, 800);
  ASSERT_TRUE(tournee.ok()) << tournee.erreur().message;
  EXPECT_EQ((*tournee)->largeur, 600);
  EXPECT_EQ((*tournee)->hauteur, 800);
  EXPECT_EQ(photo_reduite(ecrire("tournee2.jpg", 6), 700, 500)->get()->largeur, 1200);  // 800 high needs 1/1

  const auto png = photo_reduite(ecrire("photo.png"), 100, 100);
  ASSERT_TRUE(png.ok());
  EXPECT_EQ((*png)->largeur, 1600);

  orvalin::tests::ecrire_fichier(dossier_ / "abimee.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "pas une image");
  for (const char* nom : {"abimee.jpg", "absente.jpg"}) {
    const auto illisible = photo_reduite(dossier_ / nom, 100, 100);
    ASSERT_FALSE(illisible.ok()) << nom;
    EXPECT_EQ(illisible.erreur().code, "image_illisible") << nom;
    EXPECT_FALSE(illisible.erreur().message.empty());
  }
}

}  // namespace
