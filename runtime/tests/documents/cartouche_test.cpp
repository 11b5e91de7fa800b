/*
 * Pins how a Cartouche is read from loosely typed JSON and written back. The tests pass parsed or
 * hand-built values to Cartouche::depuis and compare the resulting fields; the last two go the
 * other way, through vers_dict and the translation between schema and domain names. Unusable input
 * gives empty fields rather than an error.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commun/commun.hpp"
#include "documents/documents.hpp"

namespace {
using orvalin::commun::JsonOrdonne;
using orvalin::documents::Cartouche;
using orvalin::documents::DU_SCHEMA;
using orvalin::documents::du_schema;
using orvalin::documents::noms_du_cartouche;
using orvalin::documents::vers_le_schema;

JsonOrdonne lu(const char* texte) { return JsonOrdonne::parse(texte); }

TEST(Cartouche, lit_les_noms_du_schema_et_ceux_du_domaine) {
  // Only the ends of a text are trimmed, so the inner newline stays. Keys are matched exactly:
  // "objet " with its trailing blank is as unknown as "inconnu", and objet stays empty.
  const Cartouche c = Cartouche::depuis(lu(R"({"sender": " Atelier Dupont\n3 rue des Lilas ", "destinataire": "Mairie",
      "send_mode": "LRAR", "signatories": ["Le maître d'ouvrage", "L'entreprise"], "copies": 2,
      "inconnu": "x", "objet ": "clé inconnue"})"));
  EXPECT_EQ(c.expediteur, "Atelier Dupont\n3 rue des Lilas");
  EXPECT_EQ(c.destinataire, "Mairie");
  EXPECT_EQ(c.envoi, "LRAR");
  EXPECT_EQ(c.signataires, (std::vector<std::string>{"Le maître d'ouvrage", "L'entreprise"}));
  EXPECT_EQ(c.exemplaires, "2");
  EXPECT_TRUE(c.objet.empty());
}

TEST(Cartouche, garde_la_derniere_valeur_d_un_meme_champ) {
  // Both spellings feed one field, so position in the input decides, not which spelling is used.
  // This relies on JsonOrdonne keeping the order of the keys.
  EXPECT_EQ(Cartouche::depuis(lu(R"({"subject": "premier", "objet": "second"})")).objet, "second");
  EXPECT_EQ(Cartouche::depuis(lu(R"({"objet": "premier", "subject": "second"})")).objet, "second");
}

TEST(Cartouche, borne_les_textes_et_les_listes) {
  JsonOrdonne valeurs = JsonOrdonne::object();
  // 401 code points, two bytes each: the cut falls on characters, not bytes.
  std::string long_texte;
  for (int i = 0; i < 401; ++i) long_texte += "é";
  valeurs["date"] = long_texte;
  valeurs["references"] = JsonOrdonne::array();
  for (int i = 1; i <= 20; ++i) valeurs["references"].push_back("réf " + std::to_string(i));
  valeurs["pieces"] = JsonOrdonne::array({"  ", "devis", 12, true, nullptr, ""});
  const Cartouche c = Cartouche::depuis(valeurs);
  // 401 characters make 802 bytes; the limit of 400 characters keeps the first 800.
  EXPECT_EQ(c.date, long_texte.substr(0, 800));
  ASSERT_EQ(c.references.size(), 12u);
  EXPECT_EQ(c.references.front(), "réf 1");
  EXPECT_EQ(c.references.back(), "réf 12");
  // Items are turned into text and the blank ones dropped.
  EXPECT_EQ(c.pieces, (std::vector<std::string>{"devis", "12", "True", "None"}));
}

TEST(Cartouche, ignore_les_valeurs_du_mauvais_genre) {
  // A text field refuses booleans, reals, lists and objects, though an integer is accepted
  // elsewhere. A list field takes a lone scalar as its single item, so 3 gives {"3"}, while "" and
  // null give no item.
  const Cartouche c = Cartouche::depuis(lu(R"({"date": true, "lieu": 1.5, "objet": ["a"], "version": {"n": 1},
      "references": "Marché 2026-14", "pieces": "", "signataires": 3, "diffusion": null})"));
  EXPECT_TRUE(c.date.empty());
  EXPECT_TRUE(c.lieu.empty());
  EXPECT_TRUE(c.objet.empty());
  EXPECT_TRUE(c.version.empty());
  EXPECT_TRUE(c.diffusion.empty());
  EXPECT_EQ(c.references, std::vector<std::string>{"Marché 2026-14"});
  EXPECT_TRUE(c.pieces.empty());
  EXPECT_EQ(c.signataires, std::vector<std::string>{"3"});
  for (const char* pas_un_objet : {"null", "[]", "\"texte\"", "4"})
    EXPECT_EQ(Cartouche::depuis(lu(pas_un_objet)), Cartouche{});
}

TEST(Cartouche, s_ecrit_sous_les_noms_du_domaine_et_se_relit) {
  Cartouche c;
  c.expediteur = "Atelier Dupont";
  c.references = {"Marché 14", "Lot 2"};
  c.exemplaires = "3";
  const JsonOrdonne dict = c.vers_dict();
  // Stops the test on a wrong size, because the loop below uses the position of each key as an
  // index into noms_du_cartouche().
  ASSERT_EQ(dict.size(), 21u);
  std::size_t i = 0;
  for (const auto& [cle, valeur] : dict.items()) EXPECT_EQ(cle, noms_du_cartouche()[i++]);
  EXPECT_EQ(dict["references"], JsonOrdonne::array({"Marché 14", "Lot 2"}));
  EXPECT_EQ(dict["pieces"], JsonOrdonne::array());
  EXPECT_EQ(dict["lieu"], "");
  EXPECT_EQ(Cartouche::depuis(dict), c);
}

TEST(Cartouche, traduit_les_noms_dans_les_deux_sens) {
  EXPECT_EQ(du_schema("review_date"), "revision");
  EXPECT_EQ(du_schema("revision"), "");
  EXPECT_EQ(vers_le_schema("pieces"), "enclosures");
  // The round trip holds only while no two schema names share a domain name.
  for (const auto& [schema, domaine] : DU_SCHEMA) EXPECT_EQ(vers_le_schema(du_schema(schema)), schema);
}

}  // namespace
