#include "documents/adapters/colonnes_de_tableau.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/mesureur.hpp"
#include "documents/domain/tableaux.hpp"
#include "documents/domain/theme.hpp"

namespace {

using namespace orvalin::documents::adapters;
using namespace orvalin::documents::domain;
using Lignes = std::vector<std::vector<std::string>>;

double somme(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

double largeur_de(const std::string& texte, const std::string& face, double taille) {
  return Mesureur{}.largeur(*face_enregistree(face), texte, taille);
}

TEST(CasesDeTableau, ce_qui_dit_un_nombre) {
  struct Cas {
    std::string texte;
    bool nombre;
  };
  const std::vector<Cas> cas{
      {"12 500,00 €", true},
      {"1\u00A0234,5\u00A0k€", true},
      {"(1 200)", true},
      {"−3,5 %", true},
      {"\u2013 12", true},
      {"+4 pts", true},
      {"  42  ", true},
      {"3 MD€", true},
      {"2,5 x", true},
      {"8 h", true},
      {"12 mois", false},
      {"n/a", false},
      {"environ 12", false},
      {"12 € HT", false},
      {"", false},
      {"(", false},
      {"12\u202F000 points", true},
      {"€ 12", false},
      {"1.2.3", true},
      {"12 jours", false},
  };
  for (const auto& [texte, nombre] : cas) EXPECT_EQ(case_de_nombre(texte), nombre) << texte;
}

TEST(CasesDeTableau, ce_qui_compte_pour_vide) {
  for (const std::string vide : {"", "  ", "\u2013", "\u2014", "N/A", "n.d.", "N.D.", " nc ", "-", "NC"})
    EXPECT_TRUE(case_vide(vide)) << vide;
  for (const std::string pleine : {"0", "na", "n.c.", "—12", "néant"}) EXPECT_FALSE(case_vide(pleine)) << pleine;
}

TEST(CasesDeTableau, colonnes_de_nombres) {
  struct Cas {
    const char* nom;
    Lignes lignes;
    std::vector<bool> attendu;
  };
  const std::vector<Cas> cas{
      // Three numbers among three filled cells ("n/a" does not count): a number column;
      // durations with a word unit are not.
      {"montants et durées",
       {{"Lot", "Montant", "Délai"},
        {"Gros œuvre", "12 500 €", "3 mois"},
        {"Charpente", "n/a", "2 mois"},
        {"Couverture", "(1 200)", "6 mois"},
        {"Total", "18 %", "11 mois"}},
       {false, true, false}},
      {"aucune ligne", {}, {}},
      {"colonne vide", {{"A", "–"}, {"B", "n/a"}}, {false, false}},
      // 3 numbers of 5 filled cells is 0.6: enough; 2 of 4 is not.
      {"seuil atteint", {{"1"}, {"2"}, {"3"}, {"a"}, {"b"}}, {true}},
      {"seuil manqué", {{"1"}, {"2"}, {"a"}, {"b"}}, {false}},
      // A short row has no cell in the later columns.
      {"lignes inégales", {{"x", "1"}, {"y"}, {"z", "2"}}, {false, true}},
  };
  for (const auto& c : cas) EXPECT_EQ(colonnes_de_nombres(c.lignes), c.attendu) << c.nom;
}

TEST(CasesDeTableau, fonds_de_statut) {
  EXPECT_EQ(fond_de_statut("OK"), "#DCEFDC");
  EXPECT_EQ(fond_de_statut("Vigilance : délai serré"), "#FFF0D2");
  EXPECT_EQ(fond_de_statut("alerte"), "#F8D7DA");
  EXPECT_EQ(fond_de_statut("Okapi"), "");
  EXPECT_EQ(fond_de_statut("Rien à signaler"), "");
}

TEST(LargeursDeColonnes, des_textes_courts_prennent_leur_souhait_et_le_surplus) {
  const Lignes lignes{{"Lot", "Prix"}, {"Maçonnerie", "12"}};
  const double W = 400.0;
  const auto l = largeurs_de_colonnes(lignes, "Helvetica", 9.0, W);
  ASSERT_EQ(l.size(), 2U);
  EXPECT_NEAR(somme(l), W, 1e-9);
  // Single words: each wish is raised to its minimum, the word plus JEU.
  const double souhait0 = largeur_de("Maçonnerie", "Helvetica", 9.0) + JEU + CASE_MIN;
  const double souhait1 = largeur_de("Prix", "Helvetica", 9.0) + JEU + CASE_MIN;
  EXPECT_NEAR(l[0] / l[1], souhait0 / souhait1, 1e-9);
}

TEST(LargeursDeColonnes, un_mot_d_entete_n_est_coupe_que_s_il_passe_0_4_de_la_largeur) {
  const std::string phrase =
      "Le lot comprend la dépose des menuiseries existantes, la fourniture et la pose des châssis neufs ";
  const Lignes lignes{
      {"Désignation", "Commentaire", "Observations"}, {"a", phrase + phrase, phrase + phrase}, {"b", phrase, phrase}};
  const double W = 300.0;
  const auto l = largeurs_de_colonnes(lignes, "Helvetica", 9.0, W, "Helvetica-Bold");
  ASSERT_EQ(l.size(), 3U);
  EXPECT_NEAR(somme(l), W, 1e-9);
  EXPECT_GE(l[0], largeur_de("Désignation", "Helvetica-Bold", 9.0) + JEU + CASE_MIN - 1e-9);

  // Words too wide: a header word claims 0.4 of the width as its minimum, a
  // body word a column's share; minimums above the width share it by minimum.
  const std::string mot(60, 'W');
  const auto larges =
      largeurs_de_colonnes(Lignes{{mot, mot, "a"}, {"a", "a", mot}}, "Helvetica", 9.0, W, "Helvetica-Bold");
  ASSERT_EQ(larges.size(), 3U);
  EXPECT_NEAR(larges[0], larges[1], 1e-9);
  EXPECT_NEAR(larges[0] / larges[2], (PART_D_UN_MOT_D_ENTETE * W + CASE_MIN) / (W / 3 + CASE_MIN), 1e-9);
  EXPECT_NEAR(somme(larges), W, 1e-9);
}

TEST(LargeursDeColonnes, des_minimums_qui_depassent_se_partagent_la_largeur) {
  // 40 columns of one long word each: the minimums exceed the width, shared alike.
  const std::vector<std::string> ligne(40, "Anticonstitutionnellement");
  const auto l = largeurs_de_colonnes(Lignes{ligne, ligne}, "Helvetica", 9.0, 450.0);
  ASSERT_EQ(l.size(), 40U);
  EXPECT_NEAR(somme(l), 450.0, 1e-9);
  for (const double x : l) EXPECT_NEAR(x, 450.0 / 40.0, 1e-9);

  EXPECT_TRUE(largeurs_de_colonnes(Lignes{}, "Helvetica", 9.0, 450.0).empty());
  EXPECT_EQ(largeurs_de_colonnes(Lignes{{"seul"}}, "Helvetica", 9.0, 450.0), std::vector<double>{450.0});
}

TEST(LargeursDuTableau, sur_la_largeur_utile_du_theme) {
  const Theme theme;
  const double U = largeur_utile(theme);
  const Lignes avec_entete{{"Lot", "Montant", "Délai"}, {"Gros œuvre", "12 500 €"}};  // a short row is completed
  const auto l = largeurs_du_tableau(avec_entete, theme, true);
  ASSERT_EQ(l.size(), 3U);
  EXPECT_NEAR(somme(l), U, 1e-6);

  // Label and value pairs: the label column at most 0.4 of the width, the rest shared equally.
  const std::string long_libelle = "Conditions particulières de mise en œuvre des ouvrages de second œuvre";
  const Lignes paires{{long_libelle, "Oui", "Non"}, {"Délai", "3 mois", "4 mois"}};
  const auto p = largeurs_du_tableau(paires, theme, false);
  ASSERT_EQ(p.size(), 3U);
  EXPECT_NEAR(p[0], PART_DES_LIBELLES * U, 1e-6);
  EXPECT_NEAR(p[1], p[2], 1e-9);
  EXPECT_NEAR(somme(p), U, 1e-6);
  // A short label beside long values keeps its measured width.
  const auto courte = largeurs_du_tableau(Lignes{{"Lieu", long_libelle + long_libelle, "Oui"}}, theme, false);
  const auto mesurees = largeurs_de_colonnes(Lignes{{"Lieu", long_libelle + long_libelle, "Oui"}},
                                             polices_de(theme.police_corps).normale, 0.88 * theme.taille_corps, U);
  EXPECT_LT(mesurees[0], PART_DES_LIBELLES * U);
  EXPECT_NEAR(courte[0], mesurees[0], 1e-9);
  EXPECT_NEAR(courte[1], courte[2], 1e-9);
  EXPECT_NEAR(somme(courte), U, 1e-6);
}

}  // namespace
