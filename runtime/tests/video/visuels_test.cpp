/*
 * Checks the drawing of animated figures at three levels: the count and layout arithmetic, the
 * time at which each figure settles, and the pixels of the finished images. The path runs from
 * nombre_de_cases, which decides whether a value can be counted out, through grille, which places
 * the cells, to dessiner_visuel, which renders one frame for a name, value, size and time. Tests
 * usually take a settled frame, at fin_du_visuel or later, then sample chosen points or compare
 * whole images. Values a figure cannot show are expected to give the badge that the badge helper
 * draws.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "video/adapters/dessin/pictogrammes.hpp"
#include "video/adapters/dessin/visuels.hpp"

namespace {

using namespace orvalin::video::adapters;
using namespace orvalin::video::adapters::visuels;
using orvalin::video::domain::Rgb;

// The three colours lie far apart, at least 140 in some channel, so a tolerance of 6 cannot take
// one for another.
const Couleurs COULEURS{Rgb{20, 60, 200}, Rgb{240, 160, 0}, Rgb{30, 200, 60}};

struct Pixel {
  int r, g, b, a;
};
// Reads four bytes per pixel, so the image must have its four channels, with alpha last.
Pixel pixel(const Image& im, int x, int y) {
  const std::uint8_t* p = im.ligne(y) + static_cast<std::size_t>(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}
// Alpha is checked along with the colour, so a half-transparent edge fails even when its hue is
// right. For example (24, 56, 206, 250) is close to the opaque (20, 60, 200), while an alpha of
// 248 is not.
bool proche(Pixel p, Rgb c, int alpha = 255) {
  return std::abs(p.r - c.r) <= 6 && std::abs(p.g - c.g) <= 6 && std::abs(p.b - c.b) <= 6 &&
         std::abs(p.a - alpha) <= 6;
}
// The reference image for each fallback case. It must have the same size and time as the image
// compared with it, as the comparison is exact.
Image badge(double t, std::pair<int, int> taille = {140, 140}) {
  return dessiner_visuel("icon", 0, taille, t, COULEURS);
}

TEST(VisuelsDeChiffres, nombre_de_cases_ne_compte_que_les_entiers_de_un_au_maximum) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Cas {
    double valeur;
    int maximum;
    std::optional<int> attendu;
  };
  // The maximum itself is accepted (40 of 40) and one more is refused (41 of 40). Fractions are
  // refused rather than rounded, and NaN and infinity give no count either.
  for (const Cas& c : std::vector<Cas>{{48, 100, 48},
                                       {1, 100, 1},
                                       {100, 100, 100},
                                       {40, 40, 40},
                                       {41, 40, std::nullopt},
                                       {48.5, 100, std::nullopt},
                                       {0, 100, std::nullopt},
                                       {150, 100, std::nullopt},
                                       {-3, 100, std::nullopt},
                                       {nan, 100, std::nullopt},
                                       {inf, 100, std::nullopt}}) {
    EXPECT_EQ(nombre_de_cases(c.valeur, c.maximum), c.attendu) << c.valeur << " / " << c.maximum;
  }
}

TEST(VisuelsDeChiffres, fin_du_visuel_suit_le_dernier_element_a_entrer) {
  struct Cas {
    const char* nom;
    double valeur;
    double attendu;
  };
  // The end grows with the count: 47 more squares add 1.175 s, or 0.025 s each, and 20 more people
  // add 1.6 s, or 0.08 s each. A value that cannot be counted, such as 48.5 or 41 people, ends at
  // 2.2 s like the figures that count nothing out.
  for (const Cas& c : std::vector<Cas>{{"grid", 48, 2.3},
                                       {"grid", 1, 1.125},
                                       {"people", 20, 3.2},
                                       {"people", 40, 4.8},
                                       {"grid", 48.5, 2.2},
                                       {"grid", 150, 2.2},
                                       {"people", 41, 2.2},
                                       {"ring", 40, 2.2},
                                       {"area", 7, 2.2},
                                       {"bar", 7, 2.2},
                                       {"progress", 7, 2.2},
                                       {"icon", 7, 2.2},
                                       {"comet", 7, 2.2}}) {
    EXPECT_NEAR(fin_du_visuel(c.nom, c.valeur), c.attendu, 1e-9) << c.nom << " " << c.valeur;
  }
}

TEST(VisuelsDeChiffres, la_grille_remplit_les_lignes_de_gauche_a_droite_au_centre) {
  // 48 cells in a square need 7 x 7 = 49 places, each 280 / 7 = 40 wide. Index 8 is the second
  // cell of the second row, hence its centre at 40 + 20 = 60 both ways.
  const Grille carre = grille(48, 1.0, 280, 280);
  EXPECT_EQ(carre.colonnes, 7);
  EXPECT_EQ(carre.lignes, 7);
  EXPECT_EQ(carre.cellule, 40);
  EXPECT_EQ(carre.centre(0), (Point{20, 20}));
  EXPECT_EQ(carre.centre(8), (Point{60, 60}));
  // The height limits the cell here: 400 / 3 would allow 133, but one row has only 100. The 300
  // used leave 100 over, split into margins of 50, which is x0.
  const Grille large = grille(3, 2.0, 400, 100);
  EXPECT_EQ(large.colonnes, 3);
  EXPECT_EQ(large.lignes, 1);
  EXPECT_EQ(large.cellule, 100);
  EXPECT_EQ(large.x0, 50);
  EXPECT_EQ(large.y0, 0);
  // A ratio of zero must still give one column. The cell takes the width, 10, and the 20 left in
  // height put y0 at 10.
  const Grille un = grille(1, 0.0, 10, 30);
  EXPECT_EQ(un.colonnes, 1);
  EXPECT_EQ(un.y0, 10);
}

TEST(VisuelsDeChiffres, la_grille_de_48_dessine_48_cases_dont_cinq_en_accent) {
  const Image im = dessiner_visuel("grid", 48, {140, 140}, fin_du_visuel("grid", 48), COULEURS);
  ASSERT_EQ(im.largeur, 140);
  ASSERT_EQ(im.hauteur, 140);
  // The accented squares are 11 apart starting at 2, which draws no straight column in rows of
  // seven.
  const std::set<int> accents{2, 13, 24, 35, 46};
  for (int i = 0; i < 49; ++i) {
    // In 140 px, seven columns make cells of 20 px, so centres fall at 10, 30, 50 and so on.
    const int x = 10 + 20 * (i % 7);
    const int y = 10 + 20 * (i / 7);
    const Pixel p = pixel(im, x, y);
    if (i == 48) {
      EXPECT_LE(p.a, 2) << "case 48 vide";
    } else {
      EXPECT_TRUE(proche(p, accents.count(i) ? COULEURS.accent : COULEURS.fort)) << "case " << i;
      // Between two squares the canvas stays transparent.
      EXPECT_LT(pixel(im, x + 10, y).a, 64) << "entre " << i << " et la suivante";
    }
  }
}

TEST(VisuelsDeChiffres, hors_de_leur_domaine_grille_gens_et_anneau_dessinent_la_pastille) {
  struct Cas {
    const char* nom;
    double valeur;
  };
  // One time during the entrance and one after it, so the fallback must follow the badge's
  // animation as well as its final state.
  for (double t : {0.3, 2.5}) {
    const Image attendu = badge(t);
    for (const Cas& c : std::vector<Cas>{{"grid", 48.5}, {"grid", 0}, {"grid", 150}, {"people", 41},
                                         {"people", 2.5}, {"ring", 120}, {"ring", -1}, {"comet", 3}}) {
      EXPECT_EQ(dessiner_visuel(c.nom, c.valeur, {140, 140}, t, COULEURS), attendu) << c.nom << " " << c.valeur;
    }
  }
  // The badge: a disc in the strong colour, the pictogram in the text colour.
  const Image b = badge(2.5);
  EXPECT_TRUE(proche(pixel(b, 70, 70), COULEURS.texte));
  EXPECT_TRUE(proche(pixel(b, 70, 6), COULEURS.fort));
  EXPECT_EQ(pixel(b, 1, 1).a, 0);
  // An unknown pictogram falls back to the star.
  EXPECT_EQ(dessiner_visuel("icon", 0, {140, 140}, 2.5, COULEURS, "rocket"),
            dessiner_visuel("icon", 0, {140, 140}, 2.5, COULEURS, "star"));
  EXPECT_NE(dessiner_visuel("icon", 0, {140, 140}, 2.5, COULEURS, "house"), b);
  // Before its spring starts, nothing is drawn.
  for (const auto& px : [] { return badge(0.0).pixels; }()) ASSERT_EQ(px, 0);
}

TEST(VisuelsDeChiffres, trois_silhouettes_dans_les_trois_couleurs) {
  // Three on a 200 x 100 place: one row of three cells of 66.67 canvas px.
  const Image im = dessiner_visuel("people", 3, {200, 100}, fin_du_visuel("people", 3), COULEURS);
  // The layout is computed on a canvas twice the image size, 400 x 200 for 200 x 100, with a ratio
  // of 1.3 * 400 / 200 = 2.6. Its coordinates are therefore halved before a pixel is read.
  const Grille g = grille(3, 1.3 * 400 / 200, 400, 200);
  ASSERT_EQ(g.colonnes, 3);
  const std::array<Rgb, 3> couleurs{COULEURS.fort, COULEURS.accent, COULEURS.texte};
  for (int i = 0; i < 3; ++i) {
    const Point c = g.centre(i);
    // The pictogram fills 86 % of its cell, rounded to a whole canvas pixel: a cell of 133.33
    // gives 115.
    const double cote = std::round(0.86 * g.cellule);
    const double haut = std::round(c.y - cote / 2);
    // The head (26 % down the pictogram) and the shoulders (75 %).
    const int x = static_cast<int>(c.x / 2);
    EXPECT_TRUE(proche(pixel(im, x, static_cast<int>((haut + 0.26 * cote) / 2)), couleurs[static_cast<std::size_t>(i)]))
        << i;
    EXPECT_TRUE(proche(pixel(im, x, static_cast<int>((haut + 0.75 * cote) / 2)), couleurs[static_cast<std::size_t>(i)]))
        << i;
  }
}

TEST(VisuelsDeChiffres, l_anneau_suit_la_valeur_et_la_piste_se_remplit_au_dela_de_cent) {
  const Image anneau = dessiner_visuel("ring", 50, {140, 140}, 2.5, COULEURS, "check");
  // Half the ring filled clockwise from twelve o'clock: the right side strong,
  // the left side the faint track.
  // The stroke lies inside the circle of diameter c - e: 63.75 px from the
  // centre at most, 12.5 px thick.
  EXPECT_TRUE(proche(pixel(anneau, 128, 70), COULEURS.fort));
  // At x = 136 the point is 66 px from the centre, past the outer edge of the stroke, whereas 128
  // and 12 are both 58 px away, inside it.
  EXPECT_EQ(pixel(anneau, 136, 70).a, 0);
  const Pixel gauche = pixel(anneau, 12, 70);
  EXPECT_NEAR(gauche.a, 50, 6);
  // The pictogram in the accent at the centre: a point of the check's stroke.
  EXPECT_TRUE(proche(pixel(anneau, 65, 82), COULEURS.accent));

  struct Cas {
    double valeur;
    bool plein_a_droite;
  };
  // Both sides of the range give a full bar, -5 as well as 120. Only 50 leaves the right end
  // showing the track.
  for (const Cas& c : std::vector<Cas>{{120, true}, {100, true}, {50, false}, {-5, true}}) {
    const Image piste = dessiner_visuel("progress", c.valeur, {300, 60}, 2.5, COULEURS);
    const Pixel bout = pixel(piste, 290, 30);
    if (c.plein_a_droite) {
      EXPECT_TRUE(proche(bout, COULEURS.fort)) << c.valeur;
    } else {
      EXPECT_NEAR(bout.a, 50, 6) << c.valeur;
      // The fill of a 50 % bar ends near x = 150, so 140 is still strong.
      EXPECT_TRUE(proche(pixel(piste, 140, 30), COULEURS.fort)) << c.valeur;
    }
    EXPECT_TRUE(proche(pixel(piste, 10, 30), COULEURS.fort)) << c.valeur;
    EXPECT_EQ(pixel(piste, 150, 5).a, 0) << c.valeur;
  }
}

TEST(VisuelsDeChiffres, surface_et_colonne_ne_dependent_pas_de_la_valeur) {
  for (const char* nom : {"area", "bar"}) {
    for (double t : {0.0, 0.4, 1.0, 2.5}) {
      // Any value would serve as the reference, since the loop below expects identical bytes at
      // the same time.
      const Image reference = dessiner_visuel(nom, 1, {120, 90}, t, COULEURS);
      for (double v : {0.0, 48.0, 150.0, -7.0, 1e9}) {
        EXPECT_EQ(dessiner_visuel(nom, v, {120, 90}, t, COULEURS), reference) << nom << " " << v << " à " << t;
      }
    }
  }
  // Settled, the area is full and the column rises to 90 % of the height.
  const Image surface = dessiner_visuel("area", 3, {120, 90}, 2.5, COULEURS);
  EXPECT_TRUE(proche(pixel(surface, 60, 45), COULEURS.fort));
  const Image colonne = dessiner_visuel("bar", 3, {120, 90}, 2.5, COULEURS);
  EXPECT_TRUE(proche(pixel(colonne, 60, 85), COULEURS.fort));
  EXPECT_TRUE(proche(pixel(colonne, 60, 12), COULEURS.fort));
  // 90 % of 90 px is 81, so the column's top is at y = 9: row 12 is filled, while row 5 shows only
  // the faint track.
  EXPECT_NEAR(pixel(colonne, 60, 5).a, 40, 6);
  EXPECT_EQ(pixel(colonne, 10, 45).a, 0);
}

TEST(VisuelsDeChiffres, l_image_a_la_taille_demandee_et_ne_change_plus_apres_sa_fin) {
  struct Cas {
    const char* nom;
    double valeur;
  };
  for (const Cas& c : std::vector<Cas>{{"grid", 48}, {"people", 20}, {"ring", 70}, {"area", 1}, {"bar", 1},
                                       {"progress", 30}, {"icon", 1}}) {
    for (auto taille : {std::pair{1, 1}, std::pair{37, 91}, std::pair{160, 90}}) {
      const Image im = dessiner_visuel(c.nom, c.valeur, taille, 0.7, COULEURS);
      EXPECT_EQ(im.largeur, taille.first);
      EXPECT_EQ(im.hauteur, taille.second);
      EXPECT_EQ(im.canaux, 4);
    }
    const double fin = fin_du_visuel(c.nom, c.valeur);
    const Image a = dessiner_visuel(c.nom, c.valeur, {160, 90}, fin, COULEURS);
    const Image b = dessiner_visuel(c.nom, c.valeur, {160, 90}, fin + 30, COULEURS);
    // Compared with premultiplied colour: the springs' last trace moves an
    // edge by a hundredth of a pixel, which only shifts near-transparent pixels.
    int ecart = 0;
    for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
      for (std::size_t k = 0; k < 4; ++k) {
        // Colour is scaled by alpha and alpha is compared as it is. With an alpha of 2, reds of
        // 200 and 100 become 1 and 0, so an almost invisible pixel cannot exceed the limit of 6.
        const int pa = k == 3 ? a.pixels[i + 3] : a.pixels[i + k] * a.pixels[i + 3] / 255;
        const int pb = k == 3 ? b.pixels[i + 3] : b.pixels[i + k] * b.pixels[i + 3] / 255;
        ecart = std::max(ecart, std::abs(pa - pb));
      }
    }
    EXPECT_LE(ecart, 6) << c.nom;
    // Still moving half-way through its entrance.
    EXPECT_NE(dessiner_visuel(c.nom, c.valeur, {160, 90}, fin / 10, COULEURS), a) << c.nom;
  }
  // Negative sizes are one pixel; negative times draw nothing yet.
  EXPECT_EQ(dessiner_visuel("ring", 5, {-3, 0}, 1, COULEURS).largeur, 1);
  for (const auto& px : dessiner_visuel("grid", 9, {50, 50}, -2, COULEURS).pixels) ASSERT_EQ(px, 0);
}

}  // namespace
