// The figure plan: series found in tables and script outputs, the plan's
// lines and defect, the proposals, and the bad values that give no series.

#include "documents/application/controle_figures.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "documents/documents.hpp"

namespace orvalin::documents::application {
namespace {

using domain::Bloc;
using domain::Composition;
using tools::SerieCalculee;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Compared whole with the plan's first line, so the wording here and in the planner changes
// together. The heading comes only with at least one offered series under it: a plan that offers
// nothing has no lines at all.
const std::string EN_TETE_DU_PLAN =
    "Plan de figures (tiré par le code de tes calculs et du document ; à toi de juger, rien n'est imposé) : chaque "
    "figure se pose à côté du texte qui la commente (position left ou right), sa légende dit le constat ; une série "
    "d'années se montre en courbe ou en barres, jamais en frise.";
// The single line sans_figure returns when the plan has lines and the composition holds no chart.
// It sends the reader back to the plan at the head of the same result, so the two texts are read
// together.
const std::string DEFAUT =
    "aucune figure alors que tes données s'y prêtent (plan de figures en tête de ce résultat) : pose la plus "
    "parlante pour la demande (chart, à côté du texte qui la commente, sa légende dit le constat).";
// Comes only with at least one proposal under it; otherwise the tests expect an empty list, not a
// lone heading.
const std::string POSSIBLES = "Figures possibles (à toi de juger, rien n'est imposé) :";
// Expected in full, after POSSIBLES, when the request names children as its readers and the
// document has no image or drawing.
const std::string JEUNE =
    "- le public est jeune : une illustration par idée (image du dossier, ou drawing) l'aide à suivre.";

// Lengths are not checked here, which lets a case give a row shorter than the headings. Title and
// note keep their defaults; a test that needs them sets them afterwards.
domain::Tableau tableau(std::vector<std::string> colonnes, std::vector<std::vector<std::string>> lignes) {
  domain::Tableau t;
  t.colonnes = std::move(colonnes);
  t.lignes = std::move(lignes);
  return t;
}

// Gives one value of 1.0 per label, so labels and values have equal lengths. The values carry no
// meaning: the tests look at this chart's labels, its caption or its mere presence.
domain::Graphique graphique(std::vector<std::string> libelles) {
  domain::Graphique g;
  g.style = "bar";
  // Copied, not moved: the next line still reads the size of the argument, and an emptied vector
  // would give a series without values.
  g.libelles = libelles;
  g.series = {domain::Serie{"Montant", std::vector<double>(libelles.size(), 1.0)}};
  g.legende = "Le constat";
  return g;
}

// The title is fixed and holds neither a date nor a word about the audience, so what a test finds
// comes from the blocks, the outputs or the request.
Composition avec(std::vector<Bloc> blocs) { return Composition{"Rapport", std::move(blocs)}; }

// A successful script run's output, as run_python_code writes it.
std::string sortie(const std::vector<std::string>& lignes) {
  // This first line is the mark the parser looks for: without it, or with another exit code, the
  // same rows give no series. The rows follow one per line, since blocks are found line by line.
  return "code de sortie 0 (dossier : /tmp/essai)\n" + commun::joindre(lignes, "\n");
}

// Every series offered is a chart the schema takes, and reads back whole.
void dessinable(const SerieCalculee& s) {
  SCOPED_TRACE(s.quoi);
  // The series goes through the schema's own reader, so a label or value the schema refuses fails
  // here. An ASSERT in a helper leaves only the helper: the calling test goes on with its next
  // step.
  const auto bloc = domain::bloc_depuis(graphique_de(s));
  ASSERT_TRUE(bloc.ok()) << bloc.erreur().texte;
  const auto* g = std::get_if<domain::Graphique>(&bloc.valeur());
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->libelles, s.libelles);
  EXPECT_EQ(g->style, s.style);
  EXPECT_EQ(g->unite, s.unite);
  // The second path, from block back to series: description, labels, names and values must all
  // come through, as the port hands its series over as chart blocks.
  const auto relue = serie_du_graphique(graphique_de(s));
  ASSERT_TRUE(relue.has_value());
  EXPECT_EQ(relue->quoi, s.quoi);
  EXPECT_EQ(relue->libelles, s.libelles);
  // Stops before the loop if the counts differ, as the index runs over both vectors.
  ASSERT_EQ(relue->series.size(), s.series.size());
  for (std::size_t i = 0; i < s.series.size(); ++i) {
    EXPECT_EQ(relue->series[i].nom, s.series[i].nom);
    EXPECT_EQ(relue->series[i].valeurs, s.series[i].valeurs);
  }
}

// No script output is passed, so what comes back was found in the table alone. It returns the
// series found, not the plan's lines: a series can be found and still not be offered.
std::vector<SerieCalculee> series_du_tableau(const domain::Tableau& t) {
  return plan_de_figures(avec({t}), {}).series;
}

// --- Tables ------------------------------------------------------------------

struct CasDeTableau {
  std::string nom;
  domain::Tableau tableau;
  // Expected: no series when `style` is empty.
  std::string style;
  std::vector<std::string> libelles;
  // One inner vector per kept column, with one value per kept row in the order of the labels.
  // Dropped columns leave no hole: with Taux at 12 throughout and Montant at 5, 7, 9, the whole
  // expectation is {{5, 7, 9}}.
  std::vector<std::vector<double>> valeurs;
  // Read from the cells, not from the heading: 10 %, 20 %, 300 €, 40 % gives % and loses the third
  // row. Empty when the cells are bare numbers.
  std::string unite;
};

// What decides the rows. Years used as labels are sorted along with their values: 2019, 2021, 2020
// with 120, 150, 130 become 120, 130, 150 and a line. A last row equal to the sum of the others
// goes, as 60 does after 10, 20 and 30; 61 is off by about 1.7 %, over the one per cent allowed,
// and stays. With three rows the total stays too, as two rows make no series.
TEST(PlanDeFigures, les_series_d_un_tableau_selon_ses_cases) {
  // What decides the columns. The first gives the labels and is no series, even when it holds
  // numbers. Another goes when its values are all equal or when one cell is text, empty or too
  // large a number; its neighbours stay, as Montant does beside a Ratio with #DIV/0!. Four at most
  // are kept, from the left: a to d, not e. Cells may carry an approximate sign, spaces between
  // thousands and a decimal comma, so « ≈ 12,5 pts » reads 12.5 in pts. A label over 14 characters
  // lays the bars down.
  const std::vector<CasDeTableau> cas = {
      {"des annees en desordre font une courbe en ordre",
       tableau({"Année", "CA"}, {{"2019", "120"}, {"2021", "150"}, {"2020", "130"}}), "line",
       {"2019", "2020", "2021"}, {{120, 130, 150}}, ""},
      {"une ligne de total tombe",
       tableau({"Lot", "Montant"}, {{"Lot A", "10"}, {"Lot B", "20"}, {"Lot C", "30"}, {"Total", "60"}}), "bar",
       {"Lot A", "Lot B", "Lot C"}, {{10, 20, 30}}, ""},
      {"trois lignes gardent la derniere, meme un total",
       tableau({"Lot", "Montant"}, {{"A", "10"}, {"B", "20"}, {"Total", "30"}}), "bar", {"A", "B", "Total"},
       {{10, 20, 30}}, ""},
      {"un total faux a plus d'un pour cent reste",
       tableau({"Lot", "Montant"}, {{"A", "10"}, {"B", "20"}, {"C", "30"}, {"Total", "61"}}), "bar",
       {"A", "B", "C", "Total"}, {{10, 20, 30, 61}}, ""},
      {"une colonne toute egale n'est pas une serie",
       tableau({"Lot", "Taux", "Montant"}, {{"A", "12", "5"}, {"B", "12", "7"}, {"C", "12", "9"}}), "bar",
       {"A", "B", "C"}, {{5, 7, 9}}, ""},
      {"seule une colonne egale : rien", tableau({"Lot", "Taux"}, {{"A", "12"}, {"B", "12"}, {"C", "12"}}), "", {},
       {}, ""},
      {"les lignes d'une autre unite que la premiere tombent",
       tableau({"Poste", "Part"}, {{"A", "10 %"}, {"B", "20 %"}, {"C", "300 €"}, {"D", "40 %"}}), "bar",
       {"A", "B", "D"}, {{10, 20, 40}}, "%"},
      {"trop peu de lignes dans l'unite de la premiere",
       tableau({"Poste", "Part"}, {{"A", "10 %"}, {"B", "20 €"}, {"C", "300 €"}, {"D", "40 €"}}), "", {}, {}, ""},
      {"environ 12,5 points se lit 12,5 en pts",
       tableau({"Critère", "Note"}, {{"Prix", "≈ 12,5 pts"}, {"Délai", "~ 8 pts"}, {"Qualité", "15 pts"}}), "bar",
       {"Prix", "Délai", "Qualité"}, {{12.5, 8, 15}}, "pts"},
      {"les milliers et la virgule decimale",
       tableau({"Lot", "Montant"}, {{"A", "1 234,5 €"}, {"B", "−2 000 €"}, {"C", "+300 €"}}), "bar", {"A", "B", "C"},
       {{1234.5, -2000, 300}}, "€"},
      {"un libelle de plus de 14 caracteres couche les barres",
       tableau({"Lot", "Montant"}, {{"Gros œuvre et maçonnerie", "10"}, {"Peinture", "20"}, {"Sols", "5"}}),
       "horizontal_bar", {"Gros œuvre et maçonnerie", "Peinture", "Sols"}, {{10, 20, 5}}, ""},
      {"quatre series au plus",
       tableau({"Lot", "a", "b", "c", "d", "e"},
               {{"A", "1", "2", "3", "4", "5"}, {"B", "2", "3", "4", "5", "6"}, {"C", "4", "5", "6", "7", "9"}}),
       "bar", {"A", "B", "C"}, {{1, 2, 4}, {2, 3, 5}, {3, 4, 6}, {4, 5, 7}}, ""},
      {"deux lignes ne font rien", tableau({"Lot", "Montant"}, {{"A", "10"}, {"B", "20"}}), "", {}, {}, ""},
      {"une ligne trop courte a une case vide, qui n'est pas un nombre",
       tableau({"Lot", "Montant"}, {{"A", "10"}, {"B"}, {"C", "30"}}), "", {}, {}, ""},
      {"une case de texte retire la colonne",
       tableau({"Lot", "Montant"}, {{"A", "10"}, {"B", "voir annexe"}, {"C", "30"}}), "", {}, {}, ""},
      {"la premiere colonne n'est jamais une serie", tableau({"Rang", "Lot"}, {{"1", "A"}, {"2", "B"}, {"3", "C"}}),
       "", {}, {}, ""},
      // Bad cells: none makes a series, none throws.
      {"#DIV/0! retire la colonne",
       tableau({"Lot", "Ratio", "Montant"}, {{"A", "#DIV/0!", "1"}, {"B", "0,5", "2"}, {"C", "0,7", "4"}}), "bar",
       {"A", "B", "C"}, {{1, 2, 4}}, ""},
      {"1e999 n'est pas un nombre seul", tableau({"Lot", "Montant"}, {{"A", "1e999"}, {"B", "2"}, {"C", "3"}}), "",
       {}, {}, ""},
      {"quatre cents chiffres ne font pas une valeur",
       tableau({"Lot", "Montant", "Durée"}, {{"A", std::string(400, '9'), "3"}, {"B", "2", "4"}, {"C", "3", "8"}}),
       "bar", {"A", "B", "C"}, {{3, 4, 8}}, ""},
      {"une case illisible vaut 0",
       tableau({"Lot", "Montant"}, {{"A", "1.234.567"}, {"B", "20"}, {"C", "30"}}), "bar", {"A", "B", "C"},
       {{0, 20, 30}}, ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // Declared outside the assertion because ASSERT_NO_THROW runs its statement in a block of its
    // own, and the result is read afterwards.
    std::vector<SerieCalculee> series;
    ASSERT_NO_THROW(series = series_du_tableau(c.tableau));
    // An empty style stands for no series. Moving on here keeps the size check below from failing
    // a case that expects nothing.
    if (c.style.empty()) {
      EXPECT_THAT(series, IsEmpty());
      continue;
    }
    // In these cases one table gives one SerieCalculee, however many value columns it keeps; the
    // columns sit inside it, in its own series member.
    ASSERT_THAT(series, SizeIs(1));
    const auto& s = series.front();
    EXPECT_EQ(s.style, c.style);
    EXPECT_EQ(s.libelles, c.libelles);
    EXPECT_EQ(s.unite, c.unite);
    // A mismatch ends the whole test, later cases included, rather than index past the end.
    ASSERT_EQ(s.series.size(), c.valeurs.size());
    for (std::size_t i = 0; i < c.valeurs.size(); ++i) EXPECT_EQ(s.series[i].valeurs, c.valeurs[i]) << i;
    dessinable(s);
  }
}

// Follows the text a series shows: labels are trimmed, names and headings are cut, and the column
// of x, y, z is left out because it holds text.
TEST(PlanDeFigures, ce_que_montre_la_serie_d_un_tableau) {
  // Fifty characters, more than either cut lets through, so both the series name and the quoted
  // headings come out shortened.
  const std::string long_nom(50, 'x');
  const auto series = series_du_tableau(
      tableau({"Lot", "Montant HT", long_nom, "Commentaire très long qui dépasse largement"},
              {{" Lot A ", "10", "1", "x"}, {"Lot B", "20", "2", "y"}, {"Lot C", "30", "4", "z"}}));
  ASSERT_THAT(series, SizeIs(1));
  EXPECT_THAT(series[0].libelles, ElementsAre("Lot A", "Lot B", "Lot C"));
  ASSERT_THAT(series[0].series, SizeIs(2));
  EXPECT_EQ(series[0].series[1].nom, std::string(40, 'x'));
  // The headings are joined with bars and cut at 60 characters: « Lot | Montant HT | » takes 19
  // with its last space, which leaves 41 of the x's, so the fourth heading does not show. The
  // names between brackets are cut separately, at 40.
  EXPECT_EQ(series[0].quoi,
            "le tableau « Lot | Montant HT | " + std::string(41, 'x') + " » (Montant HT, " + std::string(40, 'x') +
                ")");
  // The plan puts this same text after its dash. Whole values print without decimals, and a
  // further series follows a semicolon.
  EXPECT_EQ(series[0].ligne(),
            series[0].quoi + " : chart bar, labels [\"Lot A\", \"Lot B\", \"Lot C\"], série « Montant HT » [10, 20, 30] "
                             "; série « " + std::string(40, 'x') + " » [1, 2, 4]");
}

// --- Script outputs -------------------------------------------------------------

struct CasDeSortie {
  std::string nom;
  // The raw text, mark included, as some cases leave the mark out or push it too far down.
  std::string texte;
  // Expected series: (style, labels, the names and values of each series).
  struct Attendue {
    std::string style;
    std::vector<std::string> libelles;
    std::vector<std::pair<std::string, std::vector<double>>> series;
  };
  // Compared by index, so the order of the series counts. An empty list means that none may be
  // found.
  std::vector<Attendue> attendues;
};

// How a line becomes a labelled row. The label starts with a letter, holds at most 60 characters
// and no number standing alone: T2 passes, « lot 2 total » does not. The values follow, with or
// without colons, bars, brackets or a % sign, and 1e1 reads as 10. Other text among them, such as
// ≈ or #DIV/0!, disqualifies the line, and so do 1e999 and 400 digits, which no double holds.
TEST(PlanDeFigures, les_series_d_une_sortie_de_script) {
  // The mark is looked for in the first 600 characters; 620 spaces push it past them, though the
  // rows themselves are good.
  const std::string loin(620, ' ');
  // How rows become series. Neighbours with the same number of values form a block; a blank line
  // or another count ends it, and fewer than three rows give nothing. A jump in size splits it
  // too: 50 parts from 900, while 500 stays with it. The heading names the columns if it has one
  // word per column, label included: « lot montant quantite » does, while a sentence of eight
  // words leaves the names 1 and 2. Rows with a single value are named valeur, even under « lot
  // montant ».
  const std::vector<CasDeSortie> cas = {
      {"une valeur par ligne", sortie({"Résultats", "Nord: 120", "Sud: 80", "Est: 40"}),
       {{"bar", {"Nord", "Sud", "Est"}, {{"valeur", {120, 80, 40}}}}}},
      {"sans la ligne du code de sortie 0, rien",
       "code de sortie 1 (dossier : /tmp/essai)\nNord: 120\nSud: 80\nEst: 40", {}},
      {"un texte sans marque, rien", "Nord: 120\nSud: 80\nEst: 40", {}},
      {"la marque au-dela des 600 premiers caracteres, rien",
       loin + "\ncode de sortie 0 (dossier : /tmp/essai)\nNord: 120\nSud: 80\nEst: 40", {}},
      {"l'ordre de grandeur isole gamma et laisse deux groupes trop petits",
       sortie({"lot montant quantite", "alpha 1200 5", "beta 900 4", "gamma 50 2"}), {}},
      {"deux ordres de grandeur, deux series",
       sortie({"lot montant", "A 1200", "B 900", "C 1000", "D 50", "E 40", "F 60"}),
       {{"bar", {"A", "B", "C"}, {{"valeur", {1200, 900, 1000}}}}, {"bar", {"D", "E", "F"}, {{"valeur", {50, 40, 60}}}}}},
      {"l'en-tete nomme les colonnes",
       sortie({"lot montant quantite", "alpha 1200 5", "beta 900 4", "gamma 500 2"}),
       {{"bar", {"alpha", "beta", "gamma"}, {{"montant", {1200, 900, 500}}, {"quantite", {5, 4, 2}}}}}},
      {"un en-tete d'un autre nombre de mots : colonnes numerotees",
       sortie({"le detail des lots par montant et quantite", "alpha 1200 5", "beta 900 4", "gamma 500 2"}),
       {{"bar", {"alpha", "beta", "gamma"}, {{"1", {1200, 900, 500}}, {"2", {5, 4, 2}}}}}},
      {"une colonne egale tombe", sortie({"lot a b", "x 1 7", "y 2 7", "z 3 7"}),
       {{"bar", {"x", "y", "z"}, {{"a", {1, 2, 3}}}}}},
      {"T2 : 5 est libellee", sortie({"T2 : 5", "T3 : 7", "T4 : 9"}), {{"bar", {"T2", "T3", "T4"}, {{"valeur", {5, 7, 9}}}}}},
      {"un nombre isole dans le libelle ne l'est pas",
       sortie({"lot 2 total 5", "lot 3 total 7", "lot 4 total 9"}), {}},
      {"le libelle commence par une lettre, jamais une annee seule",
       sortie({"2021 = 14.5", "2019 = 12", "2020 = 13.25"}), {}},
      {"signes, pourcentages et separateurs",
       sortie({"| Nord | −3 % |", "| Sud | +4.5 % |", "| Est | 1e1 % |"}),
       {{"bar", {"Nord", "Sud", "Est"}, {{"valeur", {-3, 4.5, 10}}}}}},
      {"parentheses et crochets", sortie({"Nord (12)", "Sud [14]", "Est (9)"}),
       {{"bar", {"Nord", "Sud", "Est"}, {{"valeur", {12, 14, 9}}}}}},
      {"un nombre de valeurs different coupe le bloc",
       sortie({"Nord: 1", "Sud: 2", "Est: 3", "Ouest: 5 6", "Centre: 7 8"}),
       {{"bar", {"Nord", "Sud", "Est"}, {{"valeur", {1, 2, 3}}}}}},
      {"une ligne vide coupe le bloc", sortie({"Nord: 1", "Sud: 2", "", "Est: 3", "Ouest: 4"}), {}},
      {"un libelle de plus de 60 caracteres n'en est pas un",
       sortie({std::string(61, 'a') + " 1", std::string(61, 'b') + " 2", std::string(61, 'c') + " 3"}), {}},
      // Bad values: no series, nothing thrown.
      {"1e999 n'est pas une valeur", sortie({"Nord: 1e999", "Sud: 2", "Est: 3"}), {}},
      {"quatre cents chiffres ne font pas une valeur",
       sortie({"Nord: " + std::string(400, '7'), "Sud: 2", "Est: 3"}), {}},
      {"environ 12,5 pts n'est pas une ligne de valeurs", sortie({"Prix ≈ 12,5 pts", "Délai ≈ 8 pts", "Note ≈ 3 pts"}),
       {}},
      {"#DIV/0! n'est pas une valeur", sortie({"Nord: #DIV/0!", "Sud: #DIV/0!", "Est: #DIV/0!"}), {}},
      {"des octets invalides", sortie({"Nord\xff: 1", "Sud: 2\xfe", "Est: \xc3"}), {}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    std::vector<SerieCalculee> series;
    ASSERT_NO_THROW(series = series_d_une_sortie(c.texte));
    ASSERT_EQ(series.size(), c.attendues.size());
    for (std::size_t i = 0; i < series.size(); ++i) {
      const auto& s = series[i];
      const auto& a = c.attendues[i];
      EXPECT_EQ(s.style, a.style);
      EXPECT_EQ(s.libelles, a.libelles);
      // A % sign is accepted but not kept as a unit here, unlike in tables: the rows −3 %, +4.5 %
      // and 1e1 % expect an empty unit.
      EXPECT_EQ(s.unite, "");
      ASSERT_EQ(s.series.size(), a.series.size());
      for (std::size_t j = 0; j < a.series.size(); ++j) {
        EXPECT_EQ(s.series[j].nom, a.series[j].first);
        EXPECT_EQ(s.series[j].valeurs, a.series[j].second);
      }
      // The description quotes the first and last labels of the series, not of the whole output,
      // so two series split from one output can be told apart: A … C and D … F.
      EXPECT_EQ(s.quoi, "la sortie de script « " + a.libelles.front() + " … " + a.libelles.back() + " »");
      dessinable(s);
    }
  }
}

TEST(PlanDeFigures, une_sortie_d_annees_et_une_de_quinze_lignes) {
  // « CA 2021 » holds a number standing alone, so these are not labelled rows, however regular
  // they look.
  const auto annees = series_d_une_sortie(sortie({"année CA", "CA 2021 : 14.5", "CA 2019 : 12", "CA 2020 : 13"}));
  EXPECT_THAT(annees, IsEmpty()) << "un libellé qui porte un nombre isolé n'est pas une ligne libellée";

  // With the digits stuck to a letter the label passes, but a2021 is not a year: the result is
  // bars, not a line.
  const auto courbe = series_d_une_sortie(sortie({"année", "a2021 : 14.5", "a2019 : 12", "a2020 : 13"}));
  ASSERT_THAT(courbe, SizeIs(1));
  EXPECT_EQ(courbe[0].style, "bar");

  std::vector<std::string> lignes;
  // Letters a to o keep lone numbers out of the labels, and values 10 to 24 stay close in size, so
  // nothing but the cap shortens the fifteen rows.
  for (int i = 0; i < 15; ++i) lignes.push_back("poste" + std::string(1, static_cast<char>('a' + i)) + " " + std::to_string(10 + i));
  const auto quinze = series_d_une_sortie(sortie(lignes));
  ASSERT_THAT(quinze, SizeIs(1));
  // The cap cuts labels and values alike and keeps the first ones. The description expected below
  // ends on postel, the twelfth letter, so that text has to follow if the constant changes.
  EXPECT_THAT(quinze[0].libelles, SizeIs(LIBELLES_MAX_DE_SORTIE));
  EXPECT_THAT(quinze[0].series[0].valeurs, SizeIs(LIBELLES_MAX_DE_SORTIE));
  EXPECT_EQ(quinze[0].quoi, "la sortie de script « postea … postel »");
  dessinable(quinze[0]);
}

// --- The plan ----------------------------------------------------------------

TEST(PlanDeFigures, le_plan_ses_lignes_et_ce_qu_il_ne_repete_pas) {
  // Shares its three labels with the script output below but not its values, so the checks on
  // repetition turn on labels alone.
  const auto lots = tableau({"Lot", "Montant"}, {{"Nord", "10"}, {"Sud", "20"}, {"Est", "30"}});
  const std::string calcul = sortie({"Nord: 1", "Sud: 2", "Est: 3"});

  // A script output and a table with the same labels: both, their origins differ.
  const auto deux = plan_de_figures(avec({lots}), {calcul});
  // One heading and two offers, the script output ahead of the table.
  ASSERT_THAT(deux.lignes, SizeIs(3));
  EXPECT_EQ(deux.lignes[0], EN_TETE_DU_PLAN);
  EXPECT_EQ(deux.lignes[1],
            "- la sortie de script « Nord … Est » : chart bar, labels [\"Nord\", \"Sud\", \"Est\"], série « valeur » "
            "[1, 2, 3]");
  EXPECT_EQ(deux.lignes[2],
            "- le tableau « Lot | Montant » (Montant) : chart bar, labels [\"Nord\", \"Sud\", \"Est\"], série « "
            "Montant » [10, 20, 30]");
  EXPECT_THAT(deux.series, SizeIs(2));

  // A chart already showing those labels: nothing offered again, both still found.
  const auto montre = plan_de_figures(avec({graphique({"Nord", "Sud", "Est", "Ouest"}), lots}), {calcul});
  // The share is counted on the series' own labels: 3 of 3 are in the chart, so nothing is
  // offered. Counted on the chart's four labels it would be 0.75, under the limit of 0.8, and both
  // series would come back.
  EXPECT_THAT(montre.lignes, IsEmpty());
  EXPECT_THAT(montre.series, SizeIs(2));
  // Two labels of three shared is under 0.8: offered.
  EXPECT_THAT(plan_de_figures(avec({graphique({"Nord", "Sud", "Ouest"}), lots}), {}).lignes, SizeIs(2));

  // The same output twice: one series kept, the second is already shown.
  EXPECT_THAT(plan_de_figures(avec({}), {calcul, calcul}).lignes, SizeIs(2));

  // Years first, three series at most.
  const auto annees = tableau({"Année", "CA"}, {{"2019", "1"}, {"2020", "2"}, {"2021", "3"}});
  // Five candidates, with the table of years given last, so its first place in the plan cannot
  // come from the order of the blocks.
  const auto plan = plan_de_figures(
      avec({lots, tableau({"Poste", "Heures"}, {{"A", "1"}, {"B", "2"}, {"C", "3"}}),
            tableau({"Poste", "Jours"}, {{"D", "1"}, {"E", "2"}, {"F", "3"}}), annees}),
      {calcul});
  ASSERT_THAT(plan.lignes, SizeIs(1 + tools::SERIES_DU_PLAN));
  EXPECT_THAT(plan.lignes[1], ::testing::StartsWith("- le tableau « Année | CA » (CA) : chart line"));
  EXPECT_THAT(plan.lignes[2], ::testing::StartsWith("- la sortie de script"));
  // The cap applies to the lines alone: the two series it leaves out stay in this list.
  EXPECT_THAT(plan.series, SizeIs(5));
  for (const auto& s : plan.series) dessinable(s);

  // Nothing found: no plan.
  EXPECT_THAT(plan_de_figures(avec({domain::Paragraphe{"Texte"}}), {"Bonjour"}).lignes, IsEmpty());
}

TEST(PlanDeFigures, une_sortie_de_calcul_entre_au_plan) {
  // This output has no exit-code line; its own opening with compute_data is enough. The rows lie
  // between a heading and a closing count, and neither may add a series.
  const std::string calcul =
      "[compute_data — sum de « montant » par region sur ventes.csv : 240 lignes, 240 retenues ; calculé par le code "
      "sur tout le fichier]\nregion | sum\nNord | 120 | 50.00 %\nSud | 80 | 33.33 %\nEst | 40 | 16.67 %\n3 groupes "
      "(region) ; les 3 montrés";
  // The first text has no mark and gives nothing, and it must not keep the second from being read.
  const auto plan = plan_de_figures(avec({}), {"Une demande", calcul});
  ASSERT_THAT(plan.series, SizeIs(1));
  ASSERT_THAT(plan.lignes, SizeIs(2));
  EXPECT_EQ(plan.lignes[1], "- " + plan.series[0].ligne());
  dessinable(plan.series[0]);
}

TEST(PlanDeFigures, une_serie_qu_aucun_graphique_ne_tient_n_est_pas_offerte) {
  // The schema holds 24 labels a chart: thirty rows are found, not offered.
  std::vector<std::vector<std::string>> lignes;
  // Values 1 to 30 rule out the other reasons to lose data: they all differ, and the last is far
  // from 435, the sum of the others, so it does not pass for a total.
  for (int i = 0; i < 30; ++i) lignes.push_back({"Poste " + std::to_string(i), std::to_string(i + 1)});
  const auto plan = plan_de_figures(avec({tableau({"Poste", "Montant"}, lignes)}), {});
  // Found and offered part ways here. The series stays in the list, se_dessine turns it down, and
  // with no line left the document is not faulted for having no figure.
  ASSERT_THAT(plan.series, SizeIs(1));
  EXPECT_FALSE(se_dessine(plan.series[0]));
  EXPECT_THAT(plan.lignes, IsEmpty());
  EXPECT_THAT(sans_figure(avec({}), plan.lignes), IsEmpty());
}

TEST(PlanDeFigures, le_defaut_d_un_plan_sans_graphique) {
  // Written by hand: having lines is what counts for the defect, not what they say.
  const std::vector<std::string> plan{EN_TETE_DU_PLAN, "- une série"};
  // Lines and no chart give the defect. A chart silences it, even with labels foreign to the plan,
  // and without lines there is nothing to reproach.
  EXPECT_THAT(sans_figure(avec({domain::Paragraphe{"Texte"}}), plan), ElementsAre(DEFAUT));
  EXPECT_THAT(sans_figure(avec({graphique({"A", "B", "C"})}), plan), IsEmpty());
  EXPECT_THAT(sans_figure(avec({}), {}), IsEmpty());
}

// --- Proposals ---------------------------------------------------------------

TEST(PlanDeFigures, des_dates_citees_appellent_une_frise) {
  const auto paragraphe = [](std::string texte) { return domain::Paragraphe{std::move(texte)}; };
  // Five dates: 3 mars 2026, 12/04/2026, 1er Juin 2026, 2027 and the range 19–20/12/2026, which
  // counts once. The 2026 inside a full date is not counted again as a year.
  const Bloc dates = paragraphe(
      "Le chantier ouvre le 3 mars 2026, la dalle est coulée le 12/04/2026, les réseaux le 1er Juin 2026, la "
      "réception en 2027 ; visite du 19–20/12/2026.");
  // The first four are quoted in order of appearance, and the ellipsis stands for the fifth.
  const std::string attendue =
      "- 5 dates dans le texte (3 mars 2026, 12/04/2026, 1er Juin 2026, 2027…) et aucune frise : une frise (timeline) "
      "les montrerait d'un coup d'œil, si leur suite compte pour le lecteur.";
  EXPECT_THAT(figures_proposees(avec({dates}), ""), ElementsAre(POSSIBLES, attendue));

  // A timeline or a Gantt chart already shows them.
  EXPECT_THAT(figures_proposees(avec({dates, domain::Frise{}}), ""), IsEmpty());
  EXPECT_THAT(figures_proposees(avec({dates, domain::Gantt{}}), ""), IsEmpty());

  // Headings are not read; each date counts once.
  EXPECT_THAT(figures_proposees(avec({domain::Titre{"2019, 2020, 2021, 2022"}, paragraphe("En 2019 puis 2019.")}), ""),
              IsEmpty());

  // Years that are a line series' labels or a table's first column are periods, not dates.
  const Bloc annees = paragraphe("Les années 2019 et 2020 puis 2021 et 2022 comptent.");
  // The heading and one line: four distinct years are enough to propose a timeline.
  EXPECT_THAT(figures_proposees(avec({annees}), ""), SizeIs(2));
  // The line's labels take away 2019 and 2020, and the two years left are too few. The same labels
  // on bars take nothing away, so the proposal comes back.
  SerieCalculee courbe{"q", "line", {"2019", "2020"}, {{"CA", {1, 2}}}, ""};
  EXPECT_THAT(figures_proposees(avec({annees}), "", {courbe}), IsEmpty());
  SerieCalculee barres{"q", "bar", {"2019", "2020"}, {{"CA", {1, 2}}}, ""};
  EXPECT_THAT(figures_proposees(avec({annees}), "", {barres}), SizeIs(2));
  // The cell is trimmed before it is compared. It takes away 2021 alone, and the three years left
  // propose nothing where four did.
  EXPECT_THAT(figures_proposees(avec({annees, tableau({"Année", "CA"}, {{" 2021 ", "x"}})}), ""), IsEmpty());

  // Version numbers and amounts are no years.
  EXPECT_THAT(figures_proposees(avec({paragraphe("v2019.1, 2020/21, 1,2021 et 3.2022 ou 12020")}), ""), IsEmpty());
}

TEST(PlanDeFigures, un_public_jeune_appelle_des_illustrations) {
  struct Cas {
    std::string demande;
    bool jeune;
  };
  // Children have to be the readers, not just the subject. The memo on works in a school names
  // école and élèves and gets no line, while « pour des élèves de CM2 » does. Ages, a school class
  // and requests in English count as well.
  const std::vector<Cas> cas = {
      {"Prépare une présentation du chantier pour des élèves de CM2", true},
      {"Un livret expliqué aux enfants sur le tri des déchets", true},
      {"une fiche pour une classe de 6e", true},
      {"atelier pour enfants de 8 à 10 ans", true},
      {"Un document jeune public sur la charpente", true},
      {"Write a leaflet about the building site for children", true},
      {"Make a poster about the works for primary school pupils", true},
      {"Mémoire technique : travaux dans une école, sécurité des élèves pendant le chantier", false},
      {"Un rapport pour le maître d'ouvrage", false},
      {"", false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.demande);
    // The text holds no date, so the line for a young audience is the one proposal that can come.
    const auto lignes = figures_proposees(avec({domain::Paragraphe{"Texte"}}), c.demande);
    if (c.jeune)
      EXPECT_THAT(lignes, ElementsAre(POSSIBLES, JEUNE));
    else
      EXPECT_THAT(lignes, IsEmpty());
  }
  // An image or a drawing already illustrates.
  const std::string demande = "pour des enfants";
  EXPECT_THAT(figures_proposees(avec({domain::Image{.chemin = "/tmp/a.png"}}), demande), IsEmpty());
  EXPECT_THAT(figures_proposees(avec({domain::Dessin{}}), demande), IsEmpty());
}

// --- Written text ------------------------------------------------------------

TEST(PlanDeFigures, le_texte_ecrit_d_un_bloc) {
  struct Cas {
    std::string nom;
    Bloc bloc;
    std::vector<std::string> textes;
  };
  // Title and note are both set, to show that the first is read and the second is not. The
  // expected order is headings, cells row by row, then the title.
  domain::Tableau t = tableau({"A", "B"}, {{"1", "2"}});
  t.titre = "Titre";
  t.note = "note";
  domain::Graphique g = graphique({"x"});
  // For figures, the caption or title counts but not the data: the chart's labels, the timeline's
  // events and the synthesis rows stay out, and key figures and columns give nothing. Lists,
  // tables and fields give their contents. A heading's rappel is left out too.
  const std::vector<Cas> cas = {
      {"titre", domain::Titre{.texte = "Objet", .rappel = "rappel"}, {"Objet"}},
      {"liste", domain::Liste{.elements = {"a", "b"}}, {"a", "b"}},
      {"tableau", t, {"A", "B", "1", "2", "Titre"}},
      {"encadre", domain::Encadre{.texte = "t", .titre = "T"}, {"t", "T"}},
      {"citation", domain::Citation{.texte = "t", .auteur = "A"}, {"t", "A"}},
      {"champs", domain::Champs{.paires = {{"Date", "3 mars"}}}, {"Date", "3 mars"}},
      {"graphique : sa legende, pas ses libelles", g, {"Le constat"}},
      {"synthese : son titre seul", domain::Synthese{.lignes = {{"e", "s", "c", "x"}}, .titre = "S"}, {"S"}},
      {"chiffres cles : rien", domain::ChiffresCles{.chiffres = {{"12", "lots"}}}, {}},
      {"frise : sa legende, pas ses evenements",
       domain::Frise{.evenements = {{"2020", "début"}}, .legende = "Étapes"}, {"Étapes"}},
      {"colonnes : rien", domain::Colonnes{.cellules = {{.titre = "t", .texte = "x"}}}, {}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(textes_ecrits(c.bloc), c.textes);
  }
}

// --- The workshop's port -------------------------------------------------------

TEST(PlanDeFigures, le_port_de_l_atelier) {
  // The port is used in its working order: the plan first, then the defect and the proposals, both
  // fed with what the plan returned.
  FiguresDuPlan figures;
  const auto composition = avec({tableau({"Année", "CA"}, {{"2019", "1"}, {"2020", "2"}, {"2021", "3"}}),
                                 domain::Paragraphe{"En 2019, 2020 et 2021, puis le 3 mars 2026."}});
  // The second argument holds texts to search for series; this one has no mark and adds none.
  const auto plan = figures.plan(composition, {"pour des enfants"});
  ASSERT_THAT(plan.lignes, SizeIs(2));
  // Here the series are JSON chart blocks rather than SerieCalculee, hence the checks on the array
  // before its first item is read.
  ASSERT_TRUE(plan.series.is_array());
  ASSERT_EQ(plan.series.size(), 1U);
  EXPECT_TRUE(domain::bloc_depuis(plan.series[0]).ok());
  EXPECT_THAT(figures.sans_figure(composition, plan), ElementsAre(DEFAUT));
  // No timeline is proposed: 2019 to 2021 are the line's labels and the table's first column,
  // which leaves 3 mars 2026 alone. The other line comes from the request.
  EXPECT_THAT(figures.proposees(composition, "pour des enfants", plan.series), ElementsAre(POSSIBLES, JEUNE));

  // Series that are not chart blocks are left aside.
  for (const auto& abime : {commun::Json(nullptr), commun::Json("x"), commun::Json::array({1, "y", nullptr}),
                            commun::Json::array({{{"type", "chart"}, {"labels", 3}}}),
                            commun::Json::array({{{"type", "chart"},
                                                  {"style", "line"},
                                                  {"caption", "c"},
                                                  {"labels", {"2026"}},
                                                  {"series", {{{"name", "n"}, {"values", {"1"}}}}}}})}) {
    // With an empty request and too few dates, an empty list is the right answer, as long as
    // damaged series are passed over. They range from null and a bare string to a chart whose
    // values are text.
    SCOPED_TRACE(abime.dump());
    EXPECT_THAT(figures.proposees(composition, "", abime), IsEmpty());
  }
}

}  // namespace
}  // namespace orvalin::documents::application
