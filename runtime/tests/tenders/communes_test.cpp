#include <gtest/gtest.h>

#include "tenders/tenders.hpp"

namespace {

using namespace orvalin::tenders;
using Codes = std::vector<std::string>;

const char* const COMMUNES = R"({"departements": {
  "38": ["grenoble", "saint martin d heres", "fontaine", "vienne", "le pont de claix"],
  "73": ["chambery", "aix les bains", "saint martin de belleville"],
  "74": ["annecy", "Évian-les-Bains", "port"],
  "69": ["vienne", "lyon"],
  "2A": ["ajaccio"]
}})";

TEST(VeilleCommunes, departements_dont_le_texte_nomme_une_commune) {
  const auto lue = TableDesCommunes::depuis_json(COMMUNES);
  ASSERT_TRUE(lue.ok()) << lue.erreur().message;
  const TableDesCommunes& t = *lue;
  const Codes couverture = {"74", "73", "38", "69"};
  const std::vector<std::pair<std::string, Codes>> cas = {
      {"Réfection de la toiture - Saint-Martin-d'Hères", {"38"}},
      {"Travaux à Aix-les-Bains et à Grenoble", {"73", "38"}},
      {"ÉVIAN LES BAINS : voirie", {"74"}},           // a name given with capitals and accents still matches
      {"Travaux_mairie_Chambery_2026", {"73"}},        // "_" as spaces
      {"Fontaine de la place du marché", {}},          // a common word is no commune
      {"Port de plaisance", {}},
      {"Saint-Martin", {}},                            // a name matches whole, never a part of it
      {"grenoblois", {}},
      {"Pont de Claix", {}},
      {"Vienne (Isère ou Rhône ?)", {"38", "69"}},      // a name of two departments gives both
      {"Ajaccio", {}},                                  // outside the coverage
      {"", {}},
  };
  for (const auto& [texte, attendu] : cas) EXPECT_EQ(t.communes_citees(texte, couverture), attendu) << texte;
}

TEST(VeilleCommunes, table_mal_formee) {
  EXPECT_FALSE(TableDesCommunes::depuis_json("[]").ok());
  EXPECT_FALSE(TableDesCommunes::depuis_json(R"({"departements": []})").ok());
  EXPECT_FALSE(TableDesCommunes::depuis_json(R"({"departements": {"38": "grenoble"}})").ok());
  EXPECT_FALSE(TableDesCommunes::depuis_json("{").ok());
}

}  // namespace
