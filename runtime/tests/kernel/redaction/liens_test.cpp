// Index matching and the links of a trade: canonical forms of standards and
// classes, agreement endings, whole words, and what a point is served.

#include <gtest/gtest.h>

#include "kernel/redaction/redaction.hpp"

namespace orvalin::kernel::redaction {
namespace {

// Case, spacing and hyphens stop mattering, so one standard written several ways compares equal:
// "NF C15-100" and "nfc 15-100" both give "nf c 15.100". A space or hyphen between two numbers
// becomes a dot, while "abcd5" keeps its digit attached.
TEST(Canonique, ecrit_pareil_normes_et_classes) {
  const struct {
    std::string texte, attendu;
  } cas[] = {
      {"NF C15-100", "nf c 15.100"},  {"nfc 15-100", "nf c 15.100"}, {"EI-60", "ei 60"},
      {"ei30", "ei 30"},              {"DTU 25.41", "dtu 25.41"},    {"15 100", "15.100"},
      {"60-11", "60.11"},             {"d0, s1", "d 0,s 1"},         {"Coupe-feu", "coupe feu"},
      {"chauffe-eau", "chauffe eau"}, {"abcd5", "abcd5"},
  };
  for (const auto& c : cas) EXPECT_EQ(canonique(c.texte), c.attendu) << c.texte;
}

// The caller puts the text in canonical form; the index goes in raw. Agreement works both ways,
// "radiateurs" finding "radiateur" and "temporise" finding "temporisée", but "arret" must not find
// "arrêté", nor "legionelle" "légionellose". An empty index matches nothing.
TEST(IndicePresent, mots_entiers_avec_leurs_accords) {
  const struct {
    std::string indice, texte;
    bool present;
  } cas[] = {
      {"DTU 25.41", "selon le NF DTU 25.41 en vigueur", true},
      {"NF DTU 25.41", "selon le DTU 25.41", true},
      {"nf c 15-100", "conforme à la NFC 15-100", true},
      {"arret", "l'arrêté du 23 février", false},
      {"arret", "un arrêt de chantier", true},
      {"ete", "la société", false},
      {"temporise", "une vanne temporisée", true},
      {"temporise", "des robinets temporisés", true},
      {"differentiel", "protection différentielle", true},
      {"radiateurs", "le radiateur", true},
      {"radiateurs", "les radiateurs", true},
      {"coupe-feu", "porte coupe feu", true},
      {"legionelle", "risque de légionellose", false},
      {"", "texte", false},
  };
  for (const auto& c : cas)
    EXPECT_EQ(indice_present(c.indice, canonique(c.texte)), c.present) << c.indice << " / " << c.texte;
}

// Each link built here can be served under "Essais" once a citation names legionellosis and the
// register holds conducteur, so a test blocks a link by changing a single field.
commun::JsonOrdonne table_de_liens(int nombre) {
  auto table = commun::JsonOrdonne::parse(R"({"corps": "plomberie", "liens": []})");
  for (int i = 1; i <= nombre; ++i)
    table["liens"].push_back({{"id", "L" + std::to_string(i)},
                              {"contrainte", "contrainte " + std::to_string(i)},
                              {"indices", {"legionellose"}},
                              {"points", {"Essais"}},
                              {"reponse", "Disposition " + std::to_string(i) + " par {conducteur}."}});
  return table;
}

TEST(LiensDuPoint, sert_les_six_premiers_liens_complets) {
  auto table = table_de_liens(8);
  // The first four links are each held back for a different reason: a blank register value, a
  // context not given, a slot whose value is a bare "oui", and another point.
  table["liens"][0]["reponse"] = "Intervention sous {delai_urgence}.";
  table["liens"][1]["contextes"] = {"sante"};
  table["liens"][2]["reponse"] = "Avec {materiel_nacelle}.";
  table["liens"][3]["points"] = {"Autre point"};
  auto plus = table_de_liens(4)["liens"];
  // These are intact copies of L1 to L4. The six places therefore go to L5 to L8, then to the
  // copies of L1 and L2.
  for (auto& l : plus) table["liens"].push_back(l);
  const auto liens = liens_depuis(table);
  ASSERT_EQ(liens.size(), 12u);
  const Registre registre{{"conducteur", " M. Roy "}, {"materiel_nacelle", "oui"}, {"delai_urgence", "  "}};
  const auto servis =
      liens_du_point(liens, "Essais", {"Prévention de la légionellose", "autre citation"}, registre, {"site_occupe"});
  ASSERT_EQ(servis.size(), 6u);
  EXPECT_EQ(servis[0].first.id, "L5");
  EXPECT_EQ(servis[0].second, "Disposition 5 par M. Roy.");
  EXPECT_EQ(servis[5].first.id, "L2");
  EXPECT_EQ(liens_du_point(liens, "Essais", {"rien à voir"}, registre, {}).size(), 0u);
  // With the sante context the original L2 is served, and it comes first because L1 still lacks
  // its deadline.
  EXPECT_EQ(liens_du_point(liens, "Essais", {"légionellose"}, registre, {"sante"})[0].first.id, "L2");
}

// Braces inside a register value are not read as slots of their own.
TEST(LiensDuPoint, une_valeur_tenant_des_accolades_est_inseree_telle_quelle) {
  const auto liens = liens_depuis(table_de_liens(1));
  const auto servis = liens_du_point(liens, "Essais", {"légionellose"}, {{"conducteur", "{profil} {{x}}"}}, {});
  ASSERT_EQ(servis.size(), 1u);
  EXPECT_EQ(servis[0].second, "Disposition 1 par {profil} {{x}}.");
}

// The message names the missing key, the trade and the link's position counted from one. A table
// without "liens" is valid and gives no links.
TEST(LiensDepuis, une_cle_requise_qui_manque_rend_le_fichier_illisible) {
  auto table = table_de_liens(2);
  table["liens"][1].erase("reponse");
  try {
    liens_depuis(table);
    FAIL() << "un lien sans réponse est accepté";
  } catch (const DonneesInvalides& e) {
    EXPECT_NE(std::string(e.what()).find("reponse"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("plomberie, lien 2"), std::string::npos);
  }
  EXPECT_TRUE(liens_depuis(commun::JsonOrdonne::parse(R"({"corps": "cvc"})")).empty());
}

}  // namespace
}  // namespace orvalin::kernel::redaction
