#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <sstream>
#include <stdexcept>

#include "bootstrap/bootstrap.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::bootstrap {
namespace {
namespace fs = std::filesystem;
using tests::lire_fichier;

class Journal : public ::testing::Test {
 protected:
  void TearDown() override { (void)configurer_journal(std::nullopt, nullptr); }
  tests::DossierTemporaire dossier;
  std::ostringstream flux;
};

TEST_F(Journal, ecrit_au_format_attendu_sur_le_flux_et_dans_le_fichier) {
  const fs::path fichier = dossier / "journaux" / "runtime.log";
  auto racine = configurer_journal(fichier, &flux);
  ASSERT_TRUE(racine.ok());
  EXPECT_EQ((*racine)->name(), "orvalin");
  commun::journal("orvalin.api.stdio")->info("bonjour {}", "été");
  commun::journal("orvalin.trace")->debug("jamais écrit au niveau normal");
  commun::journal("orvalin.kernel")->warn("attention");

  // "YYYY-MM-DD HH:MM:SS,mmm " then level, logger name and message.
  auto horodatage_valide = [](const std::string& l) {
    const std::string forme = "dddd-dd-dd dd:dd:dd,ddd ";
    if (l.size() < forme.size()) return false;
    for (std::size_t i = 0; i < forme.size(); ++i)
      if (forme[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(l[i])) : l[i] != forme[i]) return false;
    return true;
  };
  std::istringstream lignes(flux.str());
  std::string l1, l2, l3;
  std::getline(lignes, l1);
  std::getline(lignes, l2);
  EXPECT_FALSE(std::getline(lignes, l3));
  EXPECT_TRUE(horodatage_valide(l1) && horodatage_valide(l2)) << flux.str();
  EXPECT_EQ(l1.substr(24), "INFO orvalin.api.stdio bonjour été");
  EXPECT_EQ(l2.substr(24), "WARNING orvalin.kernel attention");
  EXPECT_EQ(lire_fichier(fichier), flux.str());
}

TEST_F(Journal, aucun_secret_n_atteint_une_destination_exception_comprise) {
  const fs::path fichier = dossier / "runtime.log";
  ASSERT_TRUE(configurer_journal(fichier, &flux).ok());
  auto j = commun::journal("orvalin.llm.hub");
  j->info("appel avec Authorization: Bearer eyAbcdefghijklmnop123");
  j->info(R"(corps {{"password": "tres-secret", "email": "a@b.fr"}})");
  try {
    throw std::runtime_error("refus du serveur pour le jeton ghp_" + std::string(36, 'Z'));
  } catch (const std::exception& e) {
    journaliser_exception(*j, "échec de l'appel", e);
  }
  for (const std::string& sortie : {flux.str(), lire_fichier(fichier)}) {
    EXPECT_THAT(sortie, ::testing::Not(::testing::HasSubstr("eyAbcdefghijklmnop123")));
    EXPECT_THAT(sortie, ::testing::Not(::testing::HasSubstr("tres-secret")));
    EXPECT_THAT(sortie, ::testing::Not(::testing::HasSubstr("ZZZZZZ")));
    EXPECT_THAT(sortie, ::testing::HasSubstr("Bearer [MASQUÉ]"));
    EXPECT_THAT(sortie, ::testing::HasSubstr(R"("password": "[MASQUÉ]")"));
    EXPECT_THAT(sortie, ::testing::HasSubstr("échec de l'appel\nstd::runtime_error: refus du serveur pour le jeton [MASQUÉ]"));
  }
  // Both destinations masked the same record identically.
  EXPECT_EQ(flux.str(), lire_fichier(fichier));
}

TEST_F(Journal, le_fichier_tourne_a_deux_millions_d_octets_avec_deux_sauvegardes) {
  const fs::path fichier = dossier / "runtime.log";
  ASSERT_TRUE(configurer_journal(fichier, nullptr).ok());
  auto j = commun::journal("orvalin.kernel");
  const std::string morceau(999, 'x');
  for (int i = 0; i < 6100; ++i) j->info("{} {}", i, morceau);
  ASSERT_TRUE(fs::exists(fichier));
  ASSERT_TRUE(fs::exists(fichier.string() + ".1"));
  ASSERT_TRUE(fs::exists(fichier.string() + ".2"));
  EXPECT_FALSE(fs::exists(fichier.string() + ".3"));
  for (const std::string& nom : {fichier.string(), fichier.string() + ".1", fichier.string() + ".2"})
    EXPECT_LE(fs::file_size(nom), 2'000'000u) << nom;
  // The newest lines are in the live file, the older ones in ".1".
  EXPECT_THAT(lire_fichier(fichier), ::testing::HasSubstr(" 6099 "));
  EXPECT_THAT(lire_fichier(fichier.string() + ".1"), ::testing::Not(::testing::HasSubstr(" 6099 ")));
}

TEST_F(Journal, un_dossier_impossible_a_creer_est_une_erreur_claire) {
  tests::ecrire_fichier(dossier / "bloque", "un fichier, pas un dossier");
  auto r = configurer_journal(dossier / "bloque" / "journaux" / "runtime.log", &flux);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().code, "journal_impossible");
  EXPECT_THAT(r.erreur().message, ::testing::HasSubstr("bloque"));
}

}  // namespace
}  // namespace orvalin::bootstrap
