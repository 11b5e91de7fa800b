// Charts read back from computation outputs: which results draw, with which
// labels, values, style and unit, and the one-line forms that list them.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/tools.hpp"

namespace orvalin::tools {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Starts with its own separator and closes the bracket that entete_de_figure opens, so it is
// appended directly after the row counts.
const std::string PIED_D_ENTETE = " ; calculé par le code sur tout le fichier]";

// The subject goes in verbatim: callers bring the guillemets for a column, as in « prix », and
// pass a bare word such as lignes when there is none. The counts of 240 are fixed whatever table
// follows, and no line end is added, so each caller starts its table with one.
std::string entete_de_figure(const std::string& operation, const std::string& sujet) {
  return "[compute_data — " + operation + " de " + sujet + " sur ventes.csv : 240 lignes, 240 retenues" +
         PIED_D_ENTETE;
}

// A grouped output: header, title line, one line per group, footer.
std::string groupes(const std::string& operation, const std::string& colonne, const std::string& groupe,
                    const std::vector<std::string>& lignes) {
  // The column is named in the header only, while the title line holds the group and the
  // operation. A caption such as "sum de « montant » par region" therefore needs both lines.
  std::string s = entete_de_figure(operation, "« " + colonne + " »") + "\n" + groupe + " | " + operation;
  for (const auto& l : lignes) s += "\n" + l;
  // The footer holds no cell separator, unlike the rows above it, and takes both of its counts
  // from the rows given.
  s += "\n" + std::to_string(lignes.size()) + " groupes (" + groupe + ") ; les " + std::to_string(lignes.size()) +
       " montrés";
  return s;
}

// One case of the table below. libelles and valeurs run in parallel, and when style is empty the
// four expectations after it are not looked at.
struct CasDeGroupes {
  std::string nom;
  std::string operation;
  std::vector<std::string> lignes;
  // Expected: no figure when empty.
  std::string style;
  std::vector<std::string> libelles;
  std::vector<double> valeurs;
  // Also gives the expected series name, which is the part before " par ".
  std::string quoi;
  std::string unite;
};

TEST(SeriesDuCalcul, groupes_lus_selon_leur_nombre_leur_poids_et_leurs_libelles) {
  // Three distinct labels are the least that draws here: a repeated Nord leaves two, and stopping
  // at n/a leaves one even though readable rows follow. Nord at 990 of 1000 suppresses the figure,
  // but 990, 5, -5 draws because a negative is present; so does 1e+15 beside −3. Shares take the
  // third cell, 50 rather than 120, with the unit %. When that cell is a dash, the second cell is
  // used, the unit is empty and the caption says share instead of part.
  const std::vector<CasDeGroupes> cas = {
      {"trois regions", "sum", {"Nord | 120 | 50.00 %", "Sud | 80 | 33.33 %", "Est | 40 | 16.67 %"}, "bar",
       {"Nord", "Sud", "Est"}, {120, 80, 40}, "sum de « montant » par region", ""},
      {"un libelle long couche les barres", "sum",
       {"Nord | 120", "Sud | 80", "Est | 40", "Auvergne-Rhône-Alpes | 10"}, "horizontal_bar",
       {"Nord", "Sud", "Est", "Auvergne-Rhône-Alpes"}, {120, 80, 40, 10}, "sum de « montant » par region", ""},
      {"quatorze caracteres restent debout", "sum", {"Nord | 120", "Sud | 80", "Provence-Alpes | 10"}, "bar",
       {"Nord", "Sud", "Provence-Alpes"}, {120, 80, 10}, "sum de « montant » par region", ""},
      {"un groupe dominant", "sum", {"Nord | 990", "Sud | 5", "Est | 5"}, "", {}, {}, "", ""},
      {"un negatif leve le test de dominance", "sum", {"Nord | 990", "Sud | 5", "Est | -5"}, "bar",
       {"Nord", "Sud", "Est"}, {990, 5, -5}, "sum de « montant » par region", ""},
      {"le signe moins se lit", "sum", {"Nord | 12.5", "Sud | −3", "Est | 1e+15"}, "bar", {"Nord", "Sud", "Est"},
       {12.5, -3, 1e15}, "sum de « montant » par region", ""},
      {"deux groupes", "sum", {"Nord | 120", "Sud | 80"}, "", {}, {}, "", ""},
      {"un libelle repete ne compte qu'une fois", "sum", {"Nord | 120", "Sud | 80", "Nord | 30"}, "", {}, {}, "", ""},
      {"la lecture s'arrete au premier nombre illisible", "mean", {"Nord | 120", "Sud | n/a", "Est | 40", "Ouest | 3"},
       "", {}, {}, "", ""},
      {"parts en pourcentages", "share", {"Nord | 120 | 50.00 %", "Sud | 80 | 33.33 %", "Est | 40 | 16.67 %"}, "bar",
       {"Nord", "Sud", "Est"}, {50, 33.33, 16.67}, "part de « montant » par region", "%"},
      {"parts sur un total nul", "share", {"Nord | 0 | —", "Sud | 0 | —", "Est | 0 | —"}, "bar",
       {"Nord", "Sud", "Est"}, {0, 0, 0}, "share de « montant » par region", ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const auto series = series_du_calcul(groupes(c.operation, "montant", "region", c.lignes));
    // An empty style stands for no figure at all; the case ends here because there is no element
    // to read below.
    if (c.style.empty()) {
      EXPECT_THAT(series, IsEmpty());
      continue;
    }
    // A failed ASSERT leaves the whole test, so front() is never called on an empty vector, but
    // the cases after this one do not run either.
    ASSERT_THAT(series, SizeIs(1));
    const auto& s = series.front();
    EXPECT_EQ(s.style, c.style);
    EXPECT_EQ(s.libelles, c.libelles);
    EXPECT_EQ(s.quoi, c.quoi);
    EXPECT_EQ(s.unite, c.unite);
    ASSERT_THAT(s.series, SizeIs(1));
    EXPECT_EQ(s.series[0].valeurs, c.valeurs);
    // For "sum de « montant » par region" the series is named "sum de « montant »": the grouping
    // belongs to the caption alone.
    EXPECT_EQ(s.series[0].nom, c.quoi.substr(0, c.quoi.find(" par ")));
  }
}

// Labels that are years change the style to a line and sort the points. Each value must move with
// its label: 14.5 comes first in the output and ends last, under 2021.
TEST(SeriesDuCalcul, des_annees_font_une_courbe_remise_en_ordre_et_gardee_entiere) {
  const auto trois = series_du_calcul(groupes("mean", "note", "annee", {"2021 | 14.5", "2019 | 12", "2020 | 13.25"}));
  ASSERT_THAT(trois, SizeIs(1));
  EXPECT_EQ(trois[0].style, "line");
  EXPECT_THAT(trois[0].libelles, ElementsAre("2019", "2020", "2021"));
  EXPECT_THAT(trois[0].series[0].valeurs, ElementsAre(12, 13.25, 14.5));
  EXPECT_EQ(trois[0].quoi, "évolution (annee) de mean de « note »");

  // Fifteen years, the most recent first: all of them, in calendar order.
  std::vector<std::string> lignes;
  std::vector<std::string> attendus;
  // Each value is its year less 2000, so a value left behind by the sort would show.
  for (int a = 2024; a >= 2010; --a) lignes.push_back(std::to_string(a) + " | " + std::to_string(a - 2000));
  for (int a = 2010; a <= 2024; ++a) attendus.push_back(std::to_string(a));
  const auto quinze = series_du_calcul(groupes("sum", "ventes", "annee", lignes));
  ASSERT_THAT(quinze, SizeIs(1));
  EXPECT_EQ(quinze[0].libelles, attendus);
  // 2010 carries 10. Had only the labels been sorted, the first value would still be the 24 of
  // 2024.
  EXPECT_EQ(quinze[0].series[0].valeurs.front(), 10);

  // Fifteen other groups: the first twelve, in the output's order.
  lignes.clear();
  // The values run from 99 down to 85, so no group dominates and only the cap on the number of
  // bars is at work.
  for (int i = 1; i <= 15; ++i) lignes.push_back("G" + std::to_string(i) + " | " + std::to_string(100 - i));
  // The trailing underscore matters: a variable named groupes would hide the function of that name
  // inside its own initializer.
  const auto groupes_ = series_du_calcul(groupes("sum", "ventes", "agence", lignes));
  ASSERT_THAT(groupes_, SizeIs(1));
  EXPECT_EQ(groupes_[0].style, "bar");
  ASSERT_THAT(groupes_[0].libelles, SizeIs(12));
  EXPECT_EQ(groupes_[0].libelles.back(), "G12");
}

TEST(SeriesDuCalcul, un_classement_donne_des_barres_couchees_nommees_par_ses_colonnes) {
  // A ranking's title line lists the shown columns and ends with the ranked one, so the value is
  // the last cell of a row, not the second.
  std::string avec = entete_de_figure("top", "« prix »") + "\nmarque | modele | prix";
  for (int i = 1; i <= 15; ++i) avec += "\nRenault | Renault Clio " + std::to_string(i) + " | " + std::to_string(20000 - i);
  const auto series = series_du_calcul(avec);
  ASSERT_THAT(series, SizeIs(1));
  EXPECT_EQ(series[0].style, "horizontal_bar");
  EXPECT_EQ(series[0].quoi, "classement par « prix »");
  ASSERT_THAT(series[0].libelles, SizeIs(12));
  // The brand cell is not repeated: Renault followed by Renault Clio 1 gives Renault Clio 1.
  EXPECT_EQ(series[0].libelles[0], "Renault Clio 1");
  EXPECT_EQ(series[0].series[0].valeurs[0], 19999);
  // A ranking has no footer: the figure line follows its rows and is no row.
  const auto relues = series_du_calcul(avec + "\n" + figure_du_calcul(avec));
  ASSERT_THAT(relues, SizeIs(1));
  EXPECT_EQ(relues[0].libelles, series[0].libelles);

  // The name skips numbers and empties, takes two cells and cuts past 32 characters.
  const auto noms = series_du_calcul(entete_de_figure("top", "« ca »") +
                                     "\nville | code | nom | ca"
                                     "\n | 44000 | Constructions Métalliques Nord Ouest | 3"
                                     "\nNantes | 44100 | Atelier | 2"
                                     "\nNantes | 44200 | Atelier Sud | 1");
  ASSERT_THAT(noms, SizeIs(1));
  // In the first row the empty town and the code 44000 are skipped, and the 36-character name is
  // shortened to 31, ellipsis included, with no space before it. In the other two rows the code is
  // passed over, so the town joins the name.
  EXPECT_THAT(noms[0].libelles, ElementsAre("Constructions Métalliques Nord…", "Nantes Atelier", "Nantes Atelier Sud"));

  // Without shown columns the ranking is numbers alone: nothing to draw.
  EXPECT_THAT(series_du_calcul(entete_de_figure("top", "« prix »") + "\nprix\n20000\n19000\n18000"), IsEmpty());
}

// The rows for tout and for the matched groups have the same five cells as the listed groups, so a
// reader must not take them for groups. The closing figure line names Nord alone, which differs
// from the three groups listed above it.
const std::string EVOLUTION =
    "[compute_data — change de « montant » sur sales-2019.csv : 40 lignes, 40 retenues ; calculé par le code sur "
    "tout le fichier]\n"
    "ordre remis : sales-2018.csv est antérieur à sales-2019.csv, l'évolution se calcule de l'ancien au récent\n"
    "évolution de sales-2018.csv (avant) à sales-2019.csv (après) = (après − avant) / avant\n"
    "périmètre | sales-2018.csv | sales-2019.csv | écart | évolution\n"
    "tout | 300 | 330 | +30 | +10.00 %\n"
    "3 groupes présents des deux côtés | 290 | 320 | +30 | +10.34 %\n"
    "1 groupes seulement dans sales-2018.csv, 0 seulement dans sales-2019.csv\n"
    "les 3 plus forts écarts (region) :\n"
    "Nord | 100 | 140 | +40 | +40.00 %\n"
    "Bourgogne-Franche-Comté | 90 | 80 | -10 | -11.11 %\n"
    "Est | 0 | 100 | +100 | —\n"
    "figure : chart bar, labels [\"Nord\"], série « sales-2018.csv » [100]";

TEST(SeriesDuCalcul, une_evolution_par_groupe_donne_deux_series_avant_et_apres) {
  const auto series = series_du_calcul(EVOLUTION);
  ASSERT_THAT(series, SizeIs(1));
  const auto& s = series[0];
  EXPECT_EQ(s.quoi, "« montant » avant/après par groupe");
  // Bourgogne-Franche-Comté, at 23 characters, is the long label that lays the bars down.
  EXPECT_EQ(s.style, "horizontal_bar");
  EXPECT_THAT(s.libelles, ElementsAre("Nord", "Bourgogne-Franche-Comté", "Est"));
  ASSERT_THAT(s.series, SizeIs(2));
  EXPECT_EQ(s.series[0].nom, "sales-2018.csv");
  // Est keeps its 0 as a starting value although its evolution is only a dash.
  EXPECT_THAT(s.series[0].valeurs, ElementsAre(100, 90, 0));
  EXPECT_EQ(s.series[1].nom, "sales-2019.csv");
  EXPECT_THAT(s.series[1].valeurs, ElementsAre(140, 80, 100));

  // Without groups, or with one listed group only, there is nothing to draw.
  const std::string sans_groupes = EVOLUTION.substr(0, EVOLUTION.find("\n3 groupes présents"));
  // The tout row is still in this text and must not draw. If the marker sought in EVOLUTION were
  // reworded, find would return npos, substr would keep the whole text and this expectation would
  // fail.
  EXPECT_THAT(series_du_calcul(sans_groupes), IsEmpty());
  const std::string un_groupe = EVOLUTION.substr(0, EVOLUTION.find("\nBourgogne"));
  EXPECT_THAT(series_du_calcul(un_groupe), IsEmpty());
}

TEST(SeriesDuCalcul, lit_depuis_l_entete_et_s_arrete_a_la_ligne_de_figure) {
  const std::string sortie = groupes("sum", "montant", "region", {"Nord | 120", "Sud | 80", "Est | 40"});
  const std::string figure = figure_du_calcul(sortie);
  // The table before the header has the same title line as the real one, so reading from the start
  // of the text would bring in Ouest.
  const std::string texte = "Profil lu.\nregion | sum\nOuest | 1000\n\n" + sortie + "\n" + figure;
  const auto series = series_du_calcul(texte);
  ASSERT_THAT(series, SizeIs(1));
  EXPECT_THAT(series[0].libelles, ElementsAre("Nord", "Sud", "Est"));

  // A result with no table under its header draws nothing.
  for (const std::string& sans : {entete_de_figure("sum", "« montant »") + "\nsum : 240",
                                  entete_de_figure("share", "lignes") + "\nretenu : 12 sur 240, soit 5.00 %",
                                  std::string("aucun calcul ici | 12\na | 1\nb | 2\nc | 3"), std::string()})
    EXPECT_THAT(series_du_calcul(sans), IsEmpty()) << sans;
}

TEST(SeriesDuCalcul, un_comptage_sans_colonne_prend_l_operation_pour_sujet) {
  // Written out by hand because groupes puts its column in guillemets and adds a footer. Here the
  // header has the bare word lignes and the table ends with the text.
  const std::string sortie = entete_de_figure("count", "lignes") + "\nville | count\nParis / PARIS | 12 | 50.00 %\nLyon | 8 | 33.33 %" +
                             "\nLille | 4 | 16.67 %";
  const auto series = series_du_calcul(sortie);
  ASSERT_THAT(series, SizeIs(1));
  // With no quoted column in the header, the second title cell serves as both operation and
  // subject, hence count twice.
  EXPECT_EQ(series[0].quoi, "count de « count » par ville");
  EXPECT_THAT(series[0].libelles, ElementsAre("Paris / PARIS", "Lyon", "Lille"));
}

TEST(FigureDuCalcul, ligne_de_figure_sous_un_resultat_qui_se_dessine) {
  const std::string sortie = groupes("sum", "montant", "region", {"Nord | 120.5 | 50.00 %", "Sud | 80 | 33.33 %",
                                                                   "Est | 40 | 16.67 %"});
  EXPECT_EQ(figure_du_calcul(sortie),
            "figure : chart bar, labels [\"Nord\", \"Sud\", \"Est\"], série « sum de « montant » » [120.5, 80, 40] — à "
            "poser à côté du texte qui la commente, sa légende dit le constat");
  // A result without a figure gives an empty string, not a line with empty lists.
  EXPECT_EQ(figure_du_calcul(entete_de_figure("sum", "« montant »") + "\nsum : 240"), "");
}

TEST(SerieCalculeeLigne, valeurs_courtes_etiquettes_json_et_unite) {
  // Decimals shrink as the magnitude grows: two for 97.052631, one for 1234.56, none for 123456.7.
  // Trailing zeros go after rounding, so 99.999 becomes 100, and -0.001 becomes 0 without a sign.
  // 1e15 is written out in full, with no exponent.
  const std::vector<std::pair<double, std::string>> courtes = {
      {97.052631, "97.05"}, {1234.56, "1234.6"}, {50.0, "50"},       {123456.7, "123457"}, {-3.5, "-3.5"},
      {99.999, "100"},      {0.1, "0.1"},        {-0.001, "0"},      {100000, "100000"},   {1e15, "1000000000000000"},
      {99999.96, "100000"}, {2.5, "2.5"},        {-1234.56, "-1234.6"},
  };
  for (const auto& [valeur, texte] : courtes) {
    const SerieCalculee s{"q", "bar", {"a"}, {{"s", {valeur}}}, ""};
    EXPECT_EQ(s.ligne(), "q : chart bar, labels [\"a\"], série « s » [" + texte + "]") << valeur;
  }

  // The labels hold a quote and a backslash, which must be escaped as in JSON, and an accented
  // letter, which stays as it is. Each series keeps its own name and values over the shared
  // labels.
  const SerieCalculee deux{"« montant » avant/après par groupe",
                           "bar",
                           {"Île \"A\"", "B\\C"},
                           {{"2025", {1, 2.25}}, {"2026", {3, 4}}},
                           "%"};
  // This literal is itself escaped: the line really reads \"A\" and B\\C. The series are separated
  // by a semicolon, and the unit comes once, after the last of them.
  EXPECT_EQ(deux.ligne(),
            "« montant » avant/après par groupe : chart bar, labels [\"Île \\\"A\\\"\", \"B\\\\C\"], série « 2025 » "
            "[1, 2.25] ; série « 2026 » [3, 4], unit « % »");
}

}  // namespace
}  // namespace orvalin::tools
