// Measuring what a block of the user's project draws over magenta, keeping
// the blocks of a calibration, and the two contact sheets. Frames are built
// in the test; resampling and labels go through the engine linked in.
#include "video/adapters/projet/mesure.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"
#include "video/adapters/moteur/moteur_en_processus.hpp"

namespace {
namespace essais_de_mesure {

namespace fs = std::filesystem;
using orvalin::knowledge::ImageRgb;
using orvalin::tests::DossierTemporaire;
using orvalin::video::domain::Rgb;
using namespace orvalin::video::adapters;
using namespace orvalin::video::adapters::projet;

// The key colour: a pixel close to it counts as not drawn. The other colours here lie far from it.
constexpr Rgb MAGENTA{255, 0, 255};
constexpr Rgb TERRE{120, 80, 40};
// Differs from TERRE by 80 + 80 + 20 = 180 summed over the channels, well past the 110 that ends
// the ground in the slope case below, so the hill cannot pass for ground.
constexpr Rgb COLLINE{40, 160, 60};
constexpr Rgb CIEL{40, 90, 160};
constexpr Rgb ETOILE{255, 255, 255};

// Builds rows top to bottom, three bytes per pixel with no padding, the layout the offsets in
// peindre and couleur_en rely on. Channels must lie in 0..255, since the cast would wrap anything
// else.
ImageRgb unie(int largeur, int hauteur, Rgb c) {
  ImageRgb image{largeur, hauteur, {}};
  image.pixels.reserve(static_cast<std::size_t>(largeur) * hauteur * 3);
  for (int i = 0; i < largeur * hauteur; ++i) {
    image.pixels.push_back(static_cast<std::uint8_t>(c.r));
    image.pixels.push_back(static_cast<std::uint8_t>(c.g));
    image.pixels.push_back(static_cast<std::uint8_t>(c.b));
  }
  return image;
}

// Fills a half-open rectangle clipped to the image, so callers may pass a negative corner or a
// size running past the edge; sol does the latter.
void peindre(ImageRgb& image, int x, int y, int largeur, int hauteur, Rgb c) {
  for (int j = std::max(0, y); j < std::min(image.hauteur, y + hauteur); ++j)
    for (int i = std::max(0, x); i < std::min(image.largeur, x + largeur); ++i) {
      std::uint8_t* p = image.pixels.data() + (static_cast<std::size_t>(j) * image.largeur + i) * 3;
      p[0] = static_cast<std::uint8_t>(c.r);
      p[1] = static_cast<std::uint8_t>(c.g);
      p[2] = static_cast<std::uint8_t>(c.b);
    }
}

// Tests each pixel of the bounding square, both ends included, so a radius of 200 gives a disc 401
// pixels across. Painting goes through peindre one pixel at a time, which keeps a disc over the
// edge clipped.
void disque(ImageRgb& image, int cx, int cy, int rayon, Rgb c) {
  for (int j = cy - rayon; j <= cy + rayon; ++j)
    for (int i = cx - rayon; i <= cx + rayon; ++i)
      if ((i - cx) * (i - cx) + (j - cy) * (j - cy) <= rayon * rayon) peindre(image, i, j, 1, 1, c);
}

// No bounds check here, unlike peindre: x and y must lie inside the image.
Rgb couleur_en(const ImageRgb& image, int x, int y) {
  const std::uint8_t* p = image.pixels.data() + (static_cast<std::size_t>(y) * image.largeur + x) * 3;
  return {p[0], p[1], p[2]};
}

// Pixels of the rectangle brighter than 200 in every channel: label ink.
int blancs(const ImageRgb& image, int x, int y, int largeur, int hauteur) {
  // Reads through couleur_en without clipping, so the rectangle must fit in the image. The sheet's
  // grey of 30 and the block colours used with it stay under the limit and do not count.
  int n = 0;
  for (int j = y; j < y + hauteur; ++j)
    for (int i = x; i < x + largeur; ++i) {
      const Rgb c = couleur_en(image, i, j);
      n += c.r > 200 && c.g > 200 && c.b > 200 ? 1 : 0;
    }
  return n;
}

ImageRgb magenta() { return unie(LARGEUR, HAUTEUR, MAGENTA); }

// Twenty white stars of 4 × 4 pixels over the whole picture, corners included.
ImageRgb etoiles() {
  ImageRgb image = magenta();
  // k % 5 gives the column and k / 5 the row: x is 8, 408, 808, 1208 or 1908, y is 8, 328, 648 or
  // 1068. The stars therefore span 1904 - 4 = 1900 by 1064 pixels while covering only 20 × 16 =
  // 320.
  for (int k = 0; k < 20; ++k) {
    const int x = k % 5 == 4 ? LARGEUR - 12 : 8 + (k % 5) * 400;
    const int y = k / 5 == 3 ? HAUTEUR - 12 : 8 + (k / 5) * 320;
    peindre(image, x, y, 4, 4, ETOILE);
  }
  return image;
}

// Ground along the bottom from y = 800, a green hill behind it, and the
// first 40 columns left magenta.
ImageRgb sol(int largeur, int hauteur) {
  // 1 at full size and 4 at the measured size. The coordinates below are multiples of 4, so both
  // sizes show the same picture and must give the same ground line.
  const int echelle = LARGEUR / largeur;
  ImageRgb image = unie(largeur, hauteur, MAGENTA);
  peindre(image, 400 / echelle, 600 / echelle, 800 / echelle, 200 / echelle, COLLINE);
  // Starts at column 40 with the full width, so it overruns the right edge and counts on peindre
  // to clip it. The hill ends at 600 + 200 = 800, exactly where this begins, so no magenta
  // separates the two.
  peindre(image, 40 / echelle, 800 / echelle, largeur, hauteur, TERRE);
  return image;
}

MoteurVideo& moteur() { return *moteur_video_en_processus(); }

TEST(MesureDuProjet, la_nature_suit_ce_que_l_image_entiere_dessine) {
  struct Cas {
    std::string nom;
    ImageRgb image;
    std::string_view nature;
  };
  ImageRgb presque_plein = unie(LARGEUR, HAUTEUR, CIEL);
  peindre(presque_plein, 0, 0, LARGEUR, 20, MAGENTA);  // 98 % drawn
  ImageRgb petit = magenta();
  peindre(petit, 940, 520, 40, 40, CIEL);  // under 0.2 %, in one place
  ImageRgb deux_etoiles = magenta();
  peindre(deux_etoiles, 8, 8, 4, 4, ETOILE);
  peindre(deux_etoiles, LARGEUR - 12, HAUTEUR - 12, 4, 4, ETOILE);  // spread, but fewer than SEMES pixels
  ImageRgb presque_magenta = unie(LARGEUR, HAUTEUR, {240, 15, 240});  // within SEUIL
  ImageRgb objet = magenta();
  // 400 × 300 pixels are about 5.8 % of the picture: enough to keep, but confined to one place,
  // hence an element and not a layer.
  peindre(objet, 800, 400, 400, 300, CIEL);
  std::vector<Cas> cas;
  cas.push_back({"magenta", magenta(), VIDE});
  cas.push_back({"presque magenta", std::move(presque_magenta), VIDE});
  cas.push_back({"98 %", std::move(presque_plein), FOND});
  cas.push_back({"étoiles", etoiles(), COUCHE});
  cas.push_back({"petit carré", std::move(petit), VIDE});
  cas.push_back({"deux étoiles", std::move(deux_etoiles), VIDE});
  cas.push_back({"sol", sol(LARGEUR, HAUTEUR), COUCHE});
  // Must stay the last case: the box check at the end of the test reads this image again through
  // cas.back(), the local having been moved from.
  cas.push_back({"objet", std::move(objet), ELEMENT});
  for (const Cas& c : cas) {
    const auto mesure = mesurer(c.image, moteur());
    ASSERT_TRUE(mesure.ok()) << c.nom << ": " << mesure.erreur().message;
    EXPECT_EQ(mesure->nature, c.nature) << c.nom;
    // The box is found on the picture reduced by 4 and scaled back, so its values are multiples of
    // 4.
    for (const int v : mesure->cadre) EXPECT_EQ(v % 4, 0) << c.nom;
    EXPECT_EQ(mesure->sommets.size(), c.nature == COUCHE ? static_cast<std::size_t>(COLONNES) : 0U) << c.nom;
    if (c.nature == VIDE) {
      EXPECT_EQ(mesure->cadre, (std::array<int, 4>{0, 0, 0, 0})) << c.nom;
      EXPECT_EQ(mesure->luminance, 0.0) << c.nom;
    }
  }
  // Stars stay a layer however little they cover (0.000 once rounded here).
  const auto ciel_etoile = mesurer(etoiles(), moteur());
  ASSERT_TRUE(ciel_etoile.ok());
  // Coverage alone would class this picture as empty; it is how far the drawn pixels spread that
  // makes it a layer.
  EXPECT_LT(ciel_etoile->couverture, COUVERTURE_VIDE);
  EXPECT_GT(ciel_etoile->luminance, 0.0);
  // 1728 and 972 are 90 % of 1920 and 1080; the stars really span 1900 by 1064.
  EXPECT_GE(ciel_etoile->cadre[2], 1728);
  EXPECT_GE(ciel_etoile->cadre[3], 972);
  // The box holds the drawn block, widened by the resampling's edge at most.
  const auto boite = mesurer(cas.back().image, moteur());
  ASSERT_TRUE(boite.ok());
  // One reduced pixel is 4 full ones: a corner may move by one, a width or height by one on either
  // side, hence 8.
  EXPECT_NEAR(boite->cadre[0], 800, 4);
  EXPECT_NEAR(boite->cadre[1], 400, 4);
  EXPECT_NEAR(boite->cadre[2], 400, 8);
  EXPECT_NEAR(boite->cadre[3], 300, 8);
}

TEST(MesureDuProjet, cadre_couverture_et_luminance_au_quart) {
  // Painted directly at the measured size, so no resampling blurs the edges and the expected
  // values can be exact.
  ImageRgb reduite = unie(LARGEUR_MESUREE, HAUTEUR_MESUREE, MAGENTA);
  peindre(reduite, 100, 50, 60, 40, {200, 100, 50});
  // Were it drawn, it would stretch the box to column 330 and row 210 and raise the coverage to
  // 2700 pixels.
  peindre(reduite, 300, 200, 30, 10, {240, 15, 240});  // near magenta: not drawn
  const Mesure m = mesurer_reduite(reduite);
  EXPECT_EQ(m.nature, ELEMENT);
  EXPECT_EQ(m.cadre, (std::array<int, 4>{400, 200, 240, 160}));
  EXPECT_DOUBLE_EQ(m.couverture, 0.019);  // 2400 / 129600 = 0.0185…
  // 0.299 × 200 + 0.587 × 100 + 0.114 × 50, averaged over the drawn pixels alone; counting the
  // magenta around them would pull the value towards its own 105.3.
  EXPECT_DOUBLE_EQ(m.luminance, 124.2);   // 59.8 + 58.7 + 5.7
  EXPECT_TRUE(m.sommets.empty());

  // Nothing worth keeping: the coverage stays as measured, unrounded.
  ImageRgb miettes = unie(LARGEUR_MESUREE, HAUTEUR_MESUREE, MAGENTA);
  peindre(miettes, 10, 10, 1, 19, CIEL);
  const Mesure v = mesurer_reduite(miettes);
  EXPECT_EQ(v.nature, VIDE);
  // Compared exactly: 19 / 129600 is about 0.00015, which rounding to three decimals would turn
  // into 0.
  EXPECT_EQ(v.couverture, 19.0 / 129600.0);
  EXPECT_EQ(v.cadre, (std::array<int, 4>{0, 0, 0, 0}));

  // At 97 % a background; a band across the width short of it, a layer.
  ImageRgb fond = unie(LARGEUR_MESUREE, HAUTEUR_MESUREE, CIEL);
  peindre(fond, 0, 0, LARGEUR_MESUREE, 8, MAGENTA);  // 262 of 270 rows: 0.9704
  EXPECT_EQ(mesurer_reduite(fond).nature, FOND);
  peindre(fond, 0, 0, LARGEUR_MESUREE, 9, MAGENTA);  // 0.9667
  const Mesure bande = mesurer_reduite(fond);
  EXPECT_EQ(bande.nature, COUCHE);
  // The band starts at row 9 and holds 261 rows: 9 × 4 = 36 and 261 × 4 = 1044.
  EXPECT_EQ(bande.cadre, (std::array<int, 4>{0, 36, 1920, 1044}));
}

TEST(MesureDuProjet, la_ligne_de_sol_s_arrete_au_premier_changement_de_teinte) {
  const ImageRgb reduite = sol(LARGEUR_MESUREE, HAUTEUR_MESUREE);
  // The ground starts at reduced row 200, so 200 × 4 = 800. Points are 60 full-size pixels apart,
  // so the second, at x = 60, is already past the 40 magenta columns.
  std::vector<int> attendus(COLONNES, 800);
  attendus[0] = -1;  // x = 0 is magenta at the bottom
  const Mesure m = mesurer_reduite(reduite);
  EXPECT_EQ(m.nature, COUCHE);
  EXPECT_EQ(m.sommets, attendus);  // the hill behind is not ground
  EXPECT_EQ(_sommets(reduite), attendus);

  // A slope within TEINTE of the bottom colour is still the same ground.
  ImageRgb pente = unie(LARGEUR_MESUREE, HAUTEUR_MESUREE, MAGENTA);
  peindre(pente, 0, 200, LARGEUR_MESUREE, 70, TERRE);
  peindre(pente, 0, 180, LARGEUR_MESUREE, 20, {150, 100, 60});  // 30 + 20 + 20 = 70 from TERRE
  // Only 20 + 10 + 10 = 40 away from the strip just below it. Stopping here shows that each pixel
  // is compared with the bottom colour, not with its neighbour, which would let a gradient climb
  // without end.
  peindre(pente, 0, 170, LARGEUR_MESUREE, 10, {170, 110, 70});  // 50 + 30 + 30 = 110: stops
  // The last row accepted is 180, and 180 × 4 = 720.
  EXPECT_EQ(_sommets(pente), std::vector<int>(COLONNES, 720));

  // Ground up to the top row stops at row 0; column 32 is x = 479.
  ImageRgb plein = unie(LARGEUR_MESUREE, HAUTEUR_MESUREE, TERRE);
  // Points are 15 reduced pixels apart, and 32 × 15 = 480 is one past the last column, so the last
  // point is read at 479. This single pixel makes only that point lose its ground; point 31, at x
  // = 465, keeps its own.
  peindre(plein, 479, 269, 1, 1, MAGENTA);
  const std::vector<int> hauts = _sommets(plein);
  EXPECT_EQ(hauts[31], 0);
  EXPECT_EQ(hauts[32], -1);

  // The same picture at full size, through the bicubic reduction.
  const auto entiere = mesurer(sol(LARGEUR, HAUTEUR), moteur());
  ASSERT_TRUE(entiere.ok()) << entiere.erreur().message;
  ASSERT_EQ(entiere->sommets.size(), static_cast<std::size_t>(COLONNES));
  EXPECT_EQ(entiere->sommets[0], -1);
  for (int k = 1; k < COLONNES; ++k) EXPECT_NEAR(entiere->sommets[static_cast<std::size_t>(k)], 800, 4) << k;
}

TEST(MesureDuProjet, sol_en_interpole_entre_les_colonnes_mesurees) {
  Mesure couche;
  couche.nature = std::string(COUCHE);
  couche.cadre = {0, 640, 1920, 440};
  // -1 marks a column without ground, which the interpolation must skip, not read as a height.
  // Point k stands at x = 60 × k.
  couche.sommets.assign(COLONNES, -1);
  couche.sommets[2] = 800;  // x = 120
  couche.sommets[3] = 860;  // x = 180
  couche.sommets[5] = 700;  // x = 300
  struct Cas {
    double x;
    double sol;
  };
  // Between two valid points the height is linear: x = 165 is 45 / 60 of the way from 800 to 860,
  // so 845. x = 240 is halfway from 860 at 180 to 700 at 300, so 780.
  for (const Cas& c : std::vector<Cas>{{0, 800},     // left of every point: the first
                                       {120, 800},   // on a point
                                       {150, 830},   // halfway
                                       {165, 845},
                                       {240, 780},   // across a -1 column
                                       {1919, 700}}) // right of every point: the last
    EXPECT_DOUBLE_EQ(sol_en(couche, c.x), c.sol) << c.x;

  // With no valid point at all, the top of the box, cadre[1] = 640, stands in for the ground.
  couche.sommets.assign(COLONNES, -1);
  for (const double x : {0.0, 960.0, 1919.0}) EXPECT_DOUBLE_EQ(sol_en(couche, x), 640.0) << x;
}

Bloc bloc(const std::string& nom, const std::string& fichier = "") {
  Bloc b;
  b.nom = nom;
  b.jsx = "<" + nom + " />";
  b.source = "Scene.tsx";
  b.fichier = fichier;
  return b;
}

TEST(EtalonnageDuProjet, garde_les_blocs_qui_dessinent_sous_l_identifiant_de_leur_position) {
  ImageRgb fond = unie(LARGEUR, HAUTEUR, CIEL);
  ImageRgb personnage = magenta();
  peindre(personnage, 800, 300, 200, 500, {230, 180, 40});
  ImageRgb logo = magenta();  // a round logo on a transparent background
  // A disc fills about 78 % of its bounding box, where the screenshot below fills all of its own.
  // Both blocks name a file, yet only the screenshot is expected to be kept.
  disque(logo, 960, 540, 200, {20, 20, 20});
  ImageRgb capture = magenta();  // an opaque screenshot across the width, at the bottom
  peindre(capture, 0, 480, LARGEUR, 600, {235, 235, 235});
  peindre(capture, 0, 480, LARGEUR, 40, {50, 50, 60});

  const std::vector<Bloc> blocs{bloc("Vide"),          bloc("Ciel"),  bloc("Absent"),
                                bloc("Robot"),         bloc("Img", "logo.png"),
                                bloc("Img", "ecran.png"), bloc("Sans")};
  // Runs parallel to blocs by position. A nullopt and a list that ends early both mean that the
  // block has no frame, and neither is an error.
  std::vector<std::optional<ImageRgb>> frames;
  frames.emplace_back(magenta());
  frames.emplace_back(std::move(fond));
  frames.emplace_back(std::nullopt);
  frames.emplace_back(std::move(personnage));
  frames.emplace_back(std::move(logo));
  frames.emplace_back(std::move(capture));  // the seventh block has no frame at all

  const auto e = etalonner(blocs, frames, moteur());
  ASSERT_TRUE(e.ok()) << e.erreur().message;
  std::vector<std::string> ids;
  for (const auto& [id, b] : e->blocs) ids.push_back(id);
  // Identifiers count from 1 over all the blocks given, dropped ones included, so a dropped block
  // leaves a gap and the others keep their numbers.
  EXPECT_EQ(ids, (std::vector<std::string>{"B2", "B4", "B6"}));
  EXPECT_EQ(e->mesures.size(), 3U);
  EXPECT_EQ(e->mesures.at("B2").nature, FOND);
  EXPECT_EQ(e->mesures.at("B4").nature, ELEMENT);
  EXPECT_EQ(e->mesures.at("B6").nature, CAPTURE);
  // A band across the whole width measures as a layer with a ground line in the tests above; as a
  // capture it must carry none.
  EXPECT_TRUE(e->mesures.at("B6").sommets.empty());
  EXPECT_EQ(e->blocs.at("B6").fichier, "ecran.png");
  EXPECT_EQ(e->de_nature(FOND), std::vector<std::string>{"B2"});

  ASSERT_TRUE(e->planche.has_value());
  // Always four cells of 384 wide, even for three blocks. A row is 244 high: a label band of 28,
  // then a picture of 384 × 216.
  EXPECT_EQ(e->planche->largeur, 1536);
  EXPECT_EQ(e->planche->hauteur, 244);
  for (int cellule = 0; cellule < 3; ++cellule)
    EXPECT_GT(blancs(*e->planche, cellule * 384, 0, 384, 28), 10) << cellule;  // its label
  EXPECT_EQ(blancs(*e->planche, 3 * 384, 0, 384, 244), 0);                      // no fourth block
  EXPECT_EQ(couleur_en(*e->planche, 192, 28 + 108), CIEL);                      // B2's frame
  EXPECT_EQ(couleur_en(*e->planche, 3 * 384 + 192, 122), (Rgb{30, 30, 30}));

  // Nothing kept: no sheet.
  const auto rien = etalonner({bloc("Vide"), bloc("Absent")}, {magenta()}, moteur());
  ASSERT_TRUE(rien.ok());
  EXPECT_TRUE(rien->blocs.empty());
  EXPECT_FALSE(rien->planche.has_value());
}

TEST(PlanchesDuProjet, la_planche_des_blocs_range_quatre_cellules_par_rangee) {
  std::vector<ImageRgb> frames;
  std::vector<std::string> legendes;
  for (int n = 0; n < 5; ++n) {
    // A different colour for each frame, within 0..255 up to n = 4, so that a cell in the wrong
    // place shows.
    frames.push_back(unie(LARGEUR_MESUREE, HAUTEUR_MESUREE, {n * 40, 100, 200 - n * 40}));
    legendes.push_back("B" + std::to_string(n + 1) + " Bloc [element]");
  }
  legendes.pop_back();  // the fifth frame goes without a label
  const auto planche = planche_des_blocs(frames, legendes, moteur());
  ASSERT_TRUE(planche.ok()) << planche.erreur().message;
  EXPECT_EQ(planche->largeur, 1536);
  // Five frames need two rows of 244.
  EXPECT_EQ(planche->hauteur, 488);
  ASSERT_EQ(planche->pixels.size(), 1536U * 488U * 3U);
  for (int n = 0; n < 5; ++n) {
    // The fifth frame, n = 4, wraps to x = 0, y = 244.
    const int x = (n % 4) * 384, y = (n / 4) * 244;
    EXPECT_EQ(couleur_en(*planche, x + 192, y + 28 + 108), (Rgb{n * 40, 100, 200 - n * 40})) << n;
    EXPECT_EQ(couleur_en(*planche, x + 2, y + 2), (Rgb{30, 30, 30})) << n;  // the band's margin
    // The label starts at 6, 6 and stays in its band.
    EXPECT_EQ(blancs(*planche, x, y, 6, 28), 0) << n;
    EXPECT_EQ(blancs(*planche, x, y, 384, 6), 0) << n;
    // The band of 384 × 28 less its margin of 6 leaves 378 × 22. Ink is expected there only for
    // the four frames that have a label.
    EXPECT_EQ(blancs(*planche, x + 6, y + 6, 378, 22) > 10, n < 4) << n;
  }
  EXPECT_EQ(couleur_en(*planche, 3 * 384 + 192, 244 + 122), (Rgb{30, 30, 30}));  // empty cells stay grey

  const auto vide = planche_des_blocs(std::vector<ImageRgb>{}, {}, moteur());
  ASSERT_TRUE(vide.ok());
  // Without frames the sheet still has one grey row; it is etalonner that returns no sheet when
  // nothing is kept.
  EXPECT_EQ(vide->hauteur, 244);
}

void ecrire_png(const fs::path& chemin, const ImageRgb& image) {
  const auto octets = orvalin::tools::png_rgb(image, 72);
  // ASSERT_TRUE needs a void function and on failure leaves only this helper: the calling test
  // goes on without the file.
  ASSERT_TRUE(octets.ok()) << octets.erreur().message;
  orvalin::tests::ecrire_fichier(chemin, *octets);
}

TEST(PlanchesDuProjet, la_planche_des_stills_met_les_stills_existants_cote_a_cote) {
  DossierTemporaire dossier;
  ecrire_png(dossier / "a-75.png", unie(96, 54, {200, 30, 30}));
  ecrire_png(dossier / "a-465.png", unie(192, 108, {30, 30, 200}));
  const auto planche =
      planche_des_stills({dossier / "a-75.png", dossier / "a-270.png", dossier / "a-465.png"}, moteur());
  ASSERT_TRUE(planche.ok()) << planche.erreur().message;
  ASSERT_TRUE(planche->has_value());
  // Two layers to unwrap: the result, then the optional it carries.
  const ImageRgb& p = **planche;
  EXPECT_EQ(p.largeur, 192);
  EXPECT_EQ(p.hauteur, 54);
  EXPECT_EQ(couleur_en(p, 48, 27), (Rgb{200, 30, 30}));
  EXPECT_EQ(couleur_en(p, 96 + 48, 27), (Rgb{30, 30, 200}));  // resized to the first's size

  const auto aucune = planche_des_stills({dossier / "absent.png"}, moteur());
  // No still on disk is a success without a sheet, not an error.
  ASSERT_TRUE(aucune.ok());
  EXPECT_FALSE(aucune->has_value());
}

// An engine that offers none of the pixel primitives.
class MoteurSansPixels final : public MoteurVideo {
 public:
  // These overrides succeed with empty values, so the failure expected below can only come from
  // the pixel primitives, left here as MoteurVideo defines them.
  orvalin::commun::Resultat<std::vector<std::string>> erreurs_de_mise_en_page(
      const orvalin::video::domain::Composition&) override {
    return std::vector<std::string>{};
  }
  orvalin::commun::Resultat<Rapport> rendre(const orvalin::video::domain::Composition&, const fs::path&,
                                           const OptionsDeRendu&) override {
    return Rapport{};
  }
  orvalin::commun::Resultat<ImageOuErreurs> image(const orvalin::video::domain::Composition&, double) override {
    return ImageOuErreurs{};
  }
  orvalin::commun::Resultat<std::optional<ImageRgb>> image_d_une_video(const fs::path&, const fs::path&,
                                                                      double) override {
    return std::optional<ImageRgb>();
  }
  orvalin::commun::Resultat<std::vector<Exigence>> exigences(const orvalin::video::domain::Composition&) override {
    return std::vector<Exigence>{};
  }
};

TEST(EtalonnageDuProjet, un_moteur_sans_pixels_fait_echouer_la_mesure) {
  MoteurSansPixels sans;
  EXPECT_FALSE(mesurer(magenta(), sans).ok());
  // With a working engine this frame would be kept as a background, so the engine's failure has to
  // come back as an error and not as an empty calibration.
  const auto e = etalonner({bloc("Ciel")}, {unie(LARGEUR, HAUTEUR, CIEL)}, sans);
  EXPECT_FALSE(e.ok());
}

}  // namespace essais_de_mesure
}  // namespace
