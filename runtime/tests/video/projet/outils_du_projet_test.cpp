// The project tools on fixture Remotion projects: the description of one
// project and the listing of several, the library lines, the refusals of the
// preparation in their order, the stills and the render through the real
// launcher and the framework's stand-in (node + ffmpeg), their failure texts,
// approval targets and the frame sequence of the code-driven assembly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/contexte_d_outil.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/projet_remotion_d_essai.hpp"
#include "tools/tools.hpp"
#include "video/video.hpp"

namespace {

namespace fs = std::filesystem;
namespace kernel = orvalin::kernel;
namespace projet = orvalin::video::adapters::projet;
namespace soutien = orvalin::soutien;
namespace video = orvalin::video;
using orvalin::commun::Json;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;
using orvalin::tests::ecrire_la_doublure;
using orvalin::tests::ecrire_le_projet;
using orvalin::tests::ProjetRemotionDEssai;

// A launcher that records each call and hands it to the real one, or answers
// without running anything when it has no real one.
class LanceurTemoin final : public projet::Lanceur {
 public:
  // One entry per call to lancer. The stop callback is left out: tests that care about stopping
  // look at the exit code instead.
  struct Appel {
    std::vector<std::string> commande;
    fs::path dossier;
    int delai_s;
    std::string run_id;
  };
  // With an empty pointer the witness runs no process and answers with reponse, so a test can
  // count launches without needing node.
  explicit LanceurTemoin(std::shared_ptr<projet::Lanceur> reel = {}) : reel_(std::move(reel)) {}

  // The call is recorded first, then avant runs, then the answer comes from reel_ or from reponse.
  // A call therefore shows up in appels() even when the launch behind it fails or is stopped.
  projet::Issue lancer(const std::vector<std::string>& commande, const fs::path& dossier, int delai_s,
                       const std::string& run_id, const std::function<bool()>& arreter) override {
    {
      // The lock covers the recording alone. Holding it across avant or the real launch would make
      // appels() wait for the whole render, and would deadlock if avant read the records.
      std::lock_guard v(verrou_);
      appels_.push_back({commande, dossier, delai_s, run_id});
    }
    // This hook stands at the moment a process would start: tests use it to raise the run's stop,
    // or to write the files a launcher would have produced.
    if (avant) avant();
    if (!reel_) return reponse;
    return reel_->lancer(commande, dossier, delai_s, run_id, arreter);
  }
  // Only records the run id; the call is not passed on to reel_. Tests read it back through
  // finis() to check that a tool's fin_de_run reaches its launcher.
  void finir(const std::string& run_id) override {
    std::lock_guard v(verrou_);
    finis_.push_back(run_id);
  }
  // Returns a copy taken under the lock, so the caller can walk it while further calls are being
  // recorded.
  std::vector<Appel> appels() const {
    std::lock_guard v(verrou_);
    return appels_;
  }
  std::vector<std::string> finis() const {
    std::lock_guard v(verrou_);
    return finis_;
  }

  // The answer given when reel_ is empty: exit code 0 with no output, unless the test changes it.
  // Neither this field nor avant is under the lock, so both must be set before the tool is called.
  projet::Issue reponse{0, ""};
  std::function<void()> avant{};

 private:
  // May be null, which selects the canned answer.
  std::shared_ptr<projet::Lanceur> reel_;
  mutable std::mutex verrou_;
  std::vector<Appel> appels_;     // guarded by verrou_
  std::vector<std::string> finis_;  // guarded by verrou_
};

// For tests that need both the real effect of a launch (files, exit codes, time-outs) and a record
// of the command that was sent.
std::shared_ptr<LanceurTemoin> temoin_reel() {
  return std::make_shared<LanceurTemoin>(std::make_shared<projet::LanceurDeNode>());
}

// The run id "r1" set here is the one tests expect to find again in the recorded launches. voit
// says whether the model sees images, which decides if a tool attaches any to its result.
kernel::ContexteOutil contexte(bool voit = false) {
  auto c = soutien::contexte_d_outil("c1", "r1");
  c.voit_les_images = voit;
  return c;
}

kernel::ResultatOutil appeler(kernel::Outil& outil, const Json& arguments,
                              const kernel::ContexteOutil& c = contexte()) {
  // Goes straight to executer without calling valider first, so the results checked here are those
  // of the execution alone.
  return outil.executer(arguments, c);
}

// PATH set for the test's length.
class CheminDeRecherche {
 public:
  // The old value is copied into a string before setenv, because the pointer getenv returns may no
  // longer hold it once the variable changes. The change applies to the whole process, so the
  // object must live no longer than the calls that need it.
  explicit CheminDeRecherche(const std::string& valeur) {
    if (const char* avant = std::getenv("PATH")) avant_ = avant;
    ::setenv("PATH", valeur.c_str(), 1);
  }
  // Puts the old value back, or removes the variable if there was none: restoring an empty PATH
  // would not be the same state as no PATH.
  ~CheminDeRecherche() {
    if (avant_) ::setenv("PATH", avant_->c_str(), 1);
    else ::unsetenv("PATH");
  }

 private:
  // Empty when PATH was not set at all, which differs from a PATH set to an empty string.
  std::optional<std::string> avant_;
};

// The pixel at (x, y) is that colour, give or take the encoder's rounding.
::testing::AssertionResult couleur_en(const orvalin::tools::PixelsDecodes& image, int x, int y, int attendue) {
  // Pixels are stored row by row, three bytes each, so (10, 500) in an image 960 wide starts at
  // byte (500 * 960 + 10) * 3 = 1440030. The cast makes the product a size_t computation rather
  // than an int one. Nothing checks the bounds: x and y must lie inside the image.
  const auto* p = &image.pixels[(static_cast<std::size_t>(y) * image.largeur + x) * 3];
  // Splits 0xRRGGBB into its channels: 0x1E3A8A gives 30, 58, 138.
  const int a[3] = {(attendue >> 16) & 0xFF, (attendue >> 8) & 0xFF, attendue & 0xFF};
  // Each channel may be off by at most 3, so an expected 30 accepts 27 to 33. The first channel
  // outside that range fails the check, and the message gives the pixel actually found.
  for (int i = 0; i < 3; ++i)
    if (std::abs(p[i] - a[i]) > 3)
      return ::testing::AssertionFailure() << "(" << x << ", " << y << ") = " << int(p[0]) << "," << int(p[1]) << ","
                                           << int(p[2]);
  return ::testing::AssertionSuccess();
}

ProjetRemotionDEssai deux_compositions() {
  // Keeps the fixture's defaults except for the list of compositions, whose order is the order the
  // expected texts repeat.
  ProjetRemotionDEssai p;
  p.compositions = {"Demo", "Autre"};
  return p;
}

// ---- video_project ----

TEST(ProjetVideo, un_seul_projet_du_dossier_est_decrit_directement) {
  DossierTemporaire d;
  const fs::path dossier = ecrire_le_projet(d / "videos", deux_compositions());
  video::ProjetVideoOutil outil;
  // The parent folder and the project itself must give the same description, since the parent
  // holds just one project and there is nothing to choose.
  for (const fs::path& donne : {d.chemin(), dossier}) {
    const auto r = appeler(outil, {{"project", donne.string()}});
    ASSERT_TRUE(r.ok) << r.contenu;
    EXPECT_EQ(r.mutation, false);
    // The project's own path is expected even when the parent was given, so the model learns which
    // path to pass to the next tools. The library lines come in alphabetical order of folder.
    const std::string attendu = "Remotion 4.0.200 project: " + dossier.string() +
                                "\ninstalled: yes"
                                "\nentry: src/index.ts ; root: src/Root.tsx"
                                "\ncompositions (2): Demo, Autre"
                                "\nlibrary:"
                                "\n  src/Casse/ — exports: Casse"
                                "\n  src/Fond/ — exports: Fond"
                                "\n  src/Personnage/ — exports: Personnage, GESTES, Geste"
                                "\n  src/Sol/ — exports: Sol"
                                "\n\n";
    EXPECT_TRUE(r.contenu.starts_with(attendu)) << r.contenu;
    EXPECT_NE(r.contenu.find("root file (src/Root.tsx) with edit_file"), std::string::npos);
    // What follows the description must be exactly the method text built for this project's root
    // file, with nothing added between or after.
    EXPECT_EQ(r.contenu.substr(attendu.size()), projet::methode("src/Root.tsx"));
  }
}

TEST(ProjetVideo, plusieurs_projets_sont_listes_pour_un_choix) {
  DossierTemporaire d;
  ecrire_le_projet(d / "a", deux_compositions());
  ecrire_le_projet(d / "b");
  ProjetRemotionDEssai nu;
  // The third project has no node_modules: it must still be listed, marked as not installed,
  // rather than left out.
  nu.installe = false;
  ecrire_le_projet(d / "c", nu);
  video::ProjetVideoOutil outil;
  // The trailing slash must not reach the answer: the expected heading has the path without it.
  const auto r = appeler(outil, {{"project", d.chemin().string() + "/"}});
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(r.contenu, "Video projects in " + d.chemin().string() + ":\n  " + (d / "a").string() +
                           ": Remotion 4.0.200, 2 compositions\n  " + (d / "b").string() +
                           ": Remotion 4.0.200, 1 compositions\n  " + (d / "c").string() +
                           ": Remotion 4.0.200, 1 compositions, not installed\n"
                           "Call video_project with the path of the one to use (an installed one renders).");
}

TEST(ProjetVideo, un_projet_sans_node_modules_le_dit_et_un_dossier_vide_echoue) {
  DossierTemporaire d;
  ProjetRemotionDEssai nu;
  nu.installe = false;
  const fs::path dossier = ecrire_le_projet(d / "p", nu);
  video::ProjetVideoOutil outil;
  const auto r = appeler(outil, {{"project", dossier.string()}});
  // A project that is not installed can still be described, so this is a success; it is the
  // preparation of a still or a render that refuses it.
  ASSERT_TRUE(r.ok);
  EXPECT_NE(r.contenu.find("\ninstalled: no (no node_modules)\n"), std::string::npos);

  // The folder exists but holds no project, so the failure comes from the search and not from a
  // missing path.
  fs::create_directories(d / "vide");
  const auto vide = appeler(outil, {{"project", (d / "vide").string()}});
  EXPECT_FALSE(vide.ok);
  EXPECT_EQ(vide.contenu, "video_project : no Remotion project in " + (d / "vide").string() +
                              ": make the video another way.");
  // Describing a project asks for reading only. The path given here need not exist for the target
  // to be computed.
  EXPECT_EQ(outil.cibles({{"project", "/x/y"}}).at(0).niveau, kernel::Niveau::LECTURE);
}

TEST(Bibliotheque, un_dossier_sans_index_cede_la_place_a_ses_parties) {
  DossierTemporaire d;
  const fs::path dossier = ecrire_le_projet(d / "p");
  // Two parts with their own index, and a folder whose parts export nothing.
  ecrire_fichier(dossier / "src" / "Decors" / "Ciel" / "index.tsx", "export const Ciel = () => null;\n");
  // The default export adds no name: Mer is listed once, from its named function.
  ecrire_fichier(dossier / "src" / "Decors" / "Mer" / "index.js", "export function Mer() {}\nexport default Mer;\n");
  // A star re-export gives no name that can be read from this index, so this part gets no line,
  // while its neighbours Ciel and Mer keep theirs.
  ecrire_fichier(dossier / "src" / "Decors" / "Vide" / "index.ts", "export * from './rien';\n");
  // There is no index at either level here, so no part can stand in for the folder and it is
  // listed by its bare path, "src/Outils/".
  ecrire_fichier(dossier / "src" / "Outils" / "Divers" / "a.ts", "export const a = 1;\n");
  std::string beaucoup;
  // Fourteen names exceed what one line shows: N0 to N11 are expected, twelve in all, then an
  // ellipsis in place of N12 and N13.
  for (int i = 0; i < 14; ++i) beaucoup += "export const N" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  ecrire_fichier(dossier / "src" / "Zeta" / "index.ts", beaucoup);
  ecrire_fichier(dossier / "src" / "Mixte" / "index.ts",
                 "export {A as B, , C} from './a';\nexport type {D} from './d';\nexport class E {}\n"
                 "export interface F {}\nexport type G = number;\nexport {type H, I as J};\nexport default K;\n"
                 "  export const Cachee = 1;\n");
  const auto lu = orvalin::spaces::projet_remotion(dossier, dossier);
  ASSERT_TRUE(lu);
  const auto lignes = projet::lignes_de_la_bibliotheque(dossier, *lu);
  // The whole list is compared, so the order counts too: folders come alphabetically, and the
  // parts of Decors sit where Decors itself would have been.
  EXPECT_EQ(lignes, (std::vector<std::string>{
                        "  src/Casse/ — exports: Casse",
                        "  src/Decors/Ciel/ — exports: Ciel",
                        "  src/Decors/Mer/ — exports: Mer",
                        "  src/Fond/ — exports: Fond",
                        "  src/Mixte/ — exports: B, C, D, E, F, G, H, J",
                        "  src/Outils/",
                        "  src/Personnage/ — exports: Personnage, GESTES, Geste",
                        "  src/Sol/ — exports: Sol",
                        "  src/Zeta/ — exports: N0, N1, N2, N3, N4, N5, N6, N7, N8, N9, N10, N11, …",
                    }));
  // A source folder that cannot be listed gives no lines.
  auto sans_source = *lu;
  // The source folder is taken from the root file's path, so pointing that path at a folder that
  // does not exist is enough to make the listing fail.
  sans_source.racine = "ailleurs/Root.tsx";
  EXPECT_TRUE(projet::lignes_de_la_bibliotheque(dossier, sans_source).empty());
}

// ---- preparation ----

TEST(Preparation, les_raisons_viennent_dans_l_ordre) {
  DossierTemporaire d;
  const fs::path dossier = ecrire_le_projet(d / "p", deux_compositions());
  const auto lu = projet::localiser_le_projet(dossier);
  ASSERT_TRUE(lu.projet);
  const std::string lieu = dossier.string();

  // Each case below breaks one more condition than the next, or a different one, so the reason
  // returned shows which check comes first.
  EXPECT_EQ(projet::preparer(std::nullopt, dossier, "Demo", "outil").raison,
            "outil : no Remotion project in " + lieu + ".");
  auto non_installe = *lu.projet;
  // Both the installation and the entry point are missing here: the installation must be the
  // reason given, as it is the one the user has to settle first.
  non_installe.installe = false;
  non_installe.entree.clear();
  const std::string installer = "outil : " + lieu + " has no node_modules: Remotion is not installed there, nothing "
                                "was run. Never install on your own: ask the user whether to run `npm install` in " +
                                lieu + " (it downloads packages), or make the video another way.";
  EXPECT_EQ(projet::preparer(non_installe, dossier, "Demo", "outil").raison, installer);
  // Installed but without an entry point, and called with an id that is also unknown: the missing
  // entry must win over the composition.
  auto sans_entree = *lu.projet;
  sans_entree.entree.clear();
  EXPECT_EQ(projet::preparer(sans_entree, dossier, "x/y", "outil").raison,
            "outil : no entry point found in " + lieu + " (src/index.ts, or Config.setEntryPoint).");
  // Path-like ids, an id with an extension, an unknown one, an empty one and one with a space all
  // get the same refusal, which quotes the id and lists the known ones.
  for (const std::string id : {"Demo/../x", "Demo.tsx", "Inconnue", "", "Dé mo"})
    EXPECT_EQ(projet::preparer(lu.projet, dossier, id, "outil").raison,
              "outil : composition « " + id + " » not found in src/Root.tsx. Known: Demo, Autre. Register it there "
              "with a <Composition id=...> first.")
        << id;
  auto sans_compositions = *lu.projet;
  sans_compositions.compositions.clear();
  EXPECT_NE(projet::preparer(sans_compositions, dossier, "Demo", "outil").raison.find("Known: (none)."),
            std::string::npos);
  {
    // PATH is pointed at a folder that was never created, so no node can be found. The braces
    // matter: PATH must be back before the successful preparation below, which does need node.
    const CheminDeRecherche sans_node((d / "vide").string());
    EXPECT_EQ(projet::preparer(lu.projet, dossier, "Demo", "outil").raison,
              "outil : Node.js is not installed on this computer; ask the user to install it.");
  }
  const auto pret = projet::preparer(lu.projet, dossier, "Demo", "outil");
  // An empty reason is the sign of success; the command is then ready for use.
  EXPECT_EQ(pret.raison, "");
  // Just node and the project's own CLI script: the tools append the subcommand and its arguments
  // after these two.
  ASSERT_EQ(pret.commande.size(), 2u);
  EXPECT_EQ(fs::path(pret.commande[0]).filename(), "node");
  EXPECT_EQ(pret.commande[1], (dossier / "node_modules/@remotion/cli/remotion-cli.js").string());

  // The CLI file missing from node_modules counts as not installed.
  fs::remove(dossier / projet::CLI);
  // lu.projet was read before the removal and still says installed, so the refusal shows that the
  // preparation looks at the disk again.
  EXPECT_EQ(projet::preparer(lu.projet, dossier, "Demo", "outil").raison, installer);
}

TEST(Preparation, des_lettres_de_toute_ecriture_font_un_identifiant) {
  DossierTemporaire d;
  const fs::path dossier = ecrire_le_projet(d / "p");
  auto lu = projet::localiser_le_projet(dossier);
  ASSERT_TRUE(lu.projet);
  // The ids are replaced in memory only. The preparation judges an id against the project it is
  // handed, so the fixture's files need not declare them.
  lu.projet->compositions = {"Été_2024-bis", "Видео"};
  for (const std::string id : {"Été_2024-bis", "Видео"})
    EXPECT_EQ(projet::preparer(lu.projet, dossier, id, "outil").raison, "") << id;
}

// ---- video_project_still ----

TEST(StillDuProjet, les_images_demandees_sont_rendues_une_fois_chacune) {
  DossierTemporaire d;
  ProjetRemotionDEssai long_;
  long_.images = 300;  // two scenes of 150 frames
  const fs::path dossier = ecrire_le_projet(d / "p", long_);
  const auto lanceur = temoin_reel();
  video::StillDuProjetVideo outil(lanceur);
  // Frame 75 is asked for twice but must be rendered, named and attached once, hence two launches
  // for three numbers.
  const auto r = appeler(outil, {{"project", dossier.string()}, {"composition", "Demo"}, {"frames", {75, 75, 270}}},
                         contexte(true));
  ASSERT_TRUE(r.ok) << r.contenu;
  // Although PNG files are written under out/stills, a still does not count as a mutation, unlike
  // a render.
  EXPECT_EQ(r.mutation, false);
  const fs::path s75 = dossier / "out" / "stills" / "Demo-75.png";
  const fs::path s270 = dossier / "out" / "stills" / "Demo-270.png";
  EXPECT_EQ(r.contenu, "Stills of Demo (attached below): " + s75.string() + ", " + s270.string());
  const auto appels = lanceur->appels();
  ASSERT_EQ(appels.size(), 2u);
  EXPECT_EQ(appels[0].dossier, dossier);
  EXPECT_EQ(appels[0].delai_s, 300);
  EXPECT_EQ(appels[0].run_id, "r1");
  // The first element is skipped because the path of node depends on the machine.
  EXPECT_EQ(std::vector<std::string>(appels[0].commande.begin() + 1, appels[0].commande.end()),
            (std::vector<std::string>{(dossier / projet::CLI).string(), "still", "src/index.ts", "Demo", s75.string(),
                                      "--frame=75", "--scale=0.5"}));
  ASSERT_EQ(r.images.size(), 2u);
  EXPECT_EQ(r.images[0].source, "Demo, frame 75");
  EXPECT_EQ(r.images[1].source, "Demo, frame 270");
  // Half of the fixture's 1920 by 1080, as --scale=0.5 asks.
  EXPECT_EQ(r.images[0].largeur, 960);
  EXPECT_EQ(r.images[0].hauteur, 540);
  // At half scale: the first scene's background and ground, the second's character.
  const auto premiere = orvalin::tools::pixels_droits(s75, 3);
  const auto seconde = orvalin::tools::pixels_droits(s270, 3);
  ASSERT_TRUE(premiere && seconde);
  // Frame 75 falls in the first scene (0 to 149) and frame 270 in the second (150 to 299). The
  // point (10, 500) is ground in one and background in the other, so two stills of the same scene
  // could not pass.
  EXPECT_TRUE(couleur_en(*premiere, 10, 10, 0x1E3A8A));
  EXPECT_TRUE(couleur_en(*premiere, 10, 500, 0x166534));
  EXPECT_TRUE(couleur_en(*seconde, 480, 300, 0xF59E0B));
  EXPECT_TRUE(couleur_en(*seconde, 10, 500, 0x1E3A8A));

  // With no frames given, frame 0 is rendered. The context does not see images, so the answer
  // names the file but attaches nothing.
  const auto aveugle = appeler(outil, {{"project", dossier.string()}, {"composition", "Demo"}});
  ASSERT_TRUE(aveugle.ok) << aveugle.contenu;
  EXPECT_EQ(aveugle.contenu, "Stills of Demo (this model does not see images): " +
                                 (dossier / "out" / "stills" / "Demo-0.png").string());
  EXPECT_TRUE(aveugle.images.empty());
}

TEST(StillDuProjet, la_validation_refuse_aucune_ou_sept_images) {
  video::StillDuProjetVideo outil(std::make_shared<LanceurTemoin>());
  const Json base{{"project", "/p"}, {"composition", "Demo"}};
  auto vide = base, sept = base, six = base, texte = base;
  // valider gives a value when it refuses and none when it accepts, so EXPECT_TRUE below means
  // refused. The list may hold one to six numbers: 0 and 7 entries are refused, 6 pass, and so
  // does leaving frames out.
  vide["frames"] = Json::array();
  sept["frames"] = {0, 1, 2, 3, 4, 5, 6};
  six["frames"] = {0, 1, 2, 3, 4, 5};
  texte["frames"] = {"3"};
  EXPECT_TRUE(outil.valider(vide));
  EXPECT_TRUE(outil.valider(sept));
  EXPECT_TRUE(outil.valider(texte));
  EXPECT_FALSE(outil.valider(six));
  EXPECT_FALSE(outil.valider(base));
  auto autre = base;
  // An argument the tool does not know is refused rather than ignored.
  autre["scale"] = 1;
  EXPECT_TRUE(outil.valider(autre));
  EXPECT_EQ(outil.avertissement(), std::string(projet::AVERTISSEMENT));
  EXPECT_EQ(outil.effet(), kernel::Effet::EXECUTION);
  // Two approvals are needed: execution on the project, whose code is run, and writing on its out
  // folder, where the stills go.
  const auto cibles = outil.cibles(base);
  ASSERT_EQ(cibles.size(), 2u);
  EXPECT_EQ(cibles[0].chemin, "/p");
  EXPECT_EQ(cibles[0].niveau, kernel::Niveau::EXECUTION);
  EXPECT_EQ(cibles[1].chemin, "/p/out");
  EXPECT_EQ(cibles[1].niveau, kernel::Niveau::ECRITURE);
}

TEST(StillDuProjet, un_refus_de_la_preparation_ne_lance_rien) {
  DossierTemporaire d;
  ProjetRemotionDEssai nu;
  nu.installe = false;
  const fs::path sans_modules = ecrire_le_projet(d / "nu", nu);
  const fs::path dossier = ecrire_le_projet(d / "p");
  // This witness has no real launcher behind it, so an empty record at the end proves that neither
  // refusal got as far as a launch.
  const auto lanceur = std::make_shared<LanceurTemoin>();
  video::StillDuProjetVideo outil(lanceur);
  const auto r = appeler(outil, {{"project", sans_modules.string()}, {"composition", "Demo"}});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.contenu.starts_with("video_project_still : " + sans_modules.string() + " has no node_modules:"))
      << r.contenu;
  const auto inconnue = appeler(outil, {{"project", dossier.string()}, {"composition", "../Demo"}});
  EXPECT_EQ(inconnue.contenu, "video_project_still : composition « ../Demo » not found in src/Root.tsx. Known: "
                              "Demo. Register it there with a <Composition id=...> first.");
  EXPECT_TRUE(lanceur->appels().empty());
}

TEST(StillDuProjet, un_echec_montre_la_fin_de_la_sortie_sans_couleurs_ni_pile) {
  DossierTemporaire d;
  const fs::path dossier = ecrire_le_projet(d / "p");
  ecrire_la_doublure(dossier, {{"echouer", "still"}});
  video::StillDuProjetVideo outil;
  const auto r = appeler(outil, {{"project", dossier.string()}, {"composition", "Demo"}, {"frames", {4}}});
  EXPECT_FALSE(r.ok);
  // The ellipsis marks that the start of the output was cut off; the length limit checked below
  // applies to what follows it.
  const std::string tete = "video_project_still : Remotion failed (exit code 1) at frame 4.\n…";
  ASSERT_TRUE(r.contenu.starts_with(tete)) << r.contenu.substr(0, 300);
  const std::string queue = r.contenu.substr(tete.size());
  // A cut in the middle of an accented letter would leave stray bytes at the start; an unchanged
  // length after decoding is the sign that the cut fell between characters.
  EXPECT_EQ(orvalin::commun::decoder_utf8(queue).size(), queue.size());
  std::size_t points = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which gives characters: é
  // is C3 A9 and counts once. The limit is therefore in characters, and must be reached exactly.
  for (const char c : queue) points += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  EXPECT_EQ(points, projet::SORTIE_MAX);
  EXPECT_TRUE(r.contenu.ends_with("par défaut\nError: boom from the stand-in")) << r.contenu.substr(r.contenu.size() - 200);
  // Colour codes, stack lines and progress lines must be gone from the part kept, so that the
  // limited room goes to the error itself.
  EXPECT_EQ(queue.find('\x1b'), std::string::npos);
  EXPECT_EQ(queue.find(" at "), std::string::npos);
  EXPECT_EQ(queue.find("Rendering"), std::string::npos);
  EXPECT_EQ(queue.find("Rendered"), std::string::npos);
}

TEST(StillDuProjet, un_still_au_dela_de_son_delai_echoue_avec_le_code_124) {
  DossierTemporaire d;
  const fs::path dossier = ecrire_le_projet(d / "p");
  ecrire_la_doublure(dossier, {{"bloquer", "still"}});
  video::StillDuProjetVideo outil(nullptr, 1);
  const auto r = appeler(outil, {{"project", dossier.string()}, {"composition", "Demo"}});
  EXPECT_EQ(r.contenu, "video_project_still : Remotion failed (exit code 124) at frame 0.\n"
                       "arrêté : délai de 1 s dépassé");
  // The time-out given by default is the still's own.
  const auto temoin = std::make_shared<LanceurTemoin>();
  // The time-out is only simulated here, which allows the default of 300 s to be checked without
  // waiting for it.
  temoin->reponse = {124, projet::delai_depasse(300)};
  video::StillDuProjetVideo par_defaut(temoin);
  const auto r300 = appeler(par_defaut, {{"project", dossier.string()}, {"composition", "Demo"}});
  EXPECT_EQ(temoin->appels().at(0).delai_s, 300);
  EXPECT_EQ(r300.contenu, "video_project_still : Remotion failed (exit code 124) at frame 0.\n"
                          "arrêté : délai de 300 s dépassé");
}

TEST(StillDuProjet, l_arret_du_run_finit_un_still_qui_ne_rend_pas_la_main) {
  DossierTemporaire d;
  const fs::path dossier = ecrire_le_projet(d / "p");
  ecrire_la_doublure(dossier, {{"bloquer", "still"}});
  const auto temoin = temoin_reel();
  // The context is kept in a variable because the hook below must raise the stop of the very run
  // the tool is given.
  const auto c = contexte();
  // The run is stopped as the still starts: the tool's own time-out is far.
  temoin->avant = [arret = c.arret] { arret.lever(); };
  video::StillDuProjetVideo outil(temoin, 600);
  const auto r = appeler(outil, {{"project", dossier.string()}, {"composition", "Demo"}}, c);
  EXPECT_EQ(r.contenu, "video_project_still : Remotion failed (exit code 130) at frame 0.\n"
                       "arrêté : la conversation a été arrêtée");
  // The end of the run must be passed on to the launcher under the same id.
  outil.fin_de_run("r1");
  EXPECT_EQ(temoin->finis(), std::vector<std::string>{"r1"});
}

TEST(StillDuProjet, un_still_d_un_appel_precedent_ne_passe_pas_pour_le_nouveau) {
  DossierTemporaire d;
  const fs::path dossier = ecrire_le_projet(d / "p");
  // A leftover file at the exact path the next still would use: the tool must not take its
  // presence as proof of success.
  ecrire_fichier(dossier / "out" / "stills" / "Demo-0.png", "ancien");
  const auto temoin = std::make_shared<LanceurTemoin>();  // exits 0 and writes nothing
  video::StillDuProjetVideo outil(temoin);
  const auto r = appeler(outil, {{"project", dossier.string()}, {"composition", "Demo"}});
  EXPECT_FALSE(r.ok);
  // Exit code 0 is reported as a failure because no new image appeared. Nothing follows the line
  // break, as the launcher gave no output.
  EXPECT_EQ(r.contenu, "video_project_still : Remotion failed (exit code 0) at frame 0.\n");
}

// ---- video_project_render ----

TEST(RenduDuProjet, rend_le_mp4_et_montre_sa_planche) {
  DossierTemporaire d;
  const fs::path dossier = ecrire_le_projet(d / "p");
  const auto temoin = temoin_reel();
  video::RenduDuProjetVideo outil(temoin);
  const auto r = appeler(outil, {{"project", dossier.string()}, {"composition", "Demo"}}, contexte(true));
  ASSERT_TRUE(r.ok) << r.contenu;
  const fs::path sortie = dossier / "out" / "Demo.mp4";
  // The question about the contact sheet is added only when a sheet is attached; the tests without
  // one expect the text to stop at the path.
  EXPECT_EQ(r.contenu, "Video rendered: " + sortie.string() +
                           ". Look at the contact sheet below: does it serve the request?");
  EXPECT_EQ(r.mutation, true);
  EXPECT_EQ(r.fichiers_produits, std::vector<std::string>{sortie.string()});
  ASSERT_EQ(r.images.size(), 1u);
  EXPECT_EQ(r.images[0].source, sortie.string() + " (contact sheet)");
  // Three cells of 480 across and two of 270 down give 1440 by 540.
  EXPECT_EQ(r.images[0].largeur, 1440);
  EXPECT_EQ(r.images[0].hauteur, 540);
  const auto appels = temoin->appels();
  ASSERT_EQ(appels.size(), 1u);
  // A render gets 1800 s, against 300 s for a still.
  EXPECT_EQ(appels[0].delai_s, 1800);
  EXPECT_EQ(std::vector<std::string>(appels[0].commande.begin() + 1, appels[0].commande.end()),
            (std::vector<std::string>{(dossier / projet::CLI).string(), "render", "src/index.ts", "Demo",
                                      sortie.string()}));
}

TEST(RenduDuProjet, la_planche_de_six_images_trois_par_deux) {
  DossierTemporaire d;
  const fs::path dossier = ecrire_le_projet(d / "p");
  video::RenduDuProjetVideo outil;
  ASSERT_TRUE(appeler(outil, {{"project", dossier.string()}, {"composition", "Demo"}}).ok);
  auto moteur = video::moteur_video_du_module();
  const auto planche = projet::planche_du_rendu(*moteur, dossier / "out" / "Demo.mp4", {});
  ASSERT_TRUE(planche);
  EXPECT_EQ(planche->largeur, 1440);
  EXPECT_EQ(planche->hauteur, 540);
  // Every cell shows the stand-in's magenta video.
  for (const auto& [x, y] : {std::pair{240, 135}, std::pair{1200, 405}}) {
    const auto* p = &planche->pixels[(static_cast<std::size_t>(y) * planche->largeur + x) * 3];
    EXPECT_GT(p[0], 200);
    EXPECT_LT(p[1], 60);
    EXPECT_GT(p[2], 200);
  }
  // No encoder found means no sheet, even though the video is there.
  EXPECT_FALSE(projet::planche_du_rendu(*moteur, dossier / "out" / "Demo.mp4",
                                        [] { return std::optional<fs::path>(); }));
  EXPECT_FALSE(projet::planche_du_rendu(*moteur, dossier / "absente.mp4", {}));
}

TEST(RenduDuProjet, sans_encodeur_ou_sans_vue_pas_de_planche) {
  DossierTemporaire d;
  const fs::path dossier = ecrire_le_projet(d / "p");
  // The third argument is the search for the encoder, here one that finds nothing. The render must
  // still succeed, only without its sheet.
  video::RenduDuProjetVideo sans_encodeur(nullptr, nullptr, [] { return std::optional<fs::path>(); });
  // Two things are tried at once: an extension in capitals is accepted, and the films folder does
  // not exist before the call.
  const fs::path sortie = d / "films" / "Film.MP4";
  const auto r = appeler(sans_encodeur,
                         {{"project", dossier.string()}, {"composition", "Demo"}, {"output", sortie.string()}},
                         contexte(true));
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(r.contenu, "Video rendered: " + sortie.string() + ".");
  EXPECT_TRUE(r.images.empty());
  EXPECT_TRUE(fs::is_regular_file(sortie));

  video::RenduDuProjetVideo outil;
  // A null output counts as not given, so the video goes to out/Demo.mp4. The encoder is left to
  // the default search here: it is the context without sight that leaves out the sheet.
  const auto aveugle = appeler(outil, {{"project", dossier.string()}, {"composition", "Demo"}, {"output", nullptr}});
  ASSERT_TRUE(aveugle.ok) << aveugle.contenu;
  EXPECT_EQ(aveugle.contenu, "Video rendered: " + (dossier / "out" / "Demo.mp4").string() + ".");
  EXPECT_TRUE(aveugle.images.empty());
}

TEST(RenduDuProjet, une_sortie_autre_que_mp4_est_refusee_avant_tout_lancement) {
  DossierTemporaire d;
  const fs::path dossier = ecrire_le_projet(d / "p");
  const auto temoin = std::make_shared<LanceurTemoin>();
  video::RenduDuProjetVideo outil(temoin);
  // Only the last extension counts: "film.mp4.mov" is refused although it contains .mp4, and so is
  // a name with no extension.
  for (const std::string sortie : {"/tmp/film.MOV", "/tmp/film", "/tmp/film.mp4.mov"}) {
    const auto r = appeler(outil, {{"project", dossier.string()}, {"composition", "Demo"}, {"output", sortie}});
    EXPECT_EQ(r.contenu, "video_project_render : output must end with .mp4.");
  }
  // Before the project is even looked at.
  const auto r = appeler(outil, {{"project", (d / "absent").string()}, {"composition", "Demo"},
                                 {"output", "/tmp/film.mov"}});
  EXPECT_EQ(r.contenu, "video_project_render : output must end with .mp4.");
  // Covers the refusals above as well as the last one: none of them reached the launcher.
  EXPECT_TRUE(temoin->appels().empty());
}

TEST(RenduDuProjet, un_echec_du_rendu_et_une_video_laissee_par_un_rendu_precedent) {
  DossierTemporaire d;
  const fs::path dossier = ecrire_le_projet(d / "p");
  ecrire_la_doublure(dossier, {{"echouer", "render"}});
  video::RenduDuProjetVideo outil;
  const auto r = appeler(outil, {{"project", dossier.string()}, {"composition", "Demo"}});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.contenu.starts_with("video_project_render : Remotion failed (exit code 1).\n…")) << r.contenu;
  EXPECT_TRUE(r.contenu.ends_with("Error: boom from the stand-in"));

  // An exit 0 that left the earlier video untouched proves nothing.
  ecrire_fichier(dossier / "out" / "Demo.mp4", "ancienne");
  // The silent witness exits with 0 and writes nothing, so the file at the output path is still
  // the old one.
  video::RenduDuProjetVideo muet(std::make_shared<LanceurTemoin>());
  const auto m = appeler(muet, {{"project", dossier.string()}, {"composition", "Demo"}});
  EXPECT_EQ(m.contenu, "video_project_render : Remotion failed (exit code 0).\n");
}

TEST(RenduDuProjet, les_cibles_d_approbation) {
  const auto temoin = std::make_shared<LanceurTemoin>();
  video::RenduDuProjetVideo outil(temoin);
  const auto cibles = outil.cibles({{"project", "videos/p"}, {"composition", "Demo"}});
  ASSERT_EQ(cibles.size(), 2u);
  EXPECT_EQ(cibles[0].chemin, "videos/p");
  EXPECT_EQ(cibles[0].niveau, kernel::Niveau::EXECUTION);
  // The project stays as it was given in the first target, but the default output is made absolute
  // from it, so that the approval names the exact file to be written.
  EXPECT_EQ(cibles[1].chemin, (fs::absolute("videos/p") / "out" / "Demo.mp4").string());
  EXPECT_EQ(cibles[1].niveau, kernel::Niveau::ECRITURE);
  const auto donnee = outil.cibles({{"project", "/p"}, {"composition", "Demo"}, {"output", "/v/Film.mp4"}});
  EXPECT_EQ(donnee.at(1).chemin, "/v/Film.mp4");
  // An empty output is treated like a missing one.
  EXPECT_EQ(outil.cibles({{"project", "/p"}, {"composition", "Demo"}, {"output", ""}}).at(1).chemin,
            "/p/out/Demo.mp4");
  // Arguments that do not validate leave only the project to approve.
  const auto refus = outil.cibles({{"project", "/p"}, {"composition", 3}});
  ASSERT_EQ(refus.size(), 1u);
  EXPECT_EQ(refus[0].chemin, "/p");
  EXPECT_EQ(refus[0].niveau, kernel::Niveau::EXECUTION);
  EXPECT_TRUE(outil.cibles({{"composition", "Demo"}}).empty());
  outil.fin_de_run("r9");
  EXPECT_EQ(temoin->finis(), std::vector<std::string>{"r9"});
}

// ---- the frame sequence ----

TEST(RendreLesImages, chaque_image_en_png_dans_l_ordre) {
  DossierTemporaire d;
  ProjetRemotionDEssai court;
  // Twelve frames make two scenes of six, few enough to render the whole sequence.
  court.images = 12;
  const fs::path dossier = ecrire_le_projet(d / "p", court);
  const fs::path cible = d / "images";
  // A PNG from an earlier sequence, in the same naming pattern. The count of 12 below fails if it
  // is picked up as a frame.
  ecrire_fichier(cible / "element-999.png", "ancienne");
  projet::LanceurDeNode lanceur;
  const auto rendu = projet::rendre_les_images(lanceur, dossier, "Demo", cible, "r1");
  ASSERT_EQ(rendu.raison, "");
  ASSERT_EQ(rendu.images.size(), 12u);
  for (std::size_t i = 0; i < rendu.images.size(); ++i) {
    const std::string numero = std::to_string(i);
    // Numbers are padded to three digits: frame 7 is element-007.png and frame 11 is
    // element-011.png.
    EXPECT_EQ(rendu.images[i], cible / ("element-" + std::string(3 - numero.size(), '0') + numero + ".png"));
  }
  // The second scene (from frame 6) shows the character's box.
  const auto pixels = orvalin::tools::pixels_droits(rendu.images[7], 3);
  ASSERT_TRUE(pixels);
  // Full width, as the sequence is rendered without the half scale used for stills.
  EXPECT_EQ(pixels->largeur, 1920);
  EXPECT_TRUE(couleur_en(*pixels, 960, 600, 0xF59E0B));
  EXPECT_TRUE(couleur_en(*pixels, 100, 1000, 0x1E3A8A));
}

TEST(RendreLesImages, l_ordre_suit_les_chiffres_du_nom_et_les_raisons) {
  DossierTemporaire d;
  const fs::path dossier = ecrire_le_projet(d / "p");
  const fs::path cible = d / "images";
  auto temoin = std::make_shared<LanceurTemoin>();
  temoin->avant = [&] {
    // The files are written from the hook, at the moment of the launch, as a real sequence would
    // do. They are empty because only their names matter here.
    for (const char* nom : {"f-10.png", "f-9.png", "sans.png", "a1b2.png", "notes.txt"}) ecrire_fichier(cible / nom, "");
  };
  const auto rendu = projet::rendre_les_images(*temoin, dossier, "Demo", cible, "r1");
  // Frames are sorted by the number made of all the digits in the name: none for sans.png, then 9,
  // 10, and 12 for a1b2.png. Sorting by text would put f-10 before f-9. The .txt file is ignored.
  EXPECT_EQ(rendu.images, (std::vector<fs::path>{cible / "sans.png", cible / "f-9.png", cible / "f-10.png",
                                                 cible / "a1b2.png"}));
  const auto appels = temoin->appels();
  ASSERT_EQ(appels.size(), 1u);
  EXPECT_EQ(appels[0].delai_s, 1800);
  // Skips node and the CLI script. The output argument is the folder itself, since --sequence
  // writes one file per frame.
  EXPECT_EQ(std::vector<std::string>(appels[0].commande.begin() + 2, appels[0].commande.end()),
            (std::vector<std::string>{"render", "src/index.ts", "Demo", cible.string(), "--sequence",
                                      "--image-format=png"}));

  const auto inconnue = projet::rendre_les_images(*temoin, dossier, "Autre", cible, "r1");
  EXPECT_TRUE(inconnue.images.empty());
  // A refusal by the preparation carries the video_project_frames prefix, whereas the failed
  // launch below starts directly with "Remotion failed".
  EXPECT_TRUE(inconnue.raison.starts_with("video_project_frames : composition « Autre » not found")) << inconnue.raison;

  ecrire_la_doublure(dossier, {{"echouer", "sequence"}});
  projet::LanceurDeNode lanceur;
  const auto echec = projet::rendre_les_images(lanceur, dossier, "Demo", cible, "r1");
  // The folder still received PNG files from the hook earlier in this test, yet a failed sequence
  // must return no images at all.
  EXPECT_TRUE(echec.images.empty());
  EXPECT_TRUE(echec.raison.starts_with("Remotion failed (exit code 1).\n…")) << echec.raison.substr(0, 200);
  EXPECT_TRUE(echec.raison.ends_with("Error: boom from the stand-in"));
}

}  // namespace
