#include "video/adapters/projet/garde_de_la_racine.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "support/dossier_temporaire.hpp"

namespace orvalin::video::adapters::projet {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::ecrire_fichier;
using tests::lire_fichier;

// A root file with CRLF line ends and a byte the editor must not touch.
const std::string RACINE_D_ORIGINE =
    "import {Composition} from \"remotion\";\r\nexport const Racine = () => (\r\n  <>\r\n"
    "    <Composition id=\"Intro\" component={Intro} durationInFrames={90} fps={30} width={1920} height={1080} />\r\n"
    "  </>\r\n);\r\n";

struct Projet {
  DossierTemporaire dossier;
  fs::path local = dossier / "local";
  fs::path projet = dossier / "projet";
  fs::path racine = projet / "src" / "Root.tsx";
  fs::path provisoire = projet / "src" / "RaradediEtalonnage.tsx";

  Projet() {
    ecrire_fichier(racine, RACINE_D_ORIGINE);
    ::chmod(racine.c_str(), 0640);
  }
  // What the calibration does to the project while it renders.
  void editer() const {
    ecrire_fichier(racine, "import {RaradediEtalonnage} from \"./RaradediEtalonnage\";\r\n" + RACINE_D_ORIGINE);
    ecrire_fichier(provisoire, "export const RaradediEtalonnage = () => null;\n");
  }
};

TEST(GardeDeLaRacine, RestoresTheRootFileByteForByteAndRemovesTheProvisionalFile) {
  const Projet p;
  {
    auto garde = GardeDeLaRacine::prendre(p.local, p.projet);
    ASSERT_TRUE(garde.has_value());
    ASSERT_TRUE(garde->garder(p.racine, p.provisoire).ok());
    p.editer();
    // The copy lives in the runtime's local folder, owner-only, never in the project.
    const fs::path copie = GardeDeLaRacine::dossier_de_la_copie(p.local, p.projet);
    EXPECT_EQ(fs::status(copie).permissions() & fs::perms::all, fs::perms::owner_all);
    ASSERT_TRUE(garde->restaurer().ok());
    EXPECT_EQ(lire_fichier(p.racine), RACINE_D_ORIGINE);
    EXPECT_FALSE(fs::exists(p.provisoire));
    // Restoring twice is harmless: nothing is kept any more.
    p.editer();
    ASSERT_TRUE(garde->restaurer().ok());
    EXPECT_NE(lire_fichier(p.racine), RACINE_D_ORIGINE);
  }
  struct stat etat {};
  ASSERT_EQ(::stat(p.racine.c_str(), &etat), 0);
  EXPECT_EQ(etat.st_mode & 0777, 0640u);
}

TEST(GardeDeLaRacine, TheEndOfTheTurnUndoesAnEditStillInPlace) {
  const Projet p;
  {
    auto garde = GardeDeLaRacine::prendre(p.local, p.projet);
    ASSERT_TRUE(garde.has_value());
    ASSERT_TRUE(garde->garder(p.racine, p.provisoire).ok());
    p.editer();
  }
  EXPECT_EQ(lire_fichier(p.racine), RACINE_D_ORIGINE);
  EXPECT_FALSE(fs::exists(p.provisoire));
}

TEST(GardeDeLaRacine, AnEditLeftByADeadRuntimeIsUndoneAtTheProjectsNextUse) {
  const Projet p;
  const pid_t enfant = ::fork();
  ASSERT_GE(enfant, 0);
  if (enfant == 0) {
    // The runtime that dies mid-calibration: no destructor runs.
    auto garde = GardeDeLaRacine::prendre(p.local, p.projet);
    if (!garde || !garde->garder(p.racine, p.provisoire).ok()) ::_exit(2);
    p.editer();
    ::_exit(0);
  }
  int statut = 0;
  ASSERT_EQ(::waitpid(enfant, &statut, 0), enfant);
  ASSERT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0);
  ASSERT_NE(lire_fichier(p.racine), RACINE_D_ORIGINE);
  ASSERT_TRUE(fs::exists(p.provisoire));

  auto garde = GardeDeLaRacine::prendre(p.local, p.projet);
  ASSERT_TRUE(garde.has_value());
  EXPECT_EQ(lire_fichier(p.racine), RACINE_D_ORIGINE);
  EXPECT_FALSE(fs::exists(p.provisoire));
}

TEST(GardeDeLaRacine, OneProjectsEditsTakeTurnsAndAWaiterCanBeStopped) {
  const Projet p;
  auto premiere = GardeDeLaRacine::prendre(p.local, p.projet);
  ASSERT_TRUE(premiere.has_value());

  // Another project is not held up.
  const fs::path autre = p.dossier / "autre";
  EXPECT_TRUE(GardeDeLaRacine::prendre(p.local, autre).has_value());

  // The same project, reached by another spelling of its path, waits; its stop ends the wait.
  std::atomic<int> regards{0};
  bool obtenue = true;
  std::thread attente([&] {
    obtenue = GardeDeLaRacine::prendre(p.local, p.projet / "src" / "..", [&] { return ++regards >= 3; }).has_value();
  });
  attente.join();
  EXPECT_FALSE(obtenue);
  EXPECT_GE(regards.load(), 3);

  premiere.reset();
  EXPECT_TRUE(GardeDeLaRacine::prendre(p.local, p.projet, [] { return true; }).has_value());
}

}  // namespace
}  // namespace orvalin::video::adapters::projet
