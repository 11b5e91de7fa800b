// compute_data on real files: the number reader and writer, each output form
// to the character, groups folded by case, evolutions put back in order, the
// failure texts the model reads, and the bound past which a table is refused.

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kernel/kernel.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/fichiers_de_lecture.hpp"
#include "tools/tools.hpp"

namespace orvalin::tools {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using tests::DossierTemporaire;
using tests::ecrire_fichier;

// Six sales: one city written three ways, a blank amount, a blank month.
constexpr const char* VENTES =
    "ville,montant,mois,article\n"
    "Paris,100,2026-07-15,a\n"
    "PARIS,50,2026-06-30,b\n"
    "Lyon,200,2026-07-01,c\n"
    "paris,30,2026-08-02,d\n"
    "Paris,20,,e\n"
    "Nice,,2026-07-20,f\n";

// googletest builds a new fixture for every TEST_F, and SetUp writes the four shared files again,
// so a file that one test adds is never assumed by another. Expected figures throughout are worked
// out by hand from these small tables, which means that changing a single cell here shifts results
// in several tests.
class Calcul : public ::testing::Test {
 protected:
  void SetUp() override {
    // The five readable amounts are 100, 50, 200, 30 and 20, 400 in all. Nice has no amount, so it
    // counts as a row but never as a number, which separates the 6 rows retained from the 5 values
    // computed.
    ecrire_fichier(d / "ventes.csv", VENTES);
    // The two years are built to differ: 150 in total against 200, Nord spelled with another case,
    // Sud starting from 0 so that it has no rate, Est present only in the first and Ouest only in
    // the second.
    ecrire_fichier(d / "sales-2018.csv", "region,ca,nom\nNord,100,N\nSud,0,S\nEst,50,E\n");
    ecrire_fichier(d / "sales-2019.csv", "region,ca,nom\nnord,150,Nord-Ouest\nSud,40,S\nOuest,10,O\n");
    // 2025 appears on two rows, 10 and 5, so a period has to be summed before it is compared; both
    // periods then come to 15.
    ecrire_fichier(d / "periodes.csv", "annee,ca\n2025,10\n2026,15\n2025,5\n");
  }

  // Gives the full path as text, which failure messages and the provenance quote, whereas computed
  // headers name only the file.
  std::string chemin(const std::string& nom) const { return (d / nom).string(); }

  // The tool's answer on these arguments, `path` joined to the folder.
  kernel::ResultatOutil appel(Json arguments) {
    // The arguments are taken by value, so rewriting them leaves the caller's object alone. A path
    // is required here: on a missing or non-text one, the conversion to a string throws.
    arguments["path"] = chemin(arguments["path"].get<std::string>());
    // The key is tested first because operator[] on a mutable Json would insert a null
    // compare_path into calls that never gave one.
    if (arguments.contains("compare_path"))
      arguments["compare_path"] = chemin(arguments["compare_path"].get<std::string>());
    // Arguments must pass validation before they are run, so a failure seen by a caller of this
    // helper comes from execution and not from the schema. An ASSERT cannot be used in a function
    // that returns a value, so the run goes on even when this check fails.
    EXPECT_EQ(outil.valider(arguments), std::nullopt) << arguments.dump();
    return outil.executer(arguments, kernel::ContexteOutil{});
  }
  // The output without its figure line, once the line is checked to be the
  // one that output calls for.
  std::string sortie(Json arguments) {
    // Expects success, so failure cases go through appel instead. The answer is cut before its
    // figure line, the figure is derived again from the remaining text, and the two joined must
    // give back the whole answer; callers then compare only the computation.
    const auto r = appel(std::move(arguments));
    EXPECT_TRUE(r.ok) << r.contenu;
    // Without a figure line, find returns npos and substr keeps the whole text, so one expression
    // serves both cases.
    const std::string calcul = r.contenu.substr(0, r.contenu.find("\nfigure : "));
    const std::string figure = figure_du_calcul(calcul);
    EXPECT_EQ(r.contenu, figure.empty() ? calcul : calcul + "\n" + figure);
    return calcul;
  }

  DossierTemporaire d;
  // One instance serves all the calls of a test, so no answer may depend on a call made before it.
  CalculerDonnees outil;
};

// Wraps the middle of the header in its fixed start and end. The text passed carries the
// operation, the file, the row counts and any filter, in the order the tool writes them.
std::string entete(const std::string& debut) { return "[compute_data — " + debut + " ; calculé par le code sur tout le fichier]"; }

// A single comma is a decimal mark, so "1,234" is 1.234 and not a thousand. Spaces, no-break ones
// included, are dropped between digits; unit signs are accepted after the number but not before
// it, and a mark repeated without the other kind is refused.
TEST(Nombre, lit_les_ecritures_francaises_et_anglaises) {
  struct Cas {
    std::string texte;
    std::optional<double> attendu;
  };
  // Values are compared exactly, with no tolerance, and nullopt stands for text that is not a
  // number. 9007199254740993 is 2^53 + 1, which a double cannot hold: it falls halfway between two
  // neighbours and rounds to the even one, 9007199254740992.
  for (const auto& c : std::vector<Cas>{{"1 234,5", 1234.5},
                                        {"1\u00A0234,5", 1234.5},
                                        {"1\u202F234", 1234},
                                        {"1,234", 1.234},
                                        {"1,5", 1.5},
                                        {"12 %", 12},
                                        {" 3 $€% ", 3},
                                        {"\u22125", -5},
                                        {"+7", 7},
                                        {"1e3", 1000},
                                        {"1,234.5", 1234.5},
                                        // Both marks: the last is the decimal mark, whichever it is.
                                        {"1.234,5", 1234.5},
                                        {"1.234.567,89", 1234567.89},
                                        {"€12", std::nullopt},
                                        {"1,234,567", std::nullopt},
                                        {"1.234.567", std::nullopt},
                                        {"#DIV/0!", std::nullopt},
                                        {"n/a", std::nullopt},
                                        {"inf", std::nullopt},
                                        {"+-3", std::nullopt},
                                        {" % ", std::nullopt},
                                        {"", std::nullopt},
                                        // Digits alone, read without a copy: up to 15 as a whole
                                        // number, beyond as from_chars rounds them.
                                        {"007", 7},
                                        {"-42", -42},
                                        {"123456789012345", 123456789012345.0},
                                        {"-123456789012345", -123456789012345.0},
                                        {"9007199254740993", 9007199254740992.0},
                                        {"12.5e1", 125},
                                        {"-", std::nullopt},
                                        {"--5", std::nullopt},
                                        {"-+5", std::nullopt},
                                        {"e5", std::nullopt}})
    EXPECT_EQ(nombre(c.texte), c.attendu) << c.texte;
  // A minus zero stays one.
  EXPECT_TRUE(std::signbit(*nombre("-0")));
  // -0.0 == 0.0 is true, so an equality check would pass for either sign; only the sign bit tells
  // the two zeros apart.
  EXPECT_FALSE(std::signbit(*nombre("+0")));
}

TEST(Nombre, ecrit_parts_et_signes) {
  struct Ecrit {
    double valeur;
    std::string texte;
  };
  // Whole numbers below 1e15 are written in full, the others with at most ten significant digits
  // and no trailing zeros: 97.052631578947 gives 97.05263158, and 123456789012.5 gives
  // 1.23456789e+11. A minus zero loses its sign here, although the reader keeps it.
  for (const auto& c : std::vector<Ecrit>{{1e15, "1e+15"},
                                          {999999999999999, "999999999999999"},
                                          {97.052631578947, "97.05263158"},
                                          {2.5, "2.5"},
                                          {3.0, "3"},
                                          {-5, "-5"},
                                          {-0.0, "0"},
                                          {0.00001234, "1.234e-05"},
                                          {123456789012.5, "1.23456789e+11"}})
    EXPECT_EQ(ecrit(c.valeur), c.texte) << c.valeur;

  // A share is the ratio times 100 with two decimals kept even when they are zeros: -31 / 1000
  // gives -3.10 %. A zero total has no ratio and yields a dash instead of a division.
  EXPECT_EQ(_part(1, 3), "33.33 %");
  EXPECT_EQ(_part(-31, 1000), "-3.10 %");
  EXPECT_EQ(_part(5, 0), "—");
  struct Signe {
    std::string texte;
    std::string signe;
  };
  // The sign is added to text already written. Only a positive quantity gets a plus; a minus stays
  // as it is, and neither a zero, even as "0.00 %", nor the dash is marked.
  for (const auto& c : std::vector<Signe>{{"12", "+12"},
                                          {"3.40 %", "+3.40 %"},
                                          {"-3", "-3"},
                                          {"—", "—"},
                                          {"0", "0"},
                                          {"0.00 %", "0.00 %"},
                                          {"0.5", "+0.5"}})
    EXPECT_EQ(_signe(c.texte), c.signe);
}

TEST(Nombre, la_somme_ne_derive_pas_avec_l_ordre) {
  // Plain addition would give 0: next to 1e16 doubles are 2 apart, so the 1 is lost before -1e16
  // cancels the rest. The compensation carries that lost part to the end.
  EXPECT_EQ(somme_compensee({1e16, 1, -1e16}), 1);
  // Added naively, ten times 0.1 gives 0.9999999999999999, so this exact comparison fails as soon
  // as the compensation is dropped.
  EXPECT_EQ(somme_compensee(std::vector<double>(10, 0.1)), 1.0);
  EXPECT_EQ(somme_compensee({}), 0);
}

TEST_F(Calcul, une_valeur_avec_filtres_et_cellules_sans_nombre) {
  // With no column, count works on rows and the header says "lignes" where a column name would
  // stand. The blank amount and the blank month are not mentioned, since neither column was asked
  // for.
  EXPECT_EQ(sortie({{"path", "ventes.csv"}, {"operation", "count"}}),
            entete("count de lignes sur ventes.csv : 6 lignes, 6 retenues") + "\ncount : 6");
  // A count with a column counts every retained row and says which carry no number.
  EXPECT_EQ(sortie({{"path", "ventes.csv"}, {"operation", "count"}, {"column", "montant"}}),
            "[compute_data — count de « montant » sur ventes.csv : 6 lignes, 6 retenues, 1 sans nombre écartées ; "
            "calculé par le code sur tout le fichier]\ncount : 6");
  // ISO months compare as text: 2026-07-15 passes >= 2026-07, 2026-06-30 and a blank do not.
  EXPECT_EQ(sortie({{"path", "ventes.csv"},
                    {"operation", "count"},
                    {"where", Json::array({{{"column", "mois"}, {"op", ">="}, {"value", "2026-07"}}})}}),
            entete("count de lignes sur ventes.csv : 6 lignes, 4 retenues ; filtre mois >= 2026-07") + "\ncount : 4");
  // A column asked with another case and blanks is found; the header keeps the words asked.
  struct Cas {
    std::string operation;
    std::string valeur;
  };
  // The blank amount is left out and not read as 0: the mean is 400 / 5 = 80, the median of 20,
  // 30, 50, 100, 200 is 50, and the minimum is 20. The blanks around the asked name explain the
  // doubled spaces inside the quotation marks.
  for (const auto& c : std::vector<Cas>{{"sum", "400"}, {"mean", "80"}, {"median", "50"}, {"min", "20"}, {"max", "200"}})
    EXPECT_EQ(sortie({{"path", "ventes.csv"}, {"operation", c.operation}, {"column", " MONTANT "}}),
              "[compute_data — " + c.operation +
                  " de «  MONTANT  » sur ventes.csv : 6 lignes, 6 retenues, 1 sans nombre écartées ; calculé par le "
                  "code sur tout le fichier]\n" +
                  c.operation + " : " + c.valeur);

  // The semicolon separates the cells here, which leaves the comma free as a decimal mark in 12,0.
  // The column mixes numbers, a spreadsheet error and words, so that one filter column exercises
  // both ways of comparing.
  ecrire_fichier(d / "cellules.csv", "v;w\n12;1\n12,0;1\n12 %;1\n13;1\n#DIV/0!;1\nn/a;1\nnord;1\n");
  // A filter without op means equality, and a numeric value is compared as a number: 12, 12,0 and
  // 12 % all match, hence 3 rows and a sum of 36.
  EXPECT_EQ(sortie({{"path", "cellules.csv"},
                    {"operation", "sum"},
                    {"column", "v"},
                    {"where", Json::array({{{"column", "v"}, {"value", "12"}}})}}),
            entete("sum de « v » sur cellules.csv : 7 lignes, 3 retenues ; filtre v = 12") + "\nsum : 36");
  // NORD is not a number, so the comparison falls back to text and ignores case, which finds nord.
  EXPECT_EQ(sortie({{"path", "cellules.csv"},
                    {"operation", "count"},
                    {"where", Json::array({{{"column", "v"}, {"op", "="}, {"value", "NORD"}}})}}),
            entete("count de lignes sur cellules.csv : 7 lignes, 1 retenues ; filtre v = NORD") + "\ncount : 1");
  // Unfiltered, the four readable cells give 12 + 12 + 12 + 13 = 49, and #DIV/0!, n/a and nord are
  // the three set aside.
  EXPECT_THAT(sortie({{"path", "cellules.csv"}, {"operation", "sum"}, {"column", "v"}}),
              ::testing::EndsWith(", 3 sans nombre écartées ; calculé par le code sur tout le fichier]\nsum : 49"));
}

TEST_F(Calcul, groupes_replies_par_la_casse_et_egalites_dans_l_ordre_du_fichier) {
  // Nice has no amount, so it forms no group in a sum: the tests below expect 2 groups here but 3
  // when rows are counted.
  const std::string tete = "[compute_data — sum de « montant » sur ventes.csv : 6 lignes, 6 retenues, 1 sans nombre "
                           "écartées ; calculé par le code sur tout le fichier]\nville | sum\n";
  // Paris and Lyon tie at 200: Paris, met first, stays first in both orders.
  for (const std::string ordre : {"desc", "asc"})
    EXPECT_EQ(sortie({{"path", "ventes.csv"}, {"operation", "sum"}, {"column", "montant"}, {"group_by", "ville"},
                      {"order", ordre}}),
              tete +
                  "Paris / PARIS / paris | 200 | 50.00 %\nLyon | 200 | 50.00 %\n2 groupes (ville) ; les 2 montrés ; "
                  "total 400")
        << ordre;
  // n limits the lines shown, not the total: the shares are taken over all 6 rows, 4 / 6 and 1 /
  // 6, even though Nice is hidden. Lyon and Nice tie at 1, and Lyon comes first in the file.
  EXPECT_EQ(sortie({{"path", "ventes.csv"}, {"operation", "count"}, {"group_by", "ville"}, {"n", 2}}),
            entete("count de lignes sur ventes.csv : 6 lignes, 6 retenues") +
                "\nville | count\nParis / PARIS / paris | 4 | 66.67 %\nLyon | 1 | 16.67 %\n3 groupes (ville) ; les 2 "
                "montrés ; total 6");
  // No total for a mean; blank cells make the group "(vide)".
  EXPECT_EQ(sortie({{"path", "ventes.csv"}, {"operation", "mean"}, {"column", "montant"}, {"group_by", "mois"},
                    {"order", "asc"}, {"n", 1}}),
            "[compute_data — mean de « montant » sur ventes.csv : 6 lignes, 6 retenues, 1 sans nombre écartées ; "
            "calculé par le code sur tout le fichier]\nmois | mean\n(vide) | 20\n5 groupes (mois) ; les 1 montrés");

  // Four forms, the three most frequent shown.
  ecrire_fichier(d / "graphies.csv", "v,x\nb,1\nA,1\na,1\nA,1\nB,1\na,1\nà,1\nÀ,1\nStraße,1\nSTRASSE,1\n");
  // Inside a group, spellings go by frequency and then by first appearance: A and a both occur
  // twice, and A was met first. Folding treats ß as ss but keeps accents, so à is a group apart
  // from a. The three groups of 2 keep the order of the file.
  EXPECT_EQ(sortie({{"path", "graphies.csv"}, {"operation", "count"}, {"group_by", "v"}}),
            entete("count de lignes sur graphies.csv : 10 lignes, 10 retenues") +
                "\nv | count\nA / a | 4 | 40.00 %\nb / B | 2 | 20.00 %\nà / À | 2 | 20.00 %\nStraße / STRASSE | 2 | "
                "20.00 %\n4 groupes (v) ; les 4 montrés ; total 10");
  // Blanks at the ends are trimmed before spellings are counted: AB and aB occur twice, ab and Ab
  // once. The third place goes to ab, met before Ab, and the fourth spelling is left out of the
  // label.
  ecrire_fichier(d / "quatre.csv", "v\nab\nAB\n Ab\naB \nAB\naB\n");
  EXPECT_THAT(sortie({{"path", "quatre.csv"}, {"operation", "count"}, {"group_by", "v"}}),
              ::testing::HasSubstr("\nAB / aB / ab | 6 | 100.00 %\n"));
}

TEST_F(Calcul, part_et_classement) {
  // Both sides of the share add up readable amounts only, so the blank one weighs on neither and
  // the result without a filter is exactly 100 %.
  EXPECT_EQ(sortie({{"path", "ventes.csv"}, {"operation", "share"}, {"column", "montant"}}),
            "[compute_data — share de « montant » sur ventes.csv : 6 lignes, 6 retenues, 1 sans nombre écartées ; "
            "calculé par le code sur tout le fichier]\nretenu : 400 sur 400, soit 100.00 %");
  // The total ignores the filters.
  EXPECT_EQ(sortie({{"path", "ventes.csv"},
                    {"operation", "share"},
                    {"column", "montant"},
                    {"where", Json::array({{{"column", "ville"}, {"value", "lyon"}}})}}),
            entete("share de « montant » sur ventes.csv : 6 lignes, 1 retenues ; filtre ville = lyon") +
                "\nretenu : 200 sur 400, soit 50.00 %");
  // Without a column, share compares row counts, 1 out of 6. The searched text is trimmed and its
  // case ignored, so " A " finds the article a, while the header repeats it with its blanks.
  EXPECT_EQ(sortie({{"path", "ventes.csv"},
                    {"operation", "share"},
                    {"where", Json::array({{{"column", "article"}, {"op", "contains"}, {"value", " A "}}})}}),
            entete("share de lignes sur ventes.csv : 6 lignes, 1 retenues ; filtre article contains  A ") +
                "\nretenu : 1 sur 6, soit 16.67 %");
  ecrire_fichier(d / "zeros.csv", "z\n0\n0\n");
  // Zeros are real numbers, so nothing is reported as set aside; it is the zero total that turns
  // the share into a dash.
  EXPECT_THAT(sortie({{"path", "zeros.csv"}, {"operation", "share"}, {"column", "z"}}),
              ::testing::EndsWith("\nretenu : 0 sur 0, soit —"));

  // top ranks rows and not groups, even when group_by is given: Paris appears with the 100 of its
  // best row, not with its group sum of 200. The shown columns come first and the ranked one last.
  EXPECT_EQ(sortie({{"path", "ventes.csv"},
                    {"operation", "top"},
                    {"column", "montant"},
                    {"show", {"ville", "article"}},
                    {"group_by", "ville"},
                    {"n", 2}}),
            "[compute_data — top de « montant » sur ventes.csv : 6 lignes, 6 retenues, 1 sans nombre écartées ; "
            "calculé par le code sur tout le fichier]\nville | article | montant\nLyon | c | 200\nParis | a | 100");
  // With no show, only the ranked column is printed. The row without an amount is dropped,
  // otherwise it could take the head of an ascending list as a blank or a 0.
  EXPECT_THAT(sortie({{"path", "ventes.csv"}, {"operation", "top"}, {"column", "montant"}, {"order", "asc"}, {"n", 2}}),
              ::testing::EndsWith("fichier]\nmontant\n20\n30"));
  ecrire_fichier(d / "egaux.csv", "n,v\na,5\nb,7\nc,5\nd,7\n");
  EXPECT_THAT(sortie({{"path", "egaux.csv"}, {"operation", "top"}, {"column", "v"}, {"show", {"n"}}}),
              ::testing::EndsWith("\nn | v\nb | 7\nd | 7\na | 5\nc | 5"));
  // Ascending order is not the descending list reversed: equal values keep the order of the file
  // both ways, a before c and b before d.
  EXPECT_THAT(sortie({{"path", "egaux.csv"}, {"operation", "top"}, {"column", "v"}, {"show", {"n"}}, {"order", "asc"}}),
              ::testing::EndsWith("\nn | v\na | 5\nc | 5\nb | 7\nd | 7"));
}

TEST_F(Calcul, evolution_entre_deux_tableaux_remise_dans_l_ordre) {
  // Both calls below share this opening, whose totals cover every row, including regions found in
  // one year only: (200 - 150) / 150 = 33.33 %.
  const std::string commun =
      "[compute_data — change de « ca » sur sales-2019.csv : 3 lignes, 3 retenues ; calculé par le code sur tout le "
      "fichier]\n"
      "ordre remis : sales-2018.csv est antérieur à sales-2019.csv, l'évolution se calcule de l'ancien au récent\n"
      "évolution de sales-2018.csv (avant) à sales-2019.csv (après) = (après − avant) / avant\n"
      "périmètre | sales-2018.csv | sales-2019.csv | écart | évolution\n"
      "tout | 150 | 200 | +50 | +33.33 %";
  // The later table is given as path and the earlier as compare_path. The years in the file names
  // decide which one comes before, and the answer says that it put them back in order.
  EXPECT_EQ(sortie({{"path", "sales-2019.csv"}, {"operation", "change"}, {"column", "ca"},
                    {"compare_path", "sales-2018.csv"}}),
            commun);
  // Only regions found in both tables enter the common line: Nord 100 to 150 and Sud 0 to 40 give
  // 100 to 190, or +90 %. That is why it differs from the overall 33.33 %. Sud starts from 0, so
  // it has a gap but no rate.
  EXPECT_EQ(sortie({{"path", "sales-2019.csv"}, {"operation", "change"}, {"column", "ca"},
                    {"compare_path", "sales-2018.csv"}, {"group_by", "region"}}),
            commun +
                "\n2 groupes présents des deux côtés | 100 | 190 | +90 | +90.00 %"
                "\n1 groupes seulement dans sales-2018.csv, 1 seulement dans sales-2019.csv"
                "\nles 2 plus forts écarts (region) :"
                "\nNord | 100 | 150 | +50 | +50.00 %"
                "\nSud | 0 | 40 | +40 | —");
  // The label read in the later table; the period arguments lose to compare_path.
  EXPECT_THAT(sortie({{"path", "sales-2019.csv"}, {"operation", "change"}, {"column", "ca"},
                      {"compare_path", "sales-2018.csv"}, {"group_by", "region"}, {"show", {"nom"}}, {"n", 1},
                      {"period_column", "nom"}, {"period_from", "x"}, {"period_to", "y"}}),
              ::testing::EndsWith("\nles 1 plus forts écarts (nom) :\nNord-Ouest | 100 | 150 | +50 | +50.00 %"));
}

TEST_F(Calcul, evolution_entre_deux_periodes) {
  struct Cas {
    std::string de;
    std::string a;
    std::string attendu;
  };
  // The first case asks for 2026 before 2025 and expects them swapped; 10 + 5 against 15 then
  // gives a gap of 0, written without a plus. The header still reports 3 retained rows in each
  // case, because periods are not counted as filters.
  for (const auto& c : std::vector<Cas>{
           {"2026", "2025",
            "ordre remis : 2025 est antérieur à 2026, l'évolution se calcule de l'ancien au récent\n"
            "évolution de 2025 (avant) à 2026 (après) = (après − avant) / avant\n"
            "périmètre | 2025 | 2026 | écart | évolution\ntout | 15 | 15 | 0 | 0.00 %"},
           // Periods that match no row: sums of 0, no failure.
           {"2030", "2031",
            "évolution de 2030 (avant) à 2031 (après) = (après − avant) / avant\n"
            "périmètre | 2030 | 2031 | écart | évolution\ntout | 0 | 0 | 0 | —"},
           // Two years in each name: no year, no reordering.
           {"2019-2020", "2017-2018",
            "évolution de 2019-2020 (avant) à 2017-2018 (après) = (après − avant) / avant\n"
            "périmètre | 2019-2020 | 2017-2018 | écart | évolution\ntout | 0 | 0 | 0 | —"}})
    EXPECT_EQ(sortie({{"path", "periodes.csv"}, {"operation", "change"}, {"column", "ca"},
                      {"period_column", "annee"}, {"period_from", c.de}, {"period_to", c.a}}),
              entete("change de « ca » sur periodes.csv : 3 lignes, 3 retenues") + "\n" + c.attendu)
        << c.de;
  // Grouped with no common group: 0 groups, none listed.
  EXPECT_THAT(sortie({{"path", "periodes.csv"}, {"operation", "change"}, {"column", "ca"}, {"group_by", "annee"},
                      {"period_column", "annee"}, {"period_from", "2025"}, {"period_to", "2026"}}),
              ::testing::EndsWith("\ntout | 15 | 15 | 0 | 0.00 %\n0 groupes présents des deux côtés | 0 | 0 | 0 | —\n1 "
                                  "groupes seulement dans 2025, 1 seulement dans 2026\nles 0 plus forts écarts (annee) :"));
}

TEST_F(Calcul, textes_d_echec_que_le_modele_lit) {
  // The content is a valid table, so the refusal can only come from the extension.
  ecrire_fichier(d / "notes.txt", "a,b\n1,2\n");
  // A header with no row under it: the column exists but has nothing to read, which leads to
  // another message than a column filled with words.
  ecrire_fichier(d / "vide.csv", "x\n");
  std::string larges, ligne;
  // Builds the names c1 to c1000 and a row holding 1 to 1000. That row is written twice, so the
  // last column sums to 2000.
  for (int i = 1; i <= 1000; ++i) {
    larges += (i > 1 ? "," : "") + std::string("c") + std::to_string(i);
    ligne += (i > 1 ? "," : "") + std::to_string(i);
  }
  ecrire_fichier(d / "larges.csv", larges + "\n" + ligne + "\n" + ligne + "\n");
  // The list of columns in the message stops at 60 names, however wide the table is, so the
  // expected text ends at c60 out of 1000.
  std::string soixante;
  for (int i = 1; i <= 60; ++i) soixante += (i > 1 ? ", c" : "c") + std::to_string(i);
  // Twenty distinct values are written but the message quotes only the first 15 in file order, so
  // k16 to k20 must not appear.
  std::string valeurs = "v\n", quinze;
  for (int i = 1; i <= 20; ++i) valeurs += "k" + std::to_string(i) + "\n";
  for (int i = 1; i <= 15; ++i) quinze += (i > 1 ? ", k" : "k") + std::to_string(i);
  ecrire_fichier(d / "valeurs.csv", valeurs);
  // The workbook has a single sheet, A, so that asking for sheet C fails on the name and not on
  // reading the file.
  soutien::ecrire_xlsx(d / "c.xlsx", {soutien::FeuilleXlsx{"A", {{soutien::CelluleXlsx::texte("x")}}}});

  struct Cas {
    Json arguments;
    std::string texte;
  };
  // A file that does not exist gets the same message as one with an unsupported extension, whether
  // it is given as path or as compare_path.
  const std::string absent = chemin("absent.csv");
  // Expected texts leave out the tool's name, which is added at the comparison. In the case with
  // three filters, ville and Ville are the same column, so its values are listed once, each
  // spelling apart.
  for (const auto& c : std::vector<Cas>{
           {{{"path", "absent.csv"}, {"operation", "count"}}, absent + " n'est pas un tableau (.csv, .tsv, .xlsx)."},
           {{{"path", "notes.txt"}, {"operation", "count"}},
            chemin("notes.txt") + " n'est pas un tableau (.csv, .tsv, .xlsx)."},
           {{{"path", "ventes.csv"}, {"operation", "change"}, {"column", "montant"}, {"compare_path", "absent.csv"}},
            absent + " n'est pas un tableau (.csv, .tsv, .xlsx)."},
           {{{"path", "ventes.csv"}, {"operation", "sum"}}, "sum : donne la colonne de nombres (column)"},
           {{{"path", "ventes.csv"}, {"operation", "change"}}, "change : donne la colonne de nombres (column)"},
           {{{"path", "ventes.csv"}, {"operation", "change"}, {"column", "montant"}, {"period_column", "mois"}},
            "change : donne compare_path, ou period_column, period_from et period_to"},
           {{{"path", "ventes.csv"}, {"operation", "sum"}, {"column", "prix"}},
            "colonne « prix » absente de ventes.csv. Colonnes : ville, montant, mois, article"},
           {{{"path", "larges.csv"}, {"operation", "count"},
             {"where", Json::array({{{"column", "c1001"}, {"value", "1"}}})}},
            "colonne « c1001 » absente de larges.csv. Colonnes : " + soixante},
           {{{"path", "ventes.csv"}, {"operation", "top"}, {"column", "montant"}, {"show", {"nom"}}},
            "colonne « nom » absente de ventes.csv. Colonnes : ville, montant, mois, article"},
           {{{"path", "ventes.csv"},
             {"operation", "count"},
             {"where", Json::array({{{"column", "ville"}, {"value", "Marseille"}},
                                    {{"column", "article"}, {"value", "z"}},
                                    {{"column", "Ville"}, {"op", "!="}, {"value", "Lyon"}}})}},
            "le filtre ne retient aucune ligne. Valeurs des colonnes filtrées : ville : Paris, PARIS, Lyon, paris, "
            "Nice ; article : a, b, c, d, e, f"},
           {{{"path", "valeurs.csv"}, {"operation", "count"}, {"where", Json::array({{{"column", "v"}, {"value", "z"}}})}},
            "le filtre ne retient aucune ligne. Valeurs des colonnes filtrées : v : " + quinze},
           {{{"path", "ventes.csv"}, {"operation", "sum"}, {"column", "article"}},
            "« article » ne porte aucun nombre. Colonnes de nombres : montant"},
           {{{"path", "valeurs.csv"}, {"operation", "max"}, {"column", "v"}},
            "« v » ne porte aucun nombre. Colonnes de nombres : aucune"},
           {{{"path", "vide.csv"}, {"operation", "mean"}, {"column", "x"}},
            "aucune valeur numérique dans les lignes retenues"},
           {{{"path", "c.xlsx"}, {"operation", "count"}, {"sheet", "C"}}, "feuille « C » absente du classeur"}}) {
    // appel has already checked that these arguments are valid, so each case shows an error that
    // only the run can find, and it must come back as a failed result carrying text instead of an
    // exception.
    const auto r = appel(c.arguments);
    EXPECT_FALSE(r.ok) << c.arguments.dump();
    EXPECT_EQ(r.contenu, "compute_data : " + c.texte) << c.arguments.dump();
  }
  // A thousand columns compute like three.
  EXPECT_THAT(sortie({{"path", "larges.csv"}, {"operation", "sum"}, {"column", "c1000"}}),
              ::testing::EndsWith("\nsum : 2000"));
}

TEST_F(Calcul, la_ligne_de_figure_suit_ce_qui_se_dessine_et_pas_le_calcul_du_pipeline) {
  // Four groups with distinct sums are enough to be drawn, unlike the two cities of the sales
  // table.
  ecrire_fichier(d / "lots.csv", "lot,montant\nGros oeuvre,500\nCharpente,300\nCouverture,200\nPlomberie,100\n");
  const Json arguments{{"path", chemin("lots.csv")}, {"operation", "sum"}, {"column", "montant"}, {"group_by", "lot"}};
  // The tool is called directly because the same arguments, full path included, must also go to
  // calculer for the two texts to be comparable.
  const auto r = outil.executer(arguments, kernel::ContexteOutil{});
  ASSERT_TRUE(r.ok) << r.contenu;
  const std::string calcul = calculer(*args_calcul().lire(arguments));
  // calculer must return the bare computation: the figure line is added by the tool, so other
  // callers of calculer never receive it.
  EXPECT_EQ(calcul.find("figure"), std::string::npos);
  EXPECT_THAT(r.contenu, ::testing::StartsWith(calcul + "\nfigure : chart "));
  // Exactly one more line break shows that the figure takes a single line, which the prefix check
  // alone would not prove.
  EXPECT_EQ(std::count(r.contenu.begin(), r.contenu.end(), '\n'), std::count(calcul.begin(), calcul.end(), '\n') + 1);
  // Two groups, or one value, draw nothing.
  for (const Json& rien : {Json{{"path", "ventes.csv"}, {"operation", "sum"}, {"column", "montant"}, {"group_by", "ville"}},
                           Json{{"path", "lots.csv"}, {"operation", "sum"}, {"column", "montant"}}})
    EXPECT_EQ(appel(rien).contenu.find("\nfigure : "), std::string::npos) << rien.dump();
}

TEST_F(Calcul, arguments_refuses_par_le_modele) {
  // One fault per case: a filter value given as a number instead of text, n on either side of its
  // 1 to 50 range, an unknown operation, an unknown order, and a key that the schema does not
  // have.
  for (const Json& a : {Json{{"path", "/t.csv"}, {"operation", "count"}, {"where", {{{"column", "v"}, {"value", 12}}}}},
                        Json{{"path", "/t.csv"}, {"operation", "count"}, {"n", 0}},
                        Json{{"path", "/t.csv"}, {"operation", "count"}, {"n", 51}},
                        Json{{"path", "/t.csv"}, {"operation", "average"}},
                        Json{{"path", "/t.csv"}, {"operation", "count"}, {"order", "up"}},
                        Json{{"path", "/t.csv"}, {"operation", "count"}, {"colonne", "v"}}})
    EXPECT_NE(outil.valider(a), std::nullopt) << a.dump();
  // The upper bound 50 is itself allowed, and a null column is accepted like an absent one. No
  // test writes /t.csv, so the verdict rests on the arguments alone.
  EXPECT_EQ(outil.valider({{"path", "/t.csv"}, {"operation", "count"}, {"n", 50}, {"column", nullptr}}), std::nullopt);
  EXPECT_EQ(outil.spec().effet, kernel::Effet::LECTURE);
  EXPECT_EQ(outil.spec().parametres["properties"]["where"]["description"], "Filters, all applied.");

  const auto cibles = outil.cibles({{"path", "/a.csv"}, {"operation", "change"}, {"compare_path", "/b.csv"}});
  // An ASSERT is needed here: the next lines index the second target, which must exist before it
  // is read.
  ASSERT_EQ(cibles.size(), 2u);
  EXPECT_EQ(cibles[1].chemin, "/b.csv");
  EXPECT_EQ(cibles[1].niveau, kernel::Niveau::LECTURE);
  // An empty compare_path counts as not given, so it adds no second target to read.
  EXPECT_EQ(outil.cibles({{"path", "/a.csv"}, {"operation", "count"}, {"compare_path", ""}}).size(), 1u);
}

TEST_F(Calcul, resultat_lu_d_un_tiers_et_fichiers_particuliers) {
  const auto r = appel({{"path", "ventes.csv"}, {"operation", "count"}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.mutation, false);
  // The provenance is the full path of the table, and the result is marked as coming from a third
  // party since its text repeats cells of the file.
  EXPECT_EQ(r.provenance, chemin("ventes.csv"));
  EXPECT_TRUE(r.tiers);

  // Windows-1252 bytes are read as UTF-8: the cell keeps its place, its byte replaced.
  ecrire_fichier(d / "ansi.csv", "ville;n\nB\xE9ziers;3\nB\xE9ziers;4\n");
  // 0xE9 followed by z is not valid UTF-8, so the byte becomes U+FFFD. Both rows are altered in
  // the same way, hence they still fall into one group, 3 + 4 = 7.
  EXPECT_THAT(sortie({{"path", "ansi.csv"}, {"operation", "sum"}, {"column", "n"}, {"group_by", "ville"}}),
              ::testing::HasSubstr("\nB\uFFFDziers | 7 | 100.00 %\n"));

  // The guided pipeline calls the computation itself.
  auto lus = args_calcul().lire({{"path", chemin("ventes.csv")}, {"operation", "count"}, {"n", 12}});
  ASSERT_TRUE(lus.ok());
  // A single value ignores n, and the direct call returns the same text as the tool does for these
  // arguments.
  EXPECT_EQ(calculer(*lus), entete("count de lignes sur ventes.csv : 6 lignes, 6 retenues") + "\ncount : 6");
  // Reading the arguments accepts a sum without a column; the lack is found only by calculer. A
  // direct caller must therefore catch ErreurDeCalcul, which the tool turns into a failed result.
  auto absente = args_calcul().lire({{"path", chemin("ventes.csv")}, {"operation", "sum"}});
  ASSERT_TRUE(absente.ok());
  EXPECT_THROW((void)calculer(*absente), ErreurDeCalcul);
}

TEST_F(Calcul, un_tableau_de_plus_de_20_mio_est_refuse) {
  // Rows of 1,000 bytes, a little past the bound.
  std::string csv = "t\n";
  // 999 characters and the line break make 1,000 bytes. For a bound of 20 Mio, 20,971,520 bytes,
  // the loop stops after 20,972 rows, at 20,972,002 bytes with the 2 of the header, so the file
  // exceeds the bound by less than one row.
  const std::string rangee = std::string(999, 'x') + "\n";
  while (csv.size() <= OCTETS_DE_TABLEAU_MAX) csv += rangee;
  ecrire_fichier(d / "long.csv", csv);
  // Even a plain row count is refused, because the header promises a result computed on the whole
  // file and a partial reading would break that promise.
  const auto r = appel({{"path", "long.csv"}, {"operation", "count"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.contenu, "compute_data : " + chemin("long.csv") +
                           " dépasse 20 Mio : le calcul ne porterait pas sur tout le fichier.");
}

}  // namespace
}  // namespace orvalin::tools
