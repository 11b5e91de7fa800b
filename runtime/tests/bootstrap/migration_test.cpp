#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "bootstrap/bootstrap.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::bootstrap {
namespace {
namespace fs = std::filesystem;
using tests::ecrire_fichier;
using tests::lire_fichier;

class Migration : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(configurer_journal(std::nullopt, &flux).ok()); }
  void TearDown() override { (void)configurer_journal(std::nullopt, nullptr); }
  tests::DossierTemporaire d;
  fs::path ancien = d / ".orvalin" / "donnees";
  commun::Emplacements e{d / "itinerant", d / "local", d / "docs"};
  std::ostringstream flux;
};

TEST_F(Migration, deplace_chaque_element_a_sa_place_et_retire_l_ancien_dossier) {
  ecrire_fichier(ancien / "reglages.json", "{}");
  ecrire_fichier(ancien / "conversations" / "personnel" / "c1" / "x.json", "c");
  ecrire_fichier(ancien / "memoire" / "m.jsonl", "m");
  ecrire_fichier(ancien / "profil" / "p.json", "p");
  ecrire_fichier(ancien / "index" / "i.db", "i");
  ecrire_fichier(ancien / "executions" / "e.txt", "e");
  ecrire_fichier(ancien / "documents" / "t.json", "t");
  migrer_l_ancien_dossier(ancien, e);
  EXPECT_EQ(lire_fichier(e.reglages()), "{}");
  EXPECT_EQ(lire_fichier(e.conversations() / "personnel" / "c1" / "x.json"), "c");
  EXPECT_EQ(lire_fichier(e.memoire() / "m.jsonl"), "m");
  EXPECT_EQ(lire_fichier(e.profil() / "p.json"), "p");
  EXPECT_EQ(lire_fichier(e.index() / "i.db"), "i");
  EXPECT_EQ(lire_fichier(e.executions() / "e.txt"), "e");
  EXPECT_EQ(lire_fichier(e.tracabilite() / "t.json"), "t");
  EXPECT_FALSE(fs::exists(ancien));
  EXPECT_THAT(flux.str(), ::testing::HasSubstr("migration terminée : ancien dossier retiré"));
}

TEST_F(Migration, ne_remplace_jamais_ce_qui_est_deja_en_place) {
  ecrire_fichier(ancien / "conversations" / "ancienne.json", "ancienne");
  ecrire_fichier(e.conversations() / "nouvelle.json", "nouvelle");
  migrer_l_ancien_dossier(ancien, e);
  EXPECT_EQ(lire_fichier(ancien / "conversations" / "ancienne.json"), "ancienne");
  EXPECT_FALSE(fs::exists(e.conversations() / "ancienne.json"));
  EXPECT_THAT(flux.str(), ::testing::HasSubstr("migration : conversations déjà présent, l'ancien est gardé"));
  EXPECT_THAT(flux.str(), ::testing::HasSubstr("migration : des éléments restent dans l'ancien dossier"));
}

TEST_F(Migration, un_ancien_journaux_reste_et_l_avertissement_revient_a_chaque_demarrage) {
  ecrire_fichier(ancien / "journaux" / "runtime.log", "vieux");
  fs::create_directories(e.journaux());  // logging is set up before the move
  migrer_l_ancien_dossier(ancien, e);
  migrer_l_ancien_dossier(ancien, e);
  EXPECT_TRUE(fs::exists(ancien / "journaux" / "runtime.log"));
  const std::string sortie = flux.str();
  const std::string avertissement = "migration : journaux déjà présent, l'ancien est gardé";
  EXPECT_NE(sortie.find(avertissement), sortie.rfind(avertissement)) << "l'avertissement revient au second démarrage";
}

TEST_F(Migration, sans_ancien_dossier_rien_ne_se_passe) {
  migrer_l_ancien_dossier(ancien, e);
  EXPECT_FALSE(fs::exists(e.itinerant()));
  EXPECT_EQ(flux.str(), "");
}

}  // namespace
}  // namespace orvalin::bootstrap
