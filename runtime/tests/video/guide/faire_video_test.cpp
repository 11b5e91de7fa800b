// make_video: the subject name of a request, the imposed start's arguments,
// the arguments the tool accepts, and a call played over a domain of the test.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/domaine_d_essai.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/llm_scripte.hpp"
#include "video/adapters/guide/faire_video.hpp"

namespace orvalin::video::adapters::guide {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using commun::JsonOrdonne;

// Each row pairs a request with the file name drawn from it. A capitalised word counts only when
// it does not open a sentence: in the first row "Une" opens one and "Merci" follows a full stop,
// so only Boulangerie, Martin and Lyon are left. When no word qualifies the name falls back to
// "video".
TEST(NomDuSujet, garde_les_noms_propres_hors_des_debuts_de_phrase) {
  const struct {
    std::string demande;
    std::string nom;
  } cas[] = {
      {"Une vidéo pour la Boulangerie Martin à Lyon. Merci !", "boulangerie-martin-lyon"},
      {"une vidéo pour présenter nos chantiers de l'année", "video"},
      {"Vidéo de présentation, s'il te plaît.", "video"},
      // A word after ".", "!" or "?" opens a sentence.
      {"Tu peux la faire ? Lyon attend. Vite ! Martin aussi", "video"},
      // Once each, in order; accents and case folded away.
      {"Pour Martin et Martin Frères à Saint-Étienne", "martin-freres-saint-etienne"},
      // Any script written with capitals.
      {"Видео для Пекарни Мартин", "пекарни-мартин"},
      // Underscores and apostrophes belong to words, then become "-".
      {"Le film de Projet_Alpha chez O'Neil", "projet-alpha-o-neil"},
      // Cut at 40 characters: "chantier-renovation-toiture-charpente-" and "co".
      {"Voici Chantier Renovation Toiture Charpente Couverture Lyon", "chantier-renovation-toiture-charpente-co"},
      // A cut that ends on a "-" loses it.
      {"Voici Abcdefghijklmnopqrstuvwxyzabcdefghijklm Lyon", "abcdefghijklmnopqrstuvwxyzabcdefghijklm"},
      // The cut comes before the replacement: the apostrophe kept at the 40th
      // character is no "-" when the ends are stripped, and becomes one after.
      {"Voici Abcdefghijklmnopqrstuvwxyzabcdefghijklm' Lyon", "abcdefghijklmnopqrstuvwxyzabcdefghijklm-"},
      {"", "video"},
  };
  // The request is streamed into the failure message to tell the rows apart, and EXPECT lets the
  // rows after a failing one still run.
  for (const auto& c : cas) EXPECT_EQ(nom_du_sujet(c.demande), c.nom) << c.demande;
}

// The folder is filled step by step, and each expectation depends on the files left by the lines
// above it, so the steps cannot be reordered.
TEST(DepartDeLaVideo, ne_reprend_jamais_une_video_ni_une_composition_existante) {
  const tests::DossierTemporaire dossier;
  const std::string d = dossier.chemin().string();
  const std::string demande = "Une vidéo pour la Boulangerie Martin à Lyon. Merci !";
  // Asks again on each use, so the answer reflects the folder as it stands at that moment.
  const auto chemin = [&] { return depart_de_la_video(d, {}, demande)["path"].get<std::string>(); };

  EXPECT_EQ(chemin(), (dossier / "boulangerie-martin-lyon.mp4").string());
  tests::ecrire_fichier(dossier / "boulangerie-martin-lyon.mp4", "mp4");
  EXPECT_EQ(chemin(), (dossier / "boulangerie-martin-lyon-2.mp4").string());
  // With the mp4 gone, a JSON of the same stem is enough to take the name: a video's composition
  // lies beside it under that stem, and reusing the name would reach the old one.
  fs::remove(dossier / "boulangerie-martin-lyon.mp4");
  tests::ecrire_fichier(dossier / "boulangerie-martin-lyon.json", "{}");
  EXPECT_EQ(chemin(), (dossier / "boulangerie-martin-lyon-2.mp4").string());
  // The plain name and "-2" are now both held by a JSON alone, so the search has to go on to "-3".
  tests::ecrire_fichier(dossier / "boulangerie-martin-lyon-2.json", "{}");
  EXPECT_EQ(chemin(), (dossier / "boulangerie-martin-lyon-3.mp4").string());
  // A dangling link is taken too: writing there would follow it.
  fs::create_symlink(dossier / "absent.mp4", dossier / "boulangerie-martin-lyon-3.mp4");
  // A check that follows links would report "-3" as free, because its target does not exist; the
  // link itself has to count.
  EXPECT_EQ(chemin(), (dossier / "boulangerie-martin-lyon-4.mp4").string());
}

TEST(DepartDeLaVideo, joint_les_huit_premieres_images_dans_l_ordre) {
  std::vector<std::string> fichiers{"/u/devis.pdf"};
  // Odd numbers get ".jpg" and even ones ".PNG", which shows that the extension is compared
  // without regard to case.
  for (int i = 1; i <= 10; ++i) fichiers.push_back("/u/photo" + std::to_string(i) + (i % 2 ? ".jpg" : ".PNG"));
  // The list now begins devis.pdf, photo1, photo2, plan.svg, photo3. Neither the PDF nor the SVG
  // may use up one of the eight places, so photo8 must still be in and photo9 and photo10 out.
  fichiers.insert(fichiers.begin() + 3, "/u/plan.svg");
  const Json depart = depart_de_la_video("/u/Chantier", fichiers, "une vidéo");
  EXPECT_EQ(depart["path"], "/u/Chantier/video.mp4");
  EXPECT_EQ(depart["photos"], Json::array({"/u/photo1.jpg", "/u/photo2.PNG", "/u/photo3.jpg", "/u/photo4.PNG",
                                           "/u/photo5.jpg", "/u/photo6.PNG", "/u/photo7.jpg", "/u/photo8.PNG"}));
  // Without an image the key is still there and holds an empty array, and an empty request gives
  // no error.
  EXPECT_EQ(depart_de_la_video("/u", {"/u/devis.pdf"}, "")["photos"], Json::array());
  EXPECT_EQ(DEPARTS.size(), 1u);
  // at() below would throw on a missing key; the assertion stops the test first with a readable
  // failure.
  ASSERT_TRUE(DEPARTS.contains("video.depart"));
  // The function found under the key that the card names must fill both the path and the photos.
  EXPECT_EQ(DEPARTS.at("video.depart")("/u", {"/u/a.webp"}, "Pour Martin"),
            (Json{{"path", "/u/martin.mp4"}, {"photos", {"/u/a.webp"}}}));
}

// The card's tool declaration and its last step, around the test's steps.
kernel::Deroule deroule_de(std::vector<JsonOrdonne> pas) {
  // Callers pass only the steps under test; this closing step is added for them. The vector is
  // taken by value, so the caller's list does not change.
  pas.push_back(JsonOrdonne{{"type", "outils"}, {"nom", "compte_rendu"}, {"outils", {"video_frame"}},
                            {"consigne", "Dis où est la vidéo."}});
  // "arguments" and "depart" hold keys of the domain, not values: the schema and the imposed start
  // are looked up under them.
  const JsonOrdonne outil{{"nom", "make_video"},
                          {"description", "Fait une vidéo courte."},
                          {"arguments", "video.faire"},
                          {"depart", "video.depart"}};
  auto lu = kernel::deroule_depuis(outil, JsonOrdonne(pas));
  // Reading can fail, or succeed without yielding a flow, and both are refused here. An exception
  // is used because gtest's ASSERT macros need a function returning void.
  if (!lu.ok() || !lu.valeur()) throw std::runtime_error("déroulé d'essai illisible");
  return std::move(*lu.valeur());
}

JsonOrdonne un_pas(std::string type, std::string nom, std::string capacite) {
  return JsonOrdonne{{"type", std::move(type)}, {"nom", std::move(nom)}, {"capacite", std::move(capacite)}};
}

// What the tool tests share: a scripted model, a test domain and a record of the profiles seen.
// Its lambdas capture this, so a bench must stay in place and outlive the tools it makes.
struct BancDeFaireVideo {
  std::shared_ptr<soutien::PortLLMScripte> llm = std::make_shared<soutien::PortLLMScripte>();
  soutien::DomaineDEssai domaine;
  std::vector<kernel::Capacites> profils;  // the profile of each call, as the steps saw it
  // Read through a lambda at call time, so changing it between two calls affects a tool that is
  // already built.
  bool voit = false;

  // Registers a control that accepts by default and notes the capabilities of the state it is
  // given. A flow without a "video.arguments" step therefore leaves profils empty.
  BancDeFaireVideo() {
    domaine.controle("video.arguments", [this](const kernel::Etat& etat) {
      profils.push_back(etat.capacites);
      return kernel::Verdict{};
    });
  }

  // The tests register their own controls and producers before calling this, since the domain is
  // handed to the tool here.
  FaireVideo outil(std::vector<JsonOrdonne> pas) {
    OptionsDeFaireVideo o;
    o.voit = [this] { return voit; };
    return FaireVideo(llm, deroule_de(std::move(pas)), domaine.domaine(), o);
  }
};

TEST(FaireVideo, valide_ses_arguments_et_un_chemin_absolu_en_mp4) {
  BancDeFaireVideo banc;
  // No step of the test's own is needed: validation looks at the arguments and plays nothing.
  const FaireVideo outil = banc.outil({});
  const struct {
    Json arguments;
    std::optional<std::string> erreur;
  } cas[] = {
      {Json{{"path", "/u/Chantier/video.mp4"}}, std::nullopt},
      {Json{{"path", "/u/Chantier/VIDEO.MP4"}, {"photos", {"/u/a.jpg"}}}, std::nullopt},
      {Json{{"path", "Chantier/video.mp4"}}, std::string(CHEMIN_MP4_ATTENDU)},
      {Json{{"path", "/u/Chantier/video.mov"}}, std::string(CHEMIN_MP4_ATTENDU)},
      {Json{{"path", "/u/Chantier/video.mp4"}, {"duree", 30}},
       "duree : champ non permis (champs permis : path, photos)"},
      {Json::object(), "path : champ requis"},
      {Json{{"path", "/u/v.mp4"}, {"photos", Json::array({"1", "2", "3", "4", "5", "6", "7", "8", "9"})}},
       "photos : doit compter au plus 8 éléments"},
  };
  // valider returns the error text, or nothing when the arguments are accepted, so one comparison
  // covers both outcomes.
  for (const auto& c : cas) EXPECT_EQ(outil.valider(c.arguments), c.erreur) << c.arguments.dump();
  // The arguments as a whole are placed at "arguments".
  const auto entier = outil.valider(Json::array());
  ASSERT_TRUE(entier);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(entier->rfind("arguments : ", 0), 0u) << *entier;
  // Every error, in the fields' order.
  const auto deux = outil.valider(Json{{"path", 3}, {"photos", "a.jpg"}});
  ASSERT_TRUE(deux);
  EXPECT_NE(deux->find("path : "), std::string::npos);
  // The leading "; " shows that the photos error comes second, joined to the one for path.
  EXPECT_NE(deux->find("; photos : "), std::string::npos);
}

TEST(FaireVideo, s_offre_sous_le_nom_de_la_fiche_et_ecrit_la_video) {
  BancDeFaireVideo banc;
  const FaireVideo outil = banc.outil({});
  const kernel::SpecOutil spec = outil.spec();
  EXPECT_EQ(spec.nom, "make_video");
  EXPECT_EQ(spec.description, "Fait une vidéo courte.");
  EXPECT_EQ(spec.effet, kernel::Effet::ECRITURE);
  EXPECT_FALSE(spec.parametres.contains("title"));
  // photos is optional: only path must be given.
  EXPECT_EQ(spec.parametres["required"], JsonOrdonne::array({"path"}));
  EXPECT_EQ(spec.parametres["additionalProperties"], false);
  EXPECT_EQ(spec.parametres["properties"]["photos"]["maxItems"], 8);
  EXPECT_FALSE(spec.parametres["properties"]["path"].contains("title"));

  const auto cibles = outil.cibles(Json{{"path", "/u/v.mp4"}});
  ASSERT_EQ(cibles.size(), 1u);
  EXPECT_EQ(cibles[0].chemin, "/u/v.mp4");
  EXPECT_EQ(cibles[0].niveau, kernel::Niveau::ECRITURE);
  // An empty path yields no target at all, rather than a target with an empty name.
  EXPECT_TRUE(outil.cibles(Json{{"path", ""}}).empty());
  EXPECT_FALSE(outil.raison_d_accord(Json{{"path", "/u/v.mp4"}}, kernel::ContexteOutil{}));
}

TEST(FaireVideo, joue_chaque_appel_sur_le_profil_local_avec_la_vue_du_moment) {
  BancDeFaireVideo banc;
  banc.domaine.producteur("video.rendre", [](const kernel::Etat&) {
    return kernel::ResultatOutil{.ok = true, .contenu = "Vidéo rendue : /u/v.mp4"};
  });
  FaireVideo outil = banc.outil({un_pas("controler", "arguments", "video.arguments"),
                                 un_pas("produire", "rendu", "video.rendre")});
  // The run's context says otherwise: the flow keeps its local profile.
  kernel::ContexteOutil contexte;
  // Both context values are the opposite of what the first call must see, so a value leaking from
  // the context into the state would show.
  contexte.local = false;
  contexte.voit_les_images = true;

  const auto premier = outil.executer(Json{{"path", "/u/v.mp4"}, {"photos", Json::array()}}, contexte);
  // Changed between two calls on the same tool: sight must be asked for on each call, not fixed
  // when the tool is built.
  banc.voit = true;
  outil.executer(Json{{"path", "/u/v.mp4"}, {"photos", Json::array()}}, contexte);

  EXPECT_TRUE(premier.ok);
  EXPECT_EQ(premier.contenu, "Vidéo rendue : /u/v.mp4");
  // Two calls, one entry each; the assertion guards the indexing below.
  ASSERT_EQ(banc.profils.size(), 2u);
  for (const auto& p : banc.profils) {
    EXPECT_EQ(p.contexte, 32768);
    EXPECT_EQ(p.paralleles, 1);
    EXPECT_TRUE(p.local);
  }
  EXPECT_FALSE(banc.profils[0].vision);
  EXPECT_TRUE(banc.profils[1].vision);
}

TEST(FaireVideo, un_refus_fait_echouer_l_appel_avec_sa_raison) {
  BancDeFaireVideo banc;
  // The script holds one verdict, a refusal, whose motif must reach the caller word for word.
  banc.domaine.controle("video.brief", std::vector<kernel::Verdict>{{.ok = false, .motif = "aucune matière"}});
  banc.domaine.producteur("video.rendre", [](const kernel::Etat&) { return kernel::ResultatOutil{.ok = true}; });
  FaireVideo refuse = banc.outil({un_pas("controler", "brief", "video.brief"),
                                  un_pas("produire", "rendu", "video.rendre")});
  const auto echec = refuse.executer(Json{{"path", "/u/v.mp4"}}, kernel::ContexteOutil{});
  EXPECT_FALSE(echec.ok);
  // A fixed notice for the model comes first, then a line break and the refusing control's motif.
  EXPECT_EQ(echec.contenu,
            "make_video FAILED: the deliverable was not produced. Tell the user it failed and why; never present it "
            "as done.\naucune matière");
  // The journal holds the control alone, so the producer after it was not reached.
  EXPECT_EQ(banc.domaine.appels(), std::vector<std::string>{"controles:video.brief"});

  // Neither a refusal nor a producer: an empty success.
  FaireVideo sans_producteur = banc.outil({un_pas("controler", "arguments", "video.arguments")});
  const auto vide = sans_producteur.executer(Json{{"path", "/u/v.mp4"}}, kernel::ContexteOutil{});
  EXPECT_TRUE(vide.ok);
  EXPECT_TRUE(vide.contenu.empty());
}

}  // namespace
}  // namespace orvalin::video::adapters::guide
