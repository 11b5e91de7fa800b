// The TSX written into a Remotion project: a block placed (ids, its own
// component, another move, the SVG wrapping), the import lines, the
// calibration composition, the registration in the root file (line endings,
// refusals that leave the file as it was, its mode), the assembled
// composition's text colour, element placing, screenshot and card, sequences,
// the free name, and both written files parsed as TSX by TypeScript.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"
#include "video/adapters/projet/ecriture_tsx.hpp"

namespace {

namespace fs = std::filesystem;
namespace projet = orvalin::video::adapters::projet;
using orvalin::commun::Json;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;
using orvalin::tests::lire_fichier;
using projet::Bloc;
using projet::Carte;
using projet::Etalonnage;
using projet::Mesure;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The text tests use these paths as plain strings: nothing is read or written there. NOUVEAU is
// built from SOURCE, so it must stay below it, as globals of one file are initialised in order.
const fs::path SOURCE = "/projet/src";
const fs::path NOUVEAU = SOURCE / "Raradedi1.tsx";

// The component is imported under its own name. A module of the project is an absolute path
// without extension, which the writer turns into one relative to the written file.
Bloc composant(const std::string& nom, const std::string& jsx, const std::string& module) {
  return Bloc{.nom = nom, .jsx = jsx, .imports = {{nom, module}}};
}

// cadre is left, top, width, height in pixels of a 1920 by 1080 picture. sommets holds the heights
// of a layer's upper edge, which decide whether the layer can serve as ground; it stays empty for
// the other natures.
Mesure mesure(std::string nature, std::array<int, 4> cadre, double luminance = 80.0, std::vector<int> sommets = {}) {
  return Mesure{.nature = std::move(nature), .cadre = cadre, .couverture = 0.5, .luminance = luminance,
                .sommets = std::move(sommets)};
}

// The calibration the composition tests place: a sky background B1, a ground
// band B2 whose line lies at 700 everywhere, a vignette B3 whose box starts
// above the middle, a robot B4 with its moves, a screenshot B5.
Etalonnage etalonnage_d_essai(std::array<int, 4> cadre_du_robot = {900, 300, 100, 400}, double luminance = 80.0) {
  Etalonnage e;
  e.blocs["B1"] = composant("Ciel", "<Ciel />", (SOURCE / "decor" / "Ciel").string());
  e.mesures["B1"] = mesure(std::string(projet::FOND), {0, 0, 1920, 1080}, luminance);
  e.blocs["B2"] = composant("Sol", "<Sol />", (SOURCE / "decor" / "Sol").string());
  // The 33 equal heights make a flat ground at 700. A test that moves the ground refills this
  // vector with assign and keeps its size.
  e.mesures["B2"] = mesure(std::string(projet::COUCHE), {0, 600, 1920, 480}, 60.0, std::vector<int>(33, 700));
  e.blocs["B3"] = composant("Vignette", "<Vignette />", (SOURCE / "decor" / "Vignette").string());
  e.mesures["B3"] = mesure(std::string(projet::COUCHE), {0, 0, 1920, 1080}, 20.0, std::vector<int>(33, 300));
  // The move is written as a literal inside the definitions, and geste repeats it: that is what
  // lets a scene's move replace it. The two must stay equal, or the replacement would find nothing
  // to change.
  Bloc robot = composant("Robot", "<Robot pose={pose} />", (SOURCE / "robot" / "Robot").string());
  robot.definitions = {"const pose = { geste: \"salue\" };"};
  robot.geste = "salue";
  robot.gestes = {"salue", "court", "saute"};
  e.blocs["B4"] = robot;
  e.mesures["B4"] = mesure(std::string(projet::ELEMENT), cadre_du_robot);
  Bloc ecran{.nom = "Img",
             .jsx = R"(<Img src={staticFile("captures/ecran.png")} style={{ position: "absolute" }} />)",
             .imports = {{"Img", "remotion"}, {"staticFile", "remotion"}},
             .fichier = "captures/ecran.png"};
  e.blocs["B5"] = ecran;
  // The 1600 by 900 size gives the proportions from which the screenshot's width and height are
  // worked out in the card test.
  e.mesures["B5"] = mesure(std::string(projet::CAPTURE), {160, 90, 1600, 900});
  return e;
}

// Title, subtitle and animation are fixed, so the tests vary just the blocks and the move. capture
// comes before geste in the parameters: a scene with a move and no screenshot has to pass an empty
// string first.
Json scene(const std::string& fond, std::vector<std::string> couches, const std::string& element,
           const std::string& capture = "", const std::string& geste = "") {
  return Json{{"fond", fond},       {"couches", couches},         {"element", element},
              {"geste", geste},     {"capture", capture},         {"titre", "Toiture refaite"},
              {"sous_titre", "En trois jours"}, {"animation", "monte"}};
}

// One sourced line and one to check, so both kinds are written whenever this card is placed.
Carte carte_d_essai() {
  return Carte{.titre = "Économies prouvées",
               .lignes = {{"Surface", "120 m²", std::string(projet::SOURCEE), "devis.pdf"},
                          {"Délai", "3 jours", std::string(projet::A_VERIFIER), "notes.txt"}},
               .mention = "à vérifier"};
}

// The text of sequence n (from 0) of a written composition.
std::string sequence(const std::string& texte, int n) {
  // Gives an empty string when the composition has fewer than n + 1 sequences, which a test uses
  // to prove that there is no fourth.
  std::size_t debut = 0;
  for (int i = 0; i <= n; ++i) {
    // Starting one character after the last match keeps find from returning the same sequence
    // again; the first search starts at 0.
    debut = texte.find("<Sequence from=", i == 0 ? 0 : debut + 1);
    if (debut == std::string::npos) return {};
  }
  // The closing tag is left out of the result. If it were absent, the length would run past the
  // end and substr would stop at the end of the text.
  return texte.substr(debut, texte.find("</Sequence>", debut) - debut);
}

std::string composition(const std::vector<Json>& scenes, const Etalonnage& e,
                        const std::optional<Carte>& carte = std::nullopt) {
  // The file and the component name agree, and the file's folder is SOURCE, so a block under
  // SOURCE is imported with a path that begins with ./ in the expected texts.
  return projet::ecrire_la_composition(scenes, e, NOUVEAU, "Outfit, sans-serif", "Raradedi1", carte);
}

// ---------------------------------------------------------------------------
// Placing blocks.

TEST(PoseDUnBloc, ids_suffixes_et_bloc_sans_definition_place_tel_quel) {
  // The suffix keeps ids distinct when one block is placed several times in a document. Only the
  // id attribute takes it: data-id contains the same letters and must stay untouched. With no
  // definitions, no component is needed and the JSX is placed directly.
  const Bloc bloc = composant("Logo", R"(<Logo id="degrade" data-id="x" couleur="#fff" />)", "/p/Logo");
  const auto pose = projet::_pose(bloc, "s0e");
  EXPECT_EQ(pose.jsx, R"(<Logo id="degrade-s0e" data-id="x" couleur="#fff" />)");
  EXPECT_EQ(pose.definition, "");
}

TEST(PoseDUnBloc, definitions_en_composant_et_geste_remplace_seulement_quand_il_differe) {
  Bloc robot = composant("Robot", R"(<Robot id="robot" pose={pose} />)", "/p/Robot");
  robot.definitions = {"const geste = \"salue\";", "const pose = { geste, vitesse: 2 };"};
  robot.geste = "salue";
  robot.gestes = {"salue", "court", "saute"};

  // The key s1e gives the component name BlocS1E and the id suffix -s1e. Having definitions, the
  // block moves into that component, and its placed JSX is just the tag. "court" differs from the
  // block's own move, so the literal in the first definition changes while pose, which refers to
  // it by name, stays as it was.
  const auto autre = projet::_pose(robot, "s1e", "court");
  EXPECT_EQ(autre.jsx, "<BlocS1E />");
  EXPECT_EQ(autre.definition,
            "const BlocS1E: React.FC = () => {\n"
            "  const geste = \"court\";\n"
            "  const pose = { geste, vitesse: 2 };\n"
            "  return <Robot id=\"robot-s1e\" pose={pose} />;\n"
            "};");
  // An empty move means that the scene asks for none, and "salue" is already the block's own: both
  // must leave the definitions as they were.
  for (const std::string geste : {"", "salue"})
    EXPECT_THAT(projet::_pose(robot, "e0", geste).definition, HasSubstr("const geste = \"salue\";")) << geste;
}

TEST(PoseDUnBloc, bloc_d_un_svg_au_quart_autour_du_centre) {
  Bloc roue = composant("Roue", R"(<Roue id="r" />)", "/p/Roue");
  roue.svg = true;
  // A block that is SVG content can't stand alone in the page, so it gets an svg of the picture's
  // size. The group moves the origin to the centre, 1920 / 2 = 960 and 1080 / 2 = 540, then draws
  // at a quarter of the size.
  EXPECT_EQ(projet::_pose(roue, "e2").jsx,
            R"(<svg width={1920} height={1080} style={{ position: "absolute", left: 0, top: 0, overflow: "visible" }}>)"
            R"x(<g transform="translate(960 540) scale(0.25)"><Roue id="r-e2" /></g></svg>)x");
  // With definitions, the wrapping stays the same but holds the component's tag instead of the
  // block's JSX.
  roue.definitions = {"const t = 1;"};
  EXPECT_THAT(projet::_pose(roue, "e2").jsx, HasSubstr("scale(0.25)\"><BlocE2 /></g></svg>"));
}

TEST(ImportsDuFichier, remotion_d_abord_puis_modules_par_chemin_noms_par_code) {
  Bloc a{.nom = "Zeta", .jsx = "<Zeta />",
         .imports = {{"Zeta", "/projet/src/b/Z"}, {"useCurrentFrame", "remotion"}, {"Img", "remotion"}}};
  Bloc b{.nom = "beta", .jsx = "<Alpha />",
         .imports = {{"beta", "/projet/src/a/A"}, {"Alpha", "/projet/src/a/A"}, {"Outil", "/projet/lib/outils"}}};
  // Block a is passed twice and must not be imported twice. The extra names join those the blocks
  // take from remotion. Uppercase sorts before lowercase, hence Img, Sequence, useCurrentFrame and
  // Alpha before beta.
  EXPECT_EQ(projet::_imports({a, b, a}, NOUVEAU, {"Sequence", "AbsoluteFill"}),
            "import { AbsoluteFill, Img, Sequence, useCurrentFrame } from \"remotion\";\n"
            "import { Outil } from \"../lib/outils\";\n"
            "import { Alpha, beta } from \"./a/A\";\n"
            "import { Zeta } from \"./b/Z\";");
}

TEST(CompositionDEtalonnage, un_bloc_par_image_sur_magenta_dans_une_barriere) {
  Bloc robot = composant("Robot", "<Robot pose={pose} />", "/projet/src/robot/Robot");
  robot.definitions = {"const pose = 1;"};
  const Bloc sol = composant("Sol", "<Sol />", "/projet/src/decor/Sol");
  // Blocks are numbered by their place in the list, and frame i shows block i alone. sol has no
  // definitions and is placed directly at frame 0; robot has some and becomes BlocE1 at frame 1.
  const std::string texte = projet::ecrire_l_etalonnage({sol, robot}, SOURCE / "RaradediEtalonnage.tsx");
  EXPECT_THAT(texte, StartsWith("import React from \"react\";\n"
                                "import { AbsoluteFill, Sequence } from \"remotion\";\n"
                                "import { Sol } from \"./decor/Sol\";\n"
                                "import { Robot } from \"./robot/Robot\";\n\n"
                                "class Barriere extends React.Component"));
  EXPECT_THAT(texte, HasSubstr("\n}\n\nconst BlocE1: React.FC = () => {\n  const pose = 1;\n"));
  // One frame per block is enough to measure it. The plain magenta behind each block is the same,
  // so what the block covers can be told from what it leaves bare.
  EXPECT_THAT(texte, HasSubstr("export const RaradediEtalonnage: React.FC = () => (\n  <AbsoluteFill>\n"
                               "    <Sequence from={0} durationInFrames={1}>\n"
                               "      <AbsoluteFill style={{ backgroundColor: \"#FF00FF\" }}>\n"
                               "        <Barriere><Sol /></Barriere>\n"));
  EXPECT_THAT(texte, HasSubstr("<Sequence from={1} durationInFrames={1}>\n"
                               "      <AbsoluteFill style={{ backgroundColor: \"#FF00FF\" }}>\n"
                               "        <Barriere><BlocE1 /></Barriere>\n"));
  EXPECT_THAT(texte, testing::EndsWith("  </AbsoluteFill>\n);\n"));
}

// ---------------------------------------------------------------------------
// Registering in the root file.

constexpr const char* RACINE_LF =
    "import { Composition } from \"remotion\";\n"
    "import { Intro } from \"./Intro\";\n"
    "\n"
    "export const Racine: React.FC = () => (\n"
    "  <>\n"
    "    <Composition id=\"Intro\" component={Intro} durationInFrames={90} fps={30} width={1920} height={1080} />\n"
    "  </>\n"
    ");\n";

// dossier must be declared before racine: members are initialised in that order, and racine's path
// is built from dossier.
struct RacineDEssai {
  DossierTemporaire dossier;
  fs::path racine = dossier / "src" / "Root.tsx";
  explicit RacineDEssai(const std::string& contenu) { ecrire_fichier(racine, contenu); }
};

TEST(Inscription, ligne_d_import_en_tete_et_composition_avant_la_premiere) {
  // The mode is set to 0640 before registering so that the check below can tell whether rewriting
  // the file kept it.
  RacineDEssai essai(RACINE_LF);
  ::chmod(essai.racine.c_str(), 0640);
  ASSERT_TRUE(projet::inscrire(essai.racine, essai.dossier / "src" / "Raradedi1.tsx", "Raradedi1", 540).ok());
  // The new tag goes right where the first existing one began, so it inherits the four spaces
  // already there. The old tag moves to the next line, behind six spaces. The rest of the file
  // must be identical byte for byte.
  EXPECT_EQ(lire_fichier(essai.racine),
            "import { Raradedi1 } from \"./Raradedi1\";\n"
            "import { Composition } from \"remotion\";\n"
            "import { Intro } from \"./Intro\";\n"
            "\n"
            "export const Racine: React.FC = () => (\n"
            "  <>\n"
            "    <Composition id=\"Raradedi1\" component={Raradedi1} durationInFrames={540} fps={30} width={1920} "
            "height={1080} />\n"
            "      <Composition id=\"Intro\" component={Intro} durationInFrames={90} fps={30} width={1920} "
            "height={1080} />\n"
            "  </>\n"
            ");\n");
  struct stat etat {};
  ASSERT_EQ(::stat(essai.racine.c_str(), &etat), 0);
  // The mask drops the file type bits of st_mode and keeps the permissions.
  EXPECT_EQ(etat.st_mode & 0777, 0640u);

  // Registered once: a second registration changes nothing.
  const std::string inscrite = lire_fichier(essai.racine);
  ASSERT_TRUE(projet::inscrire(essai.racine, essai.dossier / "src" / "Raradedi1.tsx", "Raradedi1", 540).ok());
  EXPECT_EQ(lire_fichier(essai.racine), inscrite);
}

TEST(Inscription, composant_d_un_autre_dossier_et_racine_en_crlf) {
  std::string crlf;
  // Turns each line feed of the model into a carriage return and line feed, so the root file is
  // CRLF throughout.
  for (const char c : std::string(RACINE_LF)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  RacineDEssai essai(crlf);
  // The component lies in videos, beside src, so the import has to climb out of the root file's
  // folder: ../videos/Raradedi2.
  ASSERT_TRUE(projet::inscrire(essai.racine, essai.dossier / "videos" / "Raradedi2.tsx", "Raradedi2", 540).ok());
  const std::string ecrit = lire_fichier(essai.racine);
  EXPECT_THAT(ecrit, StartsWith("import { Raradedi2 } from \"../videos/Raradedi2\";\r\n"));
  EXPECT_THAT(ecrit, HasSubstr("height={1080} />\r\n      <Composition id=\"Intro\""));
  std::size_t sauts = 0;
  for (std::size_t i = 0; i < ecrit.size(); ++i)
    if (ecrit[i] == '\n') {
      // Each line feed must have its carriage return, including those of the two inserted lines:
      // one LF slipped into a CRLF file would leave it with mixed endings.
      ++sauts;
      EXPECT_EQ(ecrit[i - 1], '\r') << "bare line feed at byte " << i;
    }
  // The model has 8 lines; the import and the composition add one each, hence 10.
  EXPECT_EQ(sauts, 10u);
}

TEST(Inscription, racine_sans_composition_ou_pas_en_utf8_refusee_et_laissee_telle_quelle) {
  // The second file does contain a composition, so it can be refused just for its bytes: in UTF-8,
  // C3 must be followed by a continuation byte, which 28 is not.
  const struct {
    const char* cas;
    std::string contenu;
    const char* code;
  } cas[] = {
      {"sans <Composition", "export const Racine = () => null;\n", "racine_sans_composition"},
      {"pas en UTF-8", std::string(RACINE_LF) + "// \xC3\x28 caf\xE9\n", "racine_pas_en_utf8"},
  };
  for (const auto& c : cas) {
    RacineDEssai essai(c.contenu);
    const auto inscrit = projet::inscrire(essai.racine, essai.dossier / "src" / "Raradedi1.tsx", "Raradedi1", 540);
    ASSERT_FALSE(inscrit.ok()) << c.cas;
    EXPECT_EQ(inscrit.erreur().code, c.code) << c.cas;
    // A refusal must come before any writing: the content is compared byte for byte, including the
    // bytes that aren't UTF-8.
    EXPECT_EQ(lire_fichier(essai.racine), c.contenu) << c.cas;
    // Counts the entries of src: the root file alone. A temporary file left behind by a refused
    // registration would make it 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(essai.racine.parent_path()), fs::directory_iterator{}), 1)
        << c.cas << ": nothing else written beside the root";
  }
}

// ---------------------------------------------------------------------------
// The assembled composition.

TEST(CompositionAssemblee, couleur_du_texte_par_luminance_du_fond) {
  // The limit is 140 and belongs to the dark side: 139.9 still gives white text, 140.0 gives dark
  // text.
  const struct {
    double luminance;
    const char* couleur;
  } cas[] = {{139.9, "#FFFFFF"}, {140.0, "#141414"}, {0.0, "#FFFFFF"}, {230.0, "#141414"}};
  for (const auto& c : cas) {
    const std::string texte = composition({scene("B1", {}, ""), scene("B1", {}, ""), scene("B1", {}, "")},
                                          etalonnage_d_essai({900, 300, 100, 400}, c.luminance));
    EXPECT_THAT(sequence(texte, 0), HasSubstr(std::string("couleur=\"") + c.couleur + "\"")) << c.luminance;
  }
  // A background without a measure: white text.
  EXPECT_THAT(sequence(composition({scene("B9", {}, "")}, etalonnage_d_essai()), 0), HasSubstr("couleur=\"#FFFFFF\""));
}

TEST(CompositionAssemblee, echelle_position_de_l_element_et_boite_du_texte) {
  // n is the scene that receives the element, and it settles the side: right in the first and
  // third, left in the second. The text box takes the other side, from 100 to 1000 or from 920 to
  // 1820.
  const struct {
    const char* cas;
    std::array<int, 4> cadre;
    int n;
    std::vector<std::string> couches;
    const char* element;
    const char* texte;
  } cas[] = {
      // 520 / 400 = 1.3 beats 800 / 100; centre 1420, feet at 960 without a ground.
      {"haut, à droite, sans sol", {900, 300, 100, 400}, 0, {}, "dx={185} dy={50} echelle={1.300}",
       "gauche={100} largeur={900} aligne=\"left\""},
      {"à gauche dans la deuxième scène", {900, 300, 100, 400}, 1, {}, "dx={-735} dy={50} echelle={1.300}",
       "gauche={920} largeur={900} aligne=\"left\""},
      {"à droite dans la troisième", {900, 300, 100, 400}, 2, {}, "dx={185} dy={50}",
       "gauche={100} largeur={900}"},
      // Never enlarged more than 6 times.
      {"minuscule", {955, 535, 10, 10}, 0, {}, "dx={-4340} dy={-2310} echelle={6.000}", "gauche={100}"},
      // The ground line at 700: feet at 708. The vignette starts above the middle.
      {"sur le sol", {900, 300, 100, 400}, 0, {"B3", "B2"}, "dx={185} dy={-202}", "gauche={100}"},
      {"vignette seule", {900, 300, 100, 400}, 0, {"B3"}, "dx={185} dy={50}", "gauche={100}"},
      // Halves go to the even neighbour: 1019.5 → 1020, 459.5 → 460; 1018.5 → 1018, 458.5 → 458.
      {"demis pairs vers le haut", {1, 1, 1600, 1000}, 0, {}, "dx={1020} dy={460} echelle={0.500}", "gauche={100}"},
      {"demis pairs vers le bas", {3, 3, 1600, 1000}, 0, {}, "dx={1018} dy={458} echelle={0.500}", "gauche={100}"},
  };
  for (const auto& c : cas) {
    std::vector<Json> scenes(3, scene("B1", {}, ""));
    // The other two scenes stay without an element, so the tag found can come from this one alone.
    scenes[static_cast<std::size_t>(c.n)] = scene("B1", c.couches, "B4");
    const std::string texte = sequence(composition(scenes, etalonnage_d_essai(c.cadre)), c.n);
    EXPECT_THAT(texte, HasSubstr(std::string("<Element ") + c.element)) << c.cas;
    EXPECT_THAT(texte, HasSubstr(c.texte)) << c.cas;
  }

  // Feet never below 1000, even on a ground lower than that.
  Etalonnage bas = etalonnage_d_essai();
  // With the ground at 1076, eight pixels lower would put the feet at 1084. They are held at 1000
  // instead: 1000 - 910 = 90.
  bas.mesures["B2"].sommets.assign(33, 1076);
  EXPECT_THAT(sequence(composition({scene("B1", {"B2"}, "B4")}, bas), 0), HasSubstr("<Element dx={185} dy={90}"));
  // Without an element the text spans the picture, centred.
  EXPECT_THAT(sequence(composition({scene("B1", {}, "personne")}, bas), 0),
              HasSubstr("gauche={100} largeur={1720} aligne=\"center\" haut={false} />"));
}

TEST(CompositionAssemblee, couches_placees_et_element_avec_le_geste_de_la_scene) {
  // The first scene asks for another move; the second, with an empty one, keeps the robot's own.
  // Each scene's robot needs its own component, because the move is fixed inside the definitions.
  const std::string texte =
      composition({scene("B1", {"B9", "B2"}, "B4", "", "court"), scene("B1", {}, "B4"), scene("B1", {}, "")},
                  etalonnage_d_essai());
  // The unknown B9 still counts in the keys: the ground is layer 2.
  EXPECT_THAT(sequence(texte, 0), HasSubstr("        <Ciel />\n        <Sol />\n        <Element "));
  // The key is the scene's number from 0 followed by e, so s0e gives BlocS0E.
  EXPECT_THAT(sequence(texte, 0), HasSubstr("><BlocS0E /></Element>"));
  EXPECT_THAT(texte, HasSubstr("const BlocS0E: React.FC = () => {\n  const pose = { geste: \"court\" };"));
  EXPECT_THAT(texte, HasSubstr("const BlocS1E: React.FC = () => {\n  const pose = { geste: \"salue\" };"));
  EXPECT_LT(texte.find("const BlocS0E"), texte.find("const BlocS1E"));
  // Robot is placed in two scenes, Ciel in three, yet each is imported once.
  EXPECT_THAT(texte, HasSubstr("import { Ciel } from \"./decor/Ciel\";\nimport { Sol } from \"./decor/Sol\";\n"
                               "import { Robot } from \"./robot/Robot\";\n"));
}

TEST(CompositionAssemblee, carte_de_la_deuxieme_scene_a_la_place_du_sous_titre_et_de_la_capture) {
  // The first scene has a screenshot and no element, the second an element and a screenshot that
  // the card must displace, the third neither. The same scenes are written again without the card
  // further down.
  const std::vector<Json> scenes{scene("B1", {}, "", "B5"), scene("B1", {}, "B4", "B5"), scene("B1", {}, "")};
  const std::string avec = composition(scenes, etalonnage_d_essai(), carte_d_essai());

  // 820 × 900 / 1600 = 461.25 → 440 high, 440 × 1600 / 900 = 782.2 wide.
  EXPECT_THAT(sequence(avec, 0),
              HasSubstr("sous={\"\"} animation={\"monte\"} couleur=\"#FFFFFF\" gauche={100} largeur={1720} "
                        "aligne=\"center\" haut={true}><Capture src={staticFile(\"captures/ecran.png\")} "
                        "largeur={782} hauteur={440} /></Texte>"));
  // The card takes the second scene: the subtitle is emptied and the screenshot gives way. The
  // third scene, which has neither, keeps its subtitle and closes its text tag at once.
  EXPECT_THAT(sequence(avec, 1), HasSubstr("sous={\"\"}"));
  EXPECT_THAT(sequence(avec, 1), HasSubstr("haut={true}><Carte titre={\"Économies prouvées\"}"));
  EXPECT_THAT(sequence(avec, 1), Not(HasSubstr("<Capture")));
  EXPECT_THAT(sequence(avec, 2), HasSubstr("sous={\"En trois jours\"}"));
  EXPECT_THAT(sequence(avec, 2), HasSubstr("haut={false} />"));
  // The components for the card and the screenshot are written into the file itself, and just when
  // a scene uses them; the two compositions below check their absence.
  for (const char* defini : {"const ENCRE_CARTE = \"#1B2142\";", "const alpha = ", "const Carte: React.FC",
                             "const Capture: React.FC"})
    EXPECT_THAT(avec, HasSubstr(defini));
  // Img and staticFile are there for the screenshot. In the composition without one, further down,
  // the import line lacks both.
  EXPECT_THAT(avec, HasSubstr("import { AbsoluteFill, Img, Sequence, interpolate, spring, staticFile, "
                              "useCurrentFrame, useVideoConfig } from \"remotion\";"));

  // Without a card the second scene shows its screenshot, without subtitle;
  // without any screenshot, neither component is written.
  const std::string sans = composition(scenes, etalonnage_d_essai());
  EXPECT_THAT(sequence(sans, 1), HasSubstr("haut={true}><Capture "));
  EXPECT_THAT(sans, Not(HasSubstr("ENCRE_CARTE")));
  const std::string nue = composition({scene("B1", {}, ""), scene("B1", {}, ""), scene("B1", {}, "")},
                                      etalonnage_d_essai());
  EXPECT_THAT(nue, Not(HasSubstr("const Capture")));
  EXPECT_THAT(nue, HasSubstr("import { AbsoluteFill, Sequence, interpolate, spring, useCurrentFrame, "
                             "useVideoConfig } from \"remotion\";"));
}

TEST(CompositionAssemblee, capture_large_bornee_a_820_de_large) {
  Etalonnage e = etalonnage_d_essai();
  // At the height limit of 440 this picture would be 440 × 1600 / 400 = 1760 wide, so here the
  // width limit of 820 decides.
  e.mesures["B5"].cadre = {0, 0, 1600, 400};  // 820 × 400 / 1600 = 205 high
  EXPECT_THAT(composition({scene("B1", {}, "", "B5")}, e), HasSubstr("largeur={820} hauteur={205} />"));
  // A capture block without a file is no screenshot: the subtitle stays.
  e.blocs["B5"].fichier.clear();
  EXPECT_THAT(composition({scene("B1", {}, "", "B5")}, e), HasSubstr("sous={\"En trois jours\"}"));
}

TEST(CompositionAssemblee, trois_sequences_qui_se_chevauchent_de_douze_images) {
  const std::string texte =
      composition({scene("B1", {}, ""), scene("B1", {}, ""), scene("B1", {}, "")}, etalonnage_d_essai());
  // The second scene starts 12 frames before the first one ends, 180 - 12 = 168, and the third at
  // 168 + 192 - 12 = 348. It ends at 348 + 192 = 540, the length registered in the root file. The
  // first scene has nothing before it to fade over, hence its shorter length and entre false.
  const struct {
    int n;
    const char* debut;
  } sequences[] = {{0, "<Sequence from={0} durationInFrames={180}>\n      <Fondu entre={false}>"},
                   {1, "<Sequence from={168} durationInFrames={192}>\n      <Fondu entre={true}>"},
                   {2, "<Sequence from={348} durationInFrames={192}>\n      <Fondu entre={true}>"}};
  for (const auto& s : sequences) EXPECT_THAT(sequence(texte, s.n), StartsWith(s.debut)) << s.n;
  // An empty result proves that no fourth sequence was written.
  EXPECT_EQ(sequence(texte, 3), "");
  EXPECT_THAT(texte, HasSubstr("\n// Écrit par le Vidéaste de Orvalin avec les composants de ce projet (une "
                               "composition nouvelle, rien d'existant modifié).\nconst POLICE = \"Outfit, "
                               "sans-serif\";\nconst BORNE = { extrapolateLeft: \"clamp\", extrapolateRight: "
                               "\"clamp\" } as const;\n"));
  EXPECT_THAT(texte, HasSubstr("export const Raradedi1: React.FC = () => (\n"
                               "  <AbsoluteFill style={{ backgroundColor: \"#000\" }}>\n    <Sequence from={0}"));
}

TEST(CompositionAssemblee, carte_en_chaines_json_accents_gardes) {
  Carte carte = carte_d_essai();
  // The quotes test the escaping. The values stand in braces as JavaScript strings, where a
  // backslash escapes a quote; a plain JSX attribute would not read it that way.
  carte.titre = "Chantier \"Dupont\"";
  EXPECT_EQ(projet::_pose_de_la_carte(carte),
            R"(<Carte titre={"Chantier \"Dupont\""} lignes={[{"libelle": "Surface", "valeur": "120 m²", )"
            R"("genre": "sourced", "source": "devis.pdf"}, {"libelle": "Délai", "valeur": "3 jours", )"
            R"("genre": "to_check", "source": "notes.txt"}]} mention={"à vérifier"} bleu={"#3B82F6"} )"
            R"(orange={"#F59E0B"} />)");
}

TEST(CompositionAssemblee, composants_du_projet_de_meme_nom_que_les_notres) {
  Etalonnage e = etalonnage_d_essai();
  // Replacing B1 and B2 keeps their measures, so they still serve as background and layer. Their
  // names now clash with the components that the composition writes for itself.
  e.blocs["B1"] = composant("Carte", "<Carte />", (SOURCE / "decor" / "Carte").string());
  e.blocs["B2"] = composant("Texte", "<Texte />", (SOURCE / "decor" / "Texte").string());
  Carte carte = carte_d_essai();
  // The title holds both names as plain words: the renaming must touch the code and leave the text
  // of the card alone.
  carte.titre = "Carte grise et Texte";
  const std::string texte = composition({scene("B1", {"B2"}, ""), scene("B1", {"B2"}, "")}, e, carte);
  // The project's components keep their names; the composition's own take its name as a suffix, as
  // in CarteRaradedi1. Declaring an imported name a second time would not compile.
  EXPECT_THAT(texte, HasSubstr("import { Carte } from \"./decor/Carte\";\nimport { Texte } from \"./decor/Texte\";"));
  EXPECT_THAT(texte, HasSubstr("const CarteRaradedi1: React.FC<{ titre: string; lignes: LigneDeCarte[];"));
  EXPECT_THAT(texte, HasSubstr("const TexteRaradedi1: React.FC<{"));
  EXPECT_THAT(texte, Not(HasSubstr("const Carte:")));
  EXPECT_THAT(texte, Not(HasSubstr("const Texte:")));
  // Both kinds stand side by side in one sequence: the project's tags unchanged, then ours
  // renamed, in the opening tag as well as in the closing one.
  EXPECT_THAT(sequence(texte, 1), HasSubstr("<Carte />\n        <Texte />\n        <TexteRaradedi1 titre={"));
  EXPECT_THAT(sequence(texte, 1),
              HasSubstr("<CarteRaradedi1 titre={\"Carte grise et Texte\"} lignes={[{\"libelle\": \"Surface\""));
  EXPECT_THAT(sequence(texte, 1), HasSubstr("orange={\"#F59E0B\"} /></TexteRaradedi1>\n"));
  // Names nobody imports stay as they are.
  EXPECT_THAT(texte, HasSubstr("const Fondu: React.FC"));
}

// ---------------------------------------------------------------------------
// Free names.

TEST(NomLibre, saute_les_noms_inscrits_et_les_fichiers_presents) {
  DossierTemporaire dossier;
  EXPECT_EQ(projet::nom_libre({}, dossier.chemin()), "Raradedi1");
  EXPECT_EQ(projet::nom_libre({"Raradedi1", "Raradedi2", "Intro"}, dossier.chemin()), "Raradedi3");
  // A file takes its name whether it ends in .tsx or .ts, even if it is empty or isn't registered.
  ecrire_fichier(dossier / "Raradedi3.tsx", "");
  ecrire_fichier(dossier / "Raradedi5.ts", "");
  EXPECT_EQ(projet::nom_libre({"Raradedi1", "Raradedi2"}, dossier.chemin()), "Raradedi4");
  // The lowest free number is taken, not the one after the highest: 1 is free here although 2 and
  // 4 are registered and 3 and 5 are on disk.
  EXPECT_EQ(projet::nom_libre({"Raradedi2", "Raradedi4"}, dossier.chemin()), "Raradedi1");
}

// ---------------------------------------------------------------------------
// Both written files parse as TSX with the interface's TypeScript compiler.

std::optional<fs::path> programme_du_path(const std::string& nom) {
  // getenv gives a null pointer when PATH is unset; the empty string put in its place makes the
  // loop end at once, and the result is nullopt.
  const char* path = std::getenv("PATH");
  std::stringstream dossiers(path == nullptr ? "" : path);
  for (std::string dossier; std::getline(dossiers, dossier, ':');) {
    const fs::path candidat = fs::path(dossier) / nom;
    // An empty entry is skipped, since joining it with the name would give a path relative to the
    // current folder. The first match wins, as in a shell.
    if (!dossier.empty() && ::access(candidat.c_str(), X_OK) == 0) return candidat;
  }
  return std::nullopt;
}

// Takes the path of the typescript package, then the files to read. Only syntax is checked: no
// types and no imports are resolved, so the components that the files import needn't exist. It
// prints one line per error and exits with 1 if there is one.
constexpr const char* ANALYSE_TSX = R"js(const ts = require(process.argv[2]);
const fs = require("fs");
const fautes = [];
for (const fichier of process.argv.slice(3)) {
  const source = ts.createSourceFile(fichier, fs.readFileSync(fichier, "utf8"), ts.ScriptTarget.Latest, true,
    ts.ScriptKind.TSX);
  for (const d of source.parseDiagnostics) {
    const { line, character } = source.getLineAndCharacterOfPosition(d.start);
    fautes.push(`${fichier}:${line + 1}:${character + 1}: ${ts.flattenDiagnosticMessageText(d.messageText, "\n")}`);
  }
}
console.log(fautes.join("\n"));
process.exit(fautes.length ? 1 : 0);
)js";

TEST(TsxEcrit, etalonnage_et_composition_avec_carte_et_capture_se_lisent_en_tsx) {
  // The compiler comes from the interface's own packages; if they are absent the test fails with
  // instructions instead of being skipped.
  const fs::path typescript = orvalin::tests::dossier_des_tests() / ".." / ".." / "ui" / "node_modules" / "typescript";
  ASSERT_TRUE(fs::exists(typescript / "package.json"))
      << typescript << " is missing: install the interface's packages first (npm ci in ui/, as ./scripts/test.sh "
      << "does before the tests)";
  const auto node = programme_du_path("node");
  ASSERT_TRUE(node.has_value()) << "node is not on the PATH";

  DossierTemporaire dossier;
  const fs::path source = dossier / "src";
  Etalonnage e = etalonnage_d_essai();
  // Moves the blocks' modules from SOURCE to the temporary folder, or the imports would point out
  // of it: /projet/src/decor/Ciel becomes decor/Ciel below source. remotion is a package name and
  // stays. The references make the change take place in the calibration itself.
  for (auto& [id, bloc] : e.blocs)
    for (auto& [nom, module] : bloc.imports)
      if (module != "remotion") module = (source / fs::path(module).lexically_relative(SOURCE)).string();
  // The one block here with both SVG wrapping and definitions, so the parser also sees a component
  // placed inside the wrapping group.
  Bloc roue = composant("Roue", R"(<Roue id="jante" rayon={rayon} />)", (source / "decor" / "Roue").string());
  roue.svg = true;
  roue.definitions = {"const rayon = Math.max(2, 40);"};
  e.blocs["B6"] = roue;
  e.mesures["B6"] = mesure(std::string(projet::COUCHE), {0, 700, 1920, 380}, 50.0, std::vector<int>(33, 760));

  std::vector<Bloc> blocs;
  for (const auto& [id, bloc] : e.blocs) blocs.push_back(bloc);
  const fs::path etalonnage = source / "RaradediEtalonnage.tsx";
  ecrire_fichier(etalonnage, projet::ecrire_l_etalonnage(blocs, etalonnage));

  // Together the three scenes use the animations monte, machine and apparait, and each has an
  // element and a screenshot. The card takes the place of the second scene's screenshot, so both
  // written components end up in the file.
  Json machine = scene("B1", {"B6"}, "B4", "B5", "saute");
  machine["animation"] = "machine";
  Json apparait = scene("B1", {"B2"}, "B4", "B5");
  apparait["animation"] = "apparait";
  const fs::path nouveau = source / "Raradedi1.tsx";
  // This font name has single quotes inside, which must survive being written into a double-quoted
  // string.
  ecrire_fichier(nouveau, projet::ecrire_la_composition({scene("B1", {"B3", "B2"}, "B4", "B5"), machine, apparait},
                                                       e, nouveau, "'Outfit', sans-serif", "Raradedi1",
                                                       carte_d_essai()));

  const fs::path script = dossier / "analyse.js";
  ecrire_fichier(script, ANALYSE_TSX);
  // The package path is made absolute because require would look up a relative one from the
  // script's folder or among installed modules, not from the current folder.
  const auto sortie = orvalin::tests::executer(
      node->string(), {script.string(), fs::absolute(typescript).string(), etalonnage.string(), nouveau.string()});
  // On failure the message shows the parser's positions followed by the composition, as the
  // temporary file may no longer be there to open.
  EXPECT_EQ(sortie.statut, 0) << sortie.sortie << sortie.erreur << "\n" << lire_fichier(nouveau);
}

}  // namespace
