// The sentence splitter: cuts at sentence ends before an opening sign, never
// after an initial, at every line break, and to bounded lengths.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commun/json.hpp"
#include "guided/guided.hpp"

namespace orvalin::guided {
namespace {

struct CasDePhrases {
  std::string texte;
  std::vector<std::string> attendues;
};

class Phrases : public ::testing::TestWithParam<CasDePhrases> {};

TEST_P(Phrases, coupe_aux_fins_de_phrase_et_aux_lignes) { EXPECT_EQ(phrases(GetParam().texte), GetParam().attendues); }

INSTANTIATE_TEST_SUITE_P(
    Cas, Phrases,
    ::testing::Values(
        CasDePhrases{"M. Dupont est venu. Il a signé.", {"M. Dupont est venu.", "Il a signé."}},
        CasDePhrases{"Voir p. 12 du rapport. Ensuite.", {"Voir p. 12 du rapport.", "Ensuite."}},
        CasDePhrases{"fin ; début", {"fin ; début"}},
        CasDePhrases{"Total : 12 500 €", {"Total :", "12 500 €"}},
        CasDePhrases{"etc. Nous venons.", {"etc.", "Nous venons."}},
        CasDePhrases{"Liste :\n- un\n- deux\n\n\nFin", {"Liste :", "- un", "- deux", "Fin"}},
        CasDePhrases{"Il dit : « Oui ». Été venu ! (Note) [1] • point – tiret",
                     {"Il dit :", "« Oui ».", "Été venu !", "(Note) [1] • point – tiret"}},
        CasDePhrases{"a.\nbonjour à tous\n-\n7", {"bonjour à tous"}},
        CasDePhrases{"  des   blancs\t \u00a0 répétés  ", {"des blancs répétés"}},
        CasDePhrases{"", {}}));

TEST(Phrases, coupe_une_piece_trop_longue_a_400_points) {
  const std::string sans_espace(1000, 'x');
  const auto morceaux = phrases(sans_espace);
  ASSERT_EQ(morceaux.size(), 3u);
  EXPECT_EQ(morceaux[0].size(), 400u);
  EXPECT_EQ(morceaux[1].size(), 400u);
  EXPECT_EQ(morceaux[2].size(), 200u);

  // The only space lies before the middle: the cut is hard, at 400.
  const std::string espace_tot = std::string(100, 'a') + " " + std::string(349, 'b');
  const auto durs = phrases(espace_tot);
  ASSERT_EQ(durs.size(), 2u);
  EXPECT_EQ(durs[0].size(), 400u);
  EXPECT_EQ(durs[1], std::string(50, 'b'));

  // A space past the middle: the cut is there and the space is dropped.
  const std::string espace_tard = std::string(300, 'a') + " " + std::string(200, 'b');
  EXPECT_EQ(phrases(espace_tard), (std::vector<std::string>{std::string(300, 'a'), std::string(200, 'b')}));
}

TEST(Phrases, compte_les_longueurs_en_points_de_code) {
  std::string accents;
  for (int i = 0; i < 500; ++i) accents += "é";
  const auto morceaux = phrases(accents);
  ASSERT_EQ(morceaux.size(), 2u);
  EXPECT_EQ(commun::longueur_utf8(morceaux[0]), 400u);
  EXPECT_EQ(commun::longueur_utf8(morceaux[1]), 100u);
}

TEST(Phrases, un_megaoctet_sans_blanc_et_des_octets_invalides) {
  const std::string gros(1 << 20, 'z');
  const auto morceaux = phrases(gros);
  EXPECT_EQ(morceaux.size(), (std::size_t{1} << 20) / 400 + 1);
  for (const auto& m : morceaux) EXPECT_LE(m.size(), PHRASE_MAX);
  // An ill-formed byte reads as U+FFFD: the output stays valid UTF-8.
  EXPECT_EQ(phrases("abc\xff\xfe def"), (std::vector<std::string>{"abc\uFFFD\uFFFD def"}));
}

}  // namespace
}  // namespace orvalin::guided
