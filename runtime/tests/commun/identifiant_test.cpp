#include <gtest/gtest.h>

#include "commun/commun.hpp"

namespace orvalin::commun {
namespace {

TEST(Identifiant, seuls_les_noms_surs_deviennent_des_dossiers) {
  const std::pair<std::string, bool> cas[] = {
      {"conv_2026-12-14", true}, {"a", true},       {std::string(64, 'x'), true},
      {"", false},               {std::string(65, 'x'), false},
      {"..", false},             {"a/b", false},    {"a b", false},
      {"é", false},              {"a\nb", false},   {std::string("a\0b", 3), false},
  };
  for (const auto& [nom, attendu] : cas) {
    SCOPED_TRACE(nom);
    EXPECT_EQ(est_identifiant_valide(nom), attendu);
  }
}

Resultat<int> moitie(int n) {
  if (n % 2) return Erreur::de("impair", "nombre impair");
  return n / 2;
}

Resultat<int> quart(int n) {
  const int m = ESSAYER(moitie(n));
  return ESSAYER(moitie(m));
}

TEST(Resultat, essayer_fait_remonter_la_premiere_erreur) {
  EXPECT_EQ(*quart(8), 2);
  auto r = quart(6);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().code, "impair");
}

}  // namespace
}  // namespace orvalin::commun
