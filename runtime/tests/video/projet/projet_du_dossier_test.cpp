/*
 * Runs calibration, project lookup, assembly and rendering against a small Remotion project that
 * the fixture writes to a temporary folder for each test. Calibration comes first in the flow: it
 * yields the blocks whose ids the scenes then name, and assembly takes that same result back with
 * the scenes. Assembly writes a composition file, registers it in the root file and returns one
 * still per scene, after which the composition can be rendered by its name. Tests that need a
 * failure or a blocked process rewrite the doublure's JSON map just before the call concerned.
 * Calibration must give the root file back unchanged, while assembly is expected to alter it.
 */
#include "video/adapters/projet/projet_du_dossier.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "support/attente.hpp"
#include "support/contexte_d_outil.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/projet_remotion_d_essai.hpp"
#include "video/adapters/moteur/moteur_en_processus.hpp"
#include "video/adapters/projet/ecriture_tsx.hpp"
#include "video/adapters/projet/mesure.hpp"

namespace orvalin::video::adapters::projet {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using tests::DossierTemporaire;
using tests::ecrire_fichier;
using tests::lire_fichier;

class ProjetDuDossierTest : public ::testing::Test {
 protected:
  // Declared first because the members below take their paths from it, directly or through one
  // another, and initialisation follows declaration order. It is also destroyed last, after the
  // pilot.
  DossierTemporaire dossier_;
  fs::path projet_ = tests::ecrire_le_projet(dossier_ / "video");
  fs::path racine_ = projet_ / "src" / "Root.tsx";
  // Read once projet_ has written the files and before a test body can calibrate, so it is the
  // reference text for projet_intact().
  std::string racine_d_origine_ = lire_fichier(racine_);
  ProjetDuDossier pilote_{nullptr, {.dossier_local = dossier_ / "local", .moteur = moteur_video_en_processus()}};

  // The root file as it was and no calibration file left in the project.
  void projet_intact() const {
    EXPECT_EQ(lire_fichier(racine_), racine_d_origine_);
    EXPECT_FALSE(fs::exists(projet_ / "src" / "RaradediEtalonnage.tsx"));
  }
};

TEST_F(ProjetDuDossierTest, CalibratesTheProjectsBlocksAndLeavesTheProjectAsItFoundIt) {
  const auto etalonnage = pilote_.etalonner(projet_, "run-1");
  ASSERT_TRUE(etalonnage.ok()) << etalonnage.erreur();
  projet_intact();
  // The background, the ground band and the character are kept; the part
  // that throws and the logo that draws nothing are not.
  const auto fonds = etalonnage->de_nature(FOND);
  const auto couches = etalonnage->de_nature(COUCHE);
  ASSERT_EQ(fonds.size(), 1u);
  ASSERT_EQ(couches.size(), 1u);
  // de_nature() returns ids rather than blocks, so the name is looked up in blocs. The size
  // assertions above come first because indexing an empty list would be undefined.
  EXPECT_EQ(etalonnage->blocs.at(fonds[0]).nom, "Fond");
  EXPECT_EQ(etalonnage->blocs.at(couches[0]).nom, "Sol");
  const auto personnages = etalonnage->personnages();
  ASSERT_EQ(personnages.size(), 1u);
  EXPECT_EQ(etalonnage->blocs.at(personnages[0]).nom, "Personnage");
  // Goes through the whole map, since a block filed under another nature would not show up in the
  // three lists checked above.
  for (const auto& [id, bloc] : etalonnage->blocs) EXPECT_NE(bloc.nom, "Casse") << id;
  ASSERT_TRUE(etalonnage->planche.has_value());
  EXPECT_EQ(etalonnage->planche->largeur, 1536);
  // The frames stay in the project's out folder until the next calibration.
  EXPECT_FALSE(fs::is_empty(projet_ / "out" / IMAGES_DE_L_ETALONNAGE));
}

TEST_F(ProjetDuDossierTest, AFailedCalibrationRenderLeavesTheRootFileByteForByte) {
  Json doublure = tests::ProjetRemotionDEssai::carte_par_defaut();
  doublure["echouer"] = "sequence";
  tests::ecrire_la_doublure(projet_, doublure);
  const auto etalonnage = pilote_.etalonner(projet_, "run-1");
  ASSERT_FALSE(etalonnage.ok());
  // Searching backwards from position 0 can only match at position 0, so this checks that the
  // message starts with the prefix and the exit code. The rest of the text is left free.
  EXPECT_EQ(etalonnage.erreur().rfind(std::string(ETALONNAGE_ECHOUE) + "Remotion failed (exit code 1).", 0), 0u)
      << etalonnage.erreur();
  EXPECT_NE(etalonnage.erreur().find("boom from the stand-in"), std::string::npos);
  projet_intact();
}

TEST_F(ProjetDuDossierTest, ReasonsWhenTheProjectCannotServe) {
  // Without a background among the blocks.
  Json doublure = tests::ProjetRemotionDEssai::carte_par_defaut();
  doublure["Fond"] = "leve";
  tests::ecrire_la_doublure(projet_, doublure);
  auto etalonnage = pilote_.etalonner(projet_, "run-1");
  ASSERT_FALSE(etalonnage.ok());
  EXPECT_EQ(etalonnage.erreur(), SANS_FOND);
  projet_intact();

  // Without reusable components: the composition draws nothing of its own.
  ecrire_fichier(projet_ / "src" / "Demo.tsx",
                 "import {AbsoluteFill} from 'remotion';\n\nexport const Demo = () => <AbsoluteFill />;\n");
  // Fond still throws from the previous step, yet the expected reason is the missing component:
  // that check has to win over the one for the background.
  etalonnage = pilote_.etalonner(projet_, "run-1");
  ASSERT_FALSE(etalonnage.ok());
  EXPECT_EQ(etalonnage.erreur(), SANS_COMPOSANT);

  // Without a root file (nor an entry, which stands for it).
  fs::remove(racine_);
  fs::remove(projet_ / "src" / "index.ts");
  // Demo.tsx is still bare here, so a project with neither root nor components must report the
  // root first.
  etalonnage = pilote_.etalonner(projet_, "run-1");
  ASSERT_FALSE(etalonnage.ok());
  EXPECT_EQ(etalonnage.erreur(), SANS_RACINE);
}

TEST_F(ProjetDuDossierTest, FindsTheFirstInstalledProjectWithItsCommandLine) {
  spaces::Inventaire inventaire;
  inventaire.dossier = dossier_.chemin().string();
  tests::ProjetRemotionDEssai sans_modules;
  sans_modules.installe = false;
  sans_modules.cli = false;
  tests::ecrire_le_projet(dossier_ / "nu", sans_modules);
  spaces::ProjetVideo p1;
  p1.id = "P1";
  p1.chemin = "nu";
  p1.racine = "src/Root.tsx";
  spaces::ProjetVideo p2 = p1;
  p2.id = "P2";
  p2.chemin = "video";
  p2.installe = true;
  // P1 comes first but is not marked installed, so the lookup has to pass over it and settle on P2
  // instead of taking the first entry.
  inventaire.projets_video = {p1, p2};
  // Path equality compares the elements as written, not the folders they lead to, hence the
  // normalised form on the expected side.
  EXPECT_EQ(ProjetDuDossier::trouver(inventaire), projet_.lexically_normal());
  inventaire.projets_video.pop_back();
  EXPECT_FALSE(ProjetDuDossier::trouver(inventaire).has_value());
  EXPECT_FALSE(ProjetDuDossier::trouver(std::nullopt).has_value());
}

TEST_F(ProjetDuDossierTest, AssemblesAComposition_TheRootTakesOneImportAndOneComposition_ThenRenders) {
  const auto etalonnage = pilote_.etalonner(projet_, "run-1");
  ASSERT_TRUE(etalonnage.ok()) << etalonnage.erreur();
  const std::string nom = ProjetDuDossier::nom_libre(projet_);
  EXPECT_EQ(nom, "Raradedi1");
  // These three assertions protect the front() calls below, which are undefined on an empty list.
  ASSERT_FALSE(etalonnage->de_nature(FOND).empty());
  ASSERT_FALSE(etalonnage->personnages().empty());
  ASSERT_FALSE(etalonnage->de_nature(COUCHE).empty());
  const std::string fond = etalonnage->de_nature(FOND).front();
  const std::string personnage = etalonnage->personnages().front();
  std::vector<Json> scenes;
  for (int n = 0; n < 3; ++n)
    scenes.push_back({{"fond", fond},
                      {"couches", Json::array({etalonnage->de_nature(COUCHE).front()})},
                      {"element", personnage},
                      {"geste", "saluer"},
                      {"capture", ""},
                      {"titre", "Scène " + std::to_string(n + 1)},
                      {"sous_titre", "Un sous-titre"},
                      {"animation", "monte"}});
  const auto contexte = soutien::contexte_d_outil("c", "run-1");
  const auto assemblage = pilote_.assembler(projet_, nom, scenes, *etalonnage, contexte);
  ASSERT_TRUE(assemblage.ok()) << assemblage.erreur();
  EXPECT_EQ(assemblage->fichier, projet_ / "src" / "Raradedi1.tsx");
  ASSERT_EQ(assemblage->stills.size(), 3u);
  for (const auto& still : assemblage->stills) EXPECT_TRUE(fs::is_regular_file(still)) << still;
  const std::string racine = lire_fichier(racine_);
  EXPECT_EQ(racine.size() > racine_d_origine_.size(), true);
  EXPECT_NE(racine.find("import { Raradedi1 } from \"./Raradedi1\";"), std::string::npos) << racine;
  EXPECT_NE(racine.find("<Composition id=\"Raradedi1\""), std::string::npos);
  // The same call gave Raradedi1 before the assembly. With that composition now written and
  // registered, the number moves on to 2.
  EXPECT_EQ(ProjetDuDossier::nom_libre(projet_), "Raradedi2");

  const fs::path video = dossier_ / "sortie.mp4";
  const auto rendu = pilote_.rendre(projet_, nom, video, contexte);
  ASSERT_TRUE(rendu.ok) << rendu.contenu;
  EXPECT_TRUE(fs::is_regular_file(video));
}

TEST_F(ProjetDuDossierTest, ARunStoppedMidStillEndsItsNodeProcess) {
  const auto etalonnage = pilote_.etalonner(projet_, "run-1");
  ASSERT_TRUE(etalonnage.ok()) << etalonnage.erreur();
  Json doublure = tests::ProjetRemotionDEssai::carte_par_defaut();
  doublure["bloquer"] = "still";
  // Written only after the calibration has succeeded, so the block hits the stills of the assembly
  // and not the renders that calibration needs.
  tests::ecrire_la_doublure(projet_, doublure);
  ASSERT_FALSE(etalonnage->de_nature(FOND).empty());
  const std::string fond = etalonnage->de_nature(FOND).front();
  std::vector<Json> scenes(3, Json{{"fond", fond}, {"couches", Json::array()}, {"element", "aucun"}, {"geste", ""},
                                   {"capture", ""}, {"titre", "Titre"}, {"sous_titre", ""}, {"animation", "monte"}});
  auto contexte = soutien::contexte_d_outil("c", "run-2");
  std::optional<commun::Resultat<Assemblage, std::string>> assemblage;
  // assembler() does not return while the still is blocked, so it runs on its own thread. The
  // context is captured by reference, which lets the stop raised below reach the running call.
  std::thread appel([&] { assemblage.emplace(pilote_.assembler(projet_, "Raradedi1", scenes, *etalonnage, contexte)); });
  auto lanceur = std::dynamic_pointer_cast<LanceurDeNode>(pilote_.lanceur());
  ASSERT_TRUE(lanceur);
  // Waits for a live process under run-2, so that the stop lands in mid-still and not before the
  // launch. The outcome is kept and asserted later, so the stop and the join still take place if
  // no process ever appeared.
  const bool demarre = tests::sonder_jusqu_a([&] { return lanceur->processus("run-2") > 0; });
  contexte.arret.lever();
  appel.join();
  ASSERT_TRUE(demarre);
  ASSERT_TRUE(assemblage.has_value());
  ASSERT_FALSE(assemblage->ok());
  EXPECT_NE(assemblage->erreur().find("130"), std::string::npos) << assemblage->erreur();
}

}  // namespace
}  // namespace orvalin::video::adapters::projet
