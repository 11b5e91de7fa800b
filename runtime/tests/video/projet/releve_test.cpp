// The survey of a Remotion project read as text: which usages of shared
// components become blocks (and how they are written, followed, counted,
// ranked and placed), the moves of a catalogue, the images of public/ the
// code names, absent media, and the project's font stack and colours.
#include "video/adapters/projet/releve.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/dossier_temporaire.hpp"

namespace essais_du_releve {

namespace fs = std::filesystem;
namespace projet = orvalin::video::adapters::projet;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;
using Fichiers = std::map<std::string, std::string>;

// A project whose source folder is `src`, beside its `public` folder.
struct Projet {
  DossierTemporaire dossier;
  // Both folders are created even when no file goes into them, so a case without public files
  // still hands the survey an existing directory. Keys are paths relative to the temporary folder,
  // not to src.
  explicit Projet(const Fichiers& fichiers) {
    fs::create_directories(source());
    fs::create_directories(public_());
    for (const auto& [chemin, contenu] : fichiers) ecrire_fichier(dossier / chemin, contenu);
  }
  fs::path source() const { return dossier / "src"; }
  fs::path public_() const { return dossier / "public"; }
  // Builds the form in which a block records a project import: the full path of the module,
  // without extension and with forward slashes. The relative "../composants/Badge" of a scene
  // becomes <temporary folder>/src/composants/Badge, which no longer depends on the file that
  // wrote it.
  std::string module(const std::string& relatif) const { return (source() / relatif).generic_string(); }
};

const std::string LOGO = "src/composants/Logo.tsx";
const std::string BADGE = "src/composants/Badge.tsx";
const std::string DEF_LOGO = "export const Logo = () => <div>logo</div>;\n";
const std::string DEF_BADGE = "export const Badge = (p: { size?: number }) => <div>{p.size}</div>;\n";
const std::string ECHELLE = "src/outils/echelle.ts";
const std::string DEF_ECHELLE = "export const echelle = (n: number) => n * 2;\n";
const std::string IMPORTS =
    "import { Badge } from \"../composants/Badge\";\n"
    "import { echelle } from '../outils/echelle';\n"
    "import { useCurrentFrame } from \"remotion\";\n";

// The part of a block that the tables compare. The defaults let a case write only the JSX when the
// usage occurs once and needs no constant, as in {"<Logo />"}.
struct Attendu {
  std::string jsx;
  int compte = 1;
  std::vector<std::string> definitions{};
  // Memberwise, and the lists that hold these values compare in order, so an expected list also
  // fixes the ranking of the blocks and the order of their definitions.
  bool operator==(const Attendu&) const = default;
};

std::vector<Attendu> attendus_de(const std::vector<projet::Bloc>& blocs) {
  std::vector<Attendu> v;
  for (const auto& b : blocs) v.push_back({b.jsx, b.compte, b.definitions});
  return v;
}

// Lets GoogleTest print a readable value when a comparison fails. It has to stay in the namespace
// of Attendu, where argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& o, const Attendu& a) {
  o << a.jsx << " x" << a.compte;
  for (const auto& d : a.definitions) o << " [" << d << "]";
  return o;
}

// Each case is a small project and the exact list of blocks it must give, where an empty list
// means that no usage was kept. Usages that differ only in spacing or line breaks merge into one
// block with a count: the four spellings of Logo in the first case give "<Logo />" with 4.
TEST(ReleveDuProjet, les_usages_qui_deviennent_des_blocs) {
  struct Cas {
    std::string nom;
    Fichiers fichiers;
    std::vector<Attendu> blocs;
  };
  // In the case of the followed prop, Badge reads taille, a parameter of Carte, so the value is
  // sought where Carte is used: taille={echelle(2)} becomes "const taille = echelle(2);". Where
  // constants depend on one another, base comes before taille, because the definitions must be
  // readable from top to bottom. Attributes that cannot be followed are dropped: losing a and b
  // out of three discards the usage, losing only a leaves b="1" c="2".
  const std::vector<Cas> cas = {
      {"sans attributs, écrit quatre fois",
       {{"src/scenes/Intro.tsx", "import { Logo } from \"../composants/Logo\";\n"
                                 "export const Intro = () => (\n  <div>\n    <Logo />\n    <Logo/>\n"
                                 "    <Logo\n      />\n    <Logo  />\n  </div>\n);\n"}},
       {{"<Logo />", 4}}},
      {"un voisin du même dossier n'est pas partagé",
       {{"src/scenes/Intro.tsx", "import { Voisin } from \"./Voisin\";\nexport const Intro = () => <Voisin />;\n"},
        {"src/scenes/Voisin.tsx", "export const Voisin = () => <div />;\n"}},
       {}},
      {"un fichier du haut de la source partage ses sous-dossiers",
       {{"src/Video.tsx", "import { Logo } from \"./composants/Logo\";\nexport const Video = () => <Logo />;\n"}},
       {{"<Logo />"}}},
      {"hors de la source, ou la source elle-même",
       {{"src/scenes/Intro.tsx",
         "import { Logo } from \"../../ailleurs/Logo\";\nimport { Bis } from \"../\";\n"
         "export const Intro = () => <div><Logo /><Bis /></div>;\n"}},
       {}},
      {"enfants, déploiement et attribut nu ne se reprennent pas",
       {{"src/scenes/Intro.tsx", "import { Logo } from \"../composants/Logo\";\n"
                                 "export const Intro = (p: object) => (\n  <div>\n    <Logo>texte</Logo>\n"
                                 "    <Logo {...p} />\n    <Logo plein />\n  </div>\n);\n"}},
       {}},
      {"un import renommé, sur plusieurs lignes, avec type",
       {{"src/scenes/Intro.tsx", "import type {\n  Props,\n  Logo as Marque,\n} from \"../composants/Logo\";\n"
                                 "export const Intro = () => <Marque />;\n"}},
       {{"<Marque />"}}},
      {"la prop suivie jusqu'à l'élément parent qui appelle une fonction importée",
       {{"src/scenes/Carte.tsx", IMPORTS + "const Carte = ({ taille }: { taille: number }) => {\n"
                                           "  return <Badge size={taille} />;\n};\n"
                                           "export const Vue = () => <Carte taille={echelle(2)} />;\n"}},
       {{"<Badge size={taille} />", 1, {"const taille = echelle(2);"}}}},
      {"la prop passée telle quelle remonte d'un parent",
       {{"src/scenes/Carte.tsx", IMPORTS + "const Carte = ({ taille }: { taille: number }) => {\n"
                                           "  return <Badge size={taille} />;\n};\n"
                                           "const Cadre = ({ taille }: { taille: number }) => <Carte taille={taille} />;\n"
                                           "export const Vue = () => <Cadre taille=\"grand\" />;\n"}},
       {{"<Badge size={taille} />", 1, {"const taille = \"grand\";"}}}},
      {"une prop qu'aucun parent ne passe",
       {{"src/scenes/Carte.tsx",
         IMPORTS + "export const Carte = ({ taille }: { taille: number }) => <Badge size={taille} />;\n"}},
       {}},
      {"des constantes locales, chacune après celles qu'elle lit",
       {{"src/scenes/Vue.tsx", IMPORTS + "export const Vue = () => {\n  const base = echelle(3);\n"
                                         "  const taille: number = base * 2;\n  return <Badge size={taille} />;\n};\n"}},
       {{"<Badge size={taille} />", 1, {"const base = echelle(3);", "const taille = base * 2;"}}}},
      {"une constante du module, et la dernière locale avant l'usage",
       {{"src/scenes/Vue.tsx", IMPORTS + "export const TAILLE = 40;\n"
                                         "export const Vue = () => {\n  const marge = 1;\n  const marge = 2;\n"
                                         "  return <Badge size={TAILLE} m={marge} />;\n};\n"}},
       {{"<Badge size={TAILLE} m={marge} />", 1, {"const TAILLE = 40;", "const marge = 2;"}}}},
      {"une constante qui se lit elle-même",
       {{"src/scenes/Vue.tsx", IMPORTS + "export const Vue = () => {\n  const rythme = rythme + 1;\n"
                                         "  return <Badge size={rythme} />;\n};\n"}},
       {}},
      {"deux constantes qui se lisent l'une l'autre",
       {{"src/scenes/Vue.tsx", IMPORTS + "const a = b + 1;\nconst b = a + 1;\n"
                                         "export const Vue = () => <Badge size={a} />;\n"}},
       {}},
      {"un id qui ne se suit pas prend le nom du composant",
       {{"src/scenes/Vue.tsx", IMPORTS + "export const Vue = () => <Badge id={inconnu} couleur=\"rouge\" />;\n"}},
       {{"<Badge id=\"badge\" couleur=\"rouge\" />"}}},
      {"deux attributs perdus sur trois font perdre l'usage, un sur trois non",
       {{"src/scenes/Vue.tsx", IMPORTS + "export const Vue = () => (\n  <div>\n"
                                         "    <Badge a={x} b={y} c=\"z\" />\n"
                                         "    <Badge a={x} b=\"1\" c=\"2\" />\n  </div>\n);\n"}},
       {{"<Badge b=\"1\" c=\"2\" />"}}},
      {"fichiers d'enregistrement et compositions écrites par le système",
       {{"src/Root.tsx", "import { Logo } from \"./composants/Logo\";\n"
                         "export const Root = () => <><Composition id=\"A\" /><Logo /></>;\n"},
        {"src/Ecrite.tsx", "// " + std::string(projet::MARQUE) + "\nimport { Logo } from \"./composants/Logo\";\n"
                           "export const Ecrite = () => <Logo />;\n"}},
       {}},
      {"une scène entière n'est jamais un bloc",
       {{"src/Video.tsx", "import { Ouverture } from \"./scenes/Ouverture\";\n"
                          "import { Logo } from \"./composants/Logo\";\n"
                          "export const Video = () => <><Ouverture /><Logo /></>;\n"},
        {"src/scenes/Ouverture.tsx", "export const Ouverture = () => <Sequence from={0}><p /></Sequence>;\n"}},
       {{"<Logo />"}}},
      {"les lignes Windows se lisent comme les autres",
       {{"src/scenes/Vue.tsx", "import { Badge } from \"../composants/Badge\";\r\n"
                               "const TAILLE = 40;\r\nexport const Vue = () => <Badge size={TAILLE} />;\r\n"}},
       {{"<Badge size={TAILLE} />", 1, {"const TAILLE = 40;"}}}},
  };
  for (const auto& c : cas) {
    Fichiers fichiers = c.fichiers;
    // emplace adds a file only when its key is absent, so a case that brought its own version of a
    // component would keep it. These shared files give the imports of the cases something to
    // resolve to.
    fichiers.emplace(LOGO, DEF_LOGO);
    fichiers.emplace(BADGE, DEF_BADGE);
    fichiers.emplace(ECHELLE, DEF_ECHELLE);
    // Built anew on each turn, so no file of one case can be seen by the next.
    Projet p(fichiers);
    EXPECT_EQ(attendus_de(projet::relever_les_blocs(p.source())), c.blocs) << c.nom;
  }
}

// The linked files import Logo by paths that would resolve from the place of the link inside src.
// If links were followed, blocks would therefore appear, and the empty result cannot be put down
// to a broken import.
TEST(ReleveDuProjet, aucun_lien_ne_se_suit) {
  Projet p({{LOGO, DEF_LOGO},
            {"dehors/Vue.tsx", "import { Logo } from \"./composants/Logo\";\nexport const V = () => <Logo />;\n"},
            {"dehors/dossier/Vue.tsx",
             "import { Logo } from \"../composants/Logo\";\nexport const V = () => <Logo />;\n"}});
  fs::create_symlink(p.dossier / "dehors/Vue.tsx", p.source() / "Vue.tsx");
  // A linked folder is tried as well as a linked file, since a recursive walk can treat the two
  // differently.
  fs::create_directory_symlink(p.dossier / "dehors/dossier", p.source() / "lie");
  EXPECT_TRUE(projet::relever_les_blocs(p.source()).empty());
  // The control: the same text as a regular file in the same folder does give its block, so the
  // link alone explains the empty result above.
  fs::copy_file(p.dossier / "dehors/Vue.tsx", p.source() / "Copie.tsx");
  EXPECT_EQ(projet::relever_les_blocs(p.source()).size(), 1u);
}

// Two usages of Badge in one file, with opposite surroundings. The first sits inside svg and g
// elements and depends on the frame, the second does neither, so a flag or an import leaking from
// one to the other would show.
TEST(ReleveDuProjet, un_bloc_porte_ses_imports_sa_source_et_sa_place) {
  Projet p({{BADGE, DEF_BADGE},
            {ECHELLE, DEF_ECHELLE},
            {"src/scenes/Ciel.tsx",
             IMPORTS + "export const Ciel = () => {\n  const image = useCurrentFrame();\n  return (\n"
                       "    <svg viewBox=\"0 0 10 10\">\n      <g transform=\"scale(2)\">\n"
                       "        <Badge size={echelle(image)} />\n      </g>\n    </svg>\n  );\n};\n"
                       "export const Sol = () => <><svg /><g/><Badge size=\"4\" /></>;\n"}});
  const auto blocs = projet::relever_les_blocs(p.source());
  ASSERT_EQ(blocs.size(), 2u);
  // Ciel comes first because blocks that read the frame rank ahead of the others.
  const projet::Bloc& ciel = blocs[0];
  EXPECT_EQ(ciel.jsx, "<Badge size={echelle(image)} />");
  EXPECT_TRUE(ciel.svg);
  // The JSX itself never mentions the frame hook. The link goes through the definition of image,
  // which is useCurrentFrame().
  EXPECT_TRUE(ciel.anime);
  EXPECT_EQ(ciel.source, "scenes/Ciel.tsx");
  EXPECT_EQ(ciel.definitions, std::vector<std::string>{"const image = useCurrentFrame();"});
  // The imports cover the names used by the JSX and by its definitions: Badge and echelle come
  // from the JSX, useCurrentFrame only from the constant. A package name such as remotion stays as
  // written, while project modules become full paths.
  const std::vector<std::pair<std::string, std::string>> imports = {
      {"Badge", p.module("composants/Badge")}, {"echelle", p.module("outils/echelle")},
      {"useCurrentFrame", "remotion"}};
  EXPECT_EQ(ciel.imports, imports);
  // A self-closing <svg /> and <g/> open nothing.
  const projet::Bloc& sol = blocs[1];
  EXPECT_EQ(sol.jsx, "<Badge size=\"4\" />");
  EXPECT_FALSE(sol.svg);
  EXPECT_FALSE(sol.anime);
  // The file imports three names, but this block needs one, so the other two must not follow it.
  EXPECT_EQ(sol.imports, (std::vector<std::pair<std::string, std::string>>{{"Badge", p.module("composants/Badge")}}));
}

// Badge has three different usages: "333" is written twice and goes first, then "1" beats "22" by
// being shorter, and "22" falls to the limit of two. Logo also has three: the one reading the
// frame leads, a="2" follows with nothing dropped, and the one that loses a={x} is left out.
TEST(ReleveDuProjet, deux_blocs_au_plus_par_composant_les_mieux_classes) {
  Projet p({{BADGE, DEF_BADGE},
            {LOGO, DEF_LOGO},
            {ECHELLE, DEF_ECHELLE},
            {"src/scenes/Vue.tsx",
             IMPORTS + "import { Logo } from \"../composants/Logo\";\n"
                       "export const Vue = () => (\n  <div>\n    <Badge a=\"1\" />\n    <Badge a=\"22\" />\n"
                       "    <Badge a=\"333\" />\n    <Badge a=\"333\" />\n    <Logo a={x} b=\"1\" />\n"
                       "    <Logo a=\"2\" />\n  </div>\n);\n"
                       "export const Anime = () => {\n  const t = useCurrentFrame();\n"
                       "  return <Logo a={t} b=\"longtemps\" />;\n};\n"}});
  // Reading the frame first, then fewer dropped attributes, then the more
  // often written, then the shorter.
  const std::vector<Attendu> attendus = {{"<Logo a={t} b=\"longtemps\" />", 1, {"const t = useCurrentFrame();"}},
                                         {"<Badge a=\"333\" />", 2},
                                         {"<Logo a=\"2\" />"},
                                         {"<Badge a=\"1\" />"}};
  // The order runs across components, not one component after the other. Logo a="2" and Badge
  // a="1" tie on the first three criteria, and the Logo usage passes ahead because its text is one
  // character shorter.
  EXPECT_EQ(attendus_de(projet::relever_les_blocs(p.source())), attendus);
}

// Thirty components are used once each, so the limit of two per component removes nothing and only
// the overall limit can cut the list.
TEST(ReleveDuProjet, au_plus_vingt_quatre_blocs) {
  Fichiers fichiers;
  std::string vue;
  for (int i = 0; i < 30; ++i) {
    const std::string nom = "C" + std::to_string(i);
    fichiers["src/composants/" + nom + ".tsx"] = "export const " + nom + " = () => <div />;\n";
    // Imports are put in front and usages at the end, so after every turn the imports still head
    // the file: with two components it reads import C1, import C0, V0, V1.
    vue = "import { " + nom + " } from \"../composants/" + nom + "\";\n" + vue + "export const V" +
          std::to_string(i) + " = () => <" + nom + " />;\n";
  }
  fichiers["src/scenes/Vue.tsx"] = vue;
  Projet p(fichiers);
  EXPECT_EQ(projet::relever_les_blocs(p.source()).size(), projet::BLOCS_MAX);
}

// Four entries but three distinct moves, since saluer2 repeats the nom saluer. The entries also
// vary the keys that hold a text (titre, label, title, description) to check that each is read.
const std::string CATALOGUE_3 =
    "export const GESTES = {\n"
    "  saluer: { nom: \"saluer\", titre: \"Saluer de la main\" },\n"
    "  sauter: { nom: \"sauter\", titre: \"Sauter\", label: \"Un bond\" },\n"
    "  courir: { nom: \"courir\", title: \"Courir vite\", description: \"Traverse l'écran\" },\n"
    "  saluer2: { nom: \"saluer\", titre: \"Encore\" },\n"
    "};\n";
// One move fewer than the catalogue above, which is enough for the entries no longer to count as a
// catalogue.
const std::string CATALOGUE_2 =
    "export const GESTES = {\n"
    "  saluer: { nom: \"saluer\", titre: \"Saluer de la main\" },\n"
    "  sauter: { nom: \"sauter\", titre: \"Sauter\" },\n"
    "};\n";

// The scene imports the folder "../personnages", which has no index file, so the moves must come
// from the source files found in that folder. The Markdown note holds a line shaped like an entry
// and must contribute nothing. The move in use reaches Perso through a constant, not as a literal.
Fichiers personnage(const std::string& catalogue) {
  return {{"src/personnages/Perso.tsx", "export const Perso = ({ geste }: { geste: string }) => <g />;\n"},
          {"src/personnages/gestes.ts", catalogue},
          {"src/personnages/notes.md", "nom: \"ignore\"\n"},
          {BADGE, DEF_BADGE},
          {"src/scenes/Scene.tsx", "import { Perso } from \"../personnages\";\n"
                                   "import { Badge } from \"../composants/Badge\";\n"
                                   "export const Scene = () => {\n  const geste = \"sauter\";\n"
                                   "  return <div><Badge a=\"1\" /><Perso geste={geste} /></div>;\n};\n"}};
}

TEST(ReleveDuProjet, le_catalogue_d_un_module_donne_le_geste_et_ses_titres) {
  Projet p(personnage(CATALOGUE_3));
  const auto blocs = projet::relever_les_blocs(p.source());
  ASSERT_EQ(blocs.size(), 2u);
  // Moves rank first.
  const projet::Bloc& perso = blocs[0];
  EXPECT_EQ(perso.nom, "Perso");
  // The attribute is geste={geste}, so the value is found by following the constant to "sauter"
  // and recognising it among the moves of the catalogue.
  EXPECT_EQ(perso.geste, "sauter");
  // Kept in the order of the catalogue, with the second saluer dropped.
  EXPECT_EQ(perso.gestes, (std::vector<std::string>{"saluer", "sauter", "courir"}));
  // Runs parallel to gestes, index by index. "Sauter" only repeats the name of its move, so "Un
  // bond" stands alone, while courir joins its two texts with a slash. "Encore" is missing because
  // the first entry for saluer wins.
  EXPECT_EQ(perso.descriptions,
            (std::vector<std::string>{"Saluer de la main", "Un bond", "Courir vite / Traverse l'écran"}));
  EXPECT_EQ(blocs[1].nom, "Badge");
  // Badge stands in the same scene but comes from a folder without a catalogue, so it must not
  // pick up the moves of its neighbour.
  EXPECT_TRUE(blocs[1].gestes.empty());

  Projet deux(personnage(CATALOGUE_2));
  const auto sans = projet::relever_les_blocs(deux.source());
  // The usage of Perso remains a block when its catalogue is too small. Only the move data is
  // gone.
  ASSERT_EQ(sans.size(), 2u);
  for (const auto& b : sans) {
    EXPECT_TRUE(b.geste.empty()) << b.nom;
    EXPECT_TRUE(b.gestes.empty()) << b.nom;
  }
}

TEST(ReleveDuProjet, une_description_tient_en_soixante_caracteres_coupee_au_mot) {
  struct Cas {
    std::string entree;
    std::string valeur;
    std::string description;
  };
  // In the first case "Saluer" and "saluer" both equal the value once case is ignored, so only "Un
  // geste" is left. A text given twice is kept once, sous_titre does not count as titre, and a
  // text broken over two lines is not read. The last text stops after "en" at 57 characters,
  // because adding "courant" would make 65, over the limit of 60.
  const std::vector<Cas> cas = {
      {R"~(, titre: "Saluer", label: "saluer", libelle: "Un geste" })~", "SALUER", "Un geste"},
      {R"~(, titre: "Un geste", libelle: "Un geste", description: "Bras levé" })~", "x", "Un geste / Bras levé"},
      {R"~(, titre: "", sous_titre: "ignoré", title: "multi
ligne" })~", "x", ""},
      {R"~(, description: "Le personnage traverse tout l'écran de gauche à droite en courant" })~", "x",
       "Le personnage traverse tout l'écran de gauche à droite en"},
  };
  for (const auto& c : cas) EXPECT_EQ(projet::_description(c.entree, c.valeur), c.description) << c.entree;
}

// The names found here are those a block would have to define or import. Missing one would leave
// the block with an unknown name, and reporting one too many would make a usable value look
// impossible to follow.
TEST(ReleveDuProjet, les_noms_libres_d_une_expression) {
  struct Cas {
    std::string expression;
    std::set<std::string> noms;
  };
  // Names bound by an arrow function, object keys, members after a dot, types and text in quotes
  // are not free. In "(v) => v * k" only k remains, and in the template only a and b, not px or c.
  // The conditional guards against reading "oui :" as an object key, and Math and Number are
  // globals that need no definition.
  const std::vector<Cas> cas = {
      {"echelle(2)", {"echelle"}},
      {"`${a}px ${b.c}`", {"a", "b"}},
      {"\"texte\" + x + 'autre y'", {"x"}},
      {"(v) => v * k", {"k"}},
      {"(v: number): number => v", {}},
      {"n => n + 1", {}},
      {"items.map(({ id }) => id)", {"items"}},
      {"{ x: a, y?: b }", {"a", "b"}},
      {"{ ...base, couleur: c }", {"base", "c"}},
      {"valeur as React.CSSProperties", {"valeur"}},
      {"obj.prop.autre", {"obj"}},
      {"Math.min(a, 1) + Number(typeof b === \"string\")", {"a", "b"}},
      {"1.5e3 + x1 + $cache", {"x1"}},
      {"cond ? oui : non", {"cond", "non", "oui"}},
      {"échelle * 2", {"échelle"}},
  };
  for (const auto& c : cas) EXPECT_EQ(projet::_noms(c.expression), c.noms) << c.expression;
}

// Results are lists, so the order of the parameters counts. Default values, type annotations and
// the dots of a rest parameter are removed, and a literal such as 'x' or 2 gives no name.
TEST(ReleveDuProjet, les_parametres_d_une_destructuration) {
  struct Cas {
    std::string texte;
    std::vector<std::string> noms;
  };
  const std::vector<Cas> cas = {
      {" taille, couleur = \"rouge\", ...reste ", {"taille", "couleur", "reste"}},
      {"{ a }, [b], c: number", {"a", "b", "c"}},
      {"'x', 2", {}},
      {"", {}},
  };
  for (const auto& c : cas) EXPECT_EQ(projet::_parametres(c.texte), c.noms) << c.texte;
}

// Following a name may define several constants before it hits one that cannot be resolved.
// Working on a copy means that a failed attempt leaves no stray definitions in the state being
// built.
TEST(ReleveDuProjet, un_suivi_essaye_sur_une_copie_n_adopte_que_le_succes) {
  projet::Suivi suivi("const A = 1;\nconst B = A + C;\nexport const V = () => null;\n", {}, {});
  // The end of the text serves as the point of use, so both constants lie before it and are
  // visible to the search.
  const std::size_t fin = suivi.texte().size();
  // B reads an unknown C: the attempt fails, though A was defined on the way.
  projet::Suivi echec = suivi.copie();
  EXPECT_FALSE(projet::_resoudre("B", fin, echec, 0));
  // Whatever the failed copy had gathered, the original must still be empty.
  EXPECT_TRUE(suivi.definitions.empty());
  projet::Suivi essai = suivi.copie();
  EXPECT_TRUE(projet::_resoudre("A", fin, essai, 0));
  // The only step that carries results back: without it, the definition of A would disappear with
  // the copy.
  suivi.prendre(essai);
  EXPECT_EQ(suivi.definitions, (std::vector<std::pair<std::string, std::string>>{{"A", "1"}}));
  // Defined once: the same expression again succeeds, another fails.
  EXPECT_TRUE(projet::_definir("A", "1", 0, suivi, 0));
  // Definitions end up as const lines side by side in one block, where a name can hold only one
  // value.
  EXPECT_FALSE(projet::_definir("A", "2", 0, suivi, 0));
}

TEST(ReleveDuProjet, une_prop_qui_se_passe_a_elle_meme_ne_bloque_pas_le_releve) {
  // Each level offers four elements that pass the prop on unchanged: without
  // a bound on the work, following it would try 4^16 paths.
  Projet p({{BADGE, DEF_BADGE},
            {"src/scenes/Boucle.tsx",
             "import { Badge } from \"../composants/Badge\";\n"
             "export const Boucle = ({ n }: { n: number }) => (\n  <>\n    <Badge size={n} />\n"
             "    <Boucle n={n} />\n    <Boucle n={n} />\n    <Boucle n={n} />\n    <Boucle n={n} />\n  </>\n);\n"}});
  // The only elements that pass n are inside Boucle itself and hand on the same n, so no real
  // value is ever reached and the Badge usage is dropped. The test also has to finish, which is
  // what the bound is for.
  EXPECT_TRUE(projet::relever_les_blocs(p.source()).empty());
}

// chantier.jpg is named in two files, once with a leading "./", and both spellings must count as
// one image. logo.PNG covers a leading slash and an upper-case extension. fond.webp exists but is
// named only between backticks and in the registration file, and neither counts. The other names
// lead to no file inside public.
TEST(ReleveDuProjet, les_images_du_public_que_le_code_nomme) {
  Projet p({{"public/photos/chantier.jpg", "jpg"},
            {"public/logo.PNG", "png"},
            {"public/fond.webp", "webp"},
            {"src/Intro.tsx",
             "export const Intro = () => <>\n  <Img src={staticFile(\"photos/chantier.jpg\")} />\n"
             "  <Img src={staticFile('/logo.PNG')} />\n  <Img src={staticFile(\"absente.png\")} />\n"
             "  <Img src={staticFile(\"../secret.png\")} />\n  <Img src={staticFile(\"a b.png\")} />\n</>;\n"},
            {"src/scenes/Fin.tsx", "const a = \"./photos/chantier.jpg\";\nconst b = `fond.webp`;\n"},
            {"src/Root.tsx", "<Composition />\nconst x = \"fond.webp\";\n"}});
  const auto blocs = projet::relever_les_images(p.source(), p.public_());
  ASSERT_EQ(blocs.size(), 2u);
  EXPECT_EQ(blocs[0].nom, "Img");
  EXPECT_EQ(blocs[0].fichier, "photos/chantier.jpg");
  EXPECT_EQ(blocs[0].compte, 2);
  // Of the two files that name the image, the block keeps Intro.tsx, written relative to the
  // source folder.
  EXPECT_EQ(blocs[0].source, "Intro.tsx");
  EXPECT_EQ(blocs[0].jsx,
            "<Img src={staticFile(\"photos/chantier.jpg\")} style={{ position: \"absolute\", left: 210, top: 140, "
            "width: 1500, height: 800, objectFit: \"contain\" }} />");
  EXPECT_EQ(blocs[0].imports,
            (std::vector<std::pair<std::string, std::string>>{{"Img", "remotion"}, {"staticFile", "remotion"}}));
  EXPECT_FALSE(blocs[0].svg);
  // The path is a literal within the JSX, so the block has no constant to carry along.
  EXPECT_TRUE(blocs[0].definitions.empty());
  EXPECT_EQ(blocs[1].fichier, "logo.PNG");
  EXPECT_EQ(blocs[1].compte, 1);
}

TEST(ReleveDuProjet, six_images_au_plus_les_plus_nommees_puis_par_chemin) {
  Fichiers fichiers;
  std::string code;
  for (int i = 0; i < 8; ++i) {
    const std::string nom = "i" + std::to_string(i) + ".png";
    fichiers["public/" + nom] = "png";
    // The inner loop writes a name once, or three times for i7, which makes the last image by path
    // the most often named.
    for (int fois = 0; fois <= (i == 7 ? 2 : 0); ++fois) code += "const x" + std::to_string(i) + " = \"" + nom + "\";\n";
  }
  fichiers["src/Images.tsx"] = code;
  Projet p(fichiers);
  std::vector<std::string> chemins;
  for (const auto& b : projet::relever_les_images(p.source(), p.public_())) chemins.push_back(b.fichier);
  // i7 leads by its count of three. The others tie at one and follow by path, so i5 and i6 fall
  // outside the limit of six.
  EXPECT_EQ(chemins, (std::vector<std::string>{"i7.png", "i0.png", "i1.png", "i2.png", "i3.png", "i4.png"}));
}

TEST(ReleveDuProjet, un_media_absent_du_public) {
  Projet p({{"public/modeles/grue.glb", "glb"}, {"public/son.mp3", "mp3"}});
  // A folder whose name looks like that of a data file: a mere existence check would accept it,
  // but only a regular file may count as present.
  fs::create_directories(p.public_() / "dossier.json");
  struct Cas {
    std::string jsx;
    bool absent;
  };
  // Leading slashes are ignored, so "//son.mp3" finds son.mp3. "hello" has no extension and "a
  // b.mp4" contains a space, so neither is taken for a media path. "../public/son.mp3" counts as
  // absent although it would lead to a real file, because it steps out of public, and a web
  // address is absent too.
  const std::vector<Cas> cas = {
      {"<Modele src=\"/modeles/maison.glb\" />", true},
      {"<Modele src=\"modeles/grue.glb\" son=\"//son.mp3\" />", false},
      {"<Texte t=\"hello\" x=\"a b.mp4\" />", false},
      {"<Donnees d=\"../public/son.mp3\" />", true},
      {"<Donnees d=\"dossier.json\" />", true},
      {"<Video src=\"https://exemple.fr/v.mp4\" />", true},
  };
  for (const auto& c : cas) EXPECT_EQ(projet::nomme_un_absent(c.jsx, p.public_()), c.absent) << c.jsx;
}

TEST(ReleveDuProjet, la_police_la_plus_ecrite) {
  struct Cas {
    std::string nom;
    Fichiers fichiers;
    std::string police;
  };
  // In the second case Inter is written twice in a .tsx file and wins over Roboto, written three
  // times in a .ts file. In the last, the unclosed quote has to end with its line: if it ran on to
  // the next quote, the pairs on the following line would shift and both Inter stacks would fall
  // outside a literal.
  const std::vector<Cas> cas = {
      {"aucune", {{"src/Vue.tsx", "export const Vue = () => <p style={{ fontSize: 20 }}>Bonjour</p>;\n"}},
       "system-ui, sans-serif"},
      {"la plus comptée",
       {{"src/a/Titre.tsx", "const s = { fontFamily: 'Georgia, serif' };\n"},
        {"src/b/Texte.tsx", "const s = { fontFamily: \"Inter, sans-serif\" };\nconst t = \"Inter, sans-serif\";\n"},
        {"src/c/Theme.ts", "const s = \"Roboto, sans-serif\"; const t = \"Roboto, sans-serif\"; const u = "
                           "\"Roboto, sans-serif\";\n"}},
       "Inter, sans-serif"},
      {"la première en cas d'égalité",
       {{"src/a/Titre.tsx", "const s = { fontFamily: \"system-ui\" };\n"},
        {"src/b/Texte.tsx", "const s = { fontFamily: \"Inter, sans-serif\" };\n"}},
       "system-ui"},
      {"une apostrophe dans un littéral et un guillemet laissé ouvert en fin de ligne",
       {{"src/Vue.tsx", "const t = \"l'atelier\"; const s = 'Georgia, serif';\nconst x = \"non fermé\n"
                        "const u = \"Inter, sans-serif\"; const v = \"Inter, sans-serif\";\n"}},
       "Inter, sans-serif"},
  };
  for (const auto& c : cas) {
    Projet p(c.fichiers);
    EXPECT_EQ(projet::police_du_projet(p.source()), c.police) << c.nom;
  }
}

TEST(ReleveDuProjet, le_bleu_et_l_orange_du_projet) {
  struct Cas {
    std::string nom;
    Fichiers fichiers;
    projet::CouleursDuProjet couleurs;
  };
  // In the second case ciel is used three times and bleu once, since cielClair is another name,
  // and the result comes out in upper case. Uses of cielé must not count for ciel either, or three
  // would beat the two of bleu. The sign "…" does end a name, so ciel gets three uses there. A hue
  // with no candidate falls back to the default pair of the first case.
  const std::vector<Cas> cas = {
      {"aucune couleur nommée", {{"src/Vue.tsx", "const c = \"#123456\";\n"}}, {"#3B82F6", "#F59E0B"}},
      {"le bleu vif le plus employé",
       {{"src/theme.ts", "export const palette = { bleu: \"#1D4ED8\", ciel: '#60a5fa', terne: \"#5A6B80\", "
                         "orange: \"#FB923C\", rouge: \"#EF4444\" };\n"},
        {"src/Vue.tsx", "const a = palette.ciel; const b = palette.ciel;\nconst c = palette.ciel + palette.bleu;\n"
                        "const d = palette.cielClair;\n"}},
       {"#60A5FA", "#FB923C"}},
      {"à emploi égal, la plus saturée et la plus claire",
       {{"src/theme.ts", "export const c = { bleu: \"#1D4ED8\", ciel: \"#60A5FA\" };\n"}}, {"#1D4ED8", "#F59E0B"}},
      {"le premier nom garde sa valeur",
       {{"src/a.ts", "export const c = { marque: \"#1D4ED8\" };\n"},
        {"src/b.ts", "export const d = { marque: \"#FB923C\" };\n"}},
       {"#1D4ED8", "#F59E0B"}},
      {"ni terne ni hors des teintes",
       {{"src/theme.ts", "export const c = { gris: \"#5A6B80\", violet: \"#7C3AED\", jaune: \"#FACC15\" };\n"}},
       {"#3B82F6", "#F59E0B"}},
      // A property's name runs over every letter, accented ones too.
      {"un nom qui continue au-delà de l'ASCII n'est pas un emploi du nom court",
       {{"src/theme.ts", "export const palette = { bleu: \"#1D4ED8\", ciel: \"#60A5FA\" };\n"},
        {"src/Vue.tsx", "const a = palette.bleu + palette.bleu;\n"
                        "const b = [palette.cielé, palette.cielé, palette.cielé];\n"}},
       {"#1D4ED8", "#F59E0B"}},
      {"un nom suivi d'un signe hors de l'ASCII reste un emploi",
       {{"src/theme.ts", "export const palette = { bleu: \"#1D4ED8\", ciel: \"#60A5FA\" };\n"},
        {"src/Vue.tsx", "const a = palette.bleu;\nconst b = `${palette.ciel}…${palette.ciel…}` + palette.ciel…;\n"}},
       {"#60A5FA", "#F59E0B"}},
      {"un nom accentué",
       {{"src/theme.ts", "export const palette = { bleuFoncé: \"#1D4ED8\", ciel: \"#60A5FA\" };\n"},
        {"src/Vue.tsx", "const a = palette.bleuFoncé + palette.bleuFoncé + palette.ciel;\n"}},
       {"#1D4ED8", "#F59E0B"}},
  };
  for (const auto& c : cas) {
    Projet p(c.fichiers);
    const auto couleurs = projet::couleurs_du_projet(p.source());
    // Blue and orange are checked apart, so a failure tells which choice went wrong, and a case
    // about one hue also verifies that the other kept its value or its default.
    EXPECT_EQ(couleurs.bleu, c.couleurs.bleu) << c.nom;
    EXPECT_EQ(couleurs.orange, c.couleurs.orange) << c.nom;
  }
}

}  // namespace essais_du_releve
