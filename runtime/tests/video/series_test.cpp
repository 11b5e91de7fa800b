// The figures a video takes from the user's tables: cells read as numbers and
// dates, the columns a table offers, the series of one and what is said of it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/dossier_temporaire.hpp"
#include "video/video.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using orvalin::commun::Json;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;
namespace series = orvalin::video::series;

// Hands the text over directly with a fixed path, so these tests need no file on disk. The
// optional is kept as it is, so that a refused table can be asserted.
std::optional<series::Tableau> tableau_des_lignes(const std::string& texte) {
  return series::tableau_du_texte("/donnees/ventes.csv", texte);
}

// For texts that must be accepted: a refusal throws with the text in its message, which fails the
// test instead of dereferencing an empty optional.
series::Tableau tableau_lu(const std::string& texte) {
  auto t = tableau_des_lignes(texte);
  if (!t) throw std::runtime_error("aucun tableau lu de : " + texte);
  return *t;
}

TEST(SeriesDeTableaux, un_nombre_se_lit_avec_ses_espaces_de_milliers_et_une_seule_decimale) {
  struct Cas {
    std::string cellule;
    std::optional<double> attendu;
  };
  // Plain, no-break and narrow no-break spaces may all group thousands, while a comma or a point
  // is a decimal mark: "1,250" is 1.25, not 1250. A cell with both marks, a unit, an exponent or
  // no digit on one side of the mark is refused whole, never read in part.
  const std::vector<Cas> cas = {
      {"1 250,5", 1250.5},     {"26.07", 26.07},          {"1,250", 1.25},
      {"  -3 ", -3.0},         {"+12", 12.0},              {"1\u00A0250", 1250.0},
      {"1\u202F250,75", 1250.75}, {"2019", 2019.0},        {"1.250,5", std::nullopt},
      {"12 %", std::nullopt},  {"12 €", std::nullopt},     {"12,", std::nullopt},
      {",5", std::nullopt},    {"- 5", std::nullopt},      {"", std::nullopt},
      {"abc", std::nullopt},   {"1e5", std::nullopt},      {"0x10", std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(series::nombre(c.cellule), c.attendu) << "« " << c.cellule << " »";
}

TEST(SeriesDeTableaux, une_date_se_lit_par_la_premiere_forme_qui_prend_toute_la_cellule) {
  struct Cas {
    std::string cellule;
    std::optional<year_month_day> attendu;
  };
  // Two-digit years turn at 69: "69" gives 1969 and "68" gives 2068. A month without a day stands
  // for its first day, and a day missing from the calendar, such as 29 February 2023, is refused
  // rather than moved to March.
  const std::vector<Cas> cas = {
      {"2024-01-31", 2024y / 1 / 31},  {"2024-1-5", 2024y / 1 / 5},
      // Day first: the 3rd of April; month first only when the day cannot be.
      {"03/04/2024", 2024y / 4 / 3},   {"12/31/2024", 2024y / 12 / 31},
      {"3/4/24", 2024y / 4 / 3},       {"31/12/69", 1969y / 12 / 31},
      {"01/01/68", 2068y / 1 / 1},     {"05-jan-24", 2024y / 1 / 5},
      {"05-JAN-2024", 2024y / 1 / 5},  {"7-Dec-99", 1999y / 12 / 7},
      {"2024/02/29", 2024y / 2 / 29},  {" 2024-01 ", 2024y / 1 / 1},
      {"2023-02-29", std::nullopt},    {"2024", std::nullopt},
      {"05-janv-24", std::nullopt},    {"2024-13", std::nullopt},
      {"2024-01-01 10:00", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cas) {
    const auto lue = series::date(c.cellule);
    if (!c.attendu) {
      EXPECT_FALSE(lue) << "« " << c.cellule << " »";
    } else {
      // Must stop the test here, since the next check dereferences the result.
      ASSERT_TRUE(lue) << "« " << c.cellule << " »";
      EXPECT_EQ(year_month_day(*lue), *c.attendu) << "« " << c.cellule << " »";
    }
  }
}

TEST(SeriesDeTableaux, un_export_au_point_virgule_a_decimales_a_virgule_donne_ses_colonnes) {
  // One text gathers the traits of such an export: a byte order mark, which must not stay glued to
  // "Mois", CRLF line ends, an empty line, a row of separators only, and a separator inside
  // quotes.
  const auto t = tableau_lu("\xEF\xBB\xBFMois;CA;Note\r\n2024-01;1 250,50;bien\r\n\r\n;;\r\n2024-02;1 310,00;\"a;b\"\r\n");
  EXPECT_EQ(t.entetes, (std::vector<std::string>{"Mois", "CA", "Note"}));
  EXPECT_EQ(t.colonne_des_dates, "Mois");
  EXPECT_EQ(t.colonnes_de_nombres, std::vector<std::string>{"CA"});
  ASSERT_EQ(t.lignes.size(), 2u);  // the blank rows dropped
  EXPECT_EQ(t.lignes[1][2], "a;b");
  const auto s = series::serie_de(t, "CA");
  ASSERT_TRUE(s);
  // The two labels are the date cells as written, taken from the first and last points.
  EXPECT_EQ(*s, (series::Serie{"CA", {1250.5, 1310.0}, "2024-01", "2024-02"}));
}

TEST(SeriesDeTableaux, les_tableaux_refuses_et_les_colonnes_a_la_part_limite) {
  // 8 of the 10 filled cells are numbers, and that is enough. Were the blank cell counted, the
  // share would be 8 of 11, about 73 %.
  std::string huit_sur_dix = "Nom,Valeur\n";
  for (int i = 0; i < 8; ++i) huit_sur_dix += "a," + std::to_string(i) + "\n";
  huit_sur_dix += "b,haut\nc,bas\nd,\n";  // the blank cell does not count
  std::string sept_sur_dix = "Nom,Valeur\n";
  for (int i = 0; i < 7; ++i) sept_sur_dix += "a," + std::to_string(i) + "\n";
  sept_sur_dix += "b,haut\nc,bas\nd,milieu\n";
  EXPECT_EQ(tableau_lu(huit_sur_dix).colonnes_de_nombres, std::vector<std::string>{"Valeur"});
  // With 7 in 10 "Valeur" is no number column, and a table left without one is refused altogether.
  EXPECT_FALSE(tableau_des_lignes(sept_sur_dix)) << "7 sur 10 : aucune colonne de nombres";
  EXPECT_FALSE(tableau_des_lignes("Mois,CA\n2024-01,12\n")) << "une seule ligne de données";
  EXPECT_FALSE(tableau_des_lignes("Mois,Ville\n2024-01,Lyon\n2024-02,Nantes\n")) << "aucun nombre";
  EXPECT_FALSE(tableau_des_lignes(""));
  // Bare years are numbers, never dates; a column without a header is no column.
  const auto annees = tableau_lu("Année,Chantiers,\n2019,12,3\n2020,15,4\n2021,18,5\n");
  EXPECT_EQ(annees.colonne_des_dates, std::nullopt);
  // The third column holds only numbers, yet is left out for its empty header.
  EXPECT_EQ(annees.colonnes_de_nombres, (std::vector<std::string>{"Année", "Chantiers"}));
  // A short row is completed; tabs are guessed as the separator.
  const auto courte = tableau_lu("A\tB\n1\t2\n3\n");
  EXPECT_EQ(courte.lignes[1], (std::vector<std::string>{"3", ""}));
  // B has a single filled cell, "2". The cell added to the short row is blank, so the share is 1
  // of 1.
  EXPECT_EQ(courte.colonnes_de_nombres, (std::vector<std::string>{"A", "B"}));
  // "|" is no separator here: one column of texts, none of numbers.
  EXPECT_FALSE(tableau_des_lignes("a|b\n1|2\n3|4\n"));
}

TEST(SeriesDeTableaux, des_octets_latin_1_sont_remplaces_et_le_tableau_se_lit) {
  // The literal is cut after \xE9 because the following "e" is a hexadecimal digit and would be
  // taken into the escape.
  const auto t = tableau_lu("Co\xFBt;Ann\xE9""e\n12;2019\n15;2020\n");
  EXPECT_EQ(t.entetes, (std::vector<std::string>{"Co\uFFFDt", "Ann\uFFFDe"}));
  EXPECT_EQ(t.colonnes_de_nombres, (std::vector<std::string>{"Co\uFFFDt", "Ann\uFFFDe"}));
}

TEST(SeriesDeTableaux, la_serie_suit_les_dates_quand_toutes_se_lisent_sinon_le_fichier) {
  // CA reads in 4 of its 5 filled cells, so it stays a number column despite "n/a".
  const auto desordre = tableau_lu("Date,CA,Texte\n2024-03-01,30,x\n2024-01-01,10,y\n2024-02-01,20,z\n2024-01-01,11,w\n"
                                   ",,\n2024-04-01,n/a,v\n");
  // The two rows of 2024-01-01 keep their file order, 10 then 11. The last label is 2024-03-01,
  // not 2024-04-01, because a row whose number does not read gives neither a point nor a label.
  EXPECT_EQ(series::serie_de(desordre, "CA"),
            (series::Serie{"CA", {10, 11, 20, 30}, "2024-01-01", "2024-03-01"}));
  // One date cell that does not read (5 of 6 read: still the date column).
  const auto illisible = tableau_lu("Date,CA\n2024-03-01,30\n2024-01-01,10\nplus tard,40\n2024-02-01,20\n"
                                    "2024-05-01,50\n2024-06-01,60\n");
  ASSERT_EQ(illisible.colonne_des_dates, "Date");
  // A single unreadable date gives up sorting for the whole series, and the labels are then the
  // ends of the file order.
  EXPECT_EQ(series::serie_de(illisible, "CA"),
            (series::Serie{"CA", {30, 10, 40, 20, 50, 60}, "2024-03-01", "2024-06-01"}));
  EXPECT_EQ(series::serie_de(desordre, "Texte"), std::nullopt);
  EXPECT_EQ(series::serie_de(desordre, "Date"), std::nullopt);
  // Under two points once the unread cells are skipped.
  const auto un_point = tableau_lu("A,B\n1,2\n3,x\n4,5\n6,7\n8,9\n");
  ASSERT_EQ(un_point.colonnes_de_nombres, (std::vector<std::string>{"A", "B"}));
  series::Tableau deux_lignes = un_point;
  // The rows are replaced after reading: with 1 number in 2 cells, B would not have been accepted
  // as a number column from text.
  deux_lignes.lignes = {{"1", "x"}, {"2", "3"}};
  EXPECT_EQ(series::serie_de(deux_lignes, "B"), std::nullopt);
}

TEST(SeriesDeTableaux, les_trois_chiffres_et_le_resume) {
  struct Cas {
    std::vector<double> valeurs;
    double variation;
    double plus_haut;
    double moyenne;
    int decimales;
    std::string resume;
  };
  // The variation is relative to the first value, (125 - 100) / 100 = 25 %, and 0 when that value
  // is 0. Whole values give a mean without decimals, 113.75 becoming 114, while 1.5 and 2 keep
  // two. The summary writes six significant digits at most, hence 2e+06.
  const std::vector<Cas> cas = {
      {{100, 140, 90, 125}, 25.0, 140, 114, 0,
       "ventes.csv, column CA: 4 values from a to b; first 100, last 125 (+25 %), highest 140, lowest 90."},
      {{0, 5}, 0.0, 5, 2, 0,  // 2.5 rounds to the even 2
       "ventes.csv, column CA: 2 values from a to b; first 0, last 5 (+0 %), highest 5, lowest 0."},
      {{1, 2, 3, 4}, 300.0, 4, 2, 0,
       "ventes.csv, column CA: 4 values from a to b; first 1, last 4 (+300 %), highest 4, lowest 1."},
      {{1.5, 2}, 33.3, 2, 1.75, 2,
       "ventes.csv, column CA: 2 values from a to b; first 1.5, last 2 (+33.3 %), highest 2, lowest 1.5."},
      {{2000000, 1930000}, -3.5, 2000000, 1965000, 0,
       "ventes.csv, column CA: 2 values from a to b; first 2e+06, last 1.93e+06 (-3.5 %), highest 2e+06, lowest "
       "1.93e+06."},
  };
  for (const auto& c : cas) {
    const series::Serie s{"CA", c.valeurs, "a", "b"};
    const auto chiffres = series::chiffres_de_la_serie(s, "fr");
    ASSERT_EQ(chiffres.size(), 3u);
    EXPECT_EQ(chiffres[0], (Json{{"value", c.variation}, {"unit", "%"}, {"label", "Variation"}, {"decimals", 1}}));
    EXPECT_EQ(chiffres[1]["value"], c.plus_haut);
    EXPECT_EQ(chiffres[1]["decimals"], c.decimales);
    EXPECT_EQ(chiffres[2]["value"], c.moyenne);
    EXPECT_EQ(chiffres[2]["decimals"], c.decimales);
    EXPECT_FALSE(chiffres[1].contains("unit"));
    EXPECT_EQ(series::resume_de_la_serie("/donnees/ventes.csv", s), c.resume);
  }
  const series::Serie s{"CA", {1, 2}, "", ""};
  EXPECT_EQ(series::chiffres_de_la_serie(s, "en")[0]["label"], "Change");
  // Only a difference between the languages is required, so the wording can change freely.
  EXPECT_NE(series::chiffres_de_la_serie(s, "en")[1]["label"], series::chiffres_de_la_serie(s, "fr")[1]["label"]);
  // An unknown language throws; it does not fall back on another.
  EXPECT_THROW(series::chiffres_de_la_serie(s, "de"), std::invalid_argument);
}

TEST(SeriesDeTableaux, les_fichiers_de_donnees_et_la_taille_lue) {
  DossierTemporaire d;
  ecrire_fichier(d / "B.CSV", "A,B\n1,2\n3,4\n");
  ecrire_fichier(d / "a.csv", "A,B\n1,2\n3,4\n");
  ecrire_fichier(d / "c.txt", "A,B\n1,2\n3,4\n");
  ecrire_fichier(d / "sous" / "d.csv", "A,B\n1,2\n3,4\n");
  // The extension is matched whatever its case, subfolders are not entered, and a.csv comes before
  // B.CSV, which a plain byte order would reverse.
  EXPECT_EQ(series::fichiers_de_donnees(d.chemin()), (std::vector<fs::path>{d / "a.csv", d / "B.CSV"}));
  EXPECT_TRUE(series::fichiers_de_donnees(d / "a.csv").empty());
  EXPECT_TRUE(series::fichiers_de_donnees(d / "absent").empty());

  // Padded with spaces in the last cell, up to the limit and one byte past it.
  const std::string debut = "Mois,CA\n2024-01,10\n2024-02,20";
  // Brings the file to exactly TAILLE_MAX bytes. The spaces land in the last cell, which must
  // still read as 20.
  const std::string juste(series::TAILLE_MAX - debut.size(), ' ');
  ecrire_fichier(d / "juste.csv", debut + juste);
  ecrire_fichier(d / "trop.csv", debut + juste + " ");
  // Pins the limit itself at 2,000,000 bytes, so changing TAILLE_MAX fails here.
  ASSERT_EQ(fs::file_size(d / "trop.csv"), 2'000'001u);
  const auto lu = series::lire_le_tableau(d / "juste.csv");
  ASSERT_TRUE(lu);
  EXPECT_EQ(lu->chemin, (d / "juste.csv").string());
  EXPECT_EQ(series::serie_de(*lu, "CA")->valeurs, (std::vector<double>{10, 20}));
  // A file over the limit is refused, not cut short.
  EXPECT_FALSE(series::lire_le_tableau(d / "trop.csv"));
  EXPECT_FALSE(series::lire_le_tableau(d / "absent.csv"));
  EXPECT_FALSE(series::lire_le_tableau(d / "sous"));
}

TEST(SeriesDeTableaux, au_plus_cinq_mille_lignes_de_donnees_sont_lues) {
  std::string texte = "N\n";
  // Ten rows too many, each holding its own index, so the last value shows which rows were kept.
  for (std::size_t i = 0; i < series::LIGNES_MAX + 10; ++i) texte += std::to_string(i) + "\n";
  const auto t = tableau_lu(texte);
  EXPECT_EQ(t.lignes.size(), series::LIGNES_MAX);
  // The first rows are kept and the surplus is dropped without refusing the table. The header is
  // not counted, so the last index is LIGNES_MAX - 1.
  EXPECT_EQ(series::serie_de(t, "N")->valeurs.back(), static_cast<double>(series::LIGNES_MAX - 1));
}

}  // namespace
