// Computations proposed from a table's profile: which columns are summed,
// averaged, grouped or ranked, in which order, the period a request names,
// twin tables, long tables and workbook sheets.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/dossier_temporaire.hpp"
#include "support/fichiers_de_lecture.hpp"
#include "tools/tools.hpp"

namespace orvalin::tools {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using soutien::CelluleXlsx;
using soutien::FeuilleXlsx;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using tests::DossierTemporaire;
using tests::ecrire_fichier;

using Lignes = std::vector<std::vector<std::string>>;

// Cells are joined as they are, without quoting, so a comma inside a cell would shift the columns
// after it. The tables in these tests keep their cells free of commas and quotes.
std::string csv(const Lignes& lignes) {
  std::string s;
  for (const auto& l : lignes) s += commun::joindre(l, ",") + "\n";
  return s;
}

// Keeps the order of the proposals, so a matcher such as ElementsAre on the result checks the
// ranking as well as the wording.
std::vector<std::string> libelles(const std::vector<Proposition>& propositions) {
  std::vector<std::string> sortie;
  for (const auto& p : propositions) sortie.push_back(p.libelle);
  return sortie;
}

// A hundred schools: a row number, names, codes, sectors, cities, a status
// almost always the same, an amount, a rate and a count.
std::string ecoles(const DossierTemporaire& d) {
  Lignes l = {{"numero", "libelle_uai", "osm_id", "secteur", "ville", "statut", "montant_ht", "taux_reussite",
               "eleves"}};
  const std::vector<std::string> villes = {"Paris", "Lyon", "Lille", "Nantes"};
  // The remainders set how many distinct values a column has: i % 4 gives four cities of 25 rows
  // each, i % 21 gives sectors S0 to S20, and the status is "ouvert" for 96 rows against 4.
  // Changing the row count or a modulus can move a column across the limits this table is built to
  // show.
  for (int i = 1; i <= 100; ++i)
    l.push_back({std::to_string(i), "École " + std::to_string(i), "n" + std::to_string(1000 + i),
                 "S" + std::to_string(i % 21), villes[static_cast<std::size_t>(i % 4)], i <= 96 ? "ouvert" : "fermé",
                 std::to_string(i * 13), "0." + std::to_string(50 + i % 10), std::to_string(20 + i % 7)});
  const auto chemin = (d / "ecoles.csv").string();
  ecrire_fichier(chemin, csv(l));
  return chemin;
}

TEST(CalculsProposes, sommes_moyennes_groupes_et_classements_selon_les_colonnes) {
  DossierTemporaire d;
  const auto chemin = ecoles(d);
  // A ranking names the row and shows the measures other than the ranked one. The city and the
  // status are absent from these lists, although the city serves for grouping.
  const std::string avec_montant = "(avec libelle_uai, secteur, taux_reussite, eleves)";
  const std::string avec_taux = "(avec libelle_uai, secteur, montant_ht, eleves)";
  const std::string avec_eleves = "(avec libelle_uai, secteur, montant_ht, taux_reussite)";
  // The row number is no measure; the rate is only averaged; the count's
  // grouped mean ranks one below its grouped sum; neither the status held by
  // 96 rows, the 21 sectors nor the codes group anything; osm_id names nothing.
  EXPECT_THAT(libelles(calculs_proposes(chemin, {chemin}, "rapport annuel")),
              ElementsAre("lignes classées par « montant_ht », du plus petit au plus grand " + avec_montant,
                          "lignes classées par « montant_ht », du plus grand au plus petit " + avec_montant,
                          "lignes classées par « taux_reussite », du plus petit au plus grand " + avec_taux,
                          "lignes classées par « taux_reussite », du plus grand au plus petit " + avec_taux,
                          "lignes classées par « eleves », du plus petit au plus grand " + avec_eleves,
                          "lignes classées par « eleves », du plus grand au plus petit " + avec_eleves,
                          "total de « montant_ht » par « ville » (4 groupes)",
                          "total de « montant_ht » sur tout le tableau",
                          "moyenne de « montant_ht » sur tout le tableau",
                          "moyenne de « taux_reussite » par « ville » (4 groupes)",
                          "moyenne de « taux_reussite » sur tout le tableau",
                          "total de « eleves » par « ville » (4 groupes)", "total de « eleves » sur tout le tableau",
                          "moyenne de « eleves » sur tout le tableau",
                          "moyenne de « montant_ht » par « ville » (4 groupes)",
                          "moyenne de « eleves » par « ville » (4 groupes)"));

  // A request on amounts per city brings that computation first.
  const auto proches = calculs_proposes(chemin, {chemin}, "Quel montant par ville ?");
  ASSERT_THAT(proches, Not(IsEmpty()));
  EXPECT_EQ(proches[0].libelle, "total de « montant_ht » par « ville » (4 groupes)");
  EXPECT_EQ(proches[1].libelle, "moyenne de « montant_ht » par « ville » (4 groupes)");
  // The choice carries the complete set of fields, with an empty string or array for what the
  // computation does not use. A field added to or dropped from the choice breaks this equality.
  EXPECT_EQ(proches[0].choix, Json::parse(R"({"operation": "sum", "column": "montant_ht", "group_by": "ville",
      "order": "desc", "show": [], "where": [], "compare_with": ""})"));
  // The two computations per city move to the front and the first ranking of the default order
  // follows them. The ranked column, montant_ht, is left out of "show".
  EXPECT_EQ(proches[2].choix["show"], Json::parse(R"(["libelle_uai", "secteur", "taux_reussite", "eleves"])"));
  EXPECT_EQ(proches[2].choix["order"], "asc");
}

// Monthly or daily sales of three agencies over 2025 and 2026.
std::string ventes_datees(const DossierTemporaire& d, bool jours) {
  // Three measures of different natures: sales add up over months, an end-of-month stock does not,
  // and a delay only makes sense as a mean. The 72 rows cover 24 months for three agencies, so
  // each agency has one row per month.
  Lignes l = {{"mois", "agence", "ventes", "stock_fin", "delai_livraison"}};
  int k = 0;
  for (int annee = 2025; annee <= 2026; ++annee)
    for (int mois = 1; mois <= 12; ++mois)
      for (const char* agence : {"Nord", "Sud", "Est"}) {
        // The longer form, "2025-07-15", takes ten characters plus the terminating zero. snprintf
        // is given the buffer size, so a longer format would be cut and not overflow.
        char date[16];
        std::snprintf(date, sizeof date, jours ? "%d-%02d-15" : "%d-%02d", annee, mois);
        ++k;
        l.push_back({date, agence, std::to_string(100 + k * 3), std::to_string(500 + k % 11), std::to_string(k % 5 + 2)});
      }
  // Both variants are written to the same temporary folder by one test, hence a separate name for
  // each.
  const auto chemin = (d / (jours ? "ventes_jours.csv" : "ventes_mois.csv")).string();
  ecrire_fichier(chemin, csv(l));
  return chemin;
}

TEST(CalculsProposes, la_periode_demandee_et_la_meme_un_an_plus_tot_passent_en_tete) {
  DossierTemporaire d;
  // The expected labels are the same for monthly and daily dates; the granularity shows only in
  // the upper bound of the filters.
  for (const bool jours : {false, true}) {
    SCOPED_TRACE(jours ? "dates au jour" : "mois");
    const auto chemin = ventes_datees(d, jours);
    const auto p = calculs_proposes(chemin, {chemin}, "Les ventes du troisième trimestre 2026");
    // Checked before the resize below, which would pad a shorter list with empty labels and hide
    // the real size. Twelve is three measures, each per agency and overall, over two periods.
    ASSERT_THAT(p, SizeIs(testing::Ge(12u)));
    std::vector<std::string> tete = libelles(p);
    tete.resize(12);
    // The stock is taken on the period's last month; the delay is averaged.
    EXPECT_THAT(tete, ElementsAre("total de « ventes » par « agence », de 2026-07 à 2026-09",
                                  "total de « ventes », de 2026-07 à 2026-09",
                                  "total de « ventes » par « agence », de 2025-07 à 2025-09",
                                  "total de « ventes », de 2025-07 à 2025-09",
                                  "total de « stock_fin » par « agence », en 2026-09", "total de « stock_fin », en 2026-09",
                                  "moyenne de « delai_livraison » par « agence », de 2026-07 à 2026-09",
                                  "moyenne de « delai_livraison », de 2026-07 à 2026-09",
                                  "total de « stock_fin » par « agence », en 2025-09", "total de « stock_fin », en 2025-09",
                                  "moyenne de « delai_livraison » par « agence », de 2025-07 à 2025-09",
                                  "moyenne de « delai_livraison », de 2025-07 à 2025-09"));
    // In text order "2026-09-15" comes after "2026-09", so a bare month as upper bound would leave
    // out September's daily rows. Day 31 closes any month, even one with 30 days, because the
    // bound is only compared and need not exist in the calendar. The lower bound needs no day, as
    // "2026-07" sorts before "2026-07-15".
    const std::string fin = jours ? "2026-09-31" : "2026-09";
    EXPECT_EQ(p[0].choix["where"], (Json::array({{{"column", "mois"}, {"op", ">="}, {"value", "2026-07"}},
                                                 {{"column", "mois"}, {"op", "<="}, {"value", fin}}})));
    EXPECT_EQ(p[0].choix["group_by"], "agence");
    // For the stock both bounds close on September alone: the lower one rises from "2026-07" to
    // "2026-09" while the upper one stays the same.
    EXPECT_EQ(p[4].choix["where"][0]["value"], "2026-09");
    EXPECT_EQ(p[4].choix["where"][1]["value"], fin);
  }
}

TEST(PeriodeDemandee, trimestres_mois_et_annees_nommes_par_la_demande) {
  // Twenty-four zero-padded months, "2025-01" to "2026-12". The padding keeps text order and
  // calendar order the same.
  std::vector<std::string> mensuels;
  for (int annee = 2025; annee <= 2026; ++annee)
    for (int mois = 1; mois <= 12; ++mois) mensuels.push_back(std::to_string(annee) + (mois < 10 ? "-0" : "-") + std::to_string(mois));
  // The latest date is 2026-06-01, so a third quarter named without a year falls back to 2025,
  // where 2025-09-30 lies. No cell falls between October and December, so a fourth quarter gives
  // nothing. The blank last cell does not stop the column from being read as dates.
  const std::vector<std::string> jusqu_a_juin = {"2025-01-03", "2025-09-30", "2026-03-12", "2026-06-01", " "};
  using Periode = std::optional<std::pair<std::string, std::string>>;
  const Periode t3_2026 = std::make_pair("2026-07", "2026-09");
  // The refusals matter as much as the matches: a month name or "T3" without a year, two years in
  // one request, and digits inside a longer number such as 20261 yield no period. A cell that is
  // neither blank nor a date, "n/a", also rules out the whole column.
  const struct {
    std::string demande;
    std::vector<std::string> cellules;
    Periode attendue;
  } cas[] = {
      {"ventes du troisième trimestre 2026", mensuels, t3_2026},
      {"Ventes T3 2026 par agence", mensuels, t3_2026},
      {"sales in Q3 2026", mensuels, t3_2026},
      {"third quarter of 2026", mensuels, t3_2026},
      {"le 3e trimestre", jusqu_a_juin, std::make_pair("2025-07", "2025-09")},
      {"le 4e trimestre", jusqu_a_juin, std::nullopt},
      {"ventes de Décembre 2025", mensuels, std::make_pair("2025-12", "2025-12")},
      {"ventes de mars", mensuels, std::nullopt},
      {"bilan de l'année 2025", mensuels, std::make_pair("2025-01", "2025-12")},
      {"comparer 2025 et 2026", mensuels, std::nullopt},
      {"combien de T3 livrés ?", mensuels, std::nullopt},
      {"ventes 2026", {"2026-01", "n/a"}, std::nullopt},
      {"ventes 20261 et 12026", mensuels, std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(periode_demandee(c.demande, c.cellules), c.attendue) << c.demande;
}

TEST(CalculsProposes, une_table_longue_ne_donne_que_les_classements_de_ses_deux_derniers_exercices) {
  DossierTemporaire d;
  // Sixteen rows, one for each pair of nature and year. That uniqueness is what makes the table a
  // long one, and the second half of the test breaks it with a single extra row.
  Lignes l = {{"nature", "annee", "montant"}};
  int k = 0;
  for (const char* nature : {"charges", "dette", "recettes", "investissements"})
    for (int annee = 2021; annee <= 2024; ++annee) l.push_back({nature, std::to_string(annee), std::to_string(1000 + 37 * ++k)});
  const auto chemin = (d / "budget.csv").string();
  ecrire_fichier(chemin, csv(l));
  const auto p = calculs_proposes(chemin, {chemin}, "budget");
  EXPECT_THAT(libelles(p), ElementsAre("« nature » classés par « montant », exercice 2024",
                                       "« nature » classés par « montant », exercice 2023"));
  ASSERT_THAT(p, SizeIs(2));
  // The year becomes a filter, with its value kept as text, and the nature is shown, not grouped:
  // within one year each nature already has a single row.
  EXPECT_EQ(p[0].choix, Json::parse(R"({"operation": "top", "column": "montant", "show": ["nature"],
      "where": [{"column": "annee", "op": "=", "value": "2024"}], "group_by": "", "order": "desc",
      "compare_with": ""})"));

  // The same natures twice in a year: no longer one row per pair, so the usual proposals.
  l.push_back({"charges", "2024", "5"});
  // Rewritten at the same path, so the second call has to work from the new content and not from a
  // profile kept from the first.
  ecrire_fichier(chemin, csv(l));
  EXPECT_THAT(libelles(calculs_proposes(chemin, {chemin}, "budget")), testing::Contains("total de « montant » par « annee » (4 groupes)"));
}

TEST(CalculsProposes, evolution_vers_une_table_jumelle_et_ligne_a_ligne) {
  DossierTemporaire d;
  // The offset changes only the sales, so both tables have the same columns and the same
  // references, and each row differs by 50 - 40 = 10.
  const auto table = [&](const std::string& nom, int decalage) {
    Lignes l = {{"client", "ref", "agence", "ventes"}};
    // Each client appears twice, for i and i + 5, and so cannot identify a row. The references
    // R100 to R109 are unique, which is why rows are paired by "ref" and the client only names
    // them.
    for (int i = 0; i < 10; ++i)
      l.push_back({"Client " + std::to_string(i % 5), "R" + std::to_string(100 + i), i % 2 ? "Nord" : "Sud",
                   std::to_string(decalage + i * 17)});
    ecrire_fichier(d / nom, csv(l));
    return (d / nom).string();
  };
  const auto avant = table("ventes-2025.csv", 40);
  const auto apres = table("ventes-2026.csv", 50);
  // Shares "client" and "ventes" with the other tables but lacks "ref" and "agence", so it must
  // not pass for a twin.
  const auto autre = (d / "autre.csv").string();
  ecrire_fichier(autre, "client,ventes\nA,1\nB,2\n");
  // The candidates include the table itself and a path that does not exist. Neither may cause an
  // exception or a comparison.
  const auto p = calculs_proposes(avant, {avant, apres, autre, (d / "absent.csv").string()}, "évolution des ventes");
  ASSERT_THAT(p, SizeIs(testing::Ge(2u)));
  EXPECT_EQ(p[0].libelle, "évolution de « ventes » de ventes-2025.csv à ventes-2026.csv");
  EXPECT_EQ(p[0].choix["operation"], "change");
  EXPECT_EQ(p[0].choix["compare_with"], "ventes-2026.csv");
  EXPECT_EQ(p[1].libelle,
            "évolution de « ventes » ligne à ligne de ventes-2025.csv à ventes-2026.csv (lignes appariées par « ref », "
            "nommées par « client » ; plus forts écarts)");
  // For a row by row change, "group_by" holds the pairing key and "show" the column that names the
  // rows.
  EXPECT_EQ(p[1].choix, Json::parse(R"({"operation": "change", "column": "ventes", "group_by": "ref",
      "show": ["client"], "compare_with": "ventes-2026.csv", "order": "desc", "where": []})"));
  for (const auto& proposition : p) EXPECT_EQ(proposition.libelle.find("autre.csv"), std::string::npos);
}

TEST(CalculsProposes, trente_au_plus_a_rang_egal_dans_l_ordre_de_proposition) {
  DossierTemporaire d;
  Lignes l = {{"g1", "g2"}};
  for (int m = 1; m <= 12; ++m) l[0].push_back("m" + std::string(m < 10 ? "0" : "") + std::to_string(m));
  // Both text columns have two values, and no column identifies a row: each measure takes every
  // value from 0 to 19 exactly twice over the 40 rows. No ranking of rows is expected as a result.
  for (int r = 0; r < 40; ++r) {
    l.push_back({r % 2 ? "a" : "b", r % 3 ? "x" : "y"});
    for (int m = 1; m <= 12; ++m) l.back().push_back(std::to_string((r * 7 + m * 3) % 20));
  }
  const auto chemin = (d / "mesures.csv").string();
  ecrire_fichier(chemin, csv(l));
  std::vector<std::string> attendus;
  // Four computations of equal rank for each measure. Eight measures give 32 labels, enough to
  // pass the limit of thirty, and the numbering "m0" holds only up to nine.
  for (int m = 1; m <= 8; ++m) {
    const std::string mesure = "« m0" + std::to_string(m) + " »";
    for (const std::string& libelle : {"total de " + mesure + " par « g1 » (2 groupes)",
                                       "total de " + mesure + " par « g2 » (2 groupes)",
                                       "total de " + mesure + " sur tout le tableau",
                                       "moyenne de " + mesure + " sur tout le tableau"})
      attendus.push_back(libelle);
  }
  // The cut falls inside the eighth measure: seven measures fill 28 places, and only the two
  // grouped totals of m08 remain. Means per group rank lower and do not reach the list.
  attendus.resize(30);
  EXPECT_THAT(libelles(calculs_proposes(chemin, {chemin}, "")), ElementsAreArray(attendus));

  // Text alone: nothing to compute.
  ecrire_fichier(chemin, "nom,ville\nA,Paris\nB,Lyon\nC,Lille\n");
  EXPECT_THAT(calculs_proposes(chemin, {chemin}, "tout"), IsEmpty());
}

TEST(CalculsProposes, chaque_feuille_d_un_classeur_a_ses_propositions) {
  DossierTemporaire d;
  const auto feuille = [](const std::string& titre, int base) {
    FeuilleXlsx f{titre, {{CelluleXlsx::texte("agence"), CelluleXlsx::texte("ventes")}}};
    for (int i = 0; i < 9; ++i)
      f.rangees.push_back({CelluleXlsx::texte(i % 3 ? "Nord" : "Sud"), CelluleXlsx::nombre(std::to_string(base + i * 5))});
    return f;
  };
  // The extension is in capitals on purpose: the workbook must be recognised whatever the case.
  const auto chemin = (d / "Ventes.XLSX").string();
  soutien::ecrire_xlsx(chemin, {feuille("Ventes 2025", 10), feuille("Ventes 2026", 20)});
  EXPECT_THAT(feuilles(chemin), ElementsAre("Ventes 2025", "Ventes 2026"));
  ecrire_fichier(d / "t.csv", "a,b\n1,2\n");
  // A CSV file has no sheets, which is an empty list and not an error.
  EXPECT_THAT(feuilles((d / "t.csv").string()), IsEmpty());

  const auto p = calculs_proposes(chemin, {chemin}, "ventes", "Ventes 2026");
  ASSERT_THAT(p, Not(IsEmpty()));
  // The sheet must appear both in the label, for the reader, and in the choice, without which the
  // computation could not tell which sheet to read.
  for (const auto& proposition : p) {
    EXPECT_THAT(proposition.libelle, EndsWith(" (feuille Ventes 2026)"));
    EXPECT_EQ(proposition.choix["sheet"], "Ventes 2026");
  }
  // An unknown sheet or a missing main table throws, whereas a missing candidate for comparison is
  // passed over in silence.
  EXPECT_THROW((void)calculs_proposes(chemin, {chemin}, "ventes", "Ventes 2027"), std::invalid_argument);
  EXPECT_THROW((void)calculs_proposes((d / "absent.csv").string(), {}, "ventes"), fs::filesystem_error);
}

}  // namespace
}  // namespace orvalin::tools
