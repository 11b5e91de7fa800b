// Charts read as a client reads them: each legend swatch in the colour its
// series is drawn in, a reference's values written on its bars, a value axis
// with enough round graduations to read a value off, and no label running
// past the edges of the picture the Word export rasterises.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/graphiques.hpp"
#include "documents/adapters/mise_en_page/figures.hpp"
#include "documents/adapters/plannings.hpp"
#include "documents/domain/couleurs.hpp"
#include "documents/formes_d_un_dessin.hpp"
#include "documents/pose_d_essai.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::documents::adapters::lecture_des_graphiques {
namespace {

namespace d = orvalin::documents::domain;
using orvalin::tests::formes_de;
using orvalin::tests::textes;

const d::Theme THEME = orvalin::tests::theme_d_essai();

std::string face() { return polices_de("Inter").normale; }

// An energy study: the measured series with its studied case highlighted, and
// a regional reference that the text quotes.
d::Graphique consommations(std::vector<std::string> libelles) {
  d::Graphique g;
  g.style = "bar";
  g.libelles = std::move(libelles);
  g.series = {d::Serie{"Après travaux (étude)", {305, 248, 190, 142}, "main"},
              d::Serie{"Moyenne régionale", {129, 129, 129, 129}, "reference"}};
  g.mises_en_avant = {g.libelles[1]};
  g.unite = "kWh/m²/an";
  g.annoter = "auto";
  return g;
}

const std::vector<std::string> COURTS{"Lot A", "Lot B", "Lot C", "Lot D"};
// Too wide for their slots: the chart turns horizontal.
const std::vector<std::string> LONGS{"Maison individuelle de 1975", "Maison individuelle de 1982",
                                     "Petit collectif de 1968", "Pavillon de plain-pied de 1990"};

std::string hexa(const d::Couleur& c) {
  char t[8];
  const auto canal = [](double v) { return std::clamp(static_cast<int>(std::lround(v * 255.0)), 0, 255); };
  std::snprintf(t, sizeof t, "#%02X%02X%02X", canal(c.rouge), canal(c.vert), canal(c.bleu));
  return t;
}

bool carre_de_legende(const FormeRectangle& r) { return r.cadre.largeur == 7.0 && r.cadre.hauteur == 7.0; }

// The extent of a text shape along x, as it is drawn from its anchor.
std::pair<double, double> etendue(const FormeTexte& t) {
  const double l = largeur_du_texte(t.texte, t.face, t.taille);
  const double gauche = t.ancre == Ancre::gauche ? t.x : t.ancre == Ancre::centre ? t.x - l / 2 : t.x - l;
  return {gauche, gauche + l};
}

// Every text of the drawing lies inside it: nothing is cut off when the
// drawing becomes a picture of exactly its size.
void aucun_texte_coupe(const DessinVectoriel& dessin) {
  for (const auto& t : textes(dessin)) {
    const auto [gauche, droite] = etendue(t);
    EXPECT_GE(gauche, -0.01) << "« " << t.texte << " » coupé à gauche";
    EXPECT_LE(droite, dessin.largeur + 0.01) << "« " << t.texte << " » coupé à droite";
    EXPECT_GE(t.y - 0.25 * t.taille, -0.01) << "« " << t.texte << " » coupé en bas";
    EXPECT_LE(t.y + 0.8 * t.taille, dessin.hauteur + 0.01) << "« " << t.texte << " » coupé en haut";
  }
}

// In the drawing a Word picture is made of (its legend inside), each swatch is
// the colour the bars of its series wear outside the highlight, the accent sits
// on the highlighted bar alone, and the PDF title line's legend names the same
// colours; the reference's values are written on its bars.
TEST(LectureDesGraphiques, chaque_pastille_a_la_couleur_des_barres_de_sa_serie) {
  for (const auto* libelles : {&COURTS, &LONGS}) {
    const auto g = consommations(*libelles);
    SCOPED_TRACE(style_effectif(g, largeur_utile(THEME), face()));
    const auto dessin = dessin_de_la_figure(g, largeur_utile(THEME), THEME, face());
    std::vector<std::string> pastilles;
    // Filled bars by series, in drawing order: category by category, series by series.
    std::map<std::string, int> fonds_mesures, fonds_references;
    std::size_t k = 0;
    for (const auto& r : formes_de<FormeRectangle>(dessin)) {
      if (!r.peinture.fond) continue;
      if (carre_de_legende(r)) {
        pastilles.push_back(hexa(*r.peinture.fond));
        continue;
      }
      auto& fonds = k % 2 == 0 ? fonds_mesures : fonds_references;
      ++fonds[hexa(*r.peinture.fond)];
      ++k;
    }
    ASSERT_EQ(k, 8u);
    ASSERT_EQ(pastilles.size(), 2u);
    // Three ordinary bars in one colour, the highlighted one in the accent.
    EXPECT_EQ(fonds_mesures[pastilles[0]], 3) << pastilles[0];
    EXPECT_EQ(fonds_mesures[THEME.accent], 1);
    EXPECT_NE(pastilles[0], THEME.accent);
    EXPECT_EQ(fonds_references[pastilles[1]], 4) << pastilles[1];
    const auto titre = legende_des_series(g, THEME);
    ASSERT_EQ(titre.size(), 2u);
    EXPECT_EQ(titre[0].first, pastilles[0]);
    EXPECT_EQ(titre[1].first, pastilles[1]);
    std::size_t references_ecrites = 0;
    for (const auto& t : textes(dessin))
      if (t.texte == "129") ++references_ecrites;
    EXPECT_EQ(references_ecrites, 4u);
    aucun_texte_coupe(dessin);
  }
  // Every bar highlighted: the series then wears the accent, and so does its swatch.
  auto toutes = consommations(COURTS);
  toutes.mises_en_avant = COURTS;
  EXPECT_EQ(legende_des_series(toutes, THEME)[0].first, THEME.accent);
  // Several measured series: a swatch in each series' own attenuated colour, as its ordinary bars.
  auto deux = consommations(COURTS);
  deux.series[1].role = "main";
  const auto legende = legende_des_series(deux, THEME);
  EXPECT_EQ(legende[0].first, attenuee(THEME.primaire));
  EXPECT_EQ(legende[1].first, attenuee(THEME.accent));
}

// The characters and filled shapes of a PDF page.
struct Contenu : orvalin::knowledge::VisiteurDePage {
  std::vector<orvalin::knowledge::CaractereDeFlux> caracteres;
  std::vector<orvalin::knowledge::TraceDeFlux> pleins;
  bool veut_les_caracteres() const override { return true; }
  void caractere(const orvalin::knowledge::CaractereDeFlux& c) override { caracteres.push_back(c); }
  void trace(const orvalin::knowledge::TraceDeFlux& t) override {
    if (t.remplissage) pleins.push_back(t);
  }
};

std::string hexa(const orvalin::knowledge::Couleur& c) { return hexa(d::Couleur{c.r, c.g, c.b}); }

// Read back from the PDF's drawing operators: the legend's dots on the title
// line take the colours the bars are painted in.
TEST(LectureDesGraphiques, dans_le_pdf_la_legende_du_titre_peint_les_couleurs_des_barres) {
  const auto portee = au_format(orvalin::tests::style_d_essai());
  const auto g = consommations(COURTS);
  FigureDessinee figure(g, "Figure 1 — Consommations", THEME, false);
  const double x = 60.0, y = 200.0;
  figure.envelopper(largeur_utile(THEME), hauteur_utile());
  orvalin::tests::DossierTemporaire dossier;
  const auto pdf = dossier.chemin() / "consommations.pdf";
  {
    auto canevas = Canevas::pdf(pdf, LARGEUR_A4, HAUTEUR_A4);
    ASSERT_TRUE(canevas.ok());
    figure.dessiner(*canevas, x, y);
    ASSERT_TRUE(canevas->terminer().ok());
  }
  orvalin::tests::capturer(pdf, "legende-et-barres");
  Contenu lu;
  auto session = orvalin::knowledge::ouvrir_pdf(pdf);
  ASSERT_TRUE(session.ok());
  ASSERT_TRUE((*session)->visiter(1, lu).ok());
  const double haut_du_dessin = y + figure.dessin().hauteur * figure.echelle();
  const double bas_du_trace = y + 18.0 * figure.echelle();
  std::vector<std::string> points;
  std::map<std::string, int> barres;
  for (const auto& t : lu.pleins) {
    if (t.boite.bas > haut_du_dessin) {
      points.push_back(hexa(*t.remplissage));
    } else if (t.boite.bas >= bas_du_trace - 0.5 && t.boite.haut - t.boite.bas > 1.0 &&
               t.boite.droite - t.boite.gauche < 60.0) {
      ++barres[hexa(*t.remplissage)];  // a bar standing on the axis
    }
  }
  ASSERT_EQ(points.size(), 2u) << "une pastille par série au-dessus du dessin";
  EXPECT_EQ(barres[points[0]], 3) << points[0];
  EXPECT_EQ(barres[points[1]], 4) << points[1];
  EXPECT_EQ(barres[THEME.accent], 1);
  std::string ecrit;
  for (const auto& c : lu.caracteres)
    if (c.boite.bas < haut_du_dessin) ecrit += c.texte;
  EXPECT_NE(ecrit.find("129"), std::string::npos) << ecrit;
}

// The value axis: a round bound just above the greatest value, and 4 to 6
// graduations on it, whatever the order of magnitude.
TEST(LectureDesGraphiques, une_borne_ronde_juste_au_dessus_et_quatre_a_six_graduations) {
  struct Cas {
    std::vector<double> valeurs;
    double haut;
    double pas;
  };
  const std::vector<Cas> cas{
      {{305, 248, 190, 142, 129}, 400, 100},
      {{129}, 150, 50},
      {{99}, 100, 20},
      {{101}, 125, 25},
      {{510}, 600, 200},
      {{7}, 8, 2},
      {{0.37}, 0.4, 0.1},
      {{12'500, 3'000}, 12'500, 2'500},
      {{834'400, 1'550'000}, 2'000'000, 500'000},
      {{-40, 95}, 100, 50},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(::testing::PrintToString(c.valeurs));
    const auto axe = graduer(bornes(c.valeurs));
    const double plus_grande = *std::max_element(c.valeurs.begin(), c.valeurs.end());
    EXPECT_DOUBLE_EQ(axe.haut, c.haut);
    EXPECT_DOUBLE_EQ(axe.pas, c.pas);
    EXPECT_GE(axe.haut, plus_grande);
    EXPECT_LT(axe.haut - axe.pas, plus_grande);
    EXPECT_GE(axe.marques.size(), 4u);
    EXPECT_LE(axe.marques.size(), 6u);
  }
}

// A horizontal chart's axis labels stand side by side: with a long unit, the
// axis keeps its graduations, writes bare numbers and the unit once, after the
// last; no label overlaps another or runs past the picture, at any width.
TEST(LectureDesGraphiques, l_axe_des_barres_horizontales_garde_ses_graduations_sans_rien_couper) {
  struct Cas {
    double largeur;
    std::string unite;
    bool unite_partout;
    std::size_t graduations_min = 4;
  };
  const double pleine = largeur_utile(THEME);
  // In a figure beside another, even the bare numbers of five graduations do
  // not fit: fewer graduations, never overlapping labels.
  const std::vector<Cas> cas{{pleine, "kWh/m²/an", true},          {0.6 * pleine, "kWh/m²/an", false},
                             {0.46 * pleine, "kWh/m²/an", false, 3}, {0.46 * pleine, "€", false},
                             {pleine, "%", true},                    {pleine, "", true}};
  for (const auto& c : cas) {
    SCOPED_TRACE(std::to_string(c.largeur) + " « " + c.unite + " »");
    auto g = consommations(LONGS);
    g.unite = c.unite;
    ASSERT_EQ(style_effectif(g, c.largeur, face()), "horizontal_bar");
    const auto dessin = dessin_de_la_figure(g, c.largeur, THEME, face());
    std::vector<double> grille;
    for (const auto& l : formes_de<FormeLigne>(dessin))
      if (l.epaisseur == 0.4) grille.push_back(l.x1);
    EXPECT_GE(grille.size(), c.graduations_min) << ::testing::PrintToString(grille);
    EXPECT_LE(grille.size(), 6u);
    // The axis labels: the texts under the plot.
    std::vector<FormeTexte> marques;
    for (const auto& t : textes(dessin))
      if (t.y < 18.0) marques.push_back(t);
    ASSERT_EQ(marques.size(), grille.size());
    std::size_t avec_l_unite = 0;
    for (std::size_t k = 0; k < marques.size(); ++k) {
      if (!c.unite.empty() && marques[k].texte.ends_with(c.unite)) ++avec_l_unite;
      if (k > 0) {
        EXPECT_GE(etendue(marques[k]).first, etendue(marques[k - 1]).second + 3.0)
            << marques[k - 1].texte << " / " << marques[k].texte;
      }
    }
    EXPECT_EQ(avec_l_unite, c.unite.empty() ? 0u : c.unite_partout ? marques.size() : 1u);
    if (!c.unite_partout) {
      EXPECT_TRUE(marques.back().texte.ends_with(c.unite)) << marques.back().texte;
      EXPECT_EQ(marques.back().texte.rfind("400", 0), 0u) << marques.back().texte;
    }
    aucun_texte_coupe(dessin);
  }
}

// Nothing drawn runs past the picture in any style, with long category labels
// and series names, at the widths a figure takes.
TEST(LectureDesGraphiques, aucun_libelle_coupe_au_bord_de_l_image) {
  const std::vector<std::string> tres_longs{
      "Réhabilitation thermique complète d'une maison individuelle de 1975 en secteur diffus", "Petit collectif",
      "Pavillon"};
  for (const std::string style : {"bar", "horizontal_bar", "stacked_bar", "line"})
    for (const double largeur : {largeur_utile(THEME), 0.46 * largeur_utile(THEME)}) {
      SCOPED_TRACE(style + " " + std::to_string(largeur));
      d::Graphique g;
      g.style = style;
      g.libelles = tres_longs;
      g.unite = "kWh/m²/an";
      g.series = {d::Serie{"Consommation avant travaux d'isolation", {305, 212, 160}, "main"},
                  d::Serie{"Consommation après travaux (étude thermique)", {129, 98, 80}, "main"},
                  d::Serie{"Moyenne régionale des logements comparables", {180, 180, 180}, "reference"}};
      aucun_texte_coupe(dessin_de_la_figure(g, largeur, THEME, face()));
    }
  d::Graphique camembert;
  camembert.style = "pie";
  camembert.libelles = {"Isolation des combles perdus", "Menuiseries extérieures", "Ventilation double flux"};
  camembert.series = {d::Serie{"Coûts", {12'400, 8'900, 5'300}, "main"}};
  camembert.unite = "€";
  // Its labels wrap in the room beside the pie.
  const auto dessin = dessin_de_la_figure(camembert, largeur_utile(THEME), THEME, face());
  aucun_texte_coupe(dessin);
}

}  // namespace
}  // namespace orvalin::documents::adapters::lecture_des_graphiques
