/*
 * Checks the legal amounts that invoicing quotes for a given day. montants_legaux returns texts by
 * key: a penalty rate that depends on the half-year of the day, and two amounts that do not. The
 * parameterised test reads the rate as text, while the plain tests check the set of keys and the
 * decimal behind it, which taux_legal leaves empty for a half-year outside its table.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "billing/billing.hpp"

namespace {
using namespace std::chrono;
using orvalin::billing::montants_legaux;

struct CasDeTaux {
  year_month_day jour;
  std::string attendu;
};

class MontantsLegauxParSemestre : public ::testing::TestWithParam<CasDeTaux> {};

TEST_P(MontantsLegauxParSemestre, ecrit_le_taux_du_semestre_du_jour) {
  const auto montants = montants_legaux(GetParam().jour);
  EXPECT_EQ(montants.at("taux_des_penalites"), GetParam().attendu);
}

// The first four days sit on the edges of the half-years: 30 June still gives 12,15 % and 1 July
// already 12,40 %. Days outside 2026 must give a text asking for confirmation, not the nearest
// known rate.
INSTANTIATE_TEST_SUITE_P(
    MontantsLegaux, MontantsLegauxParSemestre,
    ::testing::Values(
        CasDeTaux{2026y / January / 1, "12,15 % (1er semestre 2026)"},
        CasDeTaux{2026y / June / 30, "12,15 % (1er semestre 2026)"},
        CasDeTaux{2026y / July / 1, "12,40 % (2e semestre 2026)"},
        CasDeTaux{2026y / December / 31, "12,40 % (2e semestre 2026)"},
        CasDeTaux{2025y / December / 31, "taux du 2e semestre 2025 à confirmer (service-public.fr, fiche F23211)"},
        CasDeTaux{2027y / January / 2, "taux du 1er semestre 2027 à confirmer (service-public.fr, fiche F23211)"},
        CasDeTaux{2027y / July / 14, "taux du 2e semestre 2027 à confirmer (service-public.fr, fiche F23211)"}));

TEST(MontantsLegaux, donne_les_trois_montants_quel_que_soit_le_jour) {
  for (const auto jour : {2026y / March / 2, 2031y / October / 9}) {
    const auto montants = montants_legaux(jour);
    ASSERT_EQ(montants.size(), 3u);
    EXPECT_EQ(montants.at("indemnite_forfaitaire"), "40 €");
    EXPECT_EQ(montants.at("delai_de_paiement_par_defaut"), "30 jours");
    EXPECT_TRUE(montants.contains("taux_des_penalites"));
  }
}

TEST(MontantsLegaux, n_invente_aucun_taux_hors_de_la_table) {
  EXPECT_EQ(orvalin::billing::domain::taux_legal(2026y / May / 5)->texte(), "12.15");
  EXPECT_EQ(orvalin::billing::domain::taux_legal(2026y / August / 5)->texte(), "12.40");
  EXPECT_FALSE(orvalin::billing::domain::taux_legal(2027y / May / 5).has_value());
  EXPECT_FALSE(orvalin::billing::domain::taux_legal(2025y / August / 5).has_value());
}

}  // namespace
