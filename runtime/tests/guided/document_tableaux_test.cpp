// Figure tables rebuilt from statements that Cairo draws with their text at
// known places, read back through the real PDF engine, and the fact sentences
// written from them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "guided/guided.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/pdf_d_essai.hpp"

namespace orvalin::guided {
namespace {

using langues::Langue;
using tests::DessinDePage;
using tests::DossierTemporaire;
using tests::ecrire_fichier;
using tests::ecrire_texte;
using tests::PageDEssai;
using tests::pdf_d_essai;

// Right edges of the two year columns and of a third one further left.
constexpr double COLONNE_N = 430;
constexpr double COLONNE_N1 = 530;
constexpr double TAILLE = 10;

// One line of a statement: its label at the left margin, its cells each
// right-aligned on an edge.
struct LigneDEssai {
  // An empty label draws nothing, which is how a line made only of column headings is written.
  std::string libelle{};
  // Each pair holds the right edge in page units, then the text exactly as printed. With no pair,
  // the line is a title.
  std::vector<std::pair<double, std::string>> cellules{};
};

// Turns the lines into a drawing callback for one page. The callback owns its copy of the lines,
// so it can run after the caller's vector is gone. Label and cells of a line share one height, and
// each line moves down 16 units, empty or not, so a text of size 10 stays clear of its neighbours.
DessinDePage releve(std::vector<LigneDEssai> lignes) {
  return [lignes = std::move(lignes)](cairo_t* cr) {
    double y = 80;
    for (const auto& ligne : lignes) {
      if (!ligne.libelle.empty()) ecrire_texte(cr, 72, y, ligne.libelle, TAILLE);
      for (const auto& [droite, texte] : ligne.cellules) tests::ecrire_texte_a_droite(cr, droite, y, texte, TAILLE);
      y += 16;
    }
  };
}

// Builds a row with two figures: n lands in the left column at 430 and n1 in the right one at 530,
// the same edges as the years of ANNEES.
LigneDEssai rangee(std::string libelle, std::string n, std::string n1) {
  return {std::move(libelle), {{COLONNE_N, std::move(n)}, {COLONNE_N1, std::move(n1)}}};
}

const LigneDEssai ANNEES{"", {{COLONNE_N, "2024"}, {COLONNE_N1, "2023"}}};

// A statement mixing the hard cases: titles without figures, a negative in parentheses, a zero,
// and a last row whose label is only "TOTAL :" and so says nothing without the title above it.
std::vector<LigneDEssai> compte_de_resultat() {
  return {{"COMPTE DE RÉSULTAT", {}},
          ANNEES,
          {"CHARGES D'EXPLOITATION", {}},
          rangee("Achats de marchandises", "812 400", "760 100"),
          rangee("Dotations", "12 345", "(1 200)"),
          rangee("Impôts et taxes", "35 120", "0"),
          {"CHARGES EXCEPTIONNELLES", {}},
          rangee("TOTAL :", "1 482 300", "1 377 950")};
}

class Releves : public ::testing::Test {
 protected:
  std::filesystem::path ecrire(const std::string& nom, const std::vector<PageDEssai>& pages) {
    const auto chemin = dossier_ / nom;
    ecrire_fichier(chemin, pdf_d_essai(pages));
    return chemin;
  }
  // Draws one PDF page per inner vector and reads the file back at once. Each call uses the same
  // file name, so a test that calls it twice must not count on the first file afterwards; the
  // returned tables are values of their own.
  std::vector<TableauLu> lire(const std::vector<std::vector<LigneDEssai>>& pages) {
    std::vector<PageDEssai> dessins;
    for (const auto& page : pages) dessins.push_back({releve(page)});
    return tableaux_du_pdf(ecrire("releve.pdf", dessins));
  }

  DossierTemporaire dossier_;
};

TEST_F(Releves, rebatit_les_lignes_des_deux_colonnes_nommees_par_leurs_annees) {
  // The first page holds only a title, so the table has to come from page 2, which also shows that
  // pages count from 1.
  const auto tableaux = lire({{{"Rapport de gestion", {}}}, compte_de_resultat()});
  ASSERT_EQ(tableaux.size(), 1u);
  const auto& t = tableaux[0];
  EXPECT_EQ(t.fichier, "releve.pdf");
  EXPECT_EQ(t.page, 2);
  EXPECT_EQ(t.colonnes, (std::vector<std::string>{"2024", "2023"}));
  // The bare total takes the nearest title above it and loses its colon, while rows with a label
  // of their own take no title. "(1 200)" reads as -1200, and the printed "0" is kept as a value,
  // not as a gap.
  const std::vector<LigneChiffree> attendues{
      {2, "Achats de marchandises", {812400, 760100}},
      {2, "Dotations", {12345, -1200}},
      {2, "Impôts et taxes", {35120, 0}},
      {2, "CHARGES EXCEPTIONNELLES — TOTAL", {1482300, 1377950}},
  };
  EXPECT_EQ(t.lignes, attendues);
}

// Only the two right columns stand under a year. For "Constructions" the cells at 250 and 330 (900
// 000 and 300 000) are dropped, and 600 000 and 640 000 remain, without any part of the dropped
// cells slipping into the label.
TEST_F(Releves, un_bilan_a_quatre_colonnes_garde_les_deux_de_droite) {
  auto actif = [](std::string libelle, std::string brut, std::string amorti, std::string n, std::string n1) {
    return LigneDEssai{std::move(libelle), {{250, std::move(brut)}, {330, std::move(amorti)},
                                            {COLONNE_N, std::move(n)}, {COLONNE_N1, std::move(n1)}}};
  };
  const auto tableaux = lire({{ANNEES, actif("Constructions", "900 000", "300 000", "600 000", "640 000"),
                               actif("Matériel", "250 000", "150 000", "100 000", "120 000"),
                               actif("Stocks", "80 000", "5 000", "75 000", "70 000")}});
  ASSERT_EQ(tableaux.size(), 1u);
  const std::vector<LigneChiffree> attendues{{1, "Constructions", {600000, 640000}},
                                             {1, "Matériel", {100000, 120000}},
                                             {1, "Stocks", {75000, 70000}}};
  EXPECT_EQ(tableaux[0].lignes, attendues);
}

// Two ways to fall short under a valid line of years: four values in a single column, or two
// columns with two rows each. Three rows in both columns are enough in the tests around this one.
TEST_F(Releves, une_colonne_seule_ou_trop_peu_de_valeurs_alignees_ne_font_pas_de_tableau) {
  const std::vector<LigneDEssai> une_colonne{{"", {{COLONNE_N, "2024"}, {COLONNE_N1, "2023"}}},
                                             {"Achats", {{COLONNE_N1, "1 200"}}},
                                             {"Ventes", {{COLONNE_N1, "3 400"}}},
                                             {"Salaires", {{COLONNE_N1, "5 600"}}},
                                             {"Loyers", {{COLONNE_N1, "7 800"}}}};
  const std::vector<LigneDEssai> deux_valeurs{ANNEES, rangee("Achats", "1 200", "1 100"),
                                              rangee("Ventes", "3 400", "3 300")};
  EXPECT_TRUE(lire({une_colonne}).empty());
  EXPECT_TRUE(lire({deux_valeurs}).empty());
}

TEST_F(Releves, les_annees_des_colonnes_viennent_d_une_ligne_d_annees_seules_ou_de_n_et_n_1_dates) {
  struct Cas {
    std::string nom;
    std::vector<LigneDEssai> entete;
    // No value means that the page must give no table at all, not a table with unnamed columns.
    std::optional<std::vector<std::string>> colonnes;
  };
  // In the dated case, 31/12/2024 makes N 2024 and N-1 2023, with or without spaces around the
  // hyphen. In the last case the year at 480 lies midway between the value edges 430 and 530, and
  // the one at 150 is far from both, so the columns cannot each get a year.
  const std::vector<Cas> cas{
      {"années seules", {ANNEES}, std::vector<std::string>{"2024", "2023"}},
      {"une année avec un mot par case", {{"", {{COLONNE_N, "Exercice 2024"}, {COLONNE_N1, "Exercice 2023"}}}},
       std::nullopt},
      {"N et N-1 sous une date",
       {{"Bilan au 31/12/2024", {}}, {"", {{COLONNE_N, "N"}, {COLONNE_N1, "N - 1"}}}},
       std::vector<std::string>{"2024", "2023"}},
      {"N et N-1 sans date", {{"Bilan de l'exercice", {}}, {"", {{COLONNE_N, "N"}, {COLONNE_N1, "N-1"}}}},
       std::nullopt},
      {"deux colonnes sous une seule année", {{"", {{150, "2023"}, {480, "2024"}}}}, std::nullopt},
  };
  for (const auto& c : cas) {
    // The same three full rows follow each heading, so the heading alone decides whether a table
    // comes out.
    auto page = c.entete;
    page.push_back(rangee("Achats consommés", "1 200", "1 100"));
    page.push_back(rangee("Ventes de produits", "3 400", "3 300"));
    page.push_back(rangee("Charges de personnel", "5 600", "5 500"));
    const auto tableaux = lire({page});
    if (!c.colonnes) {
      EXPECT_TRUE(tableaux.empty()) << c.nom;
      continue;
    }
    ASSERT_EQ(tableaux.size(), 1u) << c.nom;
    EXPECT_EQ(tableaux[0].colonnes, *c.colonnes) << c.nom;
    EXPECT_EQ(tableaux[0].lignes.size(), 3u) << c.nom;
  }
}

// The labels carry "È" where "é" is meant: byte E9 is "È" in Mac Roman and "é" in Latin-1. The
// expected labels show that the repair reaches the table rows too.
TEST_F(Releves, libelles_et_titres_suivent_la_reparation_de_leur_page) {
  // Accents decoded with the Mac Roman code page: three signs on the page.
  const auto tableaux = lire({{ANNEES, rangee("Charges rÈelles", "1 200", "1 100"),
                               rangee("CrÈances clients", "3 400", "3 300"),
                               rangee("PrÈvisions †", "5 600", "5 500")}});
  ASSERT_EQ(tableaux.size(), 1u);
  ASSERT_EQ(tableaux[0].lignes.size(), 3u);
  EXPECT_EQ(tableaux[0].lignes[0].libelle, "Charges réelles");
  EXPECT_EQ(tableaux[0].lignes[1].libelle, "Créances clients");
  // The dagger is byte A0 in Mac Roman, a no-break space in Latin-1. Once repaired it is only
  // trailing space, so the label ends at the word.
  EXPECT_EQ(tableaux[0].lignes[2].libelle, "Prévisions");
}

TEST_F(Releves, les_faits_donnent_l_ecart_calcule_et_son_pourcentage_quand_il_a_un_sens) {
  const auto tableaux = lire({compte_de_resultat()});
  // The gap is the recent value minus the older one: 1 482 300 - 1 377 950 = 104 350, or 7.6 % of
  // the older value. The percentage is left out when the older value is 0, and when the sign
  // changes, as from -1 200 to 12 345.
  const auto faits = faits_des_tableaux(tableaux, Langue::FR);
  std::vector<std::string> textes;
  for (const auto& f : faits) {
    EXPECT_EQ(f.fichier, "releve.pdf");
    EXPECT_EQ(f.page, 1);
    textes.push_back(f.texte);
  }
  // Capitalised labels first, then the largest recent values.
  const std::vector<std::string> attendus{
      "CHARGES EXCEPTIONNELLES — TOTAL : 1\u202F482\u202F300 en 2024, contre 1\u202F377\u202F950 en 2023 "
      "(écart +104\u202F350 ; +7,6 %).",
      "Achats de marchandises : 812\u202F400 en 2024, contre 760\u202F100 en 2023 (écart +52\u202F300 ; +6,9 %).",
      "Impôts et taxes : 35\u202F120 en 2024, contre 0 en 2023 (écart +35\u202F120).",
      "Dotations : 12\u202F345 en 2024, contre \u22121\u202F200 en 2023 (écart +13\u202F545).",
  };
  EXPECT_EQ(textes, attendus);
  // The language changes the words and the spacing of the colon; the figures keep their French
  // grouping and the true minus sign.
  const auto en = faits_des_tableaux(tableaux, Langue::EN);
  ASSERT_EQ(en.size(), 4u);
  EXPECT_EQ(en[3].texte, "Dotations: 12\u202F345 in 2024, against \u22121\u202F200 in 2023 (difference +13\u202F545).");
}

// The recent year is found by its name, not its position: here it is on the right. The percentage
// is taken on the size of the older value, so a loss going from -200 to -250 gives -50 / 200 =
// -25,0 %. The loss comes before 7,25, which fits a ranking by size without sign. The table with a
// single column name gives no fact.
TEST(FaitsDesTableaux, ecarts_negatifs_decimales_et_colonne_recente_a_droite) {
  const std::vector<TableauLu> tableaux{
      {"a.pdf", 3, {"2023", "2024"}, {{3, "Perte nette", {-200, -250}}, {3, "Frais de port", {8, 7.25}}}},
      {"b.pdf", 1, {"2024"}, {{1, "Ligne seule", {1, 2}}}},
  };
  const auto faits = faits_des_tableaux(tableaux, Langue::FR);
  ASSERT_EQ(faits.size(), 2u);
  EXPECT_EQ(faits[0].texte,
            "Perte nette : \u2212250 en 2024, contre \u2212200 en 2023 (écart \u221250 ; \u221225,0 %).");
  EXPECT_EQ(faits[1].texte, "Frais de port : 7,25 en 2024, contre 8 en 2023 (écart \u22120,75 ; \u22129,4 %).");
  EXPECT_EQ(faits[0].fichier, "a.pdf");
  EXPECT_EQ(faits[0].page, 3);
}

TEST_F(Releves, un_libelle_deja_ecrit_ne_l_est_pas_deux_fois) {
  const std::vector<LigneDEssai> page{ANNEES, rangee("Chiffre d'affaires", "9 000", "8 000"),
                                      rangee("Achats", "3 000", "2 000"), rangee("Salaires", "1 000", "900")};
  auto seconde = page;
  // Index 0 is the line of years, so this replaces the first figure row by the same label in
  // capitals with larger values.
  seconde[1] = rangee("CHIFFRE D'AFFAIRES", "19 000", "18 000");
  const auto tableaux = lire({page, seconde});
  ASSERT_EQ(tableaux.size(), 2u);
  const auto faits = faits_des_tableaux(tableaux, Langue::FR);
  // Six rows give three facts because labels compare without regard to case. The first page wins,
  // even though the capitals and the 19 000 of the second would rank higher.
  ASSERT_EQ(faits.size(), 3u);
  EXPECT_TRUE(faits[0].texte.starts_with("Chiffre d'affaires : 9\u202F000")) << faits[0].texte;
  EXPECT_EQ(faits[0].page, 1);
}

TEST_F(Releves, vingt_cinq_lignes_donnent_vingt_faits_les_totaux_d_abord) {
  std::vector<LigneDEssai> page{ANNEES};
  const std::vector<std::string> totaux{"TOTAL DES PRODUITS", "RÉSULTAT NET", "TOTAL DES CHARGES"};
  for (int k = 1; k <= 25; ++k) {
    // The totals carry the smallest values: they come first for their capitals.
    const std::string libelle = k <= 3 ? totaux[static_cast<std::size_t>(k - 1)] : "Poste numéro " + std::to_string(k);
    // Row k is worth k thousand, so the expected order can be read from the row number.
    page.push_back(rangee(libelle, std::to_string(k) + " 000", "1 000"));
  }
  const auto tableaux = lire({page});
  ASSERT_EQ(tableaux.size(), 1u);
  ASSERT_EQ(tableaux[0].lignes.size(), 25u);
  const auto faits = faits_des_tableaux(tableaux, Langue::FR);
  ASSERT_EQ(faits.size(), FAITS_MAX);
  EXPECT_TRUE(faits[0].texte.starts_with("TOTAL DES CHARGES : 3\u202F000")) << faits[0].texte;
  EXPECT_TRUE(faits[1].texte.starts_with("RÉSULTAT NET : 2\u202F000")) << faits[1].texte;
  EXPECT_TRUE(faits[2].texte.starts_with("TOTAL DES PRODUITS : 1\u202F000")) << faits[2].texte;
  // After the three totals, rows follow by falling value: i = 3 expects 28 - 3 = 25, and the
  // twentieth fact, i = 19, expects 9. Rows 4 to 8 are left out. The " : " after the number keeps
  // a shorter number from matching a longer one.
  for (std::size_t i = 3; i < faits.size(); ++i) {
    const std::string attendu = "Poste numéro " + std::to_string(28 - i) + " : ";
    EXPECT_TRUE(faits[i].texte.starts_with(attendu)) << faits[i].texte;
  }
}

// Thousands must be grouped by three with a plain, no-break or narrow no-break space, and decimals
// follow a comma. Four digits in a row are refused, which keeps a year such as 2024 from passing
// as an amount. A negative may use parentheses, a hyphen, an en dash or the minus sign.
TEST(ValeurDeCellule, la_case_entiere_suit_la_grammaire_des_montants) {
  const std::vector<std::pair<std::string, std::optional<double>>> cas{
      {"(12 345)", -12345},
      {"\u221235 120", -35120},
      {"\u20137", -7},
      {"-1 234,50", -1234.5},
      {"12\u00A0345", 12345},
      {"1\u202F234\u202F567,25", 1234567.25},
      {"0", 0},
      {"999", 999},
      {"2024", std::nullopt},
      {"1234", std::nullopt},
      {"12.5", std::nullopt},
      {"12 34", std::nullopt},
      {"1 2345", std::nullopt},
      {"12,", std::nullopt},
      {"+12", std::nullopt},
      {"12 345 €", std::nullopt},
      {"N-1", std::nullopt},
      {"", std::nullopt},
  };
  // The comparison has no tolerance; the fractions .5 and .25 are exact in binary. An empty result
  // stays distinct from the value 0.
  for (const auto& [texte, attendu] : cas) EXPECT_EQ(valeur_de_cellule(texte), attendu) << texte;
}

// A whole number is written without decimals, any other with exactly two.
TEST(NombreDeTableau, ecrit_a_la_francaise_par_le_code) {
  EXPECT_EQ(nombre_de_tableau(1482300), "1\u202F482\u202F300");
  EXPECT_EQ(nombre_de_tableau(-35120), "\u221235\u202F120");
  EXPECT_EQ(nombre_de_tableau(7.5), "7,50");
  // The value rounds to zero, so the minus sign goes too, but the two decimals stay because the
  // value was not whole.
  EXPECT_EQ(nombre_de_tableau(-0.004), "0,00");
  EXPECT_EQ(nombre_de_tableau(0), "0");
  EXPECT_EQ(nombre_de_tableau(999), "999");
}

TEST_F(Releves, une_entree_illisible_ne_donne_aucun_tableau) {
  // This statement gives a table when read intact, so the empty results for its encrypted and cut
  // copies come from the damage.
  const auto sain = pdf_d_essai({{releve(compte_de_resultat())}});
  const std::string sans_page =
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\n"
      "endobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
  const std::vector<std::pair<std::string, std::string>> cas{
      {"chiffre.pdf", tests::pdf_chiffre(sain)},
      {"tronque.pdf", sain.substr(0, sain.size() / 3)},
      {"sans_page.pdf", sans_page},
      {"vide.pdf", ""},
  };
  for (const auto& [nom, octets] : cas) {
    ecrire_fichier(dossier_ / nom, octets);
    EXPECT_TRUE(tableaux_du_pdf(dossier_ / nom).empty()) << nom;
  }
  // A missing file and a folder in place of a file also give an empty list, and no exception,
  // which would fail the test.
  EXPECT_TRUE(tableaux_du_pdf(dossier_ / "absent.pdf").empty());
  EXPECT_TRUE(tableaux_du_pdf(dossier_.chemin()).empty());
}

TEST_F(Releves, vingt_mille_caracteres_sur_une_ligne_ne_font_pas_de_tableau) {
  // The loop adds seven characters at a time and stops at 20 006. Everything lands on one line
  // with no years above it.
  std::string longue;
  while (longue.size() < 20000) longue += "12 345 ";
  // The callback holds the text by reference, which works because the PDF is drawn and written
  // before this call returns.
  const auto chemin = ecrire("long.pdf", {{[&](cairo_t* cr) { ecrire_texte(cr, 10, 400, longue, 1); }}});
  EXPECT_TRUE(tableaux_du_pdf(chemin).empty());
}

}  // namespace
}  // namespace orvalin::guided
