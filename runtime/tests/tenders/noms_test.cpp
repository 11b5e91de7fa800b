/*
 * Table-driven checks of two rules: how free text is reduced to a usable file name, and which
 * notice ids are accepted. Both are plain calls on values, with no store or disk.
 */
#include <gtest/gtest.h>

#include "tenders/tenders.hpp"

namespace {

using namespace orvalin::tenders;

TEST(VeilleNoms, ce_qu_un_nom_de_fichier_garde) {
  const std::vector<std::pair<std::string, std::string>> cas = {
      {"boamp 26-12345", "boamp 26-12345"},
      {"../../etc/passwd", "etcpasswd"},
      {"atexo marches.example.fr 42", "atexo marchesexamplefr 42"},
      {"  Réfection : toiture (lot n°2) !  ", "Réfection  toiture lot n2"},
      {"a\\b/c..d", "abcd"},
      {"!!!", ""},
      {"Œuvre_d’art", "Œuvre_dart"},
  };
  for (const auto& [texte, attendu] : cas) EXPECT_EQ(garde_pour_un_nom(texte), attendu) << texte;
}

TEST(VeilleNoms, un_id_trop_long_est_refuse_et_nomme) {
  auto avis = [](std::string id) {
    Avis a;
    a.id = std::move(id);
    a.source = "boamp";
    return a;
  };
  // The "boamp:" prefix takes 6 characters, so the sevens bring this id to exactly ID_MAX, which
  // still passes; one more character is refused.
  const std::string limite = "boamp:" + std::string(ID_MAX - 6, '7');
  const std::string trop_long = limite + "8";
  // 128 characters, not bytes: accents count once.
  const std::string accents = "boamp:" + [] {
    std::string s;
    for (std::size_t i = 0; i < ID_MAX - 6; ++i) s += "é";
    return s;
  }();
  const auto r = ids_recevables({avis(limite), avis(trop_long), avis(""), avis(accents)});
  ASSERT_EQ(r.avis.size(), 2u);
  EXPECT_EQ(r.avis[0].id, limite);
  EXPECT_EQ(r.avis[1].id, accents);
  ASSERT_EQ(r.refuses.size(), 2u);
  // A refused id is reported shortened to 60 bytes plus an ellipsis, in input order; the empty id
  // is refused as well.
  EXPECT_EQ(r.refuses[0], trop_long.substr(0, 60) + "…");
  EXPECT_EQ(r.refuses[1], "");
}

}  // namespace
