// make_video over the motion-designer card as shipped and every capability of
// the flow: a scripted model answers each step by the fields its schema asks,
// the local compose_video and the engine's layout are the real ones, and the
// render is a stand-in that records its call.
#include <gtest/gtest.h>

#include <vips/vips8>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "spaces/spaces.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/llm_scripte.hpp"
#include "video/adapters/guide/faire_video.hpp"
#include "video/adapters/guide/serie_video.hpp"
#include "video/video.hpp"

namespace {

namespace fs = std::filesystem;
namespace kernel = orvalin::kernel;
namespace guide = orvalin::video::adapters::guide;
using orvalin::commun::Json;
using orvalin::commun::JsonOrdonne;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;
using orvalin::tests::lire_fichier;

// The name Martin matters: the scripted company step looks for it in the last message and answers
// with empty facts when it is absent.
constexpr const char* DEMANDE = "Fais une vidéo de présentation de la Maçonnerie Martin à Rennes.";

// The tint moves red and blue in opposite directions, so the two photos really differ: 60 gives
// (60, 120, 170) and 180 gives (180, 120, 110).
void photo(const fs::path& chemin, double teinte) {
  vips::VImage::black(640, 480, vips::VImage::option()->set("bands", 3))
      .new_from_image(std::vector<double>{teinte, 120, 200 - teinte / 2})
      .cast(VIPS_FORMAT_UCHAR)
      .jpegsave(chemin.c_str());
}

// Matches a whole property name, so a schema asking for "captions" is not taken for the "caption"
// step. A request without a schema, or whose schema has no properties, is never a match.
bool demande(const kernel::RequeteLLM& r, const char* champ) {
  return r.format_json && (*r.format_json).contains("properties") && (*r.format_json)["properties"].contains(champ);
}

// The answer to a guided step, chosen by the fields its schema asks. The
// photos come in path order (facade-apres.jpg first): the first is the after
// shot, the second the before one.
kernel::ReponseLLM reponse_du_pas(const kernel::RequeteLLM& r, int photo) {
  // A step that matches none of the fields below gets this empty object. The tests run in order
  // and the first match wins, so a schema holding two of these fields is answered by the earlier
  // branch.
  std::string texte = "{}";
  if (demande(r, "read")) {
    texte = R"({"reason": "The offer says what the company does.", "read": ["D1"]})";
  } else if (demande(r, "images")) {
    texte = R"({"reason": "Site photos.", "images": "I1", "logo": "", "music": "", "brand_color": ""})";
  } else if (demande(r, "caption")) {
    // The number counts caption requests from 1, so this answer depends on the order in which the
    // photos are shown, not on their content.
    texte = photo == 1 ? R"({"caption": "Façade ravalée", "role": "after", "sharp": true})"
                       : R"({"caption": "Façade avant travaux", "role": "before", "sharp": true})";
  } else if (demande(r, "column")) {
    texte = R"({"column": "chantiers", "measures": "chantiers par mois"})";
  } else if (demande(r, "kind_words")) {
    texte = R"({"reason": "A company video.", "kind": "company", "kind_words": "vidéo de présentation",
                "destination": null, "destination_words": "", "voiceover": false, "voiceover_words": "",
                "captions": false, "captions_words": "", "language": "fr", "style": "warm",
                "title_font": null, "title_look": null, "backdrop": null})";
  } else if (demande(r, "hook")) {
    texte = R"({"reason": "The README.", "hook": "Maçonnerie Martin, vos façades",
                "messages": ["Ravalement de façades", "Isolation par l'extérieur"], "motifs": ["none", "none"],
                "places": ["Rennes"]})";
  } else if (demande(r, "company")) {
    // The facts the request says, and none when it names nothing.
    texte = r.messages.back().texte.find("Martin") == std::string::npos
                ? R"({"company": "", "city": "", "contact": "", "since": null, "title": "", "slogan": "",
                     "points": [], "figures": [], "call_to_action": ""})"
                : R"({"company": "Maçonnerie Martin", "city": "Rennes", "contact": "", "since": null, "title": "",
                     "slogan": "", "points": [], "figures": [], "call_to_action": ""})";
  } else if (demande(r, "lines")) {
    // Gives as many lines as the schema allows, so that each scene can receive its narration;
    // without a maxItems the list stays empty.
    const auto n = (*r.format_json)["properties"]["lines"].value("maxItems", 0);
    JsonOrdonne lignes = JsonOrdonne::array();
    for (int i = 0; i < n; ++i) lignes.push_back("La Maçonnerie Martin refait vos façades à Rennes.");
    texte = JsonOrdonne{{"lines", lignes}}.dump();
  }
  return kernel::ReponseLLM{.texte = texte};
}

class FaireVideoDuModule : public ::testing::Test {
 protected:
  FaireVideoDuModule() {
    ecrire_fichier(dossier / "README.md",
                   "# Maçonnerie Martin\n\nRavalement de façades et isolation par l'extérieur à Rennes.\n");
    ecrire_fichier(dossier / "chantiers.csv", "mois,chantiers\n2025-01,4\n2025-02,6\n2025-03,9\n2025-04,7\n");
    fs::create_directories(dossier / "chantiers-martin");
    photo(dossier / "chantiers-martin" / "facade-avant.jpg", 60);
    // "apres" sorts before "avant", so path order shows the finished work first, the reverse of
    // the order expected in the film.
    photo(dossier / "chantiers-martin" / "facade-apres.jpg", 180);
    ecrire_fichier(dossier / "offre.md", "Offre ravalement\n\nNettoyage, reprise des fissures et peinture minérale.\n");
    // The counter goes up before the answer is chosen, so the first caption request sees 1. The
    // lock covers both steps, so two requests arriving together could not share a number. The
    // handler holds a pointer to the fixture and must not be called once that is gone.
    llm->repondre_selon([this](const kernel::RequeteLLM& r) {
      std::lock_guard garde(verrou);
      if (demande(r, "caption")) ++photos_vues;
      return reponse_du_pas(r, photos_vues);
    });
  }

  // The requests, the model's sight and the render are replaced, while the folder is inventoried
  // for real. The render only records its arguments and reports success: no video file is written,
  // so tests look at the composition and the recorded call.
  guide::OptionsDeFaireVideo options(bool voit) {
    guide::OptionsDeFaireVideo o;
    o.demandes = [](const std::string&) { return std::vector<std::string>{DEMANDE}; };
    o.voit = [voit] { return voit; };
    o.inventaire = [](const fs::path& d) { return std::optional<orvalin::spaces::Inventaire>(orvalin::spaces::inventorier(d)); };
    o.rendre = [this](const Json& arguments, const kernel::ContexteOutil&) {
      std::lock_guard garde(verrou);
      rendus.push_back(arguments);
      return kernel::ResultatOutil{.ok = true, .contenu = "Vidéo rendue."};
    };
    return o;
  }

  // Counts from the requests the model received, recognising a look at a photo by the caption
  // field in its schema.
  std::size_t demandes_d_images() const {
    const auto requetes = llm->requetes();
    return static_cast<std::size_t>(std::count_if(requetes.begin(), requetes.end(), [](const kernel::RequeteLLM& r) {
      return demande(r, "caption");
    }));
  }

  DossierTemporaire dossier;
  std::shared_ptr<orvalin::soutien::PortLLMScripte> llm = std::make_shared<orvalin::soutien::PortLLMScripte>();
  std::mutex verrou;
  std::vector<Json> rendus;
  // Starts again at 0 for each test, because the framework builds a new fixture every time.
  int photos_vues = 0;
};

TEST_F(FaireVideoDuModule, un_dossier_de_photos_d_un_readme_et_d_un_tableau_donne_sa_video) {
  guide::FaireVideo outil(llm, options(true));
  const fs::path video = dossier / "maconnerie-martin-rennes.mp4";
  const Json arguments{{"path", video.string()}};
  // No value means no objection to the arguments.
  ASSERT_EQ(outil.valider(arguments), std::nullopt);

  const kernel::ResultatOutil r = outil.executer(arguments, kernel::ContexteOutil{.conversation_id = "c1"});
  ASSERT_TRUE(r.ok) << r.contenu;
  // Each photo of the chosen folder was looked at, with its image.
  EXPECT_EQ(demandes_d_images(), 2U);
  ASSERT_EQ(rendus.size(), 1U);
  // The composition is expected beside the video under the same stem. The path is copied first
  // because replace_extension changes the object it is called on.
  const fs::path composition = fs::path(video).replace_extension(".json");
  EXPECT_EQ(rendus[0]["composition"], composition.string());
  EXPECT_EQ(rendus[0]["output"], video.string());
  // The composition holds the company, its photos in edit order and a narration per scene.
  const auto lue = orvalin::video::lire_composition_du_texte(lire_fichier(composition));
  ASSERT_TRUE(lue.ok()) << lue.erreur().message;
  const std::string texte = lire_fichier(composition);
  EXPECT_NE(texte.find("Maçonnerie Martin"), std::string::npos) << texte;
  const auto avant = texte.find("facade-avant.jpg"), apres = texte.find("facade-apres.jpg");
  // Both names must be found before they are compared: a missing one gives npos, the largest
  // position, and a lost after shot would then pass the order check.
  ASSERT_NE(avant, std::string::npos) << texte;
  ASSERT_NE(apres, std::string::npos) << texte;
  // The before shot comes first although the photos were read in the other order, so the roles
  // given in the captions, not the path order, are expected to decide.
  EXPECT_LT(avant, apres);
  for (const auto& scene : lue->scenes()) EXPECT_TRUE(scene.texte_optionnel("narration")) << texte;
  // What of the folder served, and the episode noted.
  EXPECT_NE(r.contenu.find("Vidéo rendue."), std::string::npos) << r.contenu;
  // The scripted choices D1 and I1 are expected to come back here as offre.md and
  // chantiers-martin, so this passage also checks that each label leads to the right item.
  EXPECT_NE(r.contenu.find("Used: README.md (what the folder is about); documents read: offre.md; 2 photos from "
                           "chantiers-martin. Nothing else from the folder was used."),
            std::string::npos)
      << r.contenu;
  const auto episodes = guide::episodes_de_la_serie(dossier.chemin());
  ASSERT_EQ(episodes.size(), 1U);
  // The episode is noted with the video's file name alone, not its full path.
  EXPECT_EQ(episodes[0]["video"], "maconnerie-martin-rennes.mp4");
  EXPECT_EQ(episodes[0]["company"], "Maçonnerie Martin");
}

TEST_F(FaireVideoDuModule, un_modele_qui_ne_voit_pas_legende_les_photos_par_leur_nom) {
  guide::FaireVideo outil(llm, options(false));
  const fs::path video = dossier / "film.mp4";
  const kernel::ResultatOutil r =
      outil.executer(Json{{"path", video.string()}}, kernel::ContexteOutil{.conversation_id = "c2"});
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(demandes_d_images(), 0U);
  ASSERT_EQ(rendus.size(), 1U);
  // Goes through every request, not just the caption ones, since no step may send a picture to a
  // model that cannot see.
  for (const auto& requete : llm->requetes())
    for (const auto& message : requete.messages) EXPECT_TRUE(message.images.empty());
}

TEST_F(FaireVideoDuModule, un_dossier_vide_s_arrete_sur_ce_qui_manque) {
  // A second, empty folder, so that none of the files the fixture wrote can serve as material.
  DossierTemporaire vide;
  auto o = options(true);
  // This request names no company, so the scripted company step returns only empty facts, and
  // neither the folder nor the request gives the film a subject.
  o.demandes = [](const std::string&) { return std::vector<std::string>{"Fais-moi une petite vidéo, merci."}; };
  guide::FaireVideo outil(llm, std::move(o));
  const kernel::ResultatOutil r =
      outil.executer(Json{{"path", (vide / "film.mp4").string()}}, kernel::ContexteOutil{.conversation_id = "c3"});
  EXPECT_FALSE(r.ok);
  // Searching backwards from position 0 can match only at the start, so the result must begin with
  // this sentence.
  EXPECT_EQ(r.contenu.rfind("make_video FAILED: the deliverable was not produced.", 0), 0U) << r.contenu;
  EXPECT_NE(r.contenu.find("matière insuffisante"), std::string::npos) << r.contenu;
  // The stop has to come before the render: no call was recorded.
  EXPECT_TRUE(rendus.empty());
  EXPECT_FALSE(fs::exists(vide / "film.mp4"));
}

}  // namespace
