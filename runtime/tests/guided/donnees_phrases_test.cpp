// Fact sentences, titles and automatic figures read back from what the real
// computation writes on small tables, numbers written for a reader in both
// languages, readable names checked against their column, and outputs that
// are cut, edited or oversized giving nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "documents/documents.hpp"
#include "guided/guided.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"

namespace orvalin::guided {
namespace {

using commun::Json;
using langues::Langue;

// French spacing: a narrow no-break space before ":" and ";", a no-break
// space inside numbers and before "%".
const std::string DP = "\u202F:";
// Carries its own trailing blank, whereas DP has none: the expected texts put a plain space after
// DP themselves.
const std::string PV = "\u202F; ";
const std::string NB = "\u00A0";

// Decimals shrink as the value grows: 3.456 keeps two, 97.05 one, 1234.6 none, and trailing zeros
// go, so 50.0 is "50". Non-finite values give an empty text. The size checked at the end counts
// the 309 digits of 1e308 and the 102 commas between groups of three.
TEST(Ecrit, arrondit_au_pair_et_ecrit_chaque_langue) {
  // With `signe` set, a positive value gets a plus sign. A negative one has its U+2212 minus with
  // or without it.
  struct Cas {
    double valeur;
    bool signe;
    std::string fr;
    std::string en;
  };
  for (const auto& c : std::vector<Cas>{{97.052631578947, false, "97,1", "97.1"},
                                        {1234.6, false, "1" + NB + "235", "1,235"},
                                        {3.456, false, "3,46", "3.46"},
                                        // An exact half goes to the even digit.
                                        {12.25, false, "12,2", "12.2"},
                                        {0.125, false, "0,12", "0.12"},
                                        {1234567.0, false, "1" + NB + "234" + NB + "567", "1,234,567"},
                                        {50.0, false, "50", "50"},
                                        {2.5, false, "2,5", "2.5"},
                                        {-5, false, "\u22125", "\u22125"},
                                        {-1234.5, true, "\u22121" + NB + "234", "\u22121,234"},
                                        {33.333, true, "+33,3", "+33.3"},
                                        // Written as zero: no sign either way.
                                        {-0.001, false, "0", "0"},
                                        {0.001, true, "0", "0"},
                                        {0, true, "0", "0"},
                                        {std::numeric_limits<double>::quiet_NaN(), false, "", ""},
                                        {std::numeric_limits<double>::infinity(), true, "", ""}}) {
    // The halves used here, 12.25, 0.125 and 1234.5, are exact in binary, so they test the tie
    // rule itself and not a representation error: 1234.5 goes down to 1234 because 4 is even.
    EXPECT_EQ(ecrit(c.valeur, Langue::FR, c.signe), c.fr) << c.valeur;
    EXPECT_EQ(ecrit(c.valeur, Langue::EN, c.signe), c.en) << c.valeur;
  }
  // The largest double is written whole, without a failure.
  EXPECT_EQ(ecrit(1e308, Langue::EN).size(), 309u + 102u);
}

// The accepted pairs share the start of a word once case and accents are set aside, as "Région"
// and "regions" do. "ca" and "Chiffre d'affaires" share none, however apt the name, and an empty
// text on either side is refused.
TEST(NomFidele, garde_une_racine_de_trois_lettres) {
  struct Cas {
    std::string colonne;
    std::string lisible;
    bool fidele;
  };
  for (const auto& c : std::vector<Cas>{{"montant_ht", "Montant hors taxes", true},
                                        {"montant_ht", "Chiffre d'affaires", false},
                                        {"ca", "Chiffre d'affaires", false},
                                        {"Région", "regions", true},
                                        {"date_échéance", "Échéance", true},
                                        {"nb_salaries", "Effectif", false},
                                        {"", "Montant", false},
                                        {"taux", "", false}})
    EXPECT_EQ(nom_fidele(c.colonne, c.lisible), c.fidele) << c.colonne << " / " << c.lisible;
}

// Text without a single word, such as "12 345", falls back to French. Codes are compared exactly:
// "EN" and "en-GB" are not "en" and give French as well.
TEST(LangueDe, lit_les_mots_outils_et_le_code) {
  EXPECT_EQ(langue_de("Quel est le montant des ventes de la région ?"), Langue::FR);
  EXPECT_EQ(langue_de("What is the total of the sales in the region?"), Langue::EN);
  EXPECT_EQ(langue_de("12 345"), Langue::FR);
  EXPECT_EQ(langue_du_code("en"), Langue::EN);
  for (const char* code : {"fr", "de", "", "EN", "en-GB"}) EXPECT_EQ(langue_du_code(code), Langue::FR) << code;
}

// Outputs written by the real computation on tables of a temporary folder.
class Calculs : public ::testing::Test {
 protected:
  // Runs before each test on a new fixture, so a test may add files of its own. The amounts are
  // picked so that the expected sums, shares and ties can be worked out by hand; changing a row
  // changes the sentences of the tests that read it.
  void SetUp() override {
    // One row per `cas`, so a maximum filtered on one case returns that row's value untouched.
    tests::ecrire_fichier(d / "valeurs.csv", "v,cas\n97.052631578947,a\n1234.6,b\n3.456,c\n12.25,d\n");
    std::string lots = "lot,montant\n";
    // Amounts run from 900 down to 100 and add up to 4500, which makes Lot 1 exactly 20% of the
    // total.
    for (int i = 1; i <= 9; ++i) lots += "Lot " + std::to_string(i) + "," + std::to_string(1000 - 100 * i) + "\n";
    tests::ecrire_fichier(d / "lots.csv", lots);
    // The total is 1000, so A alone weighs 96%.
    tests::ecrire_fichier(d / "clients.csv", "client,montant\nA,960\nB,30\nC,10\n");
    // Years are out of order and 2021 comes twice: its mean, (11 + 13) / 2 = 12, ties with 2020.
    tests::ecrire_fichier(d / "annees.csv", "annee,taux\n2020,12\n2019,10\n2021,11\n2021,13\n");
    // Full dates and bare years are mixed on purpose. 2026-10-01 falls just past the third
    // quarter, and one of the two bare 2026 rows has no amount.
    tests::ecrire_fichier(d / "dates.csv",
                          "date,ville,montant\n2026-07-15,Paris,100\n2026-08-01,Lyon,50\n2026-10-01,Nice,70\n"
                          "2026-09-30,Paris,30\n2026,Nice,\n2026,Lyon,40\n2025,Nice,5\n");
    // No date column here: the year can come only from the file's name.
    tests::ecrire_fichier(d / "ventes-2024.csv", "ville\nParis\nLyon\nNice\n");
    // Against the 2019 file, Est exists only here and Sud starts from zero, so it has a difference
    // but no percentage. The amounts add up to 150.
    tests::ecrire_fichier(d / "sales-2018.csv", "region,ca,nom\nNord,100,N\nSud,0,S\nEst,50,E\n");
    // "nord" in lower case must still meet "Nord" of 2018, and Ouest is new. The amounts add up to
    // 200.
    tests::ecrire_fichier(d / "sales-2019.csv", "region,ca,nom\nnord,150,Nord-Ouest\nSud,40,S\nOuest,10,O\n");
    tests::ecrire_fichier(d / "trimestres.csv", "trimestre,ca\nT1,10\nT2,15\nT1,5\n");
    // `v` has three distinct values to rank, `w` the same one in every row.
    tests::ecrire_fichier(d / "rangs.csv", "n,v,w\na,5,4\nb,7,4\nc,3,4\n");
    // The first two rates are of the same order and can share an axis; the third, near 2, would be
    // flattened beside them.
    tests::ecrire_fichier(d / "secteurs.csv", "secteur,taux_a,taux_b,taux_c\nNord,90,85,2\nSud,88,80,1.5\n");
    tests::ecrire_fichier(d / "chantiers.csv", "lot,montant\nA,500\nB,400\nC,300\nD,200\nE,100\n");
  }

  // The output `compute_data` writes for these arguments, paths in the folder.
  std::string calcul(Json arguments) {
    // Tests give bare file names; they are placed in the fixture's folder here. `arguments` is a
    // copy, so the caller's object keeps the bare name.
    arguments["path"] = (d / arguments["path"].get<std::string>()).string();
    if (arguments.contains("compare_path"))
      arguments["compare_path"] = (d / arguments["compare_path"].get<std::string>()).string();
    // Arguments go through the tool's own reader, so the fields a test leaves out get the values
    // that reader gives them.
    auto lus = tools::args_calcul().lire(arguments);
    // EXPECT and not ASSERT: gtest's fatal assertions need a function returning void. The return
    // below therefore has to stop a failed reading before it is dereferenced.
    EXPECT_TRUE(lus.ok()) << arguments.dump();
    if (!lus.ok()) return {};
    return tools::calculer(*lus);
  }

  // The value stays text even for a year or an amount, as in the filters on "2026".
  static Json filtre(const char* colonne, const char* op, const char* valeur) {
    return Json{{"column", colonne}, {"op", op}, {"value", valeur}};
  }

  // Built with the fixture, before SetUp writes into it.
  tests::DossierTemporaire d;
};

// Follows one number from the CSV through the computation's output to the sentence in both
// languages, then checks what stands in for a missing name, language or operation word.
TEST_F(Calculs, une_valeur_ecrite_pour_un_lecteur) {
  struct Cas {
    std::string cas;
    std::string fr;
    std::string en;
  };
  for (const auto& c : std::vector<Cas>{{"a", "97,1", "97.1"},
                                        {"b", "1" + NB + "235", "1,235"},
                                        {"c", "3,46", "3.46"},
                                        {"d", "12,2", "12.2"}}) {
    // A filter that is no date bound gives no when-text.
    const auto sortie = calcul({{"path", "valeurs.csv"}, {"operation", "max"}, {"column", "v"},
                                {"where", Json::array({filtre("cas", "=", c.cas.c_str())})}});
    // The readable name is given in lower case and capitalised because it opens the sentence. It
    // is used as given in either language: only the words around it change.
    EXPECT_EQ(faits_du_calcul(sortie, {{"v", "taux de marge"}}, Langue::FR),
              std::vector<std::string>{"Taux de marge, maximum sur l'ensemble des lignes" + DP + " " + c.fr + "."})
        << sortie;
    EXPECT_EQ(faits_du_calcul(sortie, {{"v", "taux de marge"}}, Langue::EN),
              std::vector<std::string>{"Taux de marge, maximum over all rows: " + c.en + "."});
  }
  const auto moyenne = calcul({{"path", "valeurs.csv"}, {"operation", "mean"}, {"column", "v"},
                               {"where", Json::array({filtre("cas", "=", "a")})}});
  // The fields are read back from the text alone. The value equals 97.05263158 and not the file's
  // 97.052631578947, since the output already holds it shortened to ten significant digits.
  const auto lu = lire_sortie(moyenne);
  ASSERT_TRUE(lu);
  EXPECT_EQ(lu->operation, "mean");
  EXPECT_EQ(lu->colonne, "v");
  EXPECT_EQ(lu->valeur, 97.05263158);
  EXPECT_FALSE(lu->intervalle);
  // Without a readable name, the column's own, underscores made blanks.
  EXPECT_EQ(titre_du_calcul(moyenne, {}, Langue::FR), "V, moyenne");
  // Any other language than English is French.
  EXPECT_EQ(faits_du_calcul(moyenne, {}, "de"), faits_du_calcul(moyenne, {}, Langue::FR));
  // "en" must take the English path; without this line, a version that answered French to every
  // code would pass the check above.
  EXPECT_EQ(faits_du_calcul(moyenne, {}, "en"), faits_du_calcul(moyenne, {}, Langue::EN));

  // A count of rows names no column: its operation leads; the file's year is the when-text.
  const auto compte = calcul({{"path", "ventes-2024.csv"}, {"operation", "count"}});
  // The three rows are counted, and 2024 is taken from "ventes-2024.csv" as no filter gives a
  // date.
  EXPECT_EQ(faits_du_calcul(compte, {}, Langue::FR),
            std::vector<std::string>{"Nombre sur l'ensemble des lignes en 2024" + DP + " 3."});
  // The title leaves out the year found in the file's name, while a year set by a filter does
  // reach the title, as in "Montant, moyenne en 2026".
  EXPECT_EQ(titre_du_calcul(compte, {}, Langue::EN), "Count");
  // An operation the tables have no word for is named by its code.
  EXPECT_EQ(faits_du_calcul("[compute_data — moyenne de « v » sur x.csv : 2 lignes, 2 retenues ; calculé par le "
                            "code sur tout le fichier]\nmoyenne : 5",
                            {}, Langue::FR),
            std::vector<std::string>{"V, moyenne sur l'ensemble des lignes" + DP + " 5."});
  // A share of the retained rows is not read.
  EXPECT_FALSE(lire_sortie(calcul({{"path", "clients.csv"}, {"operation", "share"}, {"column", "montant"}})));
}

// Checks that the sentence accounts for every group: those named, the number left out and the
// total of all, whatever number of rows the computation chose to show.
TEST_F(Calculs, groupes_montres_autres_et_total) {
  // Shown 9 then 6 by the computation: 6 in the sentence either way, then the others and the total.
  for (const int n : {10, 6}) {
    // Asking for 10 shows the 9 that exist; asking for 6 hides 3, which can then be known only
    // from the footer.
    const auto sortie =
        calcul({{"path", "lots.csv"}, {"operation", "sum"}, {"column", "montant"}, {"group_by", "lot"}, {"n", n}});
    const auto lu = lire_sortie(sortie);
    ASSERT_TRUE(lu) << sortie;
    EXPECT_EQ(lu->groupe, "lot");
    EXPECT_EQ(lu->total_groupes, 9u);
    // `groupes` holds the rows shown, `total_groupes` all those that exist. The "3 other groups"
    // of the sentence is 9 - 6, so mixing up the two would lose the hidden groups.
    EXPECT_EQ(lu->groupes.size(), static_cast<std::size_t>(std::min(n, 9)));
    EXPECT_EQ(lu->total, 4500);
    // Shares are of the full 4500, not of the six lots named: 800 / 4500 is 17.8% and 400 / 4500
    // is 8.89%.
    EXPECT_EQ(faits_du_calcul(sortie, {}, Langue::FR),
              std::vector<std::string>{"Montant, somme par lot" + DP + " Lot 1 900 (20" + NB + "%)" + PV +
                                       "Lot 2 800 (17,8" + NB + "%)" + PV + "Lot 3 700 (15,6" + NB + "%)" + PV +
                                       "Lot 4 600 (13,3" + NB + "%)" + PV + "Lot 5 500 (11,1" + NB + "%)" + PV +
                                       "Lot 6 400 (8,89" + NB + "%)" + PV + "3 autres groupes" + PV + "total 4" + NB +
                                       "500."})
        << sortie;
    // "Work package" opens its column name with a capital but stands inside the sentence, so it is
    // written in lower case there.
    EXPECT_EQ(faits_du_calcul(sortie, {{"montant", "Amount"}, {"lot", "Work package"}}, Langue::EN),
              std::vector<std::string>{"Amount, total by work package: Lot 1 900 (20%); Lot 2 800 (17.8%); Lot 3 700 "
                                       "(15.6%); Lot 4 600 (13.3%); Lot 5 500 (11.1%); Lot 6 400 (8.89%); 3 other "
                                       "groups; total 4,500."});
  }
  // A mean has no total.
  const auto moyenne = calcul({{"path", "lots.csv"}, {"operation", "mean"}, {"column", "montant"}, {"group_by", "lot"},
                               {"n", 2}});
  // "TVA" keeps its capitals inside the sentence, unlike "Work package". Only two lots are shown
  // of nine, hence 7 others, and a mean carries no shares.
  EXPECT_EQ(faits_du_calcul(moyenne, {{"lot", "TVA"}}, Langue::EN),
            std::vector<std::string>{"Montant, average by TVA: Lot 1 900; Lot 2 800; 7 other groups."});
  // The title names the measure, the operation and the grouping, without a single figure.
  EXPECT_EQ(titre_du_calcul(moyenne, {{"montant", "taux de marge"}, {"lot", "Secteur"}}, Langue::FR),
            "Taux de marge, moyenne par secteur");
}

// A comparison says nothing when one group holds nearly everything, so no sentence is made
// although the output itself is well formed.
TEST_F(Calculs, pas_de_phrase_quand_un_groupe_pese_tout) {
  const auto part = calcul({{"path", "clients.csv"}, {"operation", "share"}, {"column", "montant"},
                            {"group_by", "client"}});
  ASSERT_TRUE(lire_sortie(part)) << part;
  // Reading succeeds and gives 960 / 1000 as 96: the silence checked next comes from the sentence
  // step and not from a failed reading.
  EXPECT_EQ(lire_sortie(part)->groupes.front().part, 96);
  EXPECT_TRUE(faits_du_calcul(part, {}, Langue::FR).empty()) << part;
  // Every group read and only one not zero: nothing to compare either.
  tests::ecrire_fichier(d / "zeros.csv", "g,v\na,0\nb,5\nc,0\n");
  // The maxima are 0, 5 and 0. Without a share to look at, the zeros alone must show that there is
  // nothing to compare.
  const auto zeros = calcul({{"path", "zeros.csv"}, {"operation", "max"}, {"column", "v"}, {"group_by", "g"}});
  ASSERT_TRUE(lire_sortie(zeros)) << zeros;
  EXPECT_TRUE(faits_du_calcul(zeros, {}, Langue::FR).empty());
}

// Groups that are years are told as a course over time, first year to last, instead of a list of
// the largest.
TEST_F(Calculs, annees_dans_l_ordre_avec_la_plus_haute_et_la_plus_basse) {
  // The means are 10 for 2019, 12 for 2020 and 12 for 2021. The file starts with 2020, so taking
  // rows as they come would give the wrong first year.
  const auto sortie = calcul({{"path", "annees.csv"}, {"operation", "mean"}, {"column", "taux"}, {"group_by", "annee"}});
  // 2020 and 2021 tie at 12: the earlier is the highest.
  EXPECT_EQ(faits_du_calcul(sortie, {{"annee", "Année"}}, Langue::FR),
            std::vector<std::string>{"Taux, moyenne par année" + DP +
                                     " de 10 en 2019 à 12 en 2021, au plus haut en 2020 (12), au plus bas en 2019 (10)."})
      << sortie;
  EXPECT_EQ(faits_du_calcul(sortie, {{"annee", "Year"}, {"taux", "rate"}}, Langue::EN),
            std::vector<std::string>{
                "Rate, average by year: from 10 in 2019 to 12 in 2021, highest in 2020 (12), lowest in 2019 (10)."});
}

// Both bounds of a date filter make the when-text of the sentence and the title; one bound alone
// makes none.
TEST_F(Calculs, intervalle_des_filtres_de_dates) {
  // Kept rows are Paris 100 and 30 and Lyon 50: 180 in all, hence 72.2% and 27.8%. Nice on 1
  // October is past the bound, and the rows dated only "2026" stay out, or Lyon would reach 90.
  const auto trimestre = calcul({{"path", "dates.csv"}, {"operation", "sum"}, {"column", "montant"},
                                 {"group_by", "ville"},
                                 {"where", Json::array({filtre("date", ">=", "2026-07"), filtre("date", "<=", "2026-09-31")})}});
  const auto lu = lire_sortie(trimestre);
  ASSERT_TRUE(lu) << trimestre;
  // Bounds come back as written: "2026-09-31" is no real day, yet it is neither corrected nor
  // refused.
  EXPECT_EQ(lu->intervalle, std::make_pair(std::string("2026-07"), std::string("2026-09-31")));
  EXPECT_EQ(faits_du_calcul(trimestre, {}, Langue::FR),
            std::vector<std::string>{"Montant, somme par ville du 2026-07 au 2026-09-31" + DP + " Paris 130 (72,2" + NB +
                                     "%)" + PV + "Lyon 50 (27,8" + NB + "%)" + PV + "total 180."});
  EXPECT_EQ(titre_du_calcul(trimestre, {}, Langue::EN), "Montant, total by ville from 2026-07 to 2026-09-31");

  // One year, then the note of rows without a number after it.
  const auto annee = calcul({{"path", "dates.csv"}, {"operation", "mean"}, {"column", "montant"},
                             {"where", Json::array({filtre("date", "=", "2026")})}});
  // Makes sure the output really has a comma and a note right after the year; otherwise the next
  // check would not prove that the reader stops at "2026".
  ASSERT_NE(annee.find("= 2026, 1 sans nombre écartées"), std::string::npos) << annee;
  // An equality gives the same text at both ends, which the sentence writes as "en 2026" and not
  // as a range.
  EXPECT_EQ(lire_sortie(annee)->intervalle, std::make_pair(std::string("2026"), std::string("2026")));
  // Equality takes only the two rows dated "2026", and the one without an amount is left out of
  // the mean: 40 / 1 = 40.
  EXPECT_EQ(faits_du_calcul(annee, {}, Langue::FR),
            std::vector<std::string>{"Montant, moyenne sur l'ensemble des lignes en 2026" + DP + " 40."});
  EXPECT_EQ(titre_du_calcul(annee, {}, Langue::FR), "Montant, moyenne en 2026");
  // A lower bound alone gives no interval.
  const auto depuis = calcul({{"path", "dates.csv"}, {"operation", "count"},
                              {"where", Json::array({filtre("date", ">=", "2026-07")})}});
  ASSERT_TRUE(lire_sortie(depuis)) << depuis;
  EXPECT_FALSE(lire_sortie(depuis)->intervalle);
}

// A change yields up to three sentences: the overall move, the groups that moved most, then how
// far the two sides cover the same groups.
TEST_F(Calculs, evolution_entre_deux_fichiers_et_deux_periodes) {
  // `path` is the later side and `compare_path` the earlier one; swapping them would turn the rise
  // into a fall.
  const auto sortie = calcul({{"path", "sales-2019.csv"}, {"operation", "change"}, {"column", "ca"},
                              {"compare_path", "sales-2018.csv"}, {"group_by", "region"}});
  const auto lu = lire_sortie(sortie);
  ASSERT_TRUE(lu) << sortie;
  // The names are the years found in the two file names.
  EXPECT_EQ(lu->periodes, std::make_pair(std::string("2018"), std::string("2019")));
  ASSERT_TRUE(lu->perimetre);
  // Nord and Sud are on both sides, and only they have a difference. Est and Ouest are counted in
  // the scope sentence, so the reader knows the totals do not cover the same groups.
  EXPECT_EQ(lu->perimetre->deux_cotes, 2u);
  EXPECT_EQ(lu->ecarts.size(), 2u);
  // 200 - 150 is +50, or 50 / 150 = 33.3%. Sud goes from 0 to 40: a percentage of zero does not
  // exist, so none is written.
  EXPECT_EQ(faits_du_calcul(sortie, {{"ca", "chiffre d'affaires"}, {"region", "Région"}}, Langue::FR),
            (std::vector<std::string>{
                "Chiffre d'affaires" + DP + " 150 en 2018, 200 en 2019, soit +50 (+33,3" + NB + "%).",
                "Région aux plus forts écarts" + DP + " Nord +50 (+50" + NB + "%)" + PV + "Sud +40.",
                "Périmètre par région" + DP +
                    " 3 groupes en 2018, 3 en 2019, dont 2 présents des deux côtés, 1 seulement en 2018 et 1 seulement "
                    "en 2019."}))
      << sortie;
  EXPECT_EQ(faits_du_calcul(sortie, {}, Langue::EN),
            (std::vector<std::string>{"Ca: 150 in 2018, 200 in 2019, that is +50 (+33.3%).",
                                      "Region with the largest differences: Nord +50 (+50%); Sud +40.",
                                      "Scope by region: 3 groups in 2018, 3 in 2019, of which 2 on both sides, 1 only "
                                      "in 2018 and 1 only in 2019."}));
  EXPECT_EQ(titre_du_calcul(sortie, {}, Langue::FR), "Ca, évolution par region");

  // Two periods of a column keep their values as names.
  const auto periodes = calcul({{"path", "trimestres.csv"}, {"operation", "change"}, {"column", "ca"},
                                {"period_column", "trimestre"}, {"period_from", "T1"}, {"period_to", "T2"}});
  // T1 adds its two rows, 10 + 5 = 15, the same as T2. A change of zero has no sign, and without a
  // grouping the first sentence stands alone.
  EXPECT_EQ(faits_du_calcul(periodes, {}, Langue::EN),
            std::vector<std::string>{"Ca: 15 in T1, 15 in T2, that is 0 (0%)."})
      << periodes;
}

TEST_F(Calculs, classement_dans_son_sens_et_valeurs_egales) {
  // The column in `show` labels each rank: "c 3" is the `n` and the `v` of one row.
  const auto croissant = calcul({{"path", "rangs.csv"}, {"operation", "top"}, {"column", "v"}, {"show", {"n"}},
                                 {"order", "asc"}});
  EXPECT_EQ(faits_du_calcul(croissant, {}, Langue::FR),
            std::vector<std::string>{"V, du plus faible au plus élevé" + DP + " c 3" + PV + "a 5" + PV + "b 7."})
      << croissant;
  // Without `order`, the highest value comes first.
  const auto decroissant = calcul({{"path", "rangs.csv"}, {"operation", "top"}, {"column", "v"}, {"show", {"n"}}});
  EXPECT_EQ(faits_du_calcul(decroissant, {}, Langue::EN),
            std::vector<std::string>{"V, highest first: b 7; a 5; c 3."});
  // For a ranking, the title is the column's name alone, with no word for the operation.
  EXPECT_EQ(titre_du_calcul(decroissant, {{"v", "valeur"}}, Langue::FR), "Valeur");
  const auto egaux = calcul({{"path", "rangs.csv"}, {"operation", "top"}, {"column", "w"}, {"show", {"n"}}});
  ASSERT_TRUE(lire_sortie(egaux)) << egaux;
  // All three rows are read; the sentence is withheld because equal values have no first or last.
  EXPECT_EQ(lire_sortie(egaux)->classees.size(), 3u);
  EXPECT_TRUE(faits_du_calcul(egaux, {}, Langue::FR).empty());
}

// Figures come in two rounds: those that stand on their own, in the order of the outputs, then
// those made by joining small computations.
TEST_F(Calculs, figures_propres_puis_groupees) {
  const auto moyenne = [&](const char* colonne) {
    return calcul({{"path", "secteurs.csv"}, {"operation", "mean"}, {"column", colonne}, {"group_by", "secteur"}});
  };
  // Positions matter, since `calculs` points back to them: 1, 5 and 6 make figures of their own, 0
  // and 2 are joined, 3 and 4 give nothing.
  const std::vector<std::string> sorties{
      moyenne("taux_a"),
      calcul({{"path", "chantiers.csv"}, {"operation", "sum"}, {"column", "montant"}, {"group_by", "lot"}}),
      moyenne("taux_b"),
      moyenne("taux_c"),
      "pas un calcul",
      calcul({{"path", "annees.csv"}, {"operation", "mean"}, {"column", "taux"}, {"group_by", "annee"}}),
      calcul({{"path", "sales-2019.csv"}, {"operation", "change"}, {"column", "ca"}, {"compare_path", "sales-2018.csv"},
              {"group_by", "region"}})};
  const auto figures = figures_d_office(sorties, {{"taux_a", "Taux A"}}, Langue::FR);
  // Stops here if the count is off, as the indexes below would read past the end.
  ASSERT_EQ(figures.size(), 4u);

  // Five distinct groups: a figure of its own, never grouped.
  EXPECT_EQ(figures[0].calculs, std::vector<std::size_t>{1});
  EXPECT_EQ(figures[0].titre, "Montant, somme par lot");
  EXPECT_EQ(figures[0].graphique["style"], "bar");
  EXPECT_EQ(figures[0].graphique["labels"], Json({"A", "B", "C", "D", "E"}));
  EXPECT_EQ(figures[0].graphique["series"],
            Json::array({{{"name", "Montant"}, {"values", {500, 400, 300, 200, 100}}}}));
  // Years put back in order on a line.
  EXPECT_EQ(figures[1].calculs, std::vector<std::size_t>{5});
  EXPECT_EQ(figures[1].graphique["style"], "line");
  EXPECT_EQ(figures[1].graphique["labels"], Json({"2019", "2020", "2021"}));
  // Before and after by group: each series keeps its period's name.
  EXPECT_EQ(figures[2].calculs, std::vector<std::size_t>{6});
  EXPECT_EQ(figures[2].titre, "Ca, évolution par region");
  // Only Nord and Sud appear, the groups present on both sides. The series take the file names in
  // full, where the sentences use the years alone.
  EXPECT_EQ(figures[2].graphique["series"], Json::array({{{"name", "sales-2018.csv"}, {"values", {100, 0}}},
                                                          {{"name", "sales-2019.csv"}, {"values", {150, 40}}}}));
  // Means near 90 and 85 share a figure, after the others; the one near 2 stays alone.
  EXPECT_EQ(figures[3].calculs, (std::vector<std::size_t>{0, 2}));
  // The joined title drops the column, since the figure now holds two of them.
  EXPECT_EQ(figures[3].titre, "Moyenne par secteur");
  EXPECT_EQ(figures[3].graphique["style"], "bar");
  // Joining turns the data round: each computation becomes a label and each sector a series. "Taux
  // b" is made from the column's name because only `taux_a` was given a readable one.
  EXPECT_EQ(figures[3].graphique["labels"], Json({"Taux A", "Taux b"}));
  EXPECT_EQ(figures[3].graphique["series"], Json::array({{{"name", "Nord"}, {"values", {90, 85}}},
                                                          {{"name", "Sud"}, {"values", {88, 80}}}}));
  EXPECT_EQ(figures[3].graphique["unit"], "");

  // Each figure must be accepted by the document's own block reader, which is where these objects
  // are meant to go.
  for (const auto& f : figures) {
    const auto bloc = documents::bloc_depuis(f.graphique);
    EXPECT_TRUE(bloc.ok()) << f.graphique.dump() << (bloc.ok() ? "" : bloc.erreur().texte);
  }
  // The joined figure keeps its place in English. "secteur" stays as it is: a column's name is not
  // translated.
  EXPECT_EQ(figures_d_office(sorties, {}, Langue::EN)[3].titre, "Average by secteur");
}

TEST_F(Calculs, bornes_du_graphique) {
  // 30 years: the schema holds 24 labels, the latest kept; long labels and names cut to 40.
  std::string annees = "annee,v\n";
  // Values cycle from 1 to 7, so no year is zero and none outweighs the others.
  for (int a = 1990; a < 2020; ++a) annees += std::to_string(a) + "," + std::to_string(a % 7 + 1) + "\n";
  tests::ecrire_fichier(d / "trente.csv", annees);
  // The two long labels differ only at their 61st character, past the cut.
  const std::string long_libelle(60, 'x');
  tests::ecrire_fichier(d / "longs.csv", "g,v\n" + long_libelle + "1,3\n" + long_libelle + "2,2\nb,1\n");
  // `n` is 50 so that the computation shows all 30 years and the limit of 24 is met by the figure,
  // not by the output.
  const std::vector<std::string> sorties{
      calcul({{"path", "trente.csv"}, {"operation", "sum"}, {"column", "v"}, {"group_by", "annee"}, {"n", 50}}),
      calcul({{"path", "longs.csv"}, {"operation", "share"}, {"column", "v"}, {"group_by", "g"}})};
  const auto figures = figures_d_office(sorties, {{"v", std::string(50, 'n')}}, Langue::FR);
  ASSERT_EQ(figures.size(), 2u);
  EXPECT_EQ(figures[0].graphique["labels"].size(), 24u);
  // The six oldest years go: 1990 to 1995 are dropped and 1996 to 2019 kept, labels and values
  // alike.
  EXPECT_EQ(figures[0].graphique["labels"].front(), "1996");
  EXPECT_EQ(figures[0].graphique["series"][0]["values"].size(), 24u);
  EXPECT_EQ(figures[1].graphique["style"], "horizontal_bar");
  EXPECT_EQ(figures[1].graphique["labels"][0], std::string(40, 'x'));
  // The name is capitalised and cut to 40 characters, the capital included.
  EXPECT_EQ(figures[1].graphique["series"][0]["name"], "N" + std::string(39, 'n'));
  EXPECT_EQ(figures[1].graphique["unit"], "%");
  for (const auto& f : figures) EXPECT_TRUE(documents::bloc_depuis(f.graphique).ok()) << f.graphique.dump();
}

// Outputs may reach the reader cut short or changed by hand. One that cannot be read whole must
// give nothing at all, rather than a sentence built on part of it.
TEST_F(Calculs, sorties_coupees_retouchees_ou_demesurees) {
  const auto groupes =
      calcul({{"path", "lots.csv"}, {"operation", "sum"}, {"column", "montant"}, {"group_by", "lot"}});
  // The heading and the footer are taken from a real output, so in the cases built on them only
  // the part between is wrong.
  const auto entete = groupes.substr(0, groupes.find('\n'));
  const auto pied = groupes.substr(groupes.rfind('\n') + 1);
  // Four hundred digits exceed the largest double, which has 309, and any integer type: converting
  // them must fail cleanly.
  const std::string chiffres(400, '9');
  for (const std::string& sortie : std::vector<std::string>{
           "",
           "rien à lire",
           entete,
           entete + "\n\n   \n",
           entete + "\n" + pied,
           // Edited by hand: a decimal comma, words for a value.
           entete + "\nlot | sum\nLot 1 | 900,5 | 20 %\nLot 2 | beaucoup\n" + pied,
           entete + "\nsum : " + chiffres,
           entete + "\nlot | sum\nLot 1 | " + chiffres + " | 50.00 %\n" + pied,
           "[compute_data — change de « ca » sur x.csv : 1 lignes]\npérimètre | a | b | écart | évolution\ntout | " +
               chiffres + " | 1 | 1 | —",
           "[compute_data — top de « v » sur x.csv]\nn | v\nc | " + chiffres,
           "[compute_data — \xff\xfe sum : \xc3"}) {
    // All four entry points are tried on each text, and each has its own empty answer: no reading,
    // no sentence, an empty title, no figure.
    EXPECT_FALSE(lire_sortie(sortie)) << sortie;
    EXPECT_TRUE(faits_du_calcul(sortie, {}, Langue::FR).empty()) << sortie;
    EXPECT_TRUE(faits_du_calcul(sortie, {}, "de").empty()) << sortie;
    EXPECT_EQ(titre_du_calcul(sortie, {}, Langue::EN), "") << sortie;
    // Given twice, so that joining two outputs is tried on unreadable ones too.
    EXPECT_TRUE(figures_d_office({sortie, sortie}, {}, Langue::FR).empty()) << sortie;
  }
  // A footer count of 400 digits does not fit: the groups read stand; a scope
  // count that does not fit gives no scope.
  const auto lu = lire_sortie(entete + "\nlot | sum\nA | 3 | 60.00 %\nB | 2 | 40.00 %\n" + chiffres + " groupes (lot)");
  ASSERT_TRUE(lu);
  // With no usable count in the footer, the total falls back to the two groups actually read.
  EXPECT_EQ(lu->total_groupes, 2u);
  const auto evolution = lire_sortie(
      "[compute_data — change de « ca » sur x.csv]\ntout | 1 | 2 | +1 | +100.00 %\n" + chiffres +
      " groupes présents des deux côtés | 1 | 2 | +1 | +100.00 %\n1 groupes seulement dans a, 1 seulement dans b");
  ASSERT_TRUE(evolution);
  // The overall line is intact, so the change is still read; only the scope is missing.
  EXPECT_FALSE(evolution->perimetre);
  // A stray byte in a label is read as U+FFFD, and the figure still writes as JSON.
  std::string abime = groupes;
  // Puts the stray byte in place of the "L", so the label becomes U+FFFD followed by "ot 3".
  abime.replace(abime.find("Lot 3"), 1, "\xff");
  const auto figures = figures_d_office({abime}, {}, Langue::FR);
  ASSERT_EQ(figures.size(), 1u);
  EXPECT_NE(figures[0].graphique.dump().find("\uFFFDot 3"), std::string::npos);
}

}  // namespace
}  // namespace orvalin::guided
