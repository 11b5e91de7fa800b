#include <gtest/gtest.h>

#include <set>

#include "tenders/tenders.hpp"

namespace {

using namespace orvalin::tenders;
using Codes = std::vector<std::string>;

TEST(VeilleTables, les_departements_sont_les_101_dans_l_ordre_du_code_officiel) {
  ASSERT_EQ(DEPARTEMENTS.size(), 101u);
  Codes attendus;
  for (int i = 1; i <= 19; ++i) attendus.push_back((i < 10 ? "0" : "") + std::to_string(i));
  attendus.insert(attendus.end(), {"2A", "2B"});
  for (int i = 21; i <= 95; ++i) attendus.push_back(std::to_string(i));
  attendus.insert(attendus.end(), {"971", "972", "973", "974", "976"});
  Codes lus;
  for (const auto& d : DEPARTEMENTS) lus.emplace_back(d.code);
  EXPECT_EQ(lus, attendus);

  std::set<std::string_view> noms, nuts;
  for (const auto& d : DEPARTEMENTS) {
    EXPECT_TRUE(noms.insert(d.nom).second) << d.nom;
    EXPECT_TRUE(nuts.insert(d.nuts3).second) << d.nuts3;
    EXPECT_EQ(d.nuts3.size(), 5u) << d.code;
    EXPECT_TRUE(d.nuts3.starts_with("FR")) << d.code;
    EXPECT_EQ(PAR_NUTS3.at(std::string(d.nuts3)), d.code);
  }
  EXPECT_EQ(PAR_NUTS3.size(), 101u);
}

TEST(VeilleTables, lignes_temoins_des_departements) {
  const std::vector<std::array<std::string_view, 3>> temoins = {
      {"01", "Ain", "FRK21"},          {"2A", "Corse-du-Sud", "FRM01"},          {"2B", "Haute-Corse", "FRM02"},
      {"21", "Côte-d'Or", "FRC11"},    {"74", "Haute-Savoie", "FRK28"},          {"75", "Paris", "FR101"},
      {"90", "Territoire de Belfort", "FRC24"}, {"95", "Val-d'Oise", "FR108"},   {"971", "Guadeloupe", "FRY10"},
      {"974", "La Réunion", "FRY40"},  {"976", "Mayotte", "FRY50"},
      // The eight departments of Île-de-France share FR10, those of each
      // former region its NUTS 2 code.
      {"77", "Seine-et-Marne", "FR102"}, {"93", "Seine-Saint-Denis", "FR106"}, {"69", "Rhône", "FRK26"},
      {"38", "Isère", "FRK24"},        {"13", "Bouches-du-Rhône", "FRL04"},     {"67", "Bas-Rhin", "FRF11"},
      {"33", "Gironde", "FRI12"},      {"31", "Haute-Garonne", "FRJ23"},        {"44", "Loire-Atlantique", "FRG01"},
  };
  for (const auto& [code, nom, nuts] : temoins) {
    const Departement* d = departement(code);
    ASSERT_NE(d, nullptr) << code;
    EXPECT_EQ(d->nom, nom);
    EXPECT_EQ(d->nuts3, nuts) << code;
  }
  EXPECT_EQ(departement("20"), nullptr);
  EXPECT_EQ(departement("975"), nullptr);
}

TEST(VeilleTables, familles_dans_l_ordre_de_la_table) {
  ASSERT_EQ(FAMILLES.size(), 21u);
  EXPECT_EQ(FAMILLES.front().id, "peinture");
  EXPECT_EQ(FAMILLES.back().id, "batiment");
  EXPECT_EQ(famille("gros_oeuvre")->nom, "Gros œuvre");
  EXPECT_EQ(famille("inconnue"), nullptr);
}

TEST(VeilleTables, normaliser) {
  const std::vector<std::pair<std::string, std::string>> cas = {
      {"Haute-Savoie", "haute savoie"},
      {"Côte-d'Or", "cote d or"},
      {"  L’Isle   d'Abeau\t\n", "l isle d abeau"},
      {"GROS ŒUVRE", "gros œuvre"},  // the ligature stays
      {"Straße", "strasse"},         // full case folding
      {"ÉTANCHÉITÉ", "etancheite"},
      {"Crème\u00a0brûlée", "creme brulee"},
      {"", ""},
      {"---", ""},
  };
  for (const auto& [texte, attendu] : cas) EXPECT_EQ(normaliser(texte), attendu) << texte;
}

TEST(VeilleTables, departements_nommes_dans_une_zone) {
  const std::vector<std::pair<std::string, Codes>> cas = {
      {"Haute-Savoie et Savoie, dans un rayon de 60 km", {"73", "74"}},
      {"autour de 38500 Voiron", {"38"}},
      {"20090 et 20200", {"2A", "2B"}},
      {"97500", {}},
      {"2b", {"2B"}},
      {"Loire-Atlantique", {"44"}},
      {"Loire", {"42"}},
      {"75; 2a 974,1", {"2A", "75", "974"}},
      {"30 % du CA, 24 h par jour, 10 ans, 50 salariés, 12 min, 15 m", {}},
      {"38 et 69", {"38", "69"}},
      {"a38 69b 690", {}},
      {"Côte-d'Or", {"21"}},
      {"", {}},
  };
  for (const auto& [texte, attendu] : cas) EXPECT_EQ(departements_dans(texte), attendu) << texte;
}

TEST(VeilleTables, departement_du_code_postal) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cas = {
      {"38500", "38"}, {"74 000", "74"}, {"20090", "2A"}, {"20100", "2A"}, {"20200", "2B"},
      {"97400", "974"}, {"97600", "976"}, {"97500", std::nullopt}, {"00100", std::nullopt},
      {"96000", std::nullopt}, {"98000", std::nullopt}, {"3850", std::nullopt}, {"385000", std::nullopt},
      {"38a00", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [code, attendu] : cas) EXPECT_EQ(departement_du_code_postal(code), attendu) << code;
}

TEST(VeilleTables, couverture_cpv) {
  const std::vector<std::string> prefixes = {"454421", "45441", "45432"};
  EXPECT_EQ(cpv_dans("45442100-8", prefixes), "454421");
  EXPECT_EQ(cpv_dans("45 44 11 00", prefixes), "45441");
  EXPECT_EQ(cpv_dans("45432000-4", prefixes), "45432");
  EXPECT_EQ(cpv_dans("45000000", prefixes), std::nullopt);
  EXPECT_EQ(cpv_dans("-45442100", prefixes), std::nullopt);  // only what comes before "-"
  EXPECT_EQ(cpv_dans("sans chiffres", prefixes), std::nullopt);
  // The first prefix in the order given wins.
  EXPECT_EQ(cpv_dans("45261100", std::vector<std::string>{"45261", "452611"}), "45261");
}

TEST(VeilleTables, criteres_derives) {
  Criteres c;
  c.familles = {"carrelage", "inconnue", "revetements_de_sols"};
  EXPECT_EQ(c.prefixes(), (Codes{"45431", "454321", "45432"}));
  EXPECT_EQ(c.mots(), (Codes{"carrelage", "faïence", "revêtements de sols", "revêtement de sol", "sols souples",
                             "parquet", "moquette"}));
  EXPECT_TRUE(c.vide());
  c.departements = {"38"};
  EXPECT_FALSE(c.vide());
}

TEST(VeilleTables, metiers_et_criteres_du_profil) {
  using nlohmann::json;
  const json generaliste = {{"identite", {{"raison_sociale", "Dupont Entreprise Générale"}}},
                            {"methodes", {"peinture des façades"}}};
  EXPECT_EQ(familles_dans(generaliste), Codes{"batiment"});

  const json peintre = {{"identite", {{"raison_sociale", "Dupont Entreprise générale"}, {"zone_intervention", "Isère (38) et Savoie"}}},
                        {"qualifications", {{{"intitule", "Qualibat 6111"}, {"detail", "Travaux de peinture"}}}},
                        {"references", {{{"objet", "Ravalement d'un immeuble"}}, "nettoyage"}}};
  EXPECT_EQ(familles_dans(peintre), Codes{"peinture"});
  const Criteres c = criteres_du_profil(peintre);
  EXPECT_EQ(c.departements, (Codes{"38", "73"}));
  EXPECT_EQ(c.familles, Codes{"peinture"});
  EXPECT_FALSE(c.montant_min.has_value());

  EXPECT_EQ(familles_dans(json::object()), Codes{});
  EXPECT_EQ(familles_dans(json("pas un profil")), Codes{});
  EXPECT_EQ(criteres_du_profil(json{{"identite", {{"zone_intervention", 38}}}}).departements, Codes{});
}

TEST(VeilleTables, mots_du_metier_une_fois_comme_la_table_les_ecrit) {
  Criteres c;
  c.familles = {"peinture", "revetements_de_sols", "isolation_facades"};
  EXPECT_EQ(mots_du_metier("PEINTURE et revetement de sol ; peinture des façades", c),
            (Codes{"peinture", "revêtement de sol", "façades"}));
  EXPECT_EQ(mots_du_metier("Réfection du site", c), Codes{});  // "ite" is no word here
}

}  // namespace
