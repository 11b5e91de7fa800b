/*
 * Checks the colour helpers behind a document's theme: reading a hexadecimal text, mixing towards
 * white, choosing an ink that reads on a background, and telling whether table cells are short.
 * The ink tests assert the contrast they rely on before checking the choice, so a changed
 * threshold shows up as a broken premise and not as a puzzling result.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/domain/couleurs.hpp"
#include "documents/domain/theme.hpp"

namespace {
using namespace orvalin::documents::domain;

// Compares channel by channel, so a failure names the one that is wrong. Opacity defaults to 1,
// the value expected of a colour read from text.
void attendre_la_couleur(const Couleur& c, double r, double v, double b, double o = 1.0) {
  EXPECT_DOUBLE_EQ(c.rouge, r);
  EXPECT_DOUBLE_EQ(c.vert, v);
  EXPECT_DOUBLE_EQ(c.bleu, b);
  EXPECT_DOUBLE_EQ(c.opacite, o);
}

TEST(Couleurs, couleur_d_un_texte) {
  attendre_la_couleur(couleur_de("#17375E"), 0x17 / 255.0, 0x37 / 255.0, 0x5E / 255.0);
  EXPECT_EQ(couleur_de("#17375e"), couleur_de("#17375E"));
  attendre_la_couleur(couleur_de("#FFFFFF"), 1, 1, 1);
  // Empty, too short, without "#", with non-hexadecimal digits, too long: each gives the default
  // colour instead of an error.
  for (const char* pas_une_couleur : {"", "#12345", "17375E", "#GG0000", "#17375E0"})
    EXPECT_EQ(couleur_de(pas_une_couleur), Couleur{}) << pas_une_couleur;
}

TEST(Couleurs, teinte_sur_blanc) {
  const Couleur c{.rouge = 1.0, .vert = 0.0, .bleu = 0.5, .opacite = 0.7};
  // Each channel moves towards 1, keeping only a share of its distance from white. Here the share
  // is 0.08: green goes from 0 to 0.92 and blue from 0.5 to 1 - 0.5 × 0.08 = 0.96. Opacity is left
  // as it was.
  attendre_la_couleur(teinte(c, TEINTE_D_ENCADRE), 1.0, 0.92, 0.96, 0.7);
  attendre_la_couleur(teinte(c, TEINTE_D_ENCADRE_DOUX), 1.0, 0.96, 0.98, 0.7);
  attendre_la_couleur(teinte(c, 0.0), 1.0, 1.0, 1.0, 0.7);
  attendre_la_couleur(teinte(c, 1.0), 1.0, 0.0, 0.5, 0.7);
}

TEST(Couleurs, encres_du_theme) {
  Theme sombre;  // a dark main colour
  sombre.primaire = "#17375E";
  sombre.texte = "#1F2933";
  EXPECT_EQ(encre_sur(sombre), couleur_de("#FFFFFF"));
  EXPECT_EQ(encre_des_titres(sombre), couleur_de("#17375E"));

  Theme pale = sombre;  // a main colour too pale for white or for titles on white
  pale.primaire = "#FFE08A";
  EXPECT_EQ(encre_sur(pale), couleur_de("#1F2933"));
  EXPECT_EQ(encre_des_titres(pale), couleur_de("#1F2933"));

  Theme moyen = sombre;  // neither white nor the body ink reads on it
  moyen.primaire = "#808080";
  moyen.texte = "#2B2B2B";
  // Both asserts are needed to reach the last choice: white is tried, then the body ink, and black
  // is used when neither has enough contrast.
  ASSERT_LT(contraste(BLANC, moyen.primaire), CONTRASTE_AA);
  ASSERT_LT(contraste(moyen.texte, moyen.primaire), CONTRASTE_AA);
  EXPECT_EQ(encre_sur(moyen), couleur_de("#000000"));
}

TEST(Couleurs, lisible_en_grand) {
  Theme theme;
  theme.primaire = "#17375E";
  struct Cas {
    const char* couleur;
    std::string attendu;
  };
  // #949494 is just above the large-type threshold, #959595 just below.
  ASSERT_GE(contraste("#949494", BLANC), CONTRASTE_EN_GRAND);
  ASSERT_LT(contraste("#959595", BLANC), CONTRASTE_EN_GRAND);
  // A colour that reads in large type is returned unchanged, black included. The others are
  // replaced by the title ink, which is the main colour here.
  for (const auto& c : std::vector<Cas>{{"#D9772B", "#D9772B"},
                                        {"#949494", "#949494"},
                                        {"#959595", "#17375E"},
                                        {"#F5C542", "#17375E"},
                                        {"#FFFFFF", "#17375E"},
                                        {"#000000", "#000000"}})
    EXPECT_EQ(lisible_en_grand(c.couleur, theme), c.attendu) << c.couleur;
  // With a pale main colour the title ink is the body ink.
  theme.primaire = "#FFE08A";
  EXPECT_EQ(lisible_en_grand("#F5C542", theme), theme.texte);
}

TEST(Couleurs, cases_courtes) {
  std::string quarante;
  for (int i = 0; i < 40; ++i) quarante += "é";  // 40 characters, 80 bytes
  // 41 characters in 81 bytes. Paired with the 80-byte text that passes, it shows that the limit
  // counts characters and not bytes.
  const std::string quarante_et_un = quarante + "e";
  using Lignes = std::vector<std::vector<std::string>>;
  EXPECT_TRUE(cases_courtes(Lignes{}));
  EXPECT_TRUE(cases_courtes(Lignes{{}, {}}));
  EXPECT_TRUE(cases_courtes(Lignes{{"Lot 1", quarante}, {"", "12 €"}}));
  // One cell that is too long, even in the last row, is enough to refuse the whole table.
  EXPECT_FALSE(cases_courtes(Lignes{{"Lot 1", "x"}, {"Lot 2", quarante_et_un}}));
  EXPECT_FALSE(cases_courtes(Lignes{{std::string(41, 'a')}}));
}

}  // namespace
