/*
 * Checks the drawings made for timelines and Gantt charts: axis marks, rows, bars, milestones and
 * text sizes. A test builds a small plan or timeline, gets a flat list of shapes, and sorts them
 * by type and text colour to tell bars, names, dates and axis labels apart. Those filters rest on
 * the test theme giving these roles different colours. Positions are in points, with y growing
 * upwards. The last two tests go past the shapes: one reads the text back from a laid-out PDF, the
 * other looks into PNG bytes.
 */
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/decoupe.hpp"
#include "documents/adapters/mesureur.hpp"
#include "documents/adapters/mise_en_page/figure_dessinee.hpp"
#include "documents/adapters/plannings.hpp"
#include "documents/domain/couleurs.hpp"
#include "documents/domain/textes_rendus.hpp"
#include "documents/formes_d_un_dessin.hpp"
#include "documents/pose_d_essai.hpp"

namespace {

using namespace std::chrono;
using namespace orvalin::documents::adapters;
using orvalin::documents::domain::couleur_de;
using orvalin::documents::domain::dans_la_langue;
using orvalin::documents::domain::Evenement;
using orvalin::documents::domain::Frise;
using orvalin::documents::domain::Gantt;
using orvalin::documents::domain::Tache;
using orvalin::langues::Langue;
using orvalin::tests::texte;
using orvalin::tests::textes;

// Keeps day and month on one line. An expected date written with a plain space would not match.
const std::string NBSP = "\u00A0";
const auto THEME = orvalin::tests::theme_d_essai();
std::string face() { return polices_de("Inter").normale; }

std::vector<std::string> libelles(const std::vector<Graduation>& g) {
  std::vector<std::string> r;
  for (const auto& m : g) r.push_back(m.libelle);
  return r;
}

TEST(Plannings, DateCourteEtGraduationsSelonLaDuree) {
  EXPECT_EQ(date_courte(2026y / February / 9), "9" + NBSP + "févr.");
  // The language holds for the callback, so the date has to be made inside it; the call above,
  // made outside, gives French.
  EXPECT_EQ(dans_la_langue(Langue::EN, [] { return date_courte(2026y / February / 9); }), "Feb 9");
  struct Cas {
    const char* quoi;
    year_month_day debut;
    year_month_day fin;  // exclusive
    Langue langue;
    std::vector<std::string> attendus;
    // Week labels carry no year, so they cannot prove where the axis starts; its first day is
    // checked separately.
    year_month_day premier;
  };
  // The step follows the span: 26 days give weeks, under nine months give months, nearly two years
  // give quarters. The first mark falls on or before the start, so Wednesday 4 March goes back to
  // Monday 2 March. Weeks run on to the first Monday not before the end: 30 March for an end on
  // the 28th. Months show the year on the first mark and in January; each quarter carries its own.
  const std::vector<Cas> cas{
      {"semaines", 2026y / March / 2, 2026y / March / 28, Langue::FR,
       {"2" + NBSP + "mars", "9" + NBSP + "mars", "16" + NBSP + "mars", "23" + NBSP + "mars", "30" + NBSP + "mars"},
       2026y / March / 2},
      {"semaines depuis le lundi d'avant", 2026y / March / 4, 2026y / March / 12, Langue::FR,
       {"2" + NBSP + "mars", "9" + NBSP + "mars", "16" + NBSP + "mars"}, 2026y / March / 2},
      {"mois", 2025y / November / 10, 2026y / August / 1, Langue::FR,
       {"nov. 2025", "déc.", "janv. 2026", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août"},
       2025y / November / 1},
      {"trimestres", 2026y / February / 3, 2028y / February / 1, Langue::FR,
       {"T1 2026", "T2 2026", "T3 2026", "T4 2026", "T1 2027", "T2 2027", "T3 2027", "T4 2027", "T1 2028"},
       2026y / January / 1},
      {"trimestres en anglais", 2026y / February / 3, 2028y / February / 1, Langue::EN,
       {"Q1 2026", "Q2 2026", "Q3 2026", "Q4 2026", "Q1 2027", "Q2 2027", "Q3 2027", "Q4 2027", "Q1 2028"},
       2026y / January / 1},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.quoi);
    const auto g = dans_la_langue(c.langue, [&] { return graduations(sys_days{c.debut}, sys_days{c.fin}); });
    EXPECT_EQ(libelles(g), c.attendus);
    ASSERT_FALSE(g.empty());
    EXPECT_EQ(g.front().jour, sys_days{c.premier});
  }
}

Gantt plan(std::vector<Tache> taches) {
  Gantt g;
  g.taches = std::move(taches);
  return g;
}

TEST(Plannings, GroupesEnTeteEnAccentTachesEnRetrait) {
  // Fondations comes after Peinture but belongs to Gros œuvre, so it must move up under its group.
  // Groups keep the order in which they first appear.
  const auto avec = dessin_du_gantt(plan({{"Terrassement", 2026y / March / 2, 2026y / March / 6, "Gros œuvre"},
                                          {"Peinture", 2026y / March / 16, 2026y / March / 20, "Finitions"},
                                          {"Fondations", 2026y / March / 9, 2026y / March / 13, "Gros œuvre"}}),
                                     453.5, THEME, face());
  std::vector<std::string> noms;
  // Group names are in the accent colour and task names in the text colour; keeping these two
  // leaves out the axis labels, drawn in the muted one.
  for (const auto& t : textes(avec))
    if (t.couleur == couleur_de(THEME.accent) || t.couleur == couleur_de(THEME.texte)) noms.push_back(t.texte);
  EXPECT_EQ(noms, (std::vector<std::string>{"Gros œuvre", "Terrassement", "Fondations", "Finitions", "Peinture"}));
  ASSERT_NE(texte(avec, "Gros œuvre"), nullptr);
  EXPECT_EQ(texte(avec, "Gros œuvre")->x, 0.0);
  EXPECT_EQ(texte(avec, "Gros œuvre")->couleur, couleur_de(THEME.accent));
  EXPECT_EQ(texte(avec, "Terrassement")->x, 8.0);
  // A head of 20 points, then five equal rows: two group names and three tasks.
  EXPECT_DOUBLE_EQ(avec.hauteur, 20.0 + 5 * LIGNE_DE_GANTT);
  const auto sans = dessin_du_gantt(plan({{"Terrassement", 2026y / March / 2, 2026y / March / 6, ""},
                                          {"Peinture", 2026y / March / 16, 2026y / March / 20, ""}}),
                                     453.5, THEME, face());
  // Without groups, names start at the edge and no heading row is added, so two tasks make two
  // rows.
  EXPECT_EQ(texte(sans, "Terrassement")->x, 0.0);
  EXPECT_DOUBLE_EQ(sans.hauteur, 20.0 + 2 * LIGNE_DE_GANTT);
}

TEST(Plannings, JalonEnLosangeEtBarreDeDeuxJours) {
  // The same day as start and end makes a milestone; the next day as end makes a bar of two days,
  // both ends included. The long task sets the scale.
  const auto d = dessin_du_gantt(plan({{"Réception", 2026y / March / 3, 2026y / March / 3, ""},
                                       {"Levée des réserves", 2026y / March / 3, 2026y / March / 4, ""},
                                       {"Repli", 2026y / March / 2, 2026y / March / 27, ""}}),
                                 453.5, THEME, face());
  const auto losanges = orvalin::tests::formes_de<FormePolygone>(d);
  const auto barres = orvalin::tests::formes_de<FormeRectangle>(d);
  ASSERT_EQ(losanges.size(), 1u);
  ASSERT_EQ(barres.size(), 2u);
  EXPECT_EQ(losanges[0].peinture.fond, couleur_de(THEME.accent));
  EXPECT_FALSE(losanges[0].peinture.trait.has_value());
  const auto& p = losanges[0].points;
  ASSERT_EQ(p.size(), 4u);
  // The points go round from the top, so 1 and 3 are the right and left tips, 0 and 2 the top and
  // bottom.
  EXPECT_DOUBLE_EQ(p[1].first - p[3].first, 10.0);
  EXPECT_DOUBLE_EQ(p[0].second - p[2].second, 10.0);
  // The plan spans 26 days from the Monday 2 March; the milestone sits mid-day on 3 March.
  const double jour = barres[1].cadre.largeur / 26.0;
  EXPECT_NEAR(barres[0].cadre.largeur, 2 * jour, 1e-9);
  // One day after the plan's start, plus half a day to reach the middle: hence 1.5.
  EXPECT_NEAR(p[0].first, barres[1].cadre.x + 1.5 * jour, 1e-9);
  EXPECT_NEAR(barres[0].cadre.x, barres[1].cadre.x + jour, 1e-9);
  EXPECT_EQ(barres[0].rayon, 2.0);
  EXPECT_EQ(barres[0].peinture.fond, couleur_de(THEME.primaire));
  const auto* date = texte(d, "3" + NBSP + "mars");
  ASSERT_NE(date, nullptr);
  // Measured from the centre: with a half-width of 5, the date starts 3 points clear of the right
  // tip.
  EXPECT_DOUBLE_EQ(date->x, p[0].first + 8.0);
  EXPECT_EQ(date->taille, 7.2);
}

TEST(Plannings, NomLongCoupeDansLaColonneEtRangeePlusHaute) {
  const std::string nom =
      "Reprise complète des réseaux d'eaux pluviales et d'eaux usées sous le dallage du bâtiment principal existant";
  const auto d = dessin_du_gantt(plan({{nom, 2026y / January / 5, 2026y / August / 28, ""},
                                       {"Court", 2026y / February / 2, 2026y / February / 6, ""}}),
                                 453.5, THEME, face());
  // Cuts the name to the same width as the drawing: 36 % of 453.5 is 163.26, less 10 leaves 153.26
  // points at size 8. This has to follow if the column changes.
  const auto lignes = decoupe(nom, face(), 8.0, 0.36 * 453.5 - 10.0);
  // If the name fitted on one line, the height check below would say nothing about a taller row.
  ASSERT_GT(lignes.size(), 1u);
  // Each line after the first adds 9.2 to the long name's row; the other row keeps its height.
  EXPECT_NEAR(d.hauteur, 20.0 + 2 * LIGNE_DE_GANTT + 9.2 * static_cast<double>(lignes.size() - 1), 1e-9);
  for (const auto& l : lignes) ASSERT_NE(texte(d, l), nullptr) << l;
  // The bars start after the name column.
  for (const auto& f : d.formes)
    if (const auto* r = std::get_if<FormeRectangle>(&f)) {
      EXPECT_GE(r->cadre.x, 0.36 * 453.5 - 1e-9);
    }
}

TEST(Plannings, LibellesDeGraduationsQuiSeChevauchentSautesLeursLignesGardees) {
  const auto g = plan({{"Lot", 2026y / January / 5, 2027y / May / 28, ""}});
  // The task ends on the 28th, included, while graduations takes an exclusive end, hence the 29th.
  const auto marques = graduations(sys_days{2026y / January / 5}, sys_days{2027y / May / 29});
  struct Cas {
    double largeur;
    bool tous;
  };
  // One plan at two widths: at 1400 each mark has its label, at 260 some labels are dropped, but
  // the line of each mark stays.
  for (const auto& c : {Cas{1400.0, true}, Cas{260.0, false}}) {
    const auto d = dessin_du_gantt(g, c.largeur, THEME, face());
    std::size_t lignes = 0;
    for (const auto& f : d.formes)
      if (std::get_if<FormeLigne>(&f)) ++lignes;
    EXPECT_EQ(lignes, marques.size());
    std::vector<FormeTexte> ecrits;
    for (const auto& t : textes(d))
      if (t.couleur == couleur_de(THEME.discret)) ecrits.push_back(t);
    EXPECT_EQ(ecrits.size() == marques.size(), c.tous) << ecrits.size();
    EXPECT_GE(ecrits.size(), 1u);
    const Mesureur mesureur;
    for (std::size_t i = 1; i < ecrits.size(); ++i) {
      // The end of the previous label is measured with the same face at size 8, so the 4-point gap
      // is a real one and not a guess from character counts.
      const double fin = ecrits[i - 1].x + mesureur.largeur(*face_ou_helvetica(face()), ecrits[i - 1].texte, 8.0);
      EXPECT_GE(ecrits[i].x, fin + 4.0);
    }
  }
}

Frise frise(std::vector<Evenement> evenements) {
  Frise f;
  f.evenements = std::move(evenements);
  return f;
}

TEST(Plannings, FriseTailleAbaisseeParDemiPointsDatesDUneTaille) {
  const std::string long_libelle =
      "Dépôt du permis de construire modificatif auprès de la mairie avec les plans mis à jour et la notice";
  struct Cas {
    const char* quoi;
    std::vector<Evenement> evenements;
    double taille_des_libelles;
  };
  std::vector<Evenement> douze;
  for (int i = 0; i < 12; ++i) douze.push_back({std::to_string(2014 + i), long_libelle});
  // The two ends of the range: short labels keep the full size, and twelve long ones in the same
  // width go down to the floor.
  const std::vector<Cas> cas{
      {"court", {{"1958", "Construction"}, {"mars 2026", "Rénovation"}}, TAILLE_DE_FRISE},
      {"douze longs", douze, PLANCHER_DE_FRISE},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.quoi);
    const auto d = dessin_de_la_frise(frise(c.evenements), 453.5, THEME, face());
    std::set<double> tailles_de_dates, tailles_de_libelles;
    // Dates are the texts in the primary colour, the rest are labels. In a set, one element means
    // one size throughout.
    for (const auto& t : textes(d))
      (t.couleur == couleur_de(THEME.primaire) ? tailles_de_dates : tailles_de_libelles).insert(t.taille);
    EXPECT_EQ(tailles_de_dates.size(), 1u);
    EXPECT_EQ(tailles_de_libelles, std::set<double>{c.taille_des_libelles});
    std::size_t cercles = 0;
    for (const auto& f : d.formes)
      if (const auto* a = std::get_if<FormeArc>(&f)) {
        ++cercles;
        EXPECT_EQ(a->rayon, 5.0);
        EXPECT_EQ(a->peinture.trait, couleur_de("#FFFFFF"));
      }
    EXPECT_EQ(cercles, c.evenements.size());
  }
  // "1958" stands whole on one line at 10,8 pt; two long words take two lines, never cut.
  const auto d = dessin_de_la_frise(frise({{"1958", "Construction"}, {"Printemps-été 2026", "Travaux"},
                                           {"Automne", "Réception"}}),
                                    453.5, THEME, face());
  ASSERT_NE(texte(d, "1958"), nullptr);
  EXPECT_DOUBLE_EQ(texte(d, "1958")->taille, 10.8);
  // Five events in 200 points leave too little width for « Printemps-été 2026 », which breaks at
  // its space and not inside a word.
  const auto etroite = dessin_de_la_frise(frise({{"1958", "Construction"}, {"Printemps-été 2026", "Travaux"},
                                                 {"Automne", "Réception"}, {"Hiver", "Bilan"}, {"2027", "Fin"}}),
                                          200.0, THEME, face());
  ASSERT_NE(texte(etroite, "1958"), nullptr);
  EXPECT_NE(texte(etroite, "Printemps-été"), nullptr);
  EXPECT_NE(texte(etroite, "2026"), nullptr);
  // Dates share one size even when one of them wraps. Its first line has the larger y, as y grows
  // upwards.
  EXPECT_EQ(texte(etroite, "2026")->taille, texte(etroite, "1958")->taille);
  EXPECT_GT(texte(etroite, "Printemps-été")->y, texte(etroite, "2026")->y);
}

TEST(Plannings, FigureDeLaFriseEtDuGanttReluesDansLePdf) {
  orvalin::tests::DossierTemporaire dossier;
  const auto pdf = dossier / "plannings.pdf";
  const Elements elements{
      std::make_shared<ElementDessin>(dessin_de_la_figure(
          plan({{"Terrassement", 2026y / March / 2, 2026y / March / 6, ""},
                {"Réception", 2026y / March / 27, 2026y / March / 27, ""}}),
          453.5, THEME, face())),
      std::make_shared<ElementDessin>(dessin_de_la_figure(frise({{"1958", "Construction"}, {"2026", "Rénovation"}}),
                                                          453.5, THEME, face()))};
  const auto posees = orvalin::tests::poser(pdf, elements);
  ASSERT_EQ(posees.size(), 2u);
  const auto pages = orvalin::tests::pages_lues(pdf);
  ASSERT_EQ(pages.size(), 1u);
  // Reads just the band this figure occupies, so text from the other one cannot satisfy the check.
  const auto gantt = orvalin::tests::jointes(orvalin::tests::visibles_entre(pages[0], posees[0].y, posees[0].y + posees[0].hauteur));
  // The joined text has no spaces, hence 2mars. 9mars comes from a weekly mark, 27mars from the
  // milestone.
  for (const std::string attendu : {"Terrassement", "Réception", "2mars", "9mars", "27mars"})
    EXPECT_NE(gantt.find(attendu), std::string::npos) << attendu << " dans " << gantt;
  const auto lue = orvalin::tests::jointes(orvalin::tests::visibles_entre(pages[0], posees[1].y, posees[1].y + posees[1].hauteur));
  for (const std::string attendu : {"1958", "2026", "Construction", "Rénovation"})
    EXPECT_NE(lue.find(attendu), std::string::npos) << attendu << " dans " << lue;
  orvalin::tests::capturer(pdf, "plannings");
}

TEST(Plannings, PngDuDessinDUnGantt) {
  const auto d = dessin_du_gantt(plan({{"Terrassement", 2026y / March / 2, 2026y / March / 6, ""}}), 453.5, THEME, face());
  const auto png = png_du_dessin(d);
  ASSERT_TRUE(png);
  // A PNG opens with one non-text byte, then these three letters, hence the offset of 1.
  EXPECT_EQ(png->substr(1, 3), "PNG");
  // The pHYs chunk holds the pixel density, from which a reader can tell the image's intended
  // size.
  EXPECT_NE(png->find("pHYs"), std::string::npos);
}

}  // namespace
