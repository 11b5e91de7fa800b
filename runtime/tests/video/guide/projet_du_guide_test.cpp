// make_video over the shipped card when the working folder holds a Remotion
// project: the project's own command line (the stand-in, run by the real
// `node`) calibrates it, renders the stills and the video, a scripted model
// answers each step by its schema, and the engine's render, when the flow
// falls back on it, is a stand-in that records its call.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "spaces/spaces.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/llm_scripte.hpp"
#include "support/projet_remotion_d_essai.hpp"
#include "video/adapters/guide/faire_video.hpp"
#include "video/adapters/guide/projet_du_guide.hpp"
#include "video/adapters/projet/outils_du_projet.hpp"

namespace orvalin::video::adapters::guide {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using commun::JsonOrdonne;

// The user's request handed to the tool for whatever conversation id it asks about, so every run
// in these tests starts from the same wish.
constexpr const char* DEMANDE = "Fais une vidéo de présentation de la Maçonnerie Martin à Rennes.";
// The end of the correction expected when titles are too long. It starts with a colon because it
// directly follows the last title listed, and the test compares it word for word.
constexpr std::string_view RAISON_DES_TITRES =
    ": the screen shows 48 characters at most. Write a shorter title that is still a complete phrase (keep its "
    "idea; never cut it, never continue it in the subtitle).";

// The default project's composition with a second full background, Ciel, in
// a third sequence: the calibration then offers two backgrounds.
constexpr const char* DEMO_A_DEUX_FONDS =
    "import React from 'react';\n"
    "import {AbsoluteFill, Sequence} from 'remotion';\n"
    "import {Fond} from './Fond';\n"
    "import {Sol} from './Sol';\n"
    "import {Personnage} from './Personnage';\n"
    "import {Ciel} from './Ciel';\n\n"
    "export const Demo: React.FC = () => {\n"
    "  const geste = \"saluer\";\n"
    "  return (\n"
    "    <AbsoluteFill>\n"
    "      <Sequence from={0} durationInFrames={30}>\n"
    "        <Fond />\n"
    "        <Sol />\n"
    "      </Sequence>\n"
    "      <Sequence from={30} durationInFrames={30}>\n"
    "        <Fond />\n"
    "        <Personnage geste={geste} />\n"
    "      </Sequence>\n"
    "      <Sequence from={60} durationInFrames={30}>\n"
    "        <Ciel />\n"
    "      </Sequence>\n"
    "    </AbsoluteFill>\n"
    "  );\n"
    "};\n";

// The one part of a scene list that varies between tests: the titles of scenes 1, 2 and 3, in that
// order.
struct Titres {
  std::string un, deux, trois;
};

// Three scenes over the default project's blocks (character B1, background
// B2, layer B3), with these titles.
std::string trois_scenes(const Titres& t) {
  // The scenes are identical but for their titles, so when a test gets another outcome from
  // another call of this helper, the titles alone explain it.
  Json scenes = Json::array();
  for (const std::string& titre : {t.un, t.deux, t.trois})
    scenes.push_back({{"fond", "B2"},
                      {"couches", {"B3"}},
                      {"element", "B1"},
                      {"geste", "saluer"},
                      {"titre", titre},
                      {"sous_titre", "Ravalement de facades"},
                      {"animation", "monte"}});
  return Json{{"scenes", scenes}}.dump();
}

// Titles of 17, 13 and 8 characters, well under the limit of 48, so scenes built from them are
// neither refused nor cut.
const Titres TITRES{"Maconnerie Martin", "Nos garanties", "A Rennes"};

// Recognises a step by a top-level property of its answer schema. A request without a schema gives
// false, and "properties" is tested before it is indexed because the const operator[] must not be
// used on a missing key.
bool demande_le_champ(const kernel::RequeteLLM& r, const char* champ) {
  return r.format_json && r.format_json->contains("properties") && (*r.format_json)["properties"].contains(champ);
}

// The empty string covers three cases alike: no schema, a schema without a title, and a title that
// is not a string. Callers can then compare the result with a step's title without further checks.
std::string titre_du_schema(const kernel::RequeteLLM& r) {
  return r.format_json && r.format_json->contains("title") && (*r.format_json)["title"].is_string()
             ? (*r.format_json)["title"].get<std::string>()
             : std::string();
}

// The last message is where the tests look for what a step was given, including the reason for a
// correction. A request without messages yields an empty text rather than a call to back() on an
// empty list.
std::string matiere_de(const kernel::RequeteLLM& r) {
  return r.messages.empty() ? std::string() : r.messages.back().texte;
}

// Counts over every message, not only the last, so a result of zero proves that the request
// carried no image at all.
std::size_t images_de(const kernel::RequeteLLM& r) {
  std::size_t n = 0;
  for (const auto& m : r.messages) n += m.images.size();
  return n;
}

// Choosing the scenes and looking at the stills share the schema title "project_scenes". Only the
// SCENES_CHOISIES marker in the last message tells the look from the choice.
bool est_un_regard(const kernel::RequeteLLM& r) {
  return titre_du_schema(r) == "project_scenes" && matiere_de(r).find(SCENES_CHOISIES) != std::string::npos;
}

// The engine's steps, answered as a small model would, by the fields asked.
std::string reponse_du_moteur(const kernel::RequeteLLM& r) {
  // The tests run top down and the first field found decides the answer, so a schema holding two
  // of these fields gets the answer of the earlier one.
  if (demande_le_champ(r, "images"))
    return R"({"reason": "None.", "images": "", "logo": "", "music": "", "brand_color": ""})";
  if (demande_le_champ(r, "kind_words"))
    return R"({"reason": "A company video.", "kind": "company", "kind_words": "vidéo de présentation",
               "destination": null, "destination_words": "", "voiceover": false, "voiceover_words": "",
               "captions": false, "captions_words": "", "language": "fr", "style": "warm",
               "title_font": null, "title_look": null, "backdrop": null})";
  if (demande_le_champ(r, "hook"))
    return R"({"reason": "The README.", "hook": "Maçonnerie Martin, vos façades",
               "messages": ["Ravalement de façades", "Isolation par l'extérieur"], "motifs": ["none", "none"],
               "places": ["Rennes"]})";
  if (demande_le_champ(r, "company"))
    return R"({"company": "Maçonnerie Martin", "city": "Rennes", "contact": "", "since": null, "title": "",
               "slogan": "", "points": [], "figures": [], "call_to_action": ""})";
  if (demande_le_champ(r, "lines")) {
    // The answer has as many lines as the schema allows: a maxItems of 4 gives four copies of the
    // sentence, and a schema without maxItems gives an empty list.
    const auto n = (*r.format_json)["properties"]["lines"].value("maxItems", 0);
    JsonOrdonne lignes = JsonOrdonne::array();
    for (int i = 0; i < n; ++i) lignes.push_back("La Maçonnerie Martin refait vos façades à Rennes.");
    return JsonOrdonne{{"lines", lignes}}.dump();
  }
  // A step that asks for none of the fields above gets an empty object, which is valid JSON
  // without any of the answers.
  return "{}";
}

// Runs the tool in a temporary working folder. A test writes a project, sets the scripted answers
// (lus, notes, carte, scenes, regard, voit), then calls faire(). During that call repondre()
// serves the answers, while jalons and rendus record the project milestones and the engine
// renders. The helpers that read requests need a faire() first, since llm is null until then.
// GoogleTest builds a new fixture for each test, so answers carry over only between runs within
// one test.
class ProjetDuGuide : public ::testing::Test {
 protected:
  // Only the documents are written here. The project is left to each test, because its shape is
  // what most of them vary.
  ProjetDuGuide() {
    tests::ecrire_fichier(dossier / "README.md",
                          "# Maçonnerie Martin\n\nRavalement de façades et isolation par l'extérieur à Rennes.\n");
    tests::ecrire_fichier(
        dossier / "garanties.md",
        "Garanties\n\nGarantie décennale sur tous nos ravalements. Chantier livré en trois semaines.\n");
    tests::ecrire_fichier(dossier / "offre.md",
                          "Offre ravalement\n\nNettoyage, reprise des fissures et peinture minérale.\n");
  }

  // The project in the working folder, as `projet` describes it.
  void ecrire_le_projet(const tests::ProjetRemotionDEssai& projet = {}) {
    tests::ecrire_le_projet(lieu, projet);
    // Kept so that a test can check, after a run that failed or left the video to the engine, that
    // the project's Root.tsx reads as it did before.
    racine_d_origine = tests::lire_fichier(lieu / "src" / "Root.tsx");
  }

  // A project whose calibration finds two backgrounds, Fond and Ciel.
  void ecrire_le_projet_a_deux_fonds() {
    tests::ProjetRemotionDEssai projet;
    // Declares the extra block to the project's test command line, with the same colour as the
    // component written below.
    projet.doublure["Ciel"] = Json{{"fond", "#0EA5E9"}};
    ecrire_le_projet(projet);
    // Written after the default project so that this composition is the one that remains in
    // src/Demo.tsx.
    tests::ecrire_fichier(lieu / "src" / "Demo.tsx", DEMO_A_DEUX_FONDS);
    tests::ecrire_fichier(lieu / "src" / "Ciel" / "Ciel.tsx",
                          "import {AbsoluteFill} from 'remotion';\n\nexport const Ciel = () => "
                          "<AbsoluteFill style={{backgroundColor: '#0EA5E9'}} />;\n");
    // Demo.tsx imports from './Ciel', which is a folder, so the import resolves through this index
    // file.
    tests::ecrire_fichier(lieu / "src" / "Ciel" / "index.ts", "export {Ciel} from './Ciel';\n");
  }

  // Picks the answer by the request's schema: first the project's own steps, then the choice of
  // documents, and last the engine's steps. The lock is held throughout, because taking an answer
  // from a queue also changes the queue.
  kernel::ReponseLLM repondre(const kernel::RequeteLLM& r) {
    std::lock_guard garde(verrou);
    const std::string titre = titre_du_schema(r);
    // Hands out a queue of answers but never removes the last one. With {A, B}, the first ask gets
    // A and the second and later asks get B. An empty queue answers "{}". What one run consumes is
    // gone for the next run of the same test.
    const auto suivante = [](std::vector<std::string>& file) {
      if (file.empty()) return std::string("{}");
      std::string texte = file.front();
      if (file.size() > 1) file.erase(file.begin());
      return texte;
    };
    std::string texte;
    // Must come before the check on "project_scenes": a look has that title too, and would
    // otherwise take an answer from the scenes queue.
    if (est_un_regard(r)) texte = regard;
    else if (titre == "project_scenes") texte = suivante(scenes);
    else if (titre == "document_notes") texte = suivante(notes);
    else if (titre == "proof_card") texte = carte;
    else if (demande_le_champ(r, "read")) texte = Json{{"reason", "The offer."}, {"read", lus}}.dump();
    else texte = reponse_du_moteur(r);
    return kernel::ReponseLLM{.texte = texte};
  }

  // One call of make_video on a new tool and a new model; the run's end
  // stops whatever the project's command line left.
  kernel::ResultatOutil faire() {
    // A new model for each run means that the requests read afterwards belong to the last call of
    // faire() alone.
    llm = std::make_shared<soutien::PortLLMScripte>();
    llm->repondre_selon([this](const kernel::RequeteLLM& r) { return repondre(r); });
    OptionsDeFaireVideo o;
    o.demandes = [](const std::string&) { return std::vector<std::string>{DEMANDE}; };
    // Reads the field at the time of the call, so a test chooses whether the model sees by setting
    // voit before faire().
    o.voit = [this] { return voit; };
    o.inventaire = [](const fs::path& d) { return std::optional<spaces::Inventaire>(spaces::inventorier(d)); };
    o.dossier_local = local.chemin();
    // Takes the place of the engine's render: it notes the arguments and reports success without
    // writing a video. An empty rendus therefore shows that the engine was not asked to render.
    o.rendre = [this](const Json& arguments, const kernel::ContexteOutil&) {
      std::lock_guard garde(verrou);
      rendus.push_back(arguments);
      return kernel::ResultatOutil{.ok = true, .contenu = "Vidéo rendue."};
    };
    FaireVideo outil(llm, std::move(o));
    kernel::ContexteOutil contexte;
    contexte.conversation_id = "c1";
    contexte.run_id = "run-projet";
    // Keeps only the labels listed in JALONS_DU_PROJET. Progress reported under other labels is
    // dropped, so jalons can be compared as a whole with the project's milestones.
    contexte.avancer = [this](std::int64_t, std::int64_t, const std::string& libelle) {
      std::lock_guard garde(verrou);
      if (std::find(JALONS_DU_PROJET.begin(), JALONS_DU_PROJET.end(), libelle) != JALONS_DU_PROJET.end())
        jalons.push_back(libelle);
    };
    // Both records restart here, so the counts a test reads cover one run even when it calls
    // faire() in a loop.
    jalons.clear();
    rendus.clear();
    auto resultat = outil.executer(Json{{"path", video.string()}}, contexte);
    // Takes the run id given in the context above, and comes after the result is held, so that the
    // cleanup covers failed runs as well as successful ones.
    outil.fin_de_run(contexte.run_id);
    return resultat;
  }

  // Returns the matching requests in the order the model received them, so index 0 is the first
  // ask and the next ones are its corrections. For "project_scenes" the list also includes the
  // looks at the stills.
  std::vector<kernel::RequeteLLM> demandes_au_schema(const std::string& titre) const {
    std::vector<kernel::RequeteLLM> gardees;
    for (const auto& r : llm->requetes())
      if (titre_du_schema(r) == titre) gardees.push_back(r);
    return gardees;
  }

  // Needed beside demandes_au_schema, which cannot separate the looks from the choices of scenes.
  std::size_t regards() const {
    const auto requetes = llm->requetes();
    return static_cast<std::size_t>(std::count_if(requetes.begin(), requetes.end(), est_un_regard));
  }

  // How many times the last run reported this milestone, which shows how often the flow reached
  // that stage.
  std::size_t fois(const std::string& jalon) const {
    return static_cast<std::size_t>(std::count(jalons.begin(), jalons.end(), jalon));
  }

  // Declared before lieu and video on purpose: members are initialised in declaration order, and
  // both paths are built from this folder.
  tests::DossierTemporaire dossier;
  tests::DossierTemporaire local;
  const fs::path lieu = dossier / "film";
  const fs::path video = dossier / "video.mp4";
  std::string racine_d_origine;

  // The model's answers: the documents read, the notes of each document in
  // turn, the card, the scenes then their corrections (the last one stands
  // for any further ask), and the look at the stills.
  std::vector<std::string> lus{"D1", "D2"};
  // One note per document, so reading two documents gives two notes in all, the number from which
  // the flow asks for a card.
  std::vector<std::string> notes{
      R"({"notes": [{"libelle": "Garantie", "valeur": "décennale", "genre": "sourced"}]})",
      R"({"notes": [{"libelle": "Délai", "valeur": "trois semaines", "genre": "to_check"}]})"};
  std::string carte = R"({"titre": "Nos engagements", "lignes": ["N1", "N2"], "mention": "à confirmer"})";
  std::vector<std::string> scenes{trois_scenes(TITRES)};
  // By default the look returns the very scenes that were chosen, so it gives no reason to
  // assemble again.
  std::string regard = trois_scenes(TITRES);
  bool voit = false;

  // Replaced at each faire(). The requests of an earlier run are no longer reachable through it.
  std::shared_ptr<soutien::PortLLMScripte> llm;
  // Guards the answers above while the flow reads them, and what its calls record.
  std::mutex verrou;
  std::vector<std::string> jalons;  // guarded by verrou
  std::vector<Json> rendus;         // guarded by verrou
};

TEST_F(ProjetDuGuide, des_titres_trop_longs_sont_refuses_une_fois_puis_coupes_au_mot) {
  ecrire_le_projet();
  const std::string long_un = "Des facades refaites a neuf par une equipe locale de Rennes";              // 59
  const std::string long_trois = "Une equipe de macons qualifies pour tous vos chantiers";              // 54
  const std::string encore_long = "Nos ravalements et isolations par l exterieur a Rennes et alentours";  // 67
  // In the first answer, titles 1 and 3 are too long and title 2 is fine, so the correction must
  // name scenes 1 and 3 only. The second answer is still too long, at 67 characters, which is what
  // leads to the cut.
  scenes = {trois_scenes({long_un, "Nos garanties", long_trois}),
            trois_scenes({encore_long, "Nos garanties", "A Rennes"})};

  const kernel::ResultatOutil r = faire();
  ASSERT_TRUE(r.ok) << r.contenu;
  const auto demandees = demandes_au_schema("project_scenes");
  ASSERT_EQ(demandees.size(), 2U) << "refused once, then accepted";
  // The correction gave the model every too-long title with its length.
  EXPECT_NE(matiere_de(demandees[1])
                .find("The system could not assemble them: the title of scene 1 has 59 characters (« " + long_un +
                      " »); the title of scene 3 has 54 characters (« " + long_trois + " »)" +
                      std::string(RAISON_DES_TITRES)),
            std::string::npos)
      << matiere_de(demandees[1]);
  // The second long title was not refused again but cut at a word, within 48 characters.
  const std::string coupe = "Nos ravalements et isolations par l exterieur a";
  // The cut title has 47 characters. Keeping the next word, "Rennes", would make 54, past the
  // limit of 48, so the cut falls before it.
  EXPECT_NE(r.contenu.find("- scene 1: « " + coupe + " »"), std::string::npos) << r.contenu;
  ASSERT_FALSE(r.fichiers_produits.empty());
  const std::string composition = tests::lire_fichier(r.fichiers_produits.front());
  // The surrounding quotes matter: they show that the cut title is the whole string in the
  // composition, not the start of a longer one.
  EXPECT_NE(composition.find('"' + coupe + '"'), std::string::npos) << composition;
  EXPECT_EQ(composition.find(encore_long), std::string::npos);
  // Two answers but a single assembly: the refusal of the long titles came before this milestone
  // was reported.
  EXPECT_EQ(fois("l'assemblage"), 1U);
  EXPECT_TRUE(rendus.empty()) << "the project rendered the video, not the engine";
}

TEST_F(ProjetDuGuide, des_scenes_invalides_sont_refusees_avec_les_fonds_du_projet_puis_le_flux_echoue) {
  ecrire_le_projet_a_deux_fonds();
  // One valid scene, reused in the cases below so that only the number of scenes or the odd
  // element makes the list invalid.
  const Json scene = Json::parse(trois_scenes(TITRES))["scenes"][0];
  const struct {
    const char* cas;
    std::string reponse;
  } cas[] = {
      {"no scenes", R"({"reason": "none"})"},
      {"two scenes", Json{{"scenes", {scene, scene}}}.dump()},
      {"a text among three", Json{{"scenes", {scene, "la troisième", scene}}}.dump()},
  };
  // B2 and B4 are the two backgrounds of this project, Fond and Ciel. The reason must list both,
  // and not the ids of blocks of another kind.
  const std::string raison = "give exactly 3 scenes, each with a fond among ['B2', 'B4']";
  for (const auto& c : cas) {
    SCOPED_TRACE(c.cas);
    // A queue of one answer is never emptied, so both corrections receive the same invalid scenes
    // and the step runs out of tries.
    scenes = {c.reponse};
    const kernel::ResultatOutil r = faire();
    EXPECT_FALSE(r.ok);
    // After its two corrections, the step run fails with the reason.
    EXPECT_TRUE(r.contenu.ends_with("\n" + raison)) << r.contenu;
    const auto demandees = demandes_au_schema("project_scenes");
    // The first ask plus two corrections.
    ASSERT_EQ(demandees.size(), 3U);
    for (std::size_t i = 1; i < demandees.size(); ++i)
      EXPECT_NE(matiere_de(demandees[i]).find("The system could not assemble them: " + raison + "\n"),
                std::string::npos)
          << matiere_de(demandees[i]);
    // The ids are those of the backgrounds the calibration listed to the model.
    for (const char* ligne : {"\n- B2: Fond (fond)", "\n- B4: Ciel (fond)"})
      EXPECT_NE(matiere_de(demandees[0]).find(ligne), std::string::npos) << matiere_de(demandees[0]);
    // Invalid scenes are turned down before anything is assembled, so the project is not rendered,
    // the engine does not take over and Root.tsx keeps its text.
    EXPECT_EQ(fois("l'assemblage"), 0U);
    EXPECT_TRUE(rendus.empty());
    EXPECT_FALSE(fs::exists(video));
    EXPECT_EQ(tests::lire_fichier(lieu / "src" / "Root.tsx"), racine_d_origine);
  }
}

TEST_F(ProjetDuGuide, un_projet_qui_ne_rend_pas_ses_stills_fait_echouer_l_appel_avec_sa_raison) {
  tests::ProjetRemotionDEssai projet;
  // Makes the project's test command line fail when asked for a still, so the scenes themselves
  // are valid and the failure comes later than in the test above.
  projet.doublure["echouer"] = "still";
  ecrire_le_projet(projet);
  const kernel::ResultatOutil r = faire();
  EXPECT_FALSE(r.ok);
  const std::string raison = "the project did not render the composition: ";
  const auto debut = r.contenu.find("\n" + raison);
  ASSERT_NE(debut, std::string::npos) << r.contenu;
  // Searched from the reason onwards, so the command line's own message has to follow the reason
  // rather than stand elsewhere in the text.
  EXPECT_NE(r.contenu.find("boom from the stand-in", debut), std::string::npos) << r.contenu;
  // Each correction replayed the scenes under that reason; no engine took over.
  const auto demandees = demandes_au_schema("project_scenes");
  ASSERT_EQ(demandees.size(), 3U);
  for (std::size_t i = 1; i < demandees.size(); ++i)
    EXPECT_NE(matiere_de(demandees[i]).find("The system could not assemble them: " + raison), std::string::npos);
  // Each of the three answers got as far as the assembly before its stills failed, whereas invalid
  // scenes never reach it. The final render was not started.
  EXPECT_EQ(fois("l'assemblage"), 3U);
  EXPECT_EQ(fois("le rendu"), 0U);
  EXPECT_TRUE(rendus.empty());
  EXPECT_FALSE(fs::exists(video));
}

TEST_F(ProjetDuGuide, un_modele_qui_ne_voit_pas_ne_regarde_ni_ne_reassemble) {
  ecrire_le_projet();
  voit = false;
  const kernel::ResultatOutil r = faire();
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(regards(), 0U);
  for (const auto& requete : llm->requetes()) EXPECT_EQ(images_de(requete), 0U) << titre_du_schema(requete);
  // Comparing the whole list checks three things at once: each milestone was reported, in the
  // order of JALONS_DU_PROJET, and without repeats, so there was no second assembly.
  EXPECT_EQ(jalons, (std::vector<std::string>(JALONS_DU_PROJET.begin(), JALONS_DU_PROJET.end())));
  // The project's composition file, then the video.
  ASSERT_EQ(r.fichiers_produits.size(), 2U) << ::testing::PrintToString(r.fichiers_produits);
  EXPECT_EQ(r.fichiers_produits[0], (lieu / "src" / "Raradedi1.tsx").string());
  EXPECT_EQ(r.fichiers_produits[1], video.string());
  EXPECT_TRUE(fs::is_regular_file(video));
  EXPECT_TRUE(rendus.empty());
  // The block ids of the scene come back as component names: the background B2 is Fond, the layer
  // B3 is Sol and the element B1 is Personnage.
  EXPECT_NE(r.contenu.find("- scene 1: « Maconnerie Martin » — Ravalement de facades (Fond, Sol, Personnage)"),
            std::string::npos)
      << r.contenu;
}

TEST_F(ProjetDuGuide, un_rendu_du_projet_qui_echoue_rend_l_echec_de_l_outil_tel_quel) {
  tests::ProjetRemotionDEssai projet;
  // Only the final render fails here. The stills succeed, so the flow gets through its scenes and
  // reports "le rendu" once.
  projet.doublure["echouer"] = "render";
  ecrire_le_projet(projet);
  const kernel::ResultatOutil r = faire();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(fois("le rendu"), 1U);
  EXPECT_TRUE(rendus.empty()) << "a failed render is no reason to make another video";
  EXPECT_FALSE(fs::exists(video));
  // The project's render tool, asked the same render, answers the same failure.
  projet::RenduDuProjetVideo outil(std::make_shared<projet::LanceurDeNode>());
  // Runs after faire() because it renders the composition Raradedi1 that the failed run left in
  // the project. Equal texts and equal file lists then show that make_video passed the tool's
  // answer on without rewording it.
  const kernel::ResultatOutil seul = outil.executer(
      Json{{"project", lieu.string()}, {"composition", "Raradedi1"}, {"output", video.string()}},
      kernel::ContexteOutil{.run_id = "run-seul"});
  outil.fin_de_run("run-seul");
  ASSERT_FALSE(seul.ok);
  EXPECT_EQ(r.contenu, seul.contenu);
  EXPECT_NE(r.contenu.find("boom from the stand-in"), std::string::npos) << r.contenu;
  EXPECT_EQ(r.fichiers_produits, seul.fichiers_produits);
}

TEST_F(ProjetDuGuide, un_regard_inchange_invalide_ou_refuse_garde_la_premiere_version) {
  ecrire_le_projet();
  voit = true;
  const Json scene = Json::parse(trois_scenes(TITRES))["scenes"][0];
  // Here reassemble says whether the answer to the look should lead to a second assembly. Only
  // valid scenes that differ from the first ones do.
  const struct {
    const char* cas;
    std::string regard;
    bool reassemble;
  } cas[] = {
      {"the same scenes", trois_scenes(TITRES), false},
      {"no scenes", "{}", false},
      // Assembling from it fails on its title: the first version stays.
      {"a title too long", trois_scenes({"Des facades refaites a neuf par une equipe locale de Rennes", "Nos garanties",
                                         "A Rennes"}),
       false},
      {"changed scenes", trois_scenes({"Maconnerie Martin !", "Nos garanties", "A Rennes"}), true},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.cas);
    regard = c.regard;
    const kernel::ResultatOutil r = faire();
    ASSERT_TRUE(r.ok) << r.contenu;
    // The model looked once, at the one sheet of the stills, beside the scenes as assembled.
    const auto demandees = demandes_au_schema("project_scenes");
    // One choice and one look. A look whose answer cannot be used is not corrected, unlike a first
    // choice of scenes, so no third request follows.
    ASSERT_EQ(demandees.size(), 2U);
    EXPECT_EQ(images_de(demandees[0]), 1U) << "the sheet of the blocks";
    ASSERT_TRUE(est_un_regard(demandees[1]));
    EXPECT_EQ(images_de(demandees[1]), 1U);
    EXPECT_NE(matiere_de(demandees[1]).find(std::string(SCENES_CHOISIES) + "\n{\"scenes\":[{"), std::string::npos)
        << matiere_de(demandees[1]);
    EXPECT_EQ(fois("l'assemblage"), c.reassemble ? 2U : 1U);
    ASSERT_FALSE(r.fichiers_produits.empty());
    const std::string composition = tests::lire_fichier(r.fichiers_produits.front());
    // The exclamation mark occurs only in the changed scenes, so finding it tells which version
    // the composition holds. The next check applies the same test to the text returned.
    EXPECT_EQ(composition.find("Maconnerie Martin !") != std::string::npos, c.reassemble) << composition;
    EXPECT_EQ(r.contenu.find("- scene 1: « Maconnerie Martin !") != std::string::npos, c.reassemble) << r.contenu;
    EXPECT_TRUE(fs::is_regular_file(video));
    // Without this, the video of one case would satisfy the file check of the next even if that
    // run had rendered nothing.
    fs::remove(video);
  }
}

TEST_F(ProjetDuGuide, une_seule_note_en_tout_ne_demande_aucune_carte) {
  ecrire_le_projet();
  const struct {
    const char* cas;
    std::vector<std::string> lus;
    bool carte;
  } cas[] = {
      {"one document, one note", {"D1"}, false},
      // The notes count over every document read.
      {"two documents, one note each", {"D1", "D2"}, true},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.cas);
    lus = c.lus;
    // Refilled for each case because a run uses up the queue: the first case takes the first note,
    // and the second would otherwise start from "Délai".
    notes = {R"({"notes": [{"libelle": "Garantie", "valeur": "décennale", "genre": "sourced"}]})",
             R"({"notes": [{"libelle": "Délai", "valeur": "trois semaines", "genre": "to_check"}]})"};
    const kernel::ResultatOutil r = faire();
    ASSERT_TRUE(r.ok) << r.contenu;
    EXPECT_EQ(demandes_au_schema("document_notes").size(), c.lus.size());
    // Two documents with one note each make two notes, enough for a card. A single note in all
    // makes none, and the checks below confirm that the card is then missing from the scenes'
    // request, the answer and the composition.
    EXPECT_EQ(demandes_au_schema("proof_card").size(), c.carte ? 1U : 0U);
    const auto demandees = demandes_au_schema("project_scenes");
    ASSERT_FALSE(demandees.empty());
    EXPECT_EQ(matiere_de(demandees[0]).find(CARTE) != std::string::npos, c.carte) << matiere_de(demandees[0]);
    EXPECT_EQ(r.contenu.find("- proof card in scene 2: « Nos engagements »") != std::string::npos, c.carte)
        << r.contenu;
    ASSERT_FALSE(r.fichiers_produits.empty());
    const std::string composition = tests::lire_fichier(r.fichiers_produits.front());
    EXPECT_EQ(composition.find("Nos engagements") != std::string::npos, c.carte) << composition;
    fs::remove(video);
  }
}

TEST_F(ProjetDuGuide, un_projet_qui_ne_peut_servir_laisse_le_moteur_faire_la_video) {
  // The first two cases are projects the flow passes over in silence. The third is calibrated,
  // yields nothing to reuse, and is the only one that must explain itself in the answer.
  const struct {
    const char* cas;
    bool installe, cli, composants;
    bool etalonne;  // the branch applies, and leaves its reason
  } cas[] = {
      {"not installed", false, false, true, false},
      {"without the command line", true, false, true, false},
      {"without reusable components", true, true, false, true},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.cas);
    tests::ProjetRemotionDEssai projet;
    projet.installe = c.installe;
    projet.cli = c.cli;
    ecrire_le_projet(projet);
    // A composition that uses nothing but Remotion's own AbsoluteFill, so the calibration finds no
    // component of the project to offer.
    if (!c.composants)
      tests::ecrire_fichier(lieu / "src" / "Demo.tsx",
                            "import {AbsoluteFill} from 'remotion';\n\nexport const Demo = () => <AbsoluteFill />;\n");
    const kernel::ResultatOutil r = faire();
    ASSERT_TRUE(r.ok) << r.contenu;
    // The engine made the video.
    ASSERT_EQ(rendus.size(), 1U);
    EXPECT_EQ(rendus[0]["output"], video.string());
    EXPECT_TRUE(demandes_au_schema("project_scenes").empty());
    EXPECT_TRUE(demandes_au_schema("document_notes").empty());
    // The calibrated project stops after the first milestone. The two others report none, since
    // the project's flow never starts.
    EXPECT_EQ(jalons, c.etalonne ? std::vector<std::string>{std::string(JALONS_DU_PROJET[0])}
                                 : std::vector<std::string>{});
    const std::string note = "\nNote: this folder contains a Remotion project, but this video was made with Orvalin's "
                             "own engine: " + lieu.string() + ": no reusable component found in the project's "
                             "compositions.";
    // When the project was tried, the note must end the answer. Otherwise the answer must not
    // mention Remotion at all.
    if (c.etalonne) EXPECT_TRUE(r.contenu.ends_with(note)) << r.contenu;
    else EXPECT_EQ(r.contenu.find("Remotion"), std::string::npos) << r.contenu;
    EXPECT_EQ(tests::lire_fichier(lieu / "src" / "Root.tsx"), racine_d_origine);
    // Removes the whole project, so that files written for one case, such as an installation, are
    // not found by the next.
    fs::remove_all(lieu);
    // Clears the video.json a run may leave beside the video, so each case starts from the same
    // folder. The path is copied because replace_extension changes it in place, and fs::remove
    // accepts a file that is not there.
    fs::remove(fs::path(video).replace_extension(".json"));
  }
}

}  // namespace
}  // namespace orvalin::video::adapters::guide
