/*
 * Checks how the data folders are derived from an environment and a documents folder. The
 * environment is a map built by the test, so the cases do not depend on the variables of the
 * machine. Three tests only compare paths, while the one about the documents folder writes a
 * settings file and repeats its calls after each change.
 */
#include <gtest/gtest.h>

#include "bootstrap/bootstrap.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::bootstrap {
namespace {
namespace fs = std::filesystem;

TEST(Emplacements, suit_appdata_et_localappdata_quand_ils_sont_donnes) {
  // HOME is set as well, which shows that APPDATA and LOCALAPPDATA win over it.
  const platform::Environnement env{{"HOME", "/home/u"}, {"APPDATA", "/r"}, {"LOCALAPPDATA", "/l"}};
  const auto e = emplacements_du_poste(env, fs::path("/docs"));
  EXPECT_EQ(e.itinerant(), "/r/Orvalin");
  EXPECT_EQ(e.local(), "/l/Orvalin");
  EXPECT_EQ(e.documents(), "/docs/Orvalin");
  EXPECT_EQ(e.reglages(), "/r/Orvalin/reglages.json");
  EXPECT_EQ(e.conversations(), "/r/Orvalin/conversations");
  EXPECT_EQ(e.equipe(), "/r/Orvalin/equipe.json");
  EXPECT_EQ(e.fichiers_communs(), "/r/Orvalin/fichiers-communs.json");
  EXPECT_EQ(e.memoire(), "/r/Orvalin/memoire");
  EXPECT_EQ(e.profil(), "/r/Orvalin/profil");
  EXPECT_EQ(e.index(), "/l/Orvalin/index");
  EXPECT_EQ(e.journaux(), "/l/Orvalin/journaux");
  EXPECT_EQ(e.executions(), "/l/Orvalin/executions");
  EXPECT_EQ(e.extraits(), "/l/Orvalin/extraits");
  EXPECT_EQ(e.tracabilite(), "/l/Orvalin/tracabilite");
}

// An absolute XDG path is used as the base: /x/conf gives /x/conf/Orvalin. Otherwise the base is
// built from HOME, giving /home/u/.config/Orvalin and /home/u/.local/share/Orvalin.
TEST(Emplacements, une_variable_vide_ou_absente_donne_les_dossiers_xdg) {
  const struct {
    platform::Environnement env;
    const char* itinerant;
    const char* local;
  } cas[] = {
      {{{"HOME", "/home/u"}, {"APPDATA", ""}, {"LOCALAPPDATA", ""}}, "/home/u/.config/Orvalin",
       "/home/u/.local/share/Orvalin"},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/x/conf"}, {"XDG_DATA_HOME", "/x/data"}}, "/x/conf/Orvalin",
       "/x/data/Orvalin"},
      // A relative XDG value is ignored, as the XDG rules say.
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "conf"}, {"XDG_DATA_HOME", "data"}}, "/home/u/.config/Orvalin",
       "/home/u/.local/share/Orvalin"},
  };
  for (const auto& c : cas) {
    const auto e = emplacements_du_poste(c.env, fs::path("/d"));
    EXPECT_EQ(e.itinerant(), c.itinerant);
    EXPECT_EQ(e.local(), c.local);
  }
}

TEST(Emplacements, le_dossier_documents_vient_des_dossiers_de_l_utilisateur) {
  tests::DossierTemporaire d;
  const platform::Environnement env{{"HOME", d.chemin().string()}};
  EXPECT_EQ(dossier_documents_du_poste(env), d / "Documents");

  // The comment line and the desktop key must be skipped, $HOME expanded and the space in the
  // folder name kept.
  tests::ecrire_fichier(d / ".config" / "user-dirs.dirs",
                        "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
                        "XDG_DOCUMENTS_DIR=\"$HOME/Mes documents\"\n");
  EXPECT_EQ(dossier_documents_du_poste(env), d / "Mes documents");
  // Without a second argument the documents folder is looked up from the same environment, then
  // Orvalin is appended.
  EXPECT_EQ(emplacements_du_poste(env).documents(), d / "Mes documents" / "Orvalin");

  tests::ecrire_fichier(d / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/srv/partage/docs\"\n");
  EXPECT_EQ(dossier_documents_du_poste(env), "/srv/partage/docs");
}

// Unlike emplacements_du_poste, sous takes both paths as they are and appends no Orvalin folder.
TEST(Emplacements, sous_une_racine_sert_d_itinerant_et_de_local) {
  const auto e = commun::Emplacements::sous("/tmp/x", "/tmp/docs");
  EXPECT_EQ(e.itinerant(), "/tmp/x");
  EXPECT_EQ(e.local(), "/tmp/x");
  EXPECT_EQ(e.documents(), "/tmp/docs");
  EXPECT_EQ(e.journaux(), "/tmp/x/journaux");
}

}  // namespace
}  // namespace orvalin::bootstrap
