/*
 * Checks the chart code at two levels: the plain functions that pick a number scale, axis marks,
 * plot height, colours and values to write, and the finished vector drawings built from a chart
 * description. Most drawing tests follow one path: build a chart with a small helper, draw it at a
 * given width with the shared theme and font face, then pull bars, grid lines or words out of the
 * shape list and compare them. The extracted bars keep drawing order, so many checks rely on an
 * index meaning a given category and series. The last test goes further and reads the figure back
 * from a PDF.
 */
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/graphiques.hpp"
#include "documents/adapters/mise_en_page/figure_dessinee.hpp"
#include "documents/adapters/plannings.hpp"
#include "documents/domain/couleurs.hpp"
#include "documents/formes_d_un_dessin.hpp"
#include "documents/pose_d_essai.hpp"

namespace {

using namespace orvalin::documents::adapters;
using orvalin::documents::domain::couleur_de;
using orvalin::documents::domain::Graphique;
using orvalin::documents::domain::Serie;
using orvalin::documents::domain::Theme;
using orvalin::tests::textes;

const std::string NBSP = "\u00A0";
const Theme THEME = orvalin::tests::theme_d_essai();

std::string face() { return polices_de("Inter").normale; }

std::vector<std::string> mots(const DessinVectoriel& d) {
  std::vector<std::string> r;
  for (const auto& t : textes(d)) r.push_back(t.texte);
  return r;
}

// The filled rectangles of the drawing, in order.
std::vector<FormeRectangle> barres(const DessinVectoriel& d) {
  auto r = orvalin::tests::formes_de<FormeRectangle>(d);
  // Outlined but unfilled rectangles are dropped. Legend squares are filled, so they stay in the
  // result; tests that draw a legend therefore ask for at least, not exactly, the number of bars,
  // and count on the bars coming first.
  std::erase_if(r, [](const auto& b) { return !b.peinture.fond; });
  return r;
}

// Grid lines are recognised by their exact 0.4 thickness. Giving them another width in the drawing
// code, or giving another kind of line that same width, changes what every grid check here counts.
std::size_t grilles(const DessinVectoriel& d) {
  std::size_t n = 0;
  for (const auto& f : d.formes)
    if (const auto* l = std::get_if<FormeLigne>(&f); l && l->epaisseur == 0.4) ++n;
  return n;
}

// Only the style, labels, series and annotation mode are set. The unit and the highlighted labels
// keep their defaults, and tests that need them assign them on the returned chart before drawing
// it.
Graphique graphique_style(std::string style, std::vector<std::string> libelles, std::vector<Serie> series,
                          std::string annoter = "auto") {
  Graphique g;
  g.style = std::move(style);
  g.libelles = std::move(libelles);
  g.series = std::move(series);
  g.annoter = std::move(annoter);
  return g;
}

// The leading letter matters: the test that counts written values accepts digit-only words, so
// "L1" can never be mistaken for a value.
std::vector<std::string> etiquettes(std::size_t n) {
  std::vector<std::string> r;
  for (std::size_t i = 0; i < n; ++i) r.push_back("L" + std::to_string(i + 1));
  return r;
}

// The scale comes from the whole list of values and is then applied to each one, so every figure
// in a chart shares it. 834,400 reads "0,83 M" beside 1,550,000 but "834 k" on its own.
TEST(Graphiques, EchelleChoisieUneFoisParGraphiqueEtValeursEcrites) {
  struct Cas {
    std::vector<double> valeurs;
    double valeur;
    std::string unite;
    std::string court;
    std::string avec_unite;
  };
  // The scale follows magnitude, not sign, so -2,500,000 also gives millions. Below ten thousand,
  // and for an empty list, numbers stay unscaled with a no-break space between thousands. A unit
  // sticks directly to the k or M suffix, but is set off by a no-break space after an unscaled
  // number. The 1e308 row builds its expected text with the same formatter, since what it checks
  // is that the value is divided by a million without overflowing.
  const std::vector<Cas> cas{
      {{834'400, 1'550'000}, 834'400, "", "0,83 M", "0,83 M"},
      {{834'400, 1'550'000}, 1'550'000, "€", "1,55 M", "1,55 M€"},
      {{834'400}, 834'400, "€", "834 k", "834 k€"},
      {{21'750}, 21'750, "€", "21,8 k", "21,8 k€"},
      {{9'999}, 9'999.5, "€", "9" + NBSP + "999,5", "9" + NBSP + "999,5" + NBSP + "€"},
      {{-2'500'000, 10}, -2'500'000, "", "-2,5 M", "-2,5 M"},
      {{}, 12.345, "%", "12,35", "12,35" + NBSP + "%"},
      {{1e308, -1e308}, 1e308, "", court(1e308 / 1e6) + " M", court(1e308 / 1e6) + " M"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.court);
    const auto e = echelle_des_valeurs(c.valeurs);
    EXPECT_EQ(court(c.valeur, e), c.court);
    EXPECT_EQ(avec_unite(c.valeur, e, c.unite), c.avec_unite);
  }
  // Without a scale, or with a default one, the number is written in full even at a size that
  // would earn a "k" if the scale were derived from it.
  EXPECT_EQ(court(21'750), "21" + NBSP + "750");
  EXPECT_EQ(avec_unite(21'750, {}, "€"), "21" + NBSP + "750" + NBSP + "€");
}

// Bars start their axis at zero, while a curve may start near its data. Marks are whole multiples
// of the step and reach outward past the bounds: for bars up to 541,000, a fifth is 108,200, the
// step becomes 200,000 and the axis ends at 600,000.
TEST(Graphiques, BornesEtGraduationsComptees) {
  struct Cas {
    const char* quoi;
    Bornes bornes;
    int g;
    double premiere;
    double derniere;
    double pas;
  };
  // The curve from 490,000 to 541,000 starts at 460,000 rather than 480,000, which shows that its
  // bounds already hold a margin below the data before the marks are rounded outward. The flat
  // curve at 100 gets marks from 94 to 106 by 2, seven in all, though five were asked for.
  const std::vector<Cas> cas{
      {"tout à zéro", bornes(std::vector<double>{0, 0, 0}), 5, 0, 1, 0.2},
      {"tout égal en barres", bornes(std::vector<double>{7, 7}), 5, 0, 8, 2},
      {"tout égal en courbe", bornes_d_une_courbe(std::vector<double>{100, 100}), 5, 94, 106, 2},
      {"chiffre d'affaires en barres", bornes(std::vector<double>{490'000, 541'000}), 5, 0, 600'000, 200'000},
      {"chiffre d'affaires en courbe", bornes_d_une_courbe(std::vector<double>{490'000, 541'000}), 5, 460'000,
       560'000, 20'000},
      {"négatif en courbe part de zéro", bornes_d_une_courbe(std::vector<double>{-5, 40}), 5, -10, 40, 10},
      {"pont", bornes(std::vector<double>{100, 120, 120, 115}), 5, 0, 125, 25},
      {"une graduation", Bornes{0, 10}, 1, 0, 10, 10},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.quoi);
    const auto axe = graduer(c.bornes, c.g);
    ASSERT_FALSE(axe.marques.empty());
    EXPECT_DOUBLE_EQ(axe.marques.front(), c.premiere);
    EXPECT_DOUBLE_EQ(axe.marques.back(), c.derniere);
    EXPECT_DOUBLE_EQ(axe.pas, c.pas);
  }
  // A flat zero series has no spread to add a margin to, so the bounds fall back to 0 and 1 and
  // the step cannot be zero.
  EXPECT_EQ(bornes_d_une_courbe(std::vector<double>{0, 0}), (Bornes{0, 1}));
}

TEST(Graphiques, GraduationsAuPlusGPlusDeuxMultiplesEntiersDuPasMemeAuxExtremes) {
  // The ranges are chosen to strain the arithmetic: spans whose width exceeds the largest double,
  // a span of one ten-millionth, values near 1e-300, and an all-negative range.
  const std::vector<Bornes> etendues{{0, 1},         {-1e308, 1e308}, {0, 1e308},   {-DBL_MAX, DBL_MAX},
                                     {0.1, 0.1000001}, {-3, 7},         {1e-300, 3e-300}, {123456789, 987654321},
                                     {-0.75, -0.25}, {0, 9.99}};
  for (const auto& b : etendues)
    for (int g = 1; g <= 5; ++g) {
      SCOPED_TRACE(std::to_string(b.bas) + " " + std::to_string(b.haut) + " g=" + std::to_string(g));
      const auto axe = graduer(b, g);
      ASSERT_GE(axe.marques.size(), 2u);
      // Rounding both ends outward to a multiple of the step can add marks, hence the allowance of
      // two over the number requested.
      EXPECT_LE(axe.marques.size(), static_cast<std::size_t>(g + 2));
      EXPECT_LE(axe.marques.front(), b.bas);
      EXPECT_GE(axe.marques.back(), b.haut);
      // Gives the rank of the first mark as a multiple of the step, so each later mark can be
      // predicted as rank plus k, times the step.
      const double premier = std::round(axe.marques.front() / axe.pas);
      for (std::size_t k = 0; k < axe.marques.size(); ++k) {
        EXPECT_TRUE(std::isfinite(axe.marques[k]));
        // Near the limit the exact multiple may reach or pass the largest double, so equality is
        // not asked for there; the mark must still be finite, and larger than the one before.
        if (std::abs((premier + static_cast<double>(k)) * axe.pas) < DBL_MAX) {
          // Exact equality is intended. A mark must equal a whole number times the step; adding
          // the step repeatedly would let rounding errors build up and fail here.
          EXPECT_EQ(axe.marques[k], (premier + static_cast<double>(k)) * axe.pas) << k;
        }
        if (k > 0) {
          EXPECT_GT(axe.marques[k], axe.marques[k - 1]);
        }
      }
    }
}

// Plot height is a share of the width, 0.28 at four categories and 0.32 at five: 453.5 × 0.32 =
// 145.12. A floor lifts narrow charts to 90 and a ceiling stops wide ones. A ceiling passed by the
// caller can lower the height, though not below TRACE_MIN, and never raises it: 300 leaves 90
// unchanged.
TEST(Graphiques, HauteurDuTraceEspaceDesGroupesEtPalette) {
  EXPECT_DOUBLE_EQ(hauteur_du_graphique(453.5, 4), 453.5 * 0.28);
  EXPECT_DOUBLE_EQ(hauteur_du_graphique(453.5, 5), 145.12);
  EXPECT_DOUBLE_EQ(hauteur_du_graphique(200, 3), 90.0);
  EXPECT_DOUBLE_EQ(hauteur_du_graphique(800, 10), HAUTEUR_MAX);
  EXPECT_DOUBLE_EQ(hauteur_du_graphique(800, 10, 120.0), 120.0);
  EXPECT_DOUBLE_EQ(hauteur_du_graphique(800, 10, 20.0), TRACE_MIN);
  EXPECT_DOUBLE_EQ(hauteur_du_graphique(200, 3, 300.0), 90.0);
  EXPECT_DOUBLE_EQ(espace_des_groupes(400, 4, 1), 70.0);   // 100 a category, one 30 pt bar
  EXPECT_DOUBLE_EQ(espace_des_groupes(400, 4, 4), 40.0);   // 60 % of 100
  // Each category has 4 points here, so the usual 40 % gap would be 1.6; the minimum of 4 applies
  // instead.
  EXPECT_DOUBLE_EQ(espace_des_groupes(40, 10, 2), 4.0);    // never below 4
  EXPECT_DOUBLE_EQ(espace_des_groupes(100, 0, 1), 70.0);   // no category counts as one
  const auto p = palette(THEME, 8);
  ASSERT_EQ(p.size(), 8u);
  EXPECT_EQ(p[0], THEME.primaire);
  EXPECT_EQ(p[1], THEME.accent);
  EXPECT_EQ(p[2], melange(THEME.primaire, 0.5));
  EXPECT_EQ(p[5], melange(THEME.discret, 0.45));
  // The seventh colour is the first again: the palette repeats after six entries.
  EXPECT_EQ(p[6], THEME.primaire);
  // The second argument is the share of the original colour, the rest being white. Half of black
  // gives 127.5 per channel, rounded to 128, which is 80 in hexadecimal; a share of 1 returns the
  // colour unchanged.
  EXPECT_EQ(melange("#000000", 0.5), "#808080");
  EXPECT_EQ(melange("#17375E", 1.0), "#17375E");
  EXPECT_EQ(attenuee("#FFFFFF"), "#FFFFFF");
}

TEST(Graphiques, ValeursEcritesSelonAnnoterEtAxeCache) {
  // Values run from 10 upward, so each is a two-digit word that the counting filter below can
  // recognise.
  const auto serie = [](std::size_t n) {
    Serie s{"CA", {}, "main"};
    for (std::size_t i = 0; i < n; ++i) s.valeurs.push_back(static_cast<double>(10 + i));
    return s;
  };
  struct Cas {
    const char* quoi;
    Graphique g;
    std::size_t valeurs_ecrites;
    bool grille;
  };
  Graphique avec_reference = graphique_style("bar", etiquettes(6), {serie(6), Serie{"Budget", {9, 9, 9, 9, 9, 9}, "reference"}});
  // In "auto", a single measured series is written out when short, and the grid then disappears
  // for bars because the numbers replace it. It stays when a reference series is present, for a
  // curve, and whenever only some values, or none, are written. Stacked bars and curves with two
  // series get no written values in "auto".
  const std::vector<Cas> cas{
      {"6 valeurs auto", graphique_style("bar", etiquettes(6), {serie(6)}), 6, false},
      {"13 valeurs auto", graphique_style("bar", etiquettes(13), {serie(13)}), 0, true},
      {"auto avec référence, écrite aussi", avec_reference, 12, true},
      {"none", graphique_style("bar", etiquettes(6), {serie(6)}, "none"), 0, true},
      {"last", graphique_style("bar", etiquettes(6), {serie(6)}, "last"), 1, true},
      {"all écrit aussi la référence", graphique_style("bar", etiquettes(6), avec_reference.series, "all"), 12, true},
      {"empilées auto", graphique_style("stacked_bar", etiquettes(3), {serie(3), serie(3)}), 0, true},
      {"courbe de deux séries auto", graphique_style("line", etiquettes(3), {serie(3), serie(3)}), 0, true},
      {"courbe d'une série auto", graphique_style("line", etiquettes(5), {serie(5)}), 5, true},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.quoi);
    const auto d = dessin_du_graphique(c.g, 453.5, THEME, face());
    std::size_t ecrites = 0;
    // A written value is a centred word of at most three digits in the theme's text or muted
    // colour. All three conditions together keep axis marks and category labels out of the count.
    for (const auto& t : textes(d))
      if (t.texte.size() <= 3 && t.texte.find_first_not_of("0123456789") == std::string::npos &&
          (t.couleur == couleur_de(THEME.texte) || t.couleur == couleur_de(THEME.discret)) && t.ancre == Ancre::centre)
        ++ecrites;
    EXPECT_EQ(ecrites, c.valeurs_ecrites);
    EXPECT_EQ(grilles(d) > 0, c.grille);
  }
}

// The selection returns positions, not values. For 3, 9, 9, 1 it gives 1, the first of the two
// nines, and 3, the smallest. When all values are equal, largest and smallest fall on the same
// position, which is returned once.
TEST(Graphiques, ExtremesEcritLePremierDesEgauxEtLePlusPetit) {
  EXPECT_EQ(choisis(std::vector<double>{3, 9, 9, 1}, "extremes"), (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(choisis(std::vector<double>{3, 9, 9, 1}, "last"), (std::vector<std::size_t>{3}));
  EXPECT_EQ(choisis(std::vector<double>{5, 5}, "extremes"), (std::vector<std::size_t>{0}));
  const auto d = dessin_du_graphique(graphique_style("bar", etiquettes(4), {Serie{"N", {3, 9, 9, 1}, "main"}}, "extremes"),
                                     453.5, THEME, face());
  const auto b = barres(d);
  ASSERT_EQ(b.size(), 4u);
  std::vector<std::pair<std::string, double>> ecrites;
  // "3" is searched for as well, so that writing a value that is neither extreme makes the count
  // below fail. The axis must not carry a mark reading 9, 1 or 3 either.
  for (const auto& t : textes(d))
    if (t.texte == "9" || t.texte == "1" || t.texte == "3") ecrites.emplace_back(t.texte, t.x);
  ASSERT_EQ(ecrites.size(), 2u);
  EXPECT_EQ(ecrites[0].first, "9");
  // The x position proves which of the two equal bars was labelled, since their texts are
  // identical.
  EXPECT_NEAR(ecrites[0].second, b[1].cadre.x + b[1].cadre.largeur / 2, 0.01);
  EXPECT_EQ(ecrites[1].first, "1");
  EXPECT_NEAR(ecrites[1].second, b[3].cadre.x + b[3].cadre.largeur / 2, 0.01);
}

// Only the plain bar style turns sideways when its labels are too wide for their columns. Short
// labels leave it upright, and stacked bars keep their style whatever the label length.
TEST(Graphiques, LibellesTropLargesTournentLesBarresPremierEnHaut) {
  const std::vector<std::string> longs{"Gros œuvre et maçonnerie générale", "Charpente et couverture en tuiles",
                                       "Menuiseries extérieures aluminium", "Plâtrerie, isolation et doublages",
                                       "Électricité courants forts et faibles", "Plomberie, chauffage et ventilation"};
  auto g = graphique_style("bar", longs, {Serie{"Montant", {120, 80, 60, 45, 70, 90}, "main"}});
  EXPECT_EQ(style_effectif(g, 453.5, face()), "horizontal_bar");
  EXPECT_EQ(style_effectif(graphique_style("bar", {"A", "B"}, g.series), 453.5, face()), "bar");
  g.style = "stacked_bar";
  EXPECT_EQ(style_effectif(g, 453.5, face()), "stacked_bar");
  g.style = "bar";
  const auto d = dessin_du_graphique(g, 453.5, THEME, face());
  std::vector<double> hauteurs;
  for (const auto& t : textes(d))
    for (const auto& l : longs)
      if (t.texte == l) hauteurs.push_back(t.y);
  ASSERT_EQ(hauteurs.size(), longs.size());
  // Vertical positions grow upward in a drawing, so strictly decreasing heights mean the first
  // category is at the top.
  for (std::size_t i = 1; i < hauteurs.size(); ++i) EXPECT_GT(hauteurs[i - 1], hauteurs[i]);
  // The bars run sideways: the first (120) is the longest.
  const auto b = barres(d);
  ASSERT_EQ(b.size(), 6u);
  for (std::size_t i = 1; i < b.size(); ++i) EXPECT_GT(b[0].cadre.largeur, b[i].cadre.largeur);
}

TEST(Graphiques, MisesEnAvantEnAccentLesAutresAttenuees) {
  auto g = graphique_style("bar", {"Lot 1", "Lot 2", "Lot 3"},
                           {Serie{"Réalisé", {10, 20, 30}, "main"}, Serie{"Prévu", {12, 18, 28}, "reference"}}, "none");
  g.mises_en_avant = {"Lot 2"};
  // With two series and three categories, even positions hold the measured bars and odd ones the
  // reference: 0 and 1 belong to Lot 1, 2 and 3 to Lot 2, 4 and 5 to Lot 3. Legend squares follow
  // them.
  const auto d = dessin_du_graphique(g, 453.5, THEME, face());
  const auto b = barres(d);
  ASSERT_GE(b.size(), 6u);
  const auto teinte = teintes_des_series(g, THEME);
  // Bars come category by category, the measured series first.
  EXPECT_EQ(*b[0].peinture.fond, couleur_de(attenuee(THEME.primaire)));
  EXPECT_EQ(*b[2].peinture.fond, couleur_de(THEME.accent));
  EXPECT_EQ(*b[4].peinture.fond, couleur_de(attenuee(THEME.primaire)));
  // The reference bar is not dimmed by the highlight; it keeps its pale fill, and its outline is
  // what sets it apart from a measured bar, which has none.
  EXPECT_EQ(*b[1].peinture.fond, couleur_de(teinte[1]));
  EXPECT_EQ(*b[1].peinture.trait, couleur_de(THEME.discret));
  EXPECT_FALSE(b[0].peinture.trait.has_value());
  EXPECT_EQ(teinte[1], melange(THEME.discret, 0.28));
  const auto legende = legende_des_series(g, THEME);
  ASSERT_EQ(legende.size(), 2u);
  // The legend shows the colour of the series' ordinary bars, not the highlight's.
  EXPECT_EQ(legende[0], (std::pair<std::string, std::string>{attenuee(THEME.primaire), "Réalisé"}));
  EXPECT_EQ(legende[1], (std::pair<std::string, std::string>{melange(THEME.discret, 0.28), "Prévu"}));
  g.style = "line";
  // Curves ignore the dimming caused by highlights, so their legend shows the full series colours.
  EXPECT_EQ(legende_des_series(g, THEME)[0].first, THEME.primaire);
  EXPECT_EQ(legende_des_series(g, THEME)[1].first, THEME.discret);
  // With one series left there is nothing to tell apart, and the legend is empty.
  g.series.pop_back();
  EXPECT_TRUE(legende_des_series(g, THEME).empty());
  // Several measured series keep their own colours on highlighted bars.
  auto deux = graphique_style("bar", {"Lot 1", "Lot 2"}, {Serie{"A", {1, 2}, "main"}, Serie{"B", {3, 4}, "main"}}, "none");
  deux.mises_en_avant = {"Lot 2"};
  const auto b2 = barres(dessin_du_graphique(deux, 453.5, THEME, face()));
  ASSERT_GE(b2.size(), 4u);
  EXPECT_EQ(*b2[2].peinture.fond, couleur_de(THEME.primaire));
  EXPECT_EQ(*b2[3].peinture.fond, couleur_de(THEME.accent));
  EXPECT_EQ(*b2[1].peinture.fond, couleur_de(attenuee(THEME.accent)));
}

// Stacked bars stay upright, so a long label is broken across lines under its column. The
// highlight must be matched on the full label, not on the pieces drawn, or the bar would lose its
// accent colour.
TEST(Graphiques, LibelleMisEnAvantCoupeSousSaBarreResteEnAvant) {
  const std::string long_libelle = "Lot 2 : façades, ravalement et isolation par l'extérieur";
  auto g = graphique_style("stacked_bar", {"Lot 1", long_libelle, "Lot 3", "Lot 4", "Lot 5"},
                           {Serie{"Réalisé", {10, 20, 30, 5, 8}, "main"}}, "none");
  g.mises_en_avant = {long_libelle};
  const auto d = dessin_du_graphique(g, 453.5, THEME, face());
  const auto m = mots(d);
  EXPECT_EQ(std::find(m.begin(), m.end(), long_libelle), m.end());
  EXPECT_NE(std::find(m.begin(), m.end(), "Lot 2 : façades,"), m.end()) << ::testing::PrintToString(m);
  const auto b = barres(d);
  ASSERT_EQ(b.size(), 5u);
  EXPECT_EQ(*b[1].peinture.fond, couleur_de(THEME.accent));
  EXPECT_EQ(*b[0].peinture.fond, couleur_de(attenuee(THEME.primaire)));
}

// The ceiling limits the plot alone. The drawing adds 22 points around it, and 24 more when it
// carries its legend: a ceiling of 100 with the legend gives 146. A ceiling of 10 is raised to
// TRACE_MIN.
TEST(Graphiques, LegendeDansLeDessinEtPlafondSontDesArguments) {
  const auto g = graphique_style("bar", etiquettes(8),
                                 {Serie{"2025", {1, 2, 3, 4, 5, 6, 7, 8}, "main"}, Serie{"2026", {2, 3, 4, 5, 6, 7, 8, 9}, "main"}});
  const double h = hauteur_du_graphique(453.5, 8);
  struct Cas {
    OptionsDuDessin options;
    double hauteur;
    bool carres;
  };
  for (const auto& c : {Cas{{}, h + 46.0, true}, Cas{{false, std::nullopt}, h + 22.0, false},
                        Cas{{true, 100.0}, 146.0, true}, Cas{{false, 10.0}, TRACE_MIN + 22.0, false}}) {
    const auto d = dessin_du_graphique(g, 453.5, THEME, face(), c.options);
    EXPECT_DOUBLE_EQ(d.hauteur, c.hauteur);
    std::size_t carres = 0;
    for (const auto& b : barres(d))
      if (b.cadre.largeur == 7.0 && b.cadre.hauteur == 7.0) ++carres;
    EXPECT_EQ(carres, c.carres ? 2u : 0u);
    const auto m = mots(d);
    EXPECT_EQ(std::count(m.begin(), m.end(), "2026"), c.carres ? 1 : 0);
  }
}

// A slice label adds its share in brackets, except when the unit is already a percentage and would
// repeat it. The values add up to 100, so 50 takes 180 degrees and 20 takes 72.
TEST(Graphiques, CamembertPartEnPourcentSaufPourLesPourcents) {
  auto g = graphique_style("pie", {"Main d'œuvre", "Matériaux", "Sous-traitance"}, {Serie{"Coûts", {50, 30, 20}, "main"}});
  struct Cas {
    std::string unite;
    std::vector<std::string> attendus;
  };
  for (const auto& c : {Cas{"%", {"Main d'œuvre : 50" + NBSP + "%", "Matériaux : 30" + NBSP + "%", "Sous-traitance : 20" + NBSP + "%"}},
                        Cas{"€", {"Main d'œuvre : 50" + NBSP + "€ (50" + NBSP + "%)", "Matériaux : 30" + NBSP + "€ (30" + NBSP + "%)",
                                  "Sous-traitance : 20" + NBSP + "€ (20" + NBSP + "%)"}}}) {
    g.unite = c.unite;
    const auto d = dessin_du_graphique(g, 453.5, THEME, face());
    EXPECT_EQ(mots(d), c.attendus);
    EXPECT_DOUBLE_EQ(d.hauteur, 190.0);
    const auto parts = orvalin::tests::formes_de<FormeArc>(d);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_DOUBLE_EQ(parts[0].fin - parts[0].debut, 180.0);
    EXPECT_DOUBLE_EQ(parts[2].fin - parts[2].debut, 72.0);
    for (const auto& p : parts) {
      EXPECT_DOUBLE_EQ(p.rayon, 70.0);
      EXPECT_DOUBLE_EQ(p.cx, 453.5 / 2);
      EXPECT_DOUBLE_EQ(p.cy, 95.0);
      EXPECT_EQ(p.peinture.trait, couleur_de("#FFFFFF"));
    }
  }
}

// On a half-width column the pie gives way to its labels: every label stays
// whole inside the drawing, the pie keeps its full size where there is room.
TEST(Graphiques, CamembertEnDemiColonneGardeSesEtiquettesEntieres) {
  auto g = graphique_style("pie", {"Menuiseries extérieures", "Charpente", "Couverture", "Échafaudage"},
                           {Serie{"Lots", {12500, 8000, 4500, 1200}, "main"}});
  g.unite = "€";
  struct Cas {
    double largeur;
    double rayon_max;
  };
  // The wide drawing must use the full radius of 70. At 218 points the labels take the room first,
  // so the radius has to shrink to 69 or less, yet not below 35.
  for (const auto& c : {Cas{453.5, 70.0}, Cas{218.0, 69.0}}) {
    SCOPED_TRACE(c.largeur);
    const auto d = dessin_du_graphique(g, c.largeur, THEME, face());
    const auto parts = orvalin::tests::formes_de<FormeArc>(d);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_LE(parts[0].rayon, c.rayon_max);
    EXPECT_GE(parts[0].rayon, 35.0);
    if (c.largeur > 400) {
      EXPECT_DOUBLE_EQ(parts[0].rayon, 70.0);
    }
    for (const auto& t : orvalin::tests::formes_de<FormeTexte>(d)) {
      SCOPED_TRACE(t.texte);
      const double l = largeur_du_texte(t.texte, t.face, t.taille);
      // The stored x is the anchor point, so the left edge depends on the anchoring: x itself, x
      // less the text width, or x less half of it.
      const double gauche = t.ancre == Ancre::gauche ? t.x : t.ancre == Ancre::droite ? t.x - l : t.x - l / 2;
      EXPECT_GE(gauche, -0.01);
      EXPECT_LE(gauche + l, c.largeur + 0.01);
    }
  }
}

// The first and last values are totals drawn from zero, and those between are changes stacked on
// the running sum: 100, then up 20 to 120, then down 5 to 115.
TEST(Graphiques, PontDepartHausseBaisseArrivee) {
  const auto g = graphique_style("waterfall", {"Budget", "Avenant", "Économies", "Final"}, {Serie{"€", {100, 20, -5, 115}, "main"}});
  const auto d = dessin_du_graphique(g, 453.5, THEME, face());
  const double h = hauteur_du_graphique(453.5, 4);
  EXPECT_DOUBLE_EQ(d.hauteur, h + 22.0);
  const auto b = barres(d);
  ASSERT_EQ(b.size(), 4u);
  // The axis runs 0 to 125 over the plot from 18 pt up.
  const auto y = [&](double v) { return 18.0 + h * v / 125.0; };
  struct Cas {
    std::string fond;
    double bas, haut;
  };
  // A fall is still drawn from its lower edge upward: -5 covers 115 to 120 with a positive height,
  // and only its colour shows the direction.
  const std::vector<Cas> cas{{melange(THEME.discret, 0.6), 0, 100},
                             {melange(THEME.primaire, 0.55), 100, 120},
                             {std::string(COULEUR_DE_BAISSE), 115, 120},
                             {THEME.primaire, 0, 115}};
  for (std::size_t i = 0; i < cas.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(*b[i].peinture.fond, couleur_de(cas[i].fond));
    EXPECT_NEAR(b[i].cadre.y, y(cas[i].bas), 1e-9);
    EXPECT_NEAR(b[i].cadre.y + b[i].cadre.hauteur, y(cas[i].haut), 1e-9);
  }
  std::vector<std::string> valeurs;
  // Written values are singled out by their font size, 0.88 of the chart size, which must match
  // the drawing code exactly. Changes carry a sign, with the typographic minus U+2212 rather than
  // a hyphen, while the two totals have none.
  for (const auto& t : textes(d))
    if (t.taille == 0.88 * TAILLE_DE_GRAPHIQUE) valeurs.push_back(t.texte);
  EXPECT_EQ(valeurs, (std::vector<std::string>{"100", "+20", "\u22125", "115"}));
}

// Every style with values at the limits: nothing overflows, every shape stays finite and inside.
TEST(Graphiques, ValeursExtremesEgalesOuNullesDansChaqueStyle) {
  struct Donnees {
    const char* quoi;
    std::vector<double> valeurs;
  };
  // Two values of 1e308 already add up to more than a double can hold. Stacks, running sums, pie
  // totals and axis widths must therefore be computed without forming such a sum directly, or
  // infinities would reach the coordinates.
  const std::vector<Donnees> donnees{{"±1e308", {1e308, -1e308, 1e308}},
                                     {"1e308 partout", {1e308, 1e308, 1e308}},
                                     {"tout égal", {7, 7, 7}},
                                     {"tout à zéro", {0, 0, 0}}};
  for (const std::string style : {"bar", "horizontal_bar", "stacked_bar", "line", "pie", "waterfall"})
    for (const auto& dn : donnees) {
      SCOPED_TRACE(style + " " + dn.quoi);
      std::vector<Serie> series{Serie{"A", dn.valeurs, "main"}};
      // The second series makes stacked bars add two huge values in each column; the pie and the
      // waterfall are given a single one.
      if (style != "pie" && style != "waterfall") series.push_back(Serie{"B", dn.valeurs, "main"});
      if (style == "pie" && dn.valeurs[1] < 0) continue;  // a pie holds non-negative values
      const auto d = dessin_du_graphique(graphique_style(style, {"Un", "Deux", "Trois"}, series), 453.5, THEME, face());
      ASSERT_TRUE(std::isfinite(d.hauteur));
      // Requires a point to be finite and within the drawing, with a hundredth of a point allowed
      // for rounding.
      const auto dedans = [&](double x, double y) {
        EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
        EXPECT_GE(x, -0.01);
        EXPECT_LE(x, d.largeur + 0.01);
        EXPECT_GE(y, -0.01);
        EXPECT_LE(y, d.hauteur + 0.01);
      };
      for (const auto& f : d.formes) {
        if (const auto* r = std::get_if<FormeRectangle>(&f)) {
          dedans(r->cadre.x, r->cadre.y);
          dedans(r->cadre.x + r->cadre.largeur, r->cadre.y + r->cadre.hauteur);
        } else if (const auto* l = std::get_if<FormeLigne>(&f)) {
          dedans(l->x1, l->y1);
          dedans(l->x2, l->y2);
        } else if (const auto* p = std::get_if<FormePolygone>(&f)) {
          if (style != "pie")
            for (const auto& [x, y] : p->points) dedans(x, y);
        } else if (const auto* t = std::get_if<FormeTexte>(&f)) {
          // For text, only the anchor is checked for being finite, not for lying inside the frame.
          // The words themselves must not show an infinite or undefined number.
          EXPECT_TRUE(std::isfinite(t->x) && std::isfinite(t->y));
          EXPECT_FALSE(t->texte.find("inf") != std::string::npos || t->texte.find("nan") != std::string::npos);
        }
      }
    }
}

// With nothing but zeros the axis runs from 0 to 1 by 0.2, so there are six grid lines and both
// end marks are written.
TEST(Graphiques, TousAZeroAxeDeZeroAUn) {
  const auto d = dessin_du_graphique(graphique_style("line", {"A", "B"}, {Serie{"S", {0, 0}, "main"}}, "none"), 453.5, THEME,
                                     face());
  const auto m = mots(d);
  EXPECT_NE(std::find(m.begin(), m.end(), "0"), m.end());
  EXPECT_NE(std::find(m.begin(), m.end(), "1"), m.end());
  EXPECT_EQ(grilles(d), 6u);  // 0, 0,2 … 1
}

TEST(Graphiques, FigurePeinteDansLePdfSeRelitDansSonCadre) {
  orvalin::tests::DossierTemporaire dossier;
  const auto pdf = dossier / "graphiques.pdf";
  auto g = graphique_style("bar", {"Janvier", "Février", "Mars"},
                           {Serie{"Chiffre", {834'400, 1'550'000, 990'000}, "main"}}, "all");
  g.unite = "€";
  const Elements elements{std::make_shared<ElementDessin>(dessin_de_la_figure(g, 600.0, THEME, face()))};
  // The figure is laid out and written to the PDF first; the returned placement then tells where
  // on the page to look when the file is read back.
  const auto posees = orvalin::tests::poser(pdf, elements);
  ASSERT_EQ(posees.size(), 1u);
  const auto& p = posees.front();
  const auto pages = orvalin::tests::pages_lues(pdf);
  ASSERT_EQ(pages.size(), 1u);
  // Keeps only the characters in the vertical band the figure occupies, so the checks below
  // concern the chart alone.
  const auto lus = orvalin::tests::visibles_entre(pages[0], p.y, p.y + p.hauteur);
  const std::string texte = orvalin::tests::jointes(lus);
  // The drawing writes "0,83 M", but the text joined from the page is compared without that space.
  for (const std::string attendu : {"0,83M", "1,55M", "0,99M", "Janvier", "Février", "Mars"})
    EXPECT_NE(texte.find(attendu), std::string::npos) << attendu << " dans " << texte;
  for (const auto& c : lus) {
    // The characters must also stay within the figure's width, give or take half a point.
    EXPECT_GE(c.boite.gauche, p.x - 0.5);
    EXPECT_LE(c.boite.droite, p.x + p.largeur + 0.5);
  }
  orvalin::tests::capturer(pdf, "graphique_en_barres");
}

}  // namespace
