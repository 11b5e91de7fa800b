// The dashboard page composed by code from period workbooks: real workbooks
// and CSV files written here, every tile, curve, table, bar and bridge value
// checked exactly, every block accepted by the document schema, and damaged
// or hostile files skipped without failing the page.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "documents/documents.hpp"
#include "guided/guided.hpp"
#include "support/capture_du_journal.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/fichiers_de_lecture.hpp"

namespace orvalin::guided::essais_pilotage {
namespace {

using commun::Json;
using commun::JsonOrdonne;
using soutien::CelluleXlsx;
using soutien::FeuilleXlsx;
namespace fs = std::filesystem;

// Expected texts are written with "~" for the no-break space and "^" for the
// narrow no-break space the French tables put before a colon.
std::string t(std::string texte) {
  // Goes byte by byte, which leaves accented letters whole because neither marker can occur inside
  // a multi-byte UTF-8 character. The price is that an expected text cannot contain a literal "~"
  // or "^".
  std::string sortie;
  for (const char c : texte) {
    if (c == '~') sortie += "\u00A0";
    else if (c == '^') sortie += "\u202F";
    else sortie += c;
  }
  return sortie;
}

// The markers are replaced before parsing, which works because both spaces may stand unescaped
// inside a JSON string.
Json attendu(const std::string& json) { return Json::parse(t(json)); }

// Lists months with both ends included: "2023-11" to "2024-02" gives four. Equality with the last
// month is the way out of the loop, so the last must be written as YYYY-MM and must not come
// before the first.
std::vector<std::string> mois_de(const std::string& premier, const std::string& dernier) {
  std::vector<std::string> mois;
  int a = std::stoi(premier.substr(0, 4)), m = std::stoi(premier.substr(5, 2));
  for (;;) {
    char tampon[16];
    std::snprintf(tampon, sizeof tampon, "%04d-%02d", a, m);
    mois.emplace_back(tampon);
    if (mois.back() == dernier) return mois;
    // Month 13 becomes January of the next year before the next entry is written, so no invalid
    // month is ever produced.
    if (++m == 13) {
      m = 1;
      ++a;
    }
  }
}

CelluleXlsx texte(const std::string& s) { return CelluleXlsx::texte(s); }
// Ten significant digits with no trailing zeros: 48200 is written "48200" rather than
// "48200.000000", as the cell takes its number as text.
CelluleXlsx nombre(double v) {
  char tampon[32];
  std::snprintf(tampon, sizeof tampon, "%.10g", v);
  return CelluleXlsx::nombre(tampon);
}

// A sales workbook: monthly rows by region from January 2023, a budget sheet
// for 2024 and a cash sheet tracked without groups.
struct Ventes {
  // Gives the order of the rows for each month, and so the order expected in the table and charts.
  // A group added here needs a value in both yearly maps, because writing the workbook looks it up
  // with at().
  std::vector<std::string> groupes{"Nord", "Sud"};
  // Round monthly figures that make the expected values easy to redo: 300 a month in 2023, 330 in
  // 2024 and 340 in the budget, hence 900, 990 and 1,020 over a quarter.
  std::map<std::string, double> en_2023{{"Nord", 100}, {"Sud", 200}};
  std::map<std::string, double> en_2024{{"Nord", 150}, {"Sud", 180}};
  // August leaves the third quarter unfinished, so the page must go back to April to June unless
  // the request names a period.
  std::string dernier = "2024-08";
  // Heading of the group column in both the sales and the budget sheets, which lets the two be
  // compared group by group.
  std::string colonne = "Région";
  // Monthly budget of each region in 2024; no budget sheet when empty.
  std::map<std::string, double> budget{{"Nord", 140}, {"Sud", 200}};
  // The cash sheet's last month; no cash sheet when empty.
  std::string fin_de_tresorerie = "2024-08";

  // Writes the sheets in a fixed order with the sales first; reading the workbook without a sheet
  // name relies on that.
  void ecrire(const fs::path& chemin) const {
    std::vector<FeuilleXlsx> feuilles;
    FeuilleXlsx ventes{"Ventes", {{texte("Mois"), texte(colonne), texte("Chiffre d'affaires (€)")}}};
    // The year is chosen by comparing text: "2023-12" sorts before "2024", and "2024-01" after it
    // because it is longer with the same start.
    for (const auto& m : mois_de("2023-01", dernier))
      for (const auto& g : groupes)
        ventes.rangees.push_back({texte(m), texte(g), nombre((m < "2024" ? en_2023 : en_2024).at(g))});
    feuilles.push_back(std::move(ventes));
    if (!budget.empty()) {
      FeuilleXlsx b{"Budget 2024", {{texte("Mois"), texte(colonne), texte("Montant (€)")}}};
      // The budget covers the whole of 2024, beyond the last month of sales, so a comparison has
      // to pick the months of the period. Its rows follow the budget's own groups, so a region
      // missing from that map has no budget row.
      for (const auto& m : mois_de("2024-01", "2024-12"))
        for (const auto& [g, v] : budget) b.rangees.push_back({texte(m), texte(g), nombre(v)});
      feuilles.push_back(std::move(b));
    }
    if (!fin_de_tresorerie.empty()) {
      FeuilleXlsx tresorerie{"Trésorerie", {{texte("Mois"), texte("Solde (€)")}}};
      // Starting in June 2023 gives the June 2024 balance a value one year earlier: 48,200 against
      // 40,000 is +20.5%. The months after June hold 50,000, a figure that would show up if the
      // page read past the end of its period.
      for (const auto& m : mois_de("2023-06", fin_de_tresorerie))
        tresorerie.rangees.push_back(
            {texte(m), nombre(m == "2023-06" ? 40000 : m == "2024-06" ? 48200 : m > "2024-06" ? 50000 : 45000)});
      feuilles.push_back(std::move(tresorerie));
    }
    soutien::ecrire_xlsx(chemin, feuilles);
  }
};

// Every block goes into create_document as it stands: the page as a whole
// composition, and every block of the grid on its own.
void accepte_par_le_schema(const Pilotage& p) {
  // Collects the blocks as plain JSON and has them read twice, as a titled page and then one by
  // one, so a refused block is named in the failure instead of being lost in the whole page.
  Json blocs = Json::array();
  for (const auto& b : p.blocs) blocs.push_back(Json(b));
  const auto lue = documents::composition_depuis(Json{{"title", "Tableau de bord"}, {"blocks", blocs}});
  EXPECT_TRUE(lue.ok()) << (lue.ok() ? "" : lue.erreur().texte) << "\n" << blocs.dump(1);
  for (const auto& b : p.blocs) {
    // A grid is not tried as a separate block. Its content is instead: each row holds cells, and
    // each cell is itself a list of blocks.
    if (b["type"] != "grid") {
      EXPECT_TRUE(documents::bloc_depuis(Json(b)).ok()) << b.dump();
      continue;
    }
    for (const auto& rangee : b["rows"])
      for (const auto& cellule : rangee["cells"])
        for (const auto& bloc : cellule) {
          const auto seul = documents::bloc_depuis(Json(bloc));
          EXPECT_TRUE(seul.ok()) << (seul.ok() ? "" : seul.erreur().texte) << "\n" << bloc.dump();
        }
  }
}

// Returns the first block of that type, or null when the page has none. The pointer leads into the
// page passed in, so it must not outlive it.
const JsonOrdonne* bloc_de_type(const Pilotage& p, const std::string& type) {
  for (const auto& b : p.blocs)
    if (b["type"] == type) return &b;
  return nullptr;
}

// The blocks of the grid, row by row.
std::vector<std::vector<Json>> grille(const Pilotage& p) {
  // Keeps the first block of each cell, the one the tests look at, and gives an empty list when
  // the page has no grid. A cell with no block would throw.
  std::vector<std::vector<Json>> rangees;
  if (const auto* g = bloc_de_type(p, "grid"))
    for (const auto& r : (*g)["rows"]) {
      rangees.emplace_back();
      for (const auto& c : r["cells"]) rangees.back().push_back(Json(c.at(0)));
    }
  return rangees;
}

// The relative widths of the cells, one list per row. They also show at a glance how many rows the
// page has and how many cells are in each.
std::vector<Json> ratios(const Pilotage& p) {
  std::vector<Json> sortie;
  if (const auto* g = bloc_de_type(p, "grid"))
    for (const auto& r : (*g)["rows"]) sortie.push_back(Json(r["ratios"]));
  return sortie;
}

bool contient(const std::vector<std::string>& lignes, const std::string& ligne) {
  return std::find(lignes.begin(), lignes.end(), ligne) != lignes.end();
}

class TableauDeBord : public ::testing::Test {
 protected:
  // Writes the workbook and composes the page from it. An empty request names no period, which
  // leaves the choice of the last full quarter to the code.
  std::optional<Pilotage> de(const Ventes& v, const std::string& demande = "", std::string_view langue = "fr") {
    v.ecrire(d / "ventes.xlsx");
    return tableau_de_bord({(d / "ventes.xlsx").string()}, langue, demande);
  }
  tests::DossierTemporaire d;
};

// --- The whole page ---------------------------------------------------------------------

TEST_F(TableauDeBord, compose_tuiles_courbe_tableau_barres_pont_et_suivi_au_dernier_trimestre_complet) {
  // The reference page, with its values written out in full. The other tests change one input and
  // check what moves.
  const auto p = de(Ventes{});
  ASSERT_TRUE(p);
  accepte_par_le_schema(*p);
  ASSERT_EQ(p->blocs.size(), 2u);
  // Data up to August: the period is April to June, against the 2024 budget.
  EXPECT_EQ(Json(p->blocs[0]), attendu(R"j({"type": "key_figures", "items": [
      {"value": "990~€", "label": "Chiffre d'affaires", "comparison": "+10~% vs 2023 · −2,94~% vs budget",
       "status": "watch"},
      {"value": "48~200~€", "label": "Solde (juin)", "comparison": "+20,5~% vs 2023"}]})j"));
  // Three rows: the curve beside the table at 3 to 2, the bars and the bridge in equal halves,
  // then the cash curve alone.
  EXPECT_EQ(ratios(*p), (std::vector<Json>{Json::array({3, 2}), Json::array({1, 1}), Json::array({1})}));
  const auto g = grille(*p);
  ASSERT_EQ(g.size(), 3u);
  // The curve runs from January to the end of the period, not to the last month of data, so July
  // and August are absent. The same months of 2023 are the reference, and the quarter is
  // highlighted.
  EXPECT_EQ(g[0][0], attendu(R"j({"type": "chart", "style": "line",
      "labels": ["janv.", "févr.", "mars", "avr.", "mai", "juin"],
      "series": [{"name": "2024", "values": [330, 330, 330, 330, 330, 330]},
                 {"name": "2023", "values": [300, 300, 300, 300, 300, 300], "role": "reference"}],
      "unit": "€", "highlight": ["avr.", "mai", "juin"], "annotate": "last",
      "caption": "Chiffre d'affaires par mois, 2024 et 2023", "source": "ventes.xlsx"})j"));
  // Nord is 3 × 150 against 3 × 140 and Sud 3 × 180 against 3 × 200. The total row is marked by
  // its index from zero, so it has to change with the number of groups.
  EXPECT_EQ(g[0][1], attendu(R"j({"type": "table", "columns": ["Région", "Réel", "Budget", "Écart", "2023"],
      "rows": [["Nord", "450", "420", "+7,14~%", "300"], ["Sud", "540", "600", "−10~%", "600"],
               ["Total", "990", "1~020", "−2,94~%", "900"]],
      "caption": "Chiffre d'affaires par Région, avr. – juin 2024", "source": "ventes.xlsx", "total_rows": [2]})j"));
  EXPECT_EQ(g[1][0], attendu(R"j({"type": "chart", "style": "bar", "labels": ["Nord", "Sud"],
      "series": [{"name": "Réel", "values": [450, 540]}, {"name": "Budget", "values": [420, 600], "role": "reference"}],
      "unit": "€", "caption": "Chiffre d'affaires par Région^: réel et budget", "source": "ventes.xlsx"})j"));
  // The steps must join the two ends: 1,020 + 30 − 60 = 990. The values in between are differences
  // from the budget, not amounts sold.
  EXPECT_EQ(g[1][1], attendu(R"j({"type": "chart", "style": "waterfall", "labels": ["Budget", "Nord", "Sud", "Réel"],
      "series": [{"name": "Chiffre d'affaires", "values": [1020, 30, -60, 990]}],
      "unit": "€", "caption": "Du budget au réel, par Région", "source": "ventes.xlsx"})j"));
  // Twelve months ending with the period, July 2023 to June 2024. The window starts after June
  // 2023, so its 40,000 is used for the comparison but not drawn.
  EXPECT_EQ(g[2][0], attendu(R"j({"type": "chart", "style": "line",
      "labels": ["juil.", "août", "sept.", "oct.", "nov.", "déc.", "janv.", "févr.", "mars", "avr.", "mai", "juin"],
      "series": [{"name": "Solde", "values": [45000, 45000, 45000, 45000, 45000, 45000, 45000, 45000, 45000, 45000,
                                              45000, 48200]}],
      "unit": "€", "highlight": ["avr.", "mai", "juin"], "annotate": "last", "caption": "Solde sur douze mois",
      "source": "ventes.xlsx"})j"));

  // The facts state the same results as sentences: the total first, then the tracked sheet, then
  // the groups in table order. Later tests read them by index and depend on this order.
  EXPECT_EQ(p->faits, (std::vector<std::string>{
      t("Chiffre d'affaires, avr. – juin 2024^: 990, contre 900 sur la même période de 2023 (+10~%), "
        "pour un budget de 1~020 (−2,94~%)."),
      t("Solde en juin 2024^: 48~200, contre 40~000 un an plus tôt (+20,5~%)."),
      t("Chiffre d'affaires, Nord, avr. – juin 2024^: 450, pour un budget de 420 (+7,14~%), "
        "contre 300 sur la même période de 2023 (+50~%)."),
      t("Chiffre d'affaires, Sud, avr. – juin 2024^: 540, pour un budget de 600 (−10~%), "
        "contre 600 sur la même période de 2023 (−10~%).")}));
  // One line per value of every chart: 12 for the year curve, 4 bars, 4 steps, 12 months of cash.
  EXPECT_EQ(p->lignes.size(), 32u);
  // Each line gives the value twice, formatted and then raw in parentheses. The negative step
  // shows the difference: a typographic minus in the first and a plain hyphen in the second.
  for (const auto& ligne : {"2024, avr. : 330 (330)", "2023, janv. : 300 (300)", "Réel, Nord : 450 (450)",
                            "Budget, Sud : 600 (600)", "Chiffre d'affaires, Budget : 1~020 (1020)",
                            "Chiffre d'affaires, Sud : −60 (-60)", "Chiffre d'affaires, Réel : 990 (990)",
                            "Solde, juin : 48~200 (48200)"})
    EXPECT_TRUE(contient(p->lignes, t(ligne))) << ligne;
}

// The words of the page, the month names, the decimal point and the thousands comma follow the
// language. Headings taken from the workbook, such as "Région", stay as written.
TEST_F(TableauDeBord, ecrit_la_page_en_anglais) {
  const auto p = de(Ventes{}, "", "en");
  ASSERT_TRUE(p);
  accepte_par_le_schema(*p);
  EXPECT_EQ(Json(p->blocs[0]["items"][0]), attendu(R"j({"value": "990~€", "label": "Chiffre d'affaires",
      "comparison": "+10% vs 2023 · −2.94% vs budget", "status": "watch"})j"));
  const auto g = grille(*p);
  EXPECT_EQ(g[0][1]["columns"], attendu(R"j(["Région", "Actual", "Budget", "Variance", "2023"])j"));
  EXPECT_EQ(g[0][1]["rows"][2], attendu(R"j(["Total", "990", "1,020", "−2.94%", "900"])j"));
  EXPECT_EQ(g[0][1]["caption"], "Chiffre d'affaires by Région, Apr – Jun 2024");
  EXPECT_EQ(p->faits[0], "Chiffre d'affaires, Apr – Jun 2024: 990, against 900 for the same period of 2023 (+10%), "
                         "for a budget of 1,020 (−2.94%).");
}

// --- The period -------------------------------------------------------------------------

TEST_F(TableauDeBord, une_periode_nommee_que_la_feuille_n_a_pas_ne_donne_rien) {
  // A period that is named but absent gives no page at all, rather than falling back on the last
  // quarter, which would answer a question nobody asked.
  EXPECT_FALSE(de(Ventes{}, "Fais le tableau de bord de mars 2022"));
  EXPECT_FALSE(de(Ventes{}, "Le tableau de bord de 2021"));
}

TEST_F(TableauDeBord, une_annee_nommee_met_en_avant_ses_six_derniers_mois) {
  // The schema takes six highlighted labels: a period of eight months keeps its last six.
  const auto p = de(Ventes{}, "Tableau de bord 2024");
  ASSERT_TRUE(p);
  accepte_par_le_schema(*p);
  const auto g = grille(*p);
  EXPECT_EQ(g[0][0]["labels"].size(), 8u);
  EXPECT_EQ(g[0][0]["highlight"], attendu(R"j(["mars", "avr.", "mai", "juin", "juil.", "août"])j"));
  EXPECT_EQ(g.back()[0]["highlight"], attendu(R"j(["mars", "avr.", "mai", "juin", "juil.", "août"])j"));
  EXPECT_EQ(g[0][1]["caption"], "Chiffre d'affaires par Région, janv. – août 2024");
  EXPECT_EQ(g[0][1]["rows"][2][1], t("2~640"));  // 8 months × 330
  // The balance follows the end of the period, August here, where the default page showed June.
  EXPECT_EQ(p->blocs[0]["items"][1]["label"], "Solde (août)");
}

// The period is one month, so the curve would have two points, January and February, and is left
// out. The amounts are those of a single month: 330 against 340 and 300.
TEST_F(TableauDeBord, moins_de_trois_mois_de_l_annee_ne_font_pas_de_courbe) {
  Ventes v;
  // Without the cash sheet one tile remains, which is what the check on the key-figures band
  // needs.
  v.fin_de_tresorerie.clear();
  const auto p = de(v, "Tableau de bord de février 2024");
  ASSERT_TRUE(p);
  accepte_par_le_schema(*p);
  // January and February alone: the table stands alone in its row, with the bars and bridge below.
  EXPECT_EQ(ratios(*p), (std::vector<Json>{Json::array({1}), Json::array({1, 1})}));
  const auto g = grille(*p);
  EXPECT_EQ(g[0][0]["type"], "table");
  EXPECT_EQ(g[0][0]["rows"][2], attendu(R"j(["Total", "330", "340", "−2,94~%", "300"])j"));
  // A single tile gives no key-figures band.
  EXPECT_FALSE(bloc_de_type(*p, "key_figures"));
}

// --- The reference ----------------------------------------------------------------------

TEST_F(TableauDeBord, une_reference_qui_manque_un_groupe_ne_donne_ni_colonnes_de_budget_ni_pont) {
  // Est is sold but has no budget. A table or bridge by region would then compare unequal sets, so
  // the budget columns go and the grid falls from three rows to two.
  Ventes v;
  v.groupes = {"Nord", "Sud", "Est"};
  v.en_2023["Est"] = 50;
  v.en_2024["Est"] = 60;
  const auto p = de(v);
  ASSERT_TRUE(p);
  accepte_par_le_schema(*p);
  EXPECT_EQ(ratios(*p), (std::vector<Json>{Json::array({3, 2}), Json::array({1})}));
  const auto g = grille(*p);
  EXPECT_EQ(g[0][1]["columns"], attendu(R"j(["Région", "Réel", "2023"])j"));
  EXPECT_EQ(g[0][1]["rows"], attendu(R"j([["Nord", "450", "300"], ["Sud", "540", "600"], ["Est", "180", "150"],
                                          ["Total", "1~170", "1~050"]])j"));
  // The main tile still compares with the whole reference: 1,170 against 1,020.
  EXPECT_EQ(Json(p->blocs[0]["items"][0]), attendu(R"j({"value": "1~170~€", "label": "Chiffre d'affaires",
      "comparison": "+11,4~% vs 2023 · +14,7~% vs budget", "status": "ok"})j"));
  // The sentences are decided group by group: Sud keeps its budget, while Est mentions just the
  // previous year, 180 against 150.
  EXPECT_EQ(p->faits[3], t("Chiffre d'affaires, Sud, avr. – juin 2024^: 540, pour un budget de 600 (−10~%), "
                           "contre 600 sur la même période de 2023 (−10~%)."));
  EXPECT_EQ(p->faits[4], t("Chiffre d'affaires, Est, avr. – juin 2024^: 180, contre 150 sur la même période de "
                           "2023 (+20~%)."));
}

// With neither sheet the page is reduced to a grid of one row: a single tile makes no band, and
// there is nothing to draw bars, a bridge or a cash curve from. The fact on the total ends after
// the previous year.
TEST_F(TableauDeBord, sans_reference_ni_suivi) {
  Ventes v;
  v.budget.clear();
  v.fin_de_tresorerie.clear();
  const auto p = de(v);
  ASSERT_TRUE(p);
  accepte_par_le_schema(*p);
  ASSERT_EQ(p->blocs.size(), 1u);
  EXPECT_EQ(ratios(*p), (std::vector<Json>{Json::array({3, 2})}));
  EXPECT_EQ(p->faits.front(),
            t("Chiffre d'affaires, avr. – juin 2024^: 990, contre 900 sur la même période de 2023 (+10~%)."));
}

// A zero base makes a percentage impossible. The rows by group write the 0 they read, the total
// shows a dash, and the tile leaves out 2023 altogether.
TEST_F(TableauDeBord, un_an_plus_tot_a_zero_s_ecrit_zero_par_groupe_et_tiret_au_total) {
  Ventes v;
  v.en_2023 = {{"Nord", 0}, {"Sud", 0}};
  const auto p = de(v);
  ASSERT_TRUE(p);
  accepte_par_le_schema(*p);
  const auto g = grille(*p);
  EXPECT_EQ(g[0][1]["rows"], attendu(R"j([["Nord", "450", "420", "+7,14~%", "0"], ["Sud", "540", "600", "−10~%", "0"],
                                          ["Total", "990", "1~020", "−2,94~%", "—"]])j"));
  // Without a base the change is a dash, and the tile compares with the budget alone.
  EXPECT_EQ(p->blocs[0]["items"][0]["comparison"], t("−2,94~% vs budget"));
  // Index 2 is Nord, after the total and the balance. Its sentence keeps the zero and puts a dash
  // where the change would be.
  EXPECT_NE(p->faits[2].find("contre 0 sur la même période de 2023 (—)"), std::string::npos) << p->faits[2];
}

// The balance stops in May while the period ends in June. No earlier value is used in its place,
// so the tile and the sentence both disappear.
TEST_F(TableauDeBord, un_suivi_sans_valeur_au_dernier_mois_n_a_ni_tuile_ni_fait) {
  Ventes v;
  v.fin_de_tresorerie = "2024-05";
  const auto p = de(v);
  ASSERT_TRUE(p);
  accepte_par_le_schema(*p);
  EXPECT_FALSE(bloc_de_type(*p, "key_figures"));
  EXPECT_EQ(p->faits.size(), 3u);  // the total and the two regions
  // Its curve still draws the eleven months it has.
  EXPECT_EQ(grille(*p).back()[0]["labels"].size(), 11u);
}

// The heading is used in two places with different limits. The caption loses its period and stops
// at 158 characters, because one more word would pass 160, while the column heading is cut at
// thirty even inside a word.
TEST_F(TableauDeBord, une_legende_de_tableau_trop_longue_finit_sur_un_mot_entier_a_160_signes) {
  Ventes v;
  v.colonne = "Région commerciale telle que la direction régionale la découpe depuis la réorganisation du réseau "
              "des agences et des points de vente de l'entreprise";
  const auto p = de(v);
  ASSERT_TRUE(p);
  accepte_par_le_schema(*p);
  const auto tableau = grille(*p)[0][1];
  const std::string legende = tableau["caption"];
  EXPECT_LE(commun::longueur_utf8(legende), LEGENDE_DE_TABLEAU_MAX);
  EXPECT_EQ(legende, "Chiffre d'affaires par Région commerciale telle que la direction régionale la découpe depuis la "
                     "réorganisation du réseau des agences et des points de vente de");
  EXPECT_EQ(tableau["columns"][0], "Région commerciale telle que l");
}

// Four files that compete for each role. grand.csv, given last, beats ventes.csv with twelve rows
// to six. plan.csv has as many rows but is read as the reference because of its measure
// "Objectif". stock.csv covers the most months, yet has no groups and is tracked.
TEST(ChoixDesFeuilles, la_plus_longue_feuille_a_groupes_est_la_principale_et_la_reference_se_lit_a_sa_mesure) {
  tests::DossierTemporaire d;
  const auto lignes = [](const std::string& entete, const std::string& premier, const std::string& dernier,
                         const std::vector<std::string>& groupes, const std::string& valeur) {
    std::string csv = entete + "\n";
    for (const auto& m : mois_de(premier, dernier)) {
      // With no group each month gives a single row of two columns, to match a heading that has no
      // group column.
      if (groupes.empty()) csv += m + ";" + valeur + "\n";
      for (const auto& g : groupes) csv += m + ";" + g + ";" + valeur + "\n";
    }
    return csv;
  };
  tests::ecrire_fichier(d / "ventes.csv", lignes("Mois;Région;CA", "2024-01", "2024-03", {"N", "S"}, "10"));
  tests::ecrire_fichier(d / "grand.csv", lignes("Mois;Région;CA", "2024-01", "2024-06", {"N", "S"}, "10"));
  // A reference by its measure's name; a sheet without groups is tracked, however long.
  tests::ecrire_fichier(d / "plan.csv", lignes("Mois;Région;Objectif", "2024-01", "2024-06", {"N", "S"}, "5"));
  tests::ecrire_fichier(d / "stock.csv", lignes("Mois;Stock", "2023-01", "2024-06", {}, "7"));
  std::vector<std::string> chemins;
  for (const char* f : {"ventes.csv", "stock.csv", "plan.csv", "grand.csv"}) chemins.push_back((d / f).string());
  const auto p = tableau_de_bord(chemins, "fr");
  ASSERT_TRUE(p);
  accepte_par_le_schema(*p);
  // Three months of two groups at 10 make 60, against 30 in the plan. The main sheet has no 2023,
  // so that comparison is missing, while the stock of 7 equals the one of June 2023 and shows 0%.
  EXPECT_EQ(Json(p->blocs.at(0)), attendu(R"j({"type": "key_figures", "items": [
      {"value": "60", "label": "CA", "comparison": "+100~% vs budget", "status": "ok"},
      {"value": "7", "label": "Stock (juin)", "comparison": "0~% vs 2023"}]})j"));
  const auto g = grille(*p);
  EXPECT_EQ(g[0][1]["source"], "grand.csv");
  EXPECT_EQ(g[0][1]["rows"], attendu(R"j([["N", "30", "15", "+100~%", "—"], ["S", "30", "15", "+100~%", "—"],
                                          ["Total", "60", "30", "+100~%", "—"]])j"));
  // Reference sheets alone make no page.
  EXPECT_FALSE(tableau_de_bord({(d / "plan.csv").string()}, "fr"));
}

// --- Tile values ------------------------------------------------------------------------

struct CasDeTuile {
  // The amount the quarter must add up to. It has to be a whole number, since the test converts it
  // to an integer before writing it.
  double total;
  // The heading of the measure, with or without "(€)"; that unit alone changes how the same amount
  // is written.
  std::string colonne;
  std::string valeur;
};

class ValeurDeTuile : public ::testing::TestWithParam<CasDeTuile> {};

TEST_P(ValeurDeTuile, s_ecrit_entiere_ou_en_milliers) {
  tests::DossierTemporaire d;
  // The total falls in the last quarter; a tracked sheet makes the second tile.
  std::string csv = "Mois;" + GetParam().colonne + "\n2024-01;1\n2024-02;1\n2024-03;" +
                    std::to_string(static_cast<long long>(GetParam().total) - 2) + "\n";
  tests::ecrire_fichier(d / "ventes.csv", csv);
  // Needed for the band to exist at all, since one tile alone is not shown. Its three months have
  // nothing a year earlier, so its tile has no comparison.
  tests::ecrire_fichier(d / "stock.csv", "Mois;Stock\n2024-01;5\n2024-02;6\n2024-03;7\n");
  const auto p = tableau_de_bord({(d / "ventes.csv").string(), (d / "stock.csv").string()}, "fr");
  ASSERT_TRUE(p);
  accepte_par_le_schema(*p);
  ASSERT_TRUE(bloc_de_type(*p, "key_figures"));
  EXPECT_EQ((*bloc_de_type(*p, "key_figures"))["items"][0]["value"], t(GetParam().valeur));
  EXPECT_EQ(Json((*bloc_de_type(*p, "key_figures"))["items"][1]), attendu(R"j({"value": "7", "label": "Stock (mars)"})j"));
}

// The two cases at 2,480,000 differ by the unit alone: in euros the amount is already in
// thousands, without a unit it is still written in full. Larger amounts are rounded to the nearest
// thousand, so 12,345,678 becomes 12 346 k.
INSTANTIATE_TEST_SUITE_P(Cas, ValeurDeTuile,
                         ::testing::Values(CasDeTuile{48'200, "Ventes (€)", "48~200~€"},
                                           CasDeTuile{2'480'000, "Ventes (€)", "2~480~k€"},
                                           CasDeTuile{2'480'000, "Ventes", "2~480~000"},
                                           CasDeTuile{12'345'678, "Ventes", "12~346~k"},
                                           CasDeTuile{123'456'789, "Ventes (€)", "123~457~k€"}));

// --- Reading a sheet --------------------------------------------------------------------

TEST(LireFeuille, lit_periodes_groupes_unites_et_nombres) {
  // One small file gathers the irregular inputs: a date with its day and spaces around it, a
  // decimal comma, two kinds of thousands space, an empty amount, a text column and an empty
  // column.
  tests::DossierTemporaire d;
  tests::ecrire_fichier(d / "suivi.csv",
                        "Mois;Secteur;Ventes (k€);Note;Vide\n"
                        " 2024-01-15 ; Nord ;1 234,5;a;\n"
                        "2024-02;Sud ;;b;\n"
                        "2024-03;Nord;2\u202F000;c;\n");
  const auto f = lire_feuille((d / "suivi.csv").string());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->nom, "suivi");
  EXPECT_EQ(f->source, "suivi.csv");
  EXPECT_EQ(f->mois, (std::vector<std::string>{"2024-01", "2024-02", "2024-03"}));
  EXPECT_EQ(f->colonne_de_groupe, "Secteur");
  EXPECT_EQ(f->groupes, (std::vector<std::string>{"Nord", "Sud"}));
  // One entry per row, in step with the months and the values. Nord therefore appears twice here
  // and once in the list of groups.
  EXPECT_EQ(f->groupe_des_lignes, (std::vector<std::optional<std::string>>{"Nord", "Sud", "Nord"}));
  ASSERT_EQ(f->mesures.size(), 1u);
  EXPECT_EQ(f->mesures[0].nom, "Ventes (k€)");
  // The empty amount stays as a hole instead of being skipped or read as zero, so the third value
  // still belongs to March.
  EXPECT_EQ(f->mesures[0].valeurs, (std::vector<std::optional<double>>{1234.5, std::nullopt, 2000.0}));
}

// With no sheet name the first sheet of the workbook is read. The source stays the file name in
// both calls, while the name is that of the sheet.
TEST(LireFeuille, nomme_la_feuille_d_un_classeur) {
  tests::DossierTemporaire d;
  Ventes{}.ecrire(d / "ventes.xlsx");
  const auto premiere = lire_feuille((d / "ventes.xlsx").string());
  ASSERT_TRUE(premiere);
  EXPECT_EQ(premiere->nom, "Ventes");
  const auto tresorerie = lire_feuille((d / "ventes.xlsx").string(), "Trésorerie");
  ASSERT_TRUE(tresorerie);
  EXPECT_EQ(tresorerie->source, "ventes.xlsx");
  EXPECT_FALSE(tresorerie->colonne_de_groupe);
  // Without groups the list is still as long as the months and filled with empty entries, so code
  // that walks the rows needs no special case.
  EXPECT_EQ(tresorerie->groupe_des_lignes, std::vector<std::optional<std::string>>(tresorerie->mois.size()));
}

struct CasDeFeuille {
  // Used as the name of the generated test, so it must be unique and made of letters, digits and
  // underscores.
  std::string nom;
  std::string csv;
  bool lue;
  std::optional<std::string> groupe;
};

class Feuilles : public ::testing::TestWithParam<CasDeFeuille> {};

// A column that cannot serve as groups does not make the sheet unreadable: it is read without
// groups. The tests on the period and on the numbers are the ones that refuse it.
TEST_P(Feuilles, retient_ce_que_la_forme_des_donnees_dit) {
  tests::DossierTemporaire d;
  tests::ecrire_fichier(d / "t.csv", GetParam().csv);
  const auto f = lire_feuille((d / "t.csv").string());
  ASSERT_EQ(f.has_value(), GetParam().lue);
  if (f) {
    EXPECT_EQ(f->colonne_de_groupe, GetParam().groupe);
  }
}

// Refused: two rows, too few; a month 13 or a year 1799, even when the other rows are valid; no
// numeric column. Read without groups: a group column with a hole, with one distinct value, or
// with nine. The pair of eight and nine groups marks the limit, and the period may stand in the
// second column.
INSTANTIATE_TEST_SUITE_P(
    Cas, Feuilles,
    ::testing::Values(
        CasDeFeuille{"deux_lignes", "Mois;V\n2024-01;1\n2024-02;2\n", false, std::nullopt},
        CasDeFeuille{"mois_13", "Mois;V\n2024-01;1\n2024-13;2\n2024-03;3\n", false, std::nullopt},
        CasDeFeuille{"annee_1799", "Mois;V\n1799-01;1\n1799-02;2\n1799-03;3\n", false, std::nullopt},
        CasDeFeuille{"sans_nombre", "Mois;V\n2024-01;a\n2024-02;b\n2024-03;c\n", false, std::nullopt},
        CasDeFeuille{"periode_en_seconde_colonne", "Nom;Mois;V\nx;2024-01;1\ny;2024-02;2\nx;2024-03;3\n", true, "Nom"},
        CasDeFeuille{"groupe_troue", "Mois;G;V\n2024-01;a;1\n2024-02;;2\n2024-03;b;3\n", true, std::nullopt},
        CasDeFeuille{"un_seul_groupe", "Mois;G;V\n2024-01;a;1\n2024-02;a;2\n2024-03;a;3\n", true, std::nullopt},
        CasDeFeuille{"neuf_groupes",
                     "Mois;G;V\n2024-01;a;1\n2024-02;b;1\n2024-03;c;1\n2024-04;d;1\n2024-05;e;1\n2024-06;f;1\n"
                     "2024-07;g;1\n2024-08;h;1\n2024-09;i;1\n",
                     true, std::nullopt},
        CasDeFeuille{"huit_groupes",
                     "Mois;G;V\n2024-01;a;1\n2024-02;b;1\n2024-03;c;1\n2024-04;d;1\n2024-05;e;1\n2024-06;f;1\n"
                     "2024-07;g;1\n2024-08;h;1\n",
                     true, "G"}),
    [](const auto& cas) { return cas.param.nom; });

// A missing file and a sheet name that does not exist both come back as an empty result, with no
// exception for the caller to handle.
TEST(LireFeuille, un_fichier_ou_une_feuille_absente_ne_donne_rien) {
  tests::DossierTemporaire d;
  Ventes{}.ecrire(d / "ventes.xlsx");
  EXPECT_FALSE(lire_feuille((d / "absent.csv").string()));
  EXPECT_FALSE(lire_feuille((d / "absent.xlsx").string()));
  EXPECT_FALSE(lire_feuille((d / "ventes.xlsx").string(), "Autre"));
}

// --- Bad files --------------------------------------------------------------------------

class FichiersAbimes : public ::testing::Test {
 protected:
  // The good workbook is written before each test, so the damaged file is the one thing a test has
  // to add.
  FichiersAbimes() { Ventes{}.ecrire(d / "ventes.xlsx"); }
  // The dashboard of the good workbook and `autre`, checked to be the same page
  // as the good workbook's alone.
  void ecarte(const fs::path& autre) {
    // The capture has to start before the pages are composed, or the warning would be written
    // before anything listens for it.
    soutien::CaptureDuJournal journal;
    const auto seul = tableau_de_bord({(d / "ventes.xlsx").string()}, "fr");
    // The damaged file is given first, so this also proves that reading goes on to the files after
    // it.
    const auto avec = tableau_de_bord({autre.string(), (d / "ventes.xlsx").string()}, "fr");
    ASSERT_TRUE(seul);
    ASSERT_TRUE(avec);
    EXPECT_EQ(avec->faits, seul->faits);
    EXPECT_EQ(avec->lignes, seul->lignes);
    // Exactly one warning, naming the file: none would hide that it was left out, and several
    // would mean it was reported more than once.
    EXPECT_EQ(journal.combien_contiennent("table ignorée, feuilles illisibles : " + autre.string()), 1u);
  }
  tests::DossierTemporaire d;
};

TEST_F(FichiersAbimes, un_classeur_abime_est_ecarte_avec_un_avertissement) {
  // Starts with the signature of a zip archive and continues as plain text, so a check of the
  // first bytes alone would accept it. The space after \x04 also ends the escape; without it the
  // letters "ce" would be read as more hexadecimal digits.
  tests::ecrire_fichier(d / "abime.xlsx", "PK\x03\x04 ceci n'est pas un classeur");
  ecarte(d / "abime.xlsx");
}

TEST_F(FichiersAbimes, un_classeur_a_dtd_est_ecarte_avec_un_avertissement) {
  // Unlike the previous file, this is a real archive with the expected parts. What sets it aside
  // is the document type declaration in the workbook part, whose entity is used as a sheet name.
  std::vector<std::pair<std::string, std::string>> entrees{
      {"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
      {"_rels/.rels", soutien::liens_du_paquet("xl/workbook.xml")},
      {"xl/workbook.xml",
       "<?xml version=\"1.0\"?><!DOCTYPE workbook [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
       "<workbook xmlns=\"" + std::string(soutien::ESPACE_TABLEUR) + "\"><sheets><sheet name=\"&x;\"/></sheets></workbook>"}};
  soutien::ecrire_zip(d / "dtd.xlsx", entrees);
  ecarte(d / "dtd.xlsx");
}

// With no readable sheet, from a bad file or an empty list, the result is empty rather than a page
// without content.
TEST_F(FichiersAbimes, seul_un_classeur_abime_ne_donne_pas_de_page) {
  tests::ecrire_fichier(d / "abime.xlsx", "pas un zip");
  EXPECT_FALSE(tableau_de_bord({(d / "abime.xlsx").string()}, "fr"));
  EXPECT_FALSE(tableau_de_bord({}, "fr"));
}

TEST(TableauDeBordBorne, un_tableau_de_52_Mo_est_lu_sur_ses_20_premiers_Mio) {
  tests::DossierTemporaire d;
  {
    // The inner block closes the stream, so the whole file is on disk before its size is measured.
    // Binary mode keeps each line ending to one byte, which the count of rows below depends on.
    std::ofstream f(d / "gros.csv", std::ios::binary);
    f << "Mois;Ventes\n";
    const std::string mois[] = {"2024-01;1\n", "2024-02;1\n", "2024-03;1\n", "2024-04;1\n", "2024-05;1\n", "2024-06;1\n"};
    // Each row takes 10 bytes, so 5.2 million of them plus the 12-byte heading pass 52 million
    // bytes.
    for (std::size_t r = 0; r < 5'200'000; ++r) f << mois[r % 6];
  }
  ASSERT_GE(fs::file_size(d / "gros.csv"), 52'000'000u);
  const auto p = tableau_de_bord({(d / "gros.csv").string()}, "fr");
  ASSERT_TRUE(p);
  accepte_par_le_schema(*p);
  // 20 MiB hold 2,097,150 whole rows after the header: 349,525 of each month.
  EXPECT_TRUE(contient(p->lignes, t("2024, juin : 349~525 (349525)"))) << p->lignes.back();
  // Three months of 349,525 make 1,048,575. The file has no 2023, so the comparison is with 0 and
  // the change is a dash.
  EXPECT_EQ(p->faits.front(), t("Ventes, avr. – juin 2024^: 1~048~575, contre 0 sur la même période de 2023 (—)."));
}

}  // namespace
}  // namespace orvalin::guided::essais_pilotage
