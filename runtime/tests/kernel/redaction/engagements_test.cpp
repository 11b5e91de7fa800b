// The engagement types read from a card's engagements file.

#include <gtest/gtest.h>

#include <string>

#include "kernel/redaction/engagements.hpp"
#include "kernel/redaction/enregistrements.hpp"

namespace orvalin::kernel::redaction {
namespace {

using commun::JsonOrdonne;

// The first entry fills in all five keys and the second gives just id and gabarit, so one parse
// covers both copied values and defaults.
TEST(TypesDEngagement, lus_dans_l_ordre_avec_leurs_valeurs_par_defaut) {
  const auto types = types_d_engagement_depuis(JsonOrdonne::parse(R"({"types": [
    {"id": "delai_intervention", "nom": "Délai d'intervention", "indices": ["interven", "urgen"],
     "gabarit": "  intervenir sous {delai}.  ", "moyen": " Une équipe d'astreinte est prévue. "},
    {"id": "habilitation", "gabarit": "présenter du personnel habilité {habilitation}."}
  ]})"));
  // Fatal on purpose: the checks below index types[0] and types[1], which would read past the end
  // of a shorter vector.
  ASSERT_EQ(types.size(), 2u);
  // Comparing the whole struct covers every field that takes part in its equality. The JSON pads
  // gabarit and moyen with spaces that must be gone here, while the {delai} marker stays
  // unexpanded.
  EXPECT_EQ(types[0], (TypeDEngagement{.id = "delai_intervention",
                                       .nom = "Délai d'intervention",
                                       .indices = {"interven", "urgen"},
                                       .gabarit = "intervenir sous {delai}.",
                                       .moyen = "Une équipe d'astreinte est prévue."}));
  EXPECT_EQ(types[1].nom, "habilitation") << "the name defaults to the id";
  EXPECT_TRUE(types[1].indices.empty());
  EXPECT_EQ(types[1].moyen, "");
}

TEST(TypesDEngagement, un_fichier_absent_ou_vide_n_en_donne_aucun_une_entree_fautive_est_nommee) {
  EXPECT_TRUE(types_d_engagement_depuis(JsonOrdonne::object()).empty());
  EXPECT_TRUE(types_d_engagement_depuis(JsonOrdonne()).empty());
  EXPECT_TRUE(types_d_engagement_depuis(JsonOrdonne::parse(R"({"types": []})")).empty());
  // Each pair holds a file's text and a fragment its error must contain. A gabarit of two spaces
  // counts as empty, not as present. In the fifth case the first entry is valid and the second is
  // at fault, so "type n° 2" shows that entries are numbered from 1.
  const std::vector<std::pair<std::string, std::string>> fautifs = {
      {R"({"types": [{"gabarit": "x"}]})", "« id » manque"},
      {R"({"types": [{"id": "a"}]})", "« gabarit » manque"},
      {R"({"types": [{"id": "a", "gabarit": 3}]})", "« gabarit » doit être un texte"},
      {R"({"types": [{"id": "a", "gabarit": "  "}]})", "« gabarit » est vide"},
      {R"({"types": [{"id": "a", "gabarit": "x"}, {"id": "b", "gabarit": "y", "indices": "z"}]})",
       "type n° 2 : « indices »"},
      {R"({"types": {"id": "a"}})", "« types » doit être une liste de tables"},
  };
  for (const auto& [fichier, message] : fautifs) {
    try {
      types_d_engagement_depuis(JsonOrdonne::parse(fichier));
      // Reached only when the faulty file was accepted; it records the failure and lets the
      // remaining cases run. An exception of another type would escape the loop and end the test.
      ADD_FAILURE() << fichier;
    } catch (const DonneesInvalides& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace orvalin::kernel::redaction
