/*
 * Checks the video engine's drawing helpers against numbers worked out by hand and against
 * reviewed pictures. The geometry, label and scale tests pass plain values and compare exact
 * results. The chart and banner tests build their inputs, draw them, then sample pixels where the
 * geometry says a colour must be present or absent. Whole drawings go to comparer_a_la_reference,
 * which tolerates small differences in rasterising. Banner width limits are derived from text
 * measured in the same font, so they follow its real advances instead of fixed pixel counts.
 */
#include "video/adapters/moteur/medias.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "instantanes.hpp"
#include "video/adapters/moteur/moteur.hpp"

namespace {

using namespace orvalin::video::adapters;
using namespace orvalin::video::adapters::medias;

struct Px {
  int r, g, b, a;
};
// Does no bounds check: the caller keeps (x, y) inside the image, as present_pres_de does. A
// picture without a fourth channel reads as opaque.
Px pixel_rgba(const Image& im, int x, int y) {
  const std::uint8_t* p = im.ligne(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(im.canaux);
  return {p[0], p[1], p[2], im.canaux == 4 ? p[3] : 255};
}
// Each channel must be within the tolerance by itself; alpha is ignored, so callers that care test
// it apart.
bool proche(Px p, Rgb c, int tolerance = 12) {
  return std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance && std::abs(p.b - c.b) <= tolerance;
}
// Whether some pixel of the square around (x, y) is opaque and near the colour.
bool present_pres_de(const Image& im, int x, int y, Rgb c, int rayon = 3) {
  // The default radius of 3 looks at 7 x 7 pixels, which absorbs antialiasing and rounded
  // positions. Parts of the square outside the image are skipped, so points on an edge are
  // allowed.
  for (int j = y - rayon; j <= y + rayon; ++j)
    for (int i = x - rayon; i <= x + rayon; ++i)
      if (i >= 0 && j >= 0 && i < im.largeur && j < im.hauteur && pixel_rgba(im, i, j).a > 200 &&
          proche(pixel_rgba(im, i, j), c))
        return true;
  return false;
}

// The height is rounded before the width is derived: 0.12 x 720 = 86.4 gives 86, then 4 x 86 =
// 344. Scaling the unrounded height would give 346.
TEST(GeometrieDesMedias, tailles_des_logos_photos_visuels_et_paires) {
  // 16:9 at 720p: the text zone of the safe area is 1152 wide, its 0.8 is
  // 921.6.
  EXPECT_EQ(taille_du_logo(400, 100, 0.12 * 720, 921.6), std::make_pair(344, 86)) << "0.12 H, then the width";
  EXPECT_EQ(taille_du_logo(10000, 1, 0.12 * 720, 921.6), std::make_pair(922, 1)) << "width bound, height at least 1";
  EXPECT_EQ(taille_du_logo(1, 1, 0.12 * 720, 921.6), std::make_pair(86, 86));
  // 0.9 x 194 = 174.6 high would make this 30:1 logo over 5000 wide, so the width bound decides:
  // 922, and 922 / 30 gives 31.
  EXPECT_EQ(taille_du_logo(3000, 100, 0.9 * 194, 921.6), std::make_pair(922, 31)) << "a brand logo narrowed";

  struct Cas {
    const char* position;
    const char* ajustement;
    int pw, ph, zw, zh;
    std::pair<int, int> attendu;
  };
  // Worked sizes: 70 % of 1000 is 700, and 700 x 9 / 16 = 393.75 gives 394. In the low zone 80 %
  // of 300 is 240, and 240 x 16 / 9 gives 427. The last row shows that a 1 x 1 photo is enlarged
  // to the zone's narrower side.
  for (const Cas& c : std::vector<Cas>{
           {"center", "cover", 1600, 900, 1000, 600, {700, 394}},    // 70 % of the
                                                                     // width
           {"center", "cover", 1600, 900, 1000, 300, {427, 240}},    // 80 % of the height binds
           {"center", "contain", 900, 1600, 1000, 600, {270, 480}},  // centre ignores the fit
           {"left", "cover", 900, 1600, 560, 600, {560, 600}},       // the whole half
           {"left", "contain", 1600, 900, 560, 600, {560, 315}},     // full width
           {"right", "contain", 900, 1600, 560, 600, {338, 600}},    // full height
           {"right", "contain", 1, 1, 560, 600, {560, 560}},
       }) {
    EXPECT_EQ(taille_de_photo(c.position, c.ajustement, c.pw, c.ph, c.zw, c.zh), c.attendu)
        << c.position << " " << c.ajustement << " " << c.pw << "x" << c.ph;
  }

  EXPECT_EQ(taille_du_visuel("ring", 500, 300, false), std::make_pair(258, 258));
  EXPECT_EQ(taille_du_visuel("icon", 500, 300, false), std::make_pair(258, 258));
  EXPECT_EQ(taille_du_visuel("progress", 500, 300, false), std::make_pair(460, 90));
  EXPECT_EQ(taille_du_visuel("grid", 500, 300, false), std::make_pair(390, 246));  // 1.3 zh binds
  EXPECT_EQ(taille_du_visuel("grid", 500, 600, false), std::make_pair(460, 492));
  EXPECT_EQ(taille_du_visuel("people", 600, 400, true), std::make_pair(576, 376));

  // The 400 height is filled and the width follows the photo's ratio: 400 x 16 / 9 gives 711, and
  // 400 x 9 / 16 gives 225.
  EXPECT_EQ(cadre_avant_apres(1600, 900, 1152, 400, false), std::make_pair(711, 400));
  EXPECT_EQ(cadre_avant_apres(900, 1600, 1152, 400, false), std::make_pair(225, 400));
  EXPECT_EQ(cadre_avant_apres(1600, 900, 648, 1000, true), std::make_pair(648, 810)) << "1.25 times the width";
  EXPECT_EQ(cadre_avant_apres(1600, 900, 648, 700, true), std::make_pair(648, 700)) << "the zone's height";
}

TEST(CourbeDuMoteur, etiquettes_a_point_decimal_sans_separateur_de_milliers) {
  struct Cas {
    double valeur;
    int decimales;
    const char* unite;
    const char* attendu;
  };
  // -2.5 and 0.125 are exact ties in binary and go to the even digit, hence -2 and 0.12. A
  // negative value that rounds to zero loses its sign.
  for (const Cas& c : std::vector<Cas>{{12.5, 2, "%", "12.50%"},
                                       {1250.5, 1, " m²", "1250.5 m²"},
                                       {1234567, 0, "", "1234567"},
                                       {-0.001, 2, "", "0.00"},
                                       {-2.5, 0, "", "-2"},
                                       {0.125, 2, "", "0.12"}}) {
    EXPECT_EQ(etiquette(c.valeur, c.decimales, c.unite), c.attendu) << c.valeur;
  }
  // 1e308 has 309 digits before the point, then come the point and two decimals: the label must
  // not be cut at some fixed length.
  EXPECT_EQ(etiquette(1e308, 2, "").size(), 309u + 3u);
}

TEST(CourbeDuMoteur, echelle_plate_et_echelle_qui_deborde) {
  const std::vector<double> egales{5, 5, 5};
  // Equal values have no span to divide by. The grid then runs one unit up from the value, and the
  // value itself sits at fraction 0.
  const Echelle plate = echelle_de(egales);
  EXPECT_TRUE(plate.plate);
  EXPECT_EQ(plate.grille(), (std::array<double, 3>{5, 5.5, 6}));
  EXPECT_EQ(plate.fraction(5), 0.0) << "a flat line along the bottom";

  const std::vector<double> extremes{-1e308, 0, 1e308};
  // The span of 2e308 is beyond the largest double, about 1.8e308, so max minus min is infinite.
  // The fractions must still come out finite and exact.
  const Echelle large = echelle_de(extremes);
  ASSERT_TRUE(std::isinf(1e308 - -1e308)) << "the plain span overflows";
  EXPECT_EQ(large.fraction(-1e308), 0.0);
  EXPECT_EQ(large.fraction(0), 0.5);
  EXPECT_EQ(large.fraction(1e308), 1.0);
  EXPECT_EQ(large.grille(), (std::array<double, 3>{-1e308, 0, 1e308}));

  const std::vector<double> ordinaires{10, 30, 20};
  EXPECT_DOUBLE_EQ(echelle_de(ordinaires).fraction(25), 0.75);

  struct Cas {
    double k;
    int n, attendu;
  };
  // The count is k x n, kept between 2 and n, with ties going to even: 2.5 gives 2 and 3.5 gives
  // 4. Two is the least that makes a line.
  for (const Cas& c :
       std::vector<Cas>{{0, 10, 2}, {1, 10, 10}, {0.5, 10, 5}, {0.25, 10, 2}, {0.35, 10, 4}, {0, 2, 2}, {2, 7, 7}}) {
    EXPECT_EQ(points_visibles(c.k, c.n), c.attendu) << c.k << " of " << c.n;
  }
}

// The three colours are far apart, so a pixel near `fort` cannot be taken for the text or the
// accent.
CourbeADessiner courbe_de(std::vector<double> valeurs) {
  CourbeADessiner c;
  c.valeurs = std::move(valeurs);
  c.etiquettes = police("segoe", false, 44);
  c.valeur = police("segoe", true, 60);
  c.texte = {255, 255, 255};
  c.accent = {240, 160, 0};
  c.fort = {20, 60, 200};
  c.debut = "2019";
  c.fin = "2024";
  return c;
}

// The plot of a 640 x 360 chart at 720p: x from 90 to 560, y from 60 to 310.
TEST(CourbeDuMoteur, le_trace_suit_les_points_et_se_complete_en_2_6_s) {
  const CourbeADessiner dix = courbe_de({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  const Image debut = dessiner_courbe(dix, 640, 360, 0.0);
  ASSERT_EQ(debut.largeur, 640);
  ASSERT_EQ(debut.hauteur, 360);
  ASSERT_EQ(debut.canaux, 4);
  // Integer division drops less than a pixel, well within the search radius: point(1) is (142,
  // 283) and point(5) is (351, 172).
  const auto point = [](int i) { return std::make_pair(90 + i * 470 / 9, 310 - i * 250 / 9); };
  // At its start the chart already shows its first two points, the dot on the
  // second.
  EXPECT_TRUE(present_pres_de(debut, point(1).first, point(1).second, dix.fort));
  // The wider radius makes the claim of absence stronger than the default square would.
  EXPECT_FALSE(present_pres_de(debut, point(5).first, point(5).second, dix.fort, 6));
  const Image fin = dessiner_courbe(dix, 640, 360, TRACE_S);
  EXPECT_TRUE(present_pres_de(fin, point(5).first, point(5).second, dix.fort));
  EXPECT_TRUE(present_pres_de(fin, point(9).first, point(9).second, dix.fort));
  EXPECT_EQ(dessiner_courbe(dix, 640, 360, TRACE_S + 3), fin) << "complete 2.6 s after its start";

  // Equal values: a flat line along the plot's bottom.
  const CourbeADessiner plate = courbe_de({7, 7, 7, 7});
  // With four points the vertices fall near x = 90, 246, 403 and 560, so x = 325 tests the line
  // between two of them.
  const Image p = dessiner_courbe(plate, 640, 360, TRACE_S);
  EXPECT_TRUE(present_pres_de(p, 325, 310, plate.fort, 1));
  EXPECT_FALSE(present_pres_de(p, 325, 250, plate.fort, 10));

  // A span past the largest double still gives a chart from the bottom left to
  // the top right.
  const CourbeADessiner extreme = courbe_de({-1e308, 1e308});
  // With two points the line's middle is at ((90 + 560) / 2, (310 + 60) / 2) = (325, 185); finding
  // it there shows that no infinite fraction reached the drawing.
  const Image x = dessiner_courbe(extreme, 640, 360, TRACE_S);
  EXPECT_TRUE(present_pres_de(x, 90, 310, extreme.fort));
  EXPECT_TRUE(present_pres_de(x, 560, 60, extreme.fort));
  EXPECT_TRUE(present_pres_de(x, 325, 185, extreme.fort));
}

// The moving value sits on its descender line: a "g" reaches down to it, never past it.
TEST(CourbeDuMoteur, la_valeur_repose_sur_sa_ligne_de_descente) {
  const FontePartagee f = police("segoe", true, 60);
  // Returns the lowest row holding any ink, read from the alpha byte. It stays at -1 when nothing
  // was drawn, which then fails the lower bound on `pose`.
  const auto plus_bas = [&](Ancre ancre) {
    Surface s(300, 300);
    f->dessiner(s, "Ag", 150, 150, ancre, {0, 0, 0, 255});
    const Image im = s.rgba();
    int bas = -1;
    for (int y = 0; y < im.hauteur; ++y)
      for (int x = 0; x < im.largeur; ++x)
        if (im.ligne(y)[4 * x + 3] > 0) bas = y;
    return bas;
  };
  const int pose = plus_bas(Ancre::centre_bas);
  EXPECT_LE(pose, 150);
  EXPECT_GE(pose, 150 - 12);
  EXPECT_GT(plus_bas(Ancre::centre_milieu), pose + 15) << "the middle anchor sits half a line lower";
}

// The whole drawing at mid-course and complete, labels included, against the
// reviewed pictures.
TEST(CourbeDuMoteur, dessin_de_reference) {
  CourbeADessiner c = courbe_de({12, 18, 15, 24, 21, 30});
  c.unite = "%";
  c.texte = ENCRE;  // readable on the transparent picture when reviewed
  // 1.3 s is half of the 2.6 s course.
  const Image milieu = dessiner_courbe(c, 640, 360, 1.3);
  const Image fin = dessiner_courbe(c, 640, 360, TRACE_S);
  orvalin::tests::video::comparer_a_la_reference(milieu, "courbe_milieu.png");
  orvalin::tests::video::comparer_a_la_reference(fin, "courbe_fin.png");
}

TEST(BandeauDuMoteur, premier_facteur_qui_tient_et_refus) {
  const PoliceDuBandeau polices{"segoe", "segoe"};
  const CouleursDuBandeau couleurs{{20, 40, 75}, {255, 255, 255}, {255, 180, 0}, {255, 180, 0}};

  // Rounding the subtitle line first matters: 1.4 x 22 = 30.8, plus 50, plus 37.5 rounded to 38,
  // is 118.8 and gives 119. Rounding only the sum would give 118.
  const auto court = composer_bandeau("Marie Durand", std::string("Cheffe de chantier"), polices, couleurs, 800, 1.0);
  ASSERT_TRUE(court);
  // 1.4 margins + the title line (1.25 x 40) + one subtitle line (1.25 x 30,
  // rounded).
  EXPECT_EQ(court->hauteur, 119);
  EXPECT_EQ(court->lignes, (Lignes{"Marie Durand", "Cheffe de chantier"}));
  EXPECT_EQ(court->barre.taille(), std::make_pair(8, 119));
  EXPECT_EQ(court->panneau.taille(), std::make_pair(court->largeur - 8, 119));
  EXPECT_TRUE(proche(pixel_rgba(court->barre.rgb, 4, 60), couleurs.barre, 0));
  EXPECT_TRUE(proche(pixel_rgba(court->panneau.rgba(), 3, 3), couleurs.panneau, 2));
  EXPECT_NEAR(pixel_rgba(court->panneau.rgba(), 3, 3).a, 236, 1);
  orvalin::tests::video::comparer_a_la_reference(court->panneau.rgba(), "bandeau_panneau.png");
  const auto seul = composer_bandeau("Marie Durand", std::nullopt, polices, couleurs, 800, 1.5);
  ASSERT_TRUE(seul);
  EXPECT_EQ(seul->hauteur, 121) << "1.4 x 33 + 1.25 x 60 at 1080p";
  EXPECT_EQ(seul->barre.taille().first, 12);

  // A title that only fits at the factor 0.8: its line is then 1.25 x 32 high.
  const std::string titre = "Rénovation complète d'une longère";
  // The limit lies halfway between the title's widths at 32 and 36, plus 8 for the bar and 2 x 22
  // of margins. Size 36 is thus too wide and 32 = 0.8 x 40 fits. The height is 30.8 + 40 = 70.8,
  // so 71.
  const double a32 = police("segoe", true, 32)->avance(titre);
  const double a36 = police("segoe", true, 36)->avance(titre);
  const auto reduit = composer_bandeau(titre, std::nullopt, polices, couleurs, (a32 + a36) / 2 + 8 + 44, 1.0);
  ASSERT_TRUE(reduit);
  EXPECT_EQ(reduit->hauteur, 71);

  // A title that needs two lines even at 0.7, a subtitle of three lines at
  // every factor.
  EXPECT_FALSE(composer_bandeau(titre, std::nullopt, polices, couleurs, 0.6 * a32 + 8 + 44, 1.0));
  // 21 is 0.7 x 30, the subtitle's size at that factor. A text that cannot fit gives an empty
  // result instead of a clipped banner.
  EXPECT_FALSE(composer_bandeau("Mo", std::string("Une sous-ligne bien trop longue pour tenir ici"), polices, couleurs,
                                8 + 44 + police("segoe", false, 21)->avance("longue pour"), 1.0));
}

TEST(BandeauDuMoteur, capitales_unicode) {
  // Capitals work on characters, not bytes: è takes two bytes in UTF-8, and ß becomes two letters.
  EXPECT_EQ(capitales("Après"), "APRÈS");
  EXPECT_EQ(capitales("avant ß"), "AVANT SS");
}

}  // namespace
