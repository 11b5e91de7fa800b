// `compose_video`: the preparation of loosely written arguments, the call to
// make again, the scene summary, the refusals in their order, the targets
// (the written file, the files read, those a free scene shows), and whole
// calls of both forms through the real engine, the file written even when the
// layout fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/contexte_d_outil.hpp"
#include "support/dossier_temporaire.hpp"
#include "video/video.hpp"

namespace {

namespace fs = std::filesystem;
using orvalin::commun::Json;
using orvalin::commun::JsonOrdonne;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;
using orvalin::tests::lire_fichier;
namespace kernel = orvalin::kernel;
namespace soutien = orvalin::soutien;
namespace video = orvalin::video;

// Written out here rather than taken from the tool, so a change in the sentence fails the tests.
// It also serves as the marker after which the JSON line starts.
const std::string REFAIS = "Refais l'appel ainsi : remplace ce qui est en MAJUSCULES, garde le reste, puis render_video.";

// The local flag stands for a call made by a local model; ComposerVideo refuses free scenes when
// it is set.
kernel::ContexteOutil contexte(bool local = false) {
  kernel::ContexteOutil c = soutien::contexte_d_outil("conv-1", "run-1");
  c.local = local;
  return c;
}

// The JSON line of a call to make again, read back.
JsonOrdonne appel_lu(const std::string& texte) {
  // Parses everything after the marker and its newline, so the JSON must be the last thing in the
  // message: trailing text would make parse throw.
  const auto debut = texte.find(REFAIS + "\n");
  EXPECT_NE(debut, std::string::npos) << texte;
  // Without this return, npos plus the marker length would wrap to a small offset and parse the
  // wrong part of the text.
  if (debut == std::string::npos) return JsonOrdonne();
  return JsonOrdonne::parse(texte.substr(debut + REFAIS.size() + 1));
}

// A refused value records the reader's message and gives an empty composition, so the caller fails
// on its own comparison instead of dereferencing an error.
video::Composition composition(Json valeurs) {
  auto c = video::lire_composition(valeurs);
  EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.erreur().message);
  return c.ok() ? *c : video::Composition();
}

Json texte(const char* t, const char* role = "title") { return {{"type", "text"}, {"text", t}, {"role", role}}; }

// Called without arguments, it gives a two-second scene with no layers, to which a test adds just
// the fields it is about.
Json une_scene(Json calques = Json::array(), double duree = 2.0) {
  return {{"duration", duree}, {"layers", std::move(calques)}};
}

// ---- Preparation ----

TEST(ComposerPreparation, les_alias_le_json_en_texte_et_le_nom_du_gabarit) {
  // Three repairs in one call: the French aliases and file become the real field names, the
  // displayed template name becomes before_after, and content given as JSON text with leading
  // spaces is parsed.
  const Json donnes = {{"gabarit", "Avant/Après"},
                       {"contenu", "  {\"title\": \"Cuisine rénovée\", \"before\": \"/p/a.jpg\"}"},
                       {"file", "/t/cuisine.json"}};
  const auto p = video::preparer(donnes);
  // The whole object is compared, so an alias left beside the field it was renamed to would fail.
  EXPECT_EQ(p.arguments, (Json{{"template", "before_after"},
                               {"content", {{"title", "Cuisine rénovée"}, {"before", "/p/a.jpg"}}},
                               {"path", "/t/cuisine.json"}}));
  EXPECT_TRUE(p.notes.empty()) << p.notes.front();
  // The file approved for writing is the prepared path.
  video::ComposerVideo outil;
  // Targets are asked with the raw call, before any preparation by the caller, so cibles has to
  // resolve the aliases itself.
  const auto cibles = outil.cibles(donnes);
  ASSERT_FALSE(cibles.empty());
  EXPECT_EQ(cibles[0].chemin, "/t/cuisine.json");
  EXPECT_EQ(cibles[0].niveau, kernel::Niveau::ECRITURE);

  // Not JSON: the text stays, and validation refuses it.
  EXPECT_EQ(video::preparer(Json{{"content", "{pas du json"}}).arguments["content"], "{pas du json");
}

TEST(ComposerPreparation, le_premier_nom_du_champ_dans_l_ordre_de_l_appel_l_emporte) {
  // An ordered object is needed here: sorted keys would make this call and the next one
  // indistinguishable.
  JsonOrdonne a = JsonOrdonne::object();
  a["path"] = "/t/a.json";
  a["output"] = "/t/b.json";
  a["file"] = "/t/c.json";
  EXPECT_EQ(video::preparer(a).arguments["path"], "/t/a.json");
  JsonOrdonne b = JsonOrdonne::object();
  b["file"] = "/t/c.json";
  b["path"] = "/t/a.json";
  // Position decides, not the name: the alias file comes first and beats the real field name path.
  EXPECT_EQ(video::preparer(b).arguments["path"], "/t/c.json");
  // A null first value still wins: the call then lacks its path.
  JsonOrdonne c = JsonOrdonne::object();
  c["fichier"] = nullptr;
  c["path"] = "/t/a.json";
  EXPECT_TRUE(video::preparer(c).arguments["path"].is_null());
  // Through the tool port, whose arguments come sorted, the target is still the
  // path the execution prepares and writes.
  const Json deux = {{"path", "/t/a.json"}, {"file", "/t/c.json"}};
  // Sorting puts file before path, so both sides give /t/c.json even though path is written first
  // in the literal.
  EXPECT_EQ(video::ComposerVideo().cibles(deux).at(0).chemin, video::preparer(deux).arguments["path"]);
}

TEST(ComposerPreparation, les_champs_egares_vont_au_contenu_d_un_gabarit_et_sinon_disparaissent) {
  // No content is given, so one is created to hold the stray title, while path stays at the top
  // level.
  const auto seul = video::preparer(Json{{"path", "/t/v.json"}, {"template", "titre"}, {"title", "Hall rénové"}});
  EXPECT_EQ(seul.arguments, (Json{{"path", "/t/v.json"}, {"template", "title"}, {"content", {{"title", "Hall rénové"}}}}));
  // A field the content gives keeps its value.
  const auto garde = video::preparer(
      Json{{"template", "company"}, {"content", {{"title", "Donné"}}}, {"title", "Égaré"}, {"place", "Nantes"}});
  // Stray fields only fill gaps: place is added, but the stray title does not replace the one
  // already in content.
  EXPECT_EQ(garde.arguments["content"], (Json{{"title", "Donné"}, {"place", "Nantes"}}));
  // Neither a template nor a content mapping: dropped without a note.
  const auto sans = video::preparer(Json{{"path", "/t/v.json"}, {"title", "Hall"}, {"couleur", "rouge"}});
  EXPECT_EQ(sans.arguments, (Json{{"path", "/t/v.json"}}));
  EXPECT_TRUE(sans.notes.empty());
}

TEST(ComposerPreparation, une_composition_jointe_au_gabarit_prete_son_format_et_le_dit) {
  const Json donnes = {{"template", "title"},
                       {"content", {{"title", "Inauguration"}, {"language", ""}}},
                       {"composition", {{"format", "portrait"}, {"language", "en"}, {"music", nullptr}, {"scenes", 3}}}};
  const auto p = video::preparer(donnes);
  EXPECT_FALSE(p.arguments.contains("composition"));
  // An empty language counts as not given and takes "en" from the composition. Its null music is
  // not carried over, and neither are its scenes.
  EXPECT_EQ(p.arguments["content"], (Json{{"title", "Inauguration"}, {"format", "portrait"}, {"language", "en"}}));
  ASSERT_FALSE(p.notes.empty());
  EXPECT_EQ(p.notes[0], "gabarit title appliqué avec content ; la composition jointe est ignorée (donne l'un ou l'autre).");
  EXPECT_EQ(donnes["composition"]["format"], "portrait");  // the model's mapping is left as it was

  // The call uses the template, in the composition's format, and says so.
  DossierTemporaire d;
  Json appel = donnes;
  appel["path"] = (d / "titre.json").string();
  video::ComposerVideo outil;
  // Validation gets the raw call with both forms in it and must let it through, since the
  // execution settles the conflict and reports it.
  ASSERT_EQ(outil.valider(appel), std::nullopt);
  const auto r = outil.executer(appel, contexte());
  EXPECT_TRUE(r.ok) << r.contenu;
  // 720×1280 shows that the borrowed portrait format reached the composition, not just the
  // prepared arguments.
  EXPECT_NE(r.contenu.find(", 720×1280, 30 i/s.\n"), std::string::npos) << r.contenu;
  EXPECT_NE(r.contenu.find("\nCorrigé par le code, sans rien refaire :\n- gabarit title appliqué avec content ; "),
            std::string::npos)
      << r.contenu;
}

// ---- Validation and the call to make again ----

TEST(ComposerValidation, l_outil_offre_ses_quatre_champs_et_cinq_gabarits) {
  video::ComposerVideo outil;
  const auto spec = outil.spec();
  EXPECT_EQ(spec.nom, "compose_video");
  EXPECT_EQ(spec.effet, kernel::Effet::ECRITURE);
  std::vector<std::string> champs;
  // Collected in schema order, so the comparison also fixes the order in which the fields are
  // offered.
  for (const auto& [nom, _] : spec.parametres["properties"].items()) champs.push_back(nom);
  EXPECT_EQ(champs, (std::vector<std::string>{"path", "composition", "template", "content"}));
  EXPECT_EQ(spec.parametres["required"], JsonOrdonne::array({"path"}));
  // Searching the dumped schema for quoted names matches whole values only; a bare "title" could
  // also be found inside a longer text.
  const std::string schema = spec.parametres["properties"]["template"].dump();
  for (const char* gabarit : {"title", "company", "before_after", "key_figures", "photo_story"})
    EXPECT_NE(schema.find(std::string("\"") + gabarit + "\""), std::string::npos) << gabarit;
  EXPECT_EQ(schema.find("\"motion\""), std::string::npos);
}

TEST(ComposerValidation, un_gabarit_mal_rempli_repond_avec_l_appel_a_refaire) {
  video::ComposerVideo outil;
  const Json faux = {{"path", "/t/v.json"}, {"template", "key_figures"}, {"content", {{"title", "Nos chiffres"}, {"intro", "oui"}}}};
  const auto erreur = outil.valider(faux);
  ASSERT_TRUE(erreur);
  // The error gives the field's place inside the call, not just its name, so the model can tell
  // which level to correct.
  EXPECT_NE(erreur->find("content.intro"), std::string::npos) << *erreur;
  EXPECT_NE(erreur->find("\n" + REFAIS + "\n"), std::string::npos) << *erreur;
  const JsonOrdonne ligne = appel_lu(*erreur);
  EXPECT_EQ(ligne["path"], "/t/v.json");
  EXPECT_EQ(ligne["template"], "key_figures");
  // A composition field, even null, means the model did not take the template road.
  const auto avec = outil.valider(Json{{"path", "/t/v.json"}, {"template", "title"}, {"composition", nullptr},
                                       {"content", {{"title", "A"}, {"intro", "oui"}}}});
  ASSERT_TRUE(avec);
  // The error itself is still returned; only the ready-made call is left out, since it would push
  // the model towards a form it may not have chosen.
  EXPECT_EQ(avec->find(REFAIS), std::string::npos) << *avec;
  // An unknown template fails validation: it stays as written.
  EXPECT_TRUE(outil.valider(Json{{"path", "/t/v.json"}, {"template", "brochure"}, {"content", {{"title", "A"}}}}));
}

TEST(ComposerValidation, l_appel_a_refaire_ecrit_chaque_manque_en_majuscules) {
  const Json prepares = {{"path", "/t/v.json"},
                         {"template", "before_after"},
                         {"content", {{"title", "Cuisine"}, {"before", "/p/ancienne.jpg"}}}};
  const JsonOrdonne ligne = appel_lu(video::appel_a_refaire(prepares, {"after", "images", "inconnu"}));
  // path leads the line, which shows that the call is written in its own order rather than sorted.
  EXPECT_EQ(ligne.begin().key(), "path");
  EXPECT_EQ(ligne["content"]["title"], "Cuisine");
  EXPECT_EQ(ligne["content"]["before"], "/p/ancienne.jpg");
  EXPECT_EQ(ligne["content"]["after"], "CHEMIN ABSOLU DE LA PHOTO APRÈS");
  // images takes a list, so its placeholder comes inside an array, ready to be extended, whereas
  // after gets a plain string.
  EXPECT_EQ(ligne["content"]["images"], JsonOrdonne::array({"CHEMIN ABSOLU D'UNE PHOTO"}));
  // Four fields: the two given, plus after and images. The unknown name in the list of gaps adds
  // nothing.
  EXPECT_EQ(ligne["content"].size(), 4u);
  // One line, ", " and ": ", accents as they are.
  const std::string texte = video::appel_a_refaire(Json{{"content", "texte"}});
  // Absent path and template are written as null, and content that is text rather than an object
  // is replaced by an empty object.
  EXPECT_EQ(texte, REFAIS + "\n{\"path\": null, \"template\": null, \"content\": {}}");
}

// ---- Execution: refusals ----

TEST(ComposerRefus, chaque_refus_avant_d_ecrire) {
  DossierTemporaire d;
  video::ComposerVideo outil;
  const std::string chemin = (d / "v.json").string();
  struct Cas {
    Json arguments;
    std::string debut;
  };
  // One wrong extension, one template without content, and two calls that choose neither form.
  // Content without a template does not count as a choice.
  const std::vector<Cas> cas = {
      {{{"path", (d / "v.txt").string()}, {"template", "title"}, {"content", {{"title", "A"}}}},
       "compose_video : path doit finir par .json."},
      {{{"path", chemin}, {"template", "title"}}, "compose_video : le gabarit veut content.\n" + REFAIS + "\n"},
      {{{"path", chemin}}, "compose_video : donne soit composition, soit template et content."},
      {{{"path", chemin}, {"content", {{"title", "Seul"}}}},
       "compose_video : donne soit composition, soit template et content."},
  };
  for (const Cas& c : cas) {
    // Each call must pass validation first, which proves that the refusal comes from the
    // execution. If the schema began to catch one of them, the test would stop here.
    ASSERT_EQ(outil.valider(c.arguments), std::nullopt) << c.arguments.dump();
    const auto r = outil.executer(c.arguments, contexte());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.contenu.starts_with(c.debut)) << r.contenu;
    EXPECT_TRUE(r.fichiers_produits.empty());
  }
  // Checked once after the loop: a single case that wrote before refusing would leave the file
  // behind.
  EXPECT_FALSE(fs::exists(d / "v.json"));
  // The template without content is asked for its title.
  const auto r = outil.executer(Json{{"path", chemin}, {"template", "title"}}, contexte());
  // Only the title is asked for, so the model does not read the template's optional fields as
  // required.
  EXPECT_EQ(appel_lu(r.contenu)["content"], (JsonOrdonne{{"title", "TITRE"}}));
}

TEST(ComposerRefus, un_chiffre_sans_libelle_revient_avec_le_libelle_a_remplir) {
  DossierTemporaire d;
  video::ComposerVideo outil;
  // The first figure lacks its label and the second has one, which shows that the repair works
  // figure by figure.
  const Json arguments = {{"path", (d / "chiffres.json").string()},
                          {"template", "key_figures"},
                          {"content",
                           {{"title", "Nos chiffres"},
                            {"figures", {{{"value", 1250}, {"unit", "m²"}}, {{"value", 12}, {"label", "chantiers"}}}}}}};
  const auto r = outil.executer(arguments, contexte());
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.contenu.starts_with("compose_video : le gabarit « key_figures » demande un label à chaque chiffre"))
      << r.contenu;
  const JsonOrdonne figures = appel_lu(r.contenu)["content"]["figures"];
  ASSERT_EQ(figures.size(), 2u);
  // Only the gap is filled. The value 1250 stays a number and the complete figure comes back
  // unchanged, so the model has a single text to replace.
  EXPECT_EQ(figures[0]["label"], "CE QUE LE CHIFFRE MESURE");
  EXPECT_EQ(figures[0]["value"], 1250);
  EXPECT_EQ(figures[1]["label"], "chantiers");
  EXPECT_FALSE(fs::exists(d / "chiffres.json"));
}

TEST(ComposerRefus, les_scenes_libres_en_local_puis_le_reseau_avant_les_faits) {
  DossierTemporaire d;
  video::ComposerVideo outil;
  // Wraps a fragment in an otherwise valid composition, so the html alone, or the local flag, can
  // cause a refusal.
  const auto appel = [&](const std::string& html) {
    return Json{{"path", (d / "libre.json").string()},
                {"composition", {{"title", "Libre"}, {"scenes", {{{"duration", 2}, {"html", html}}}}}}};
  };
  const std::string sobre = "<div style=\"font-size:80px\">Bonne année</div>";
  const std::string telephone = "<p>Appelez le 02 40 12 34 56</p>";
  // Breaks both rules at once, with a network address and an invented phone number, so the message
  // returned shows which check runs first.
  const std::string script = "<script src=\"https://cdn.example.com/anime.js\"></script>" + telephone;

  // On a local model, even a fragment that passes every other test.
  auto r = outil.executer(appel(sobre), contexte(true));
  // Compared in full: a local model gets this one reason and nothing about the content of the
  // fragment.
  EXPECT_EQ(r.contenu, "compose_video : " + std::string(video::LIBRE_EN_LOCAL));
  // The fact guard refuses an invented phone number…
  r = outil.executer(appel(telephone), contexte());
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.contenu.find("02 40 12 34 56"), std::string::npos) << r.contenu;
  // …but a script from the network is refused first, by its address.
  r = outil.executer(appel(script), contexte());
  EXPECT_EQ(r.contenu, "compose_video : « https://cdn.example.com/anime.js » : une scène libre ne touche pas au "
                       "réseau. Écris les images du poste en file:/// et anime en CSS, sans bibliothèque en ligne.");
  EXPECT_FALSE(fs::exists(d / "libre.json"));
}

// ---- Targets ----

TEST(ComposerCibles, le_fichier_ecrit_puis_chaque_fichier_lu_une_fois) {
  video::ComposerVideo outil;
  // fond.jpg is also the background of the first scene, so it must appear once in the targets even
  // though two scenes use it.
  const Json html = "<img src=\"file:///p/plan.png\"><img src=\"file:///p/fond.jpg\">";
  const Json avec_composition = {
      {"path", "/t/v.json"},
      {"composition",
       {{"title", "Plan"},
        {"music", "/m/fond.mp3"},
        {"scenes",
         {{{"duration", 2}, {"background_image", "/p/fond.jpg"}},
          {{"duration", 2}, {"html", html}},
          {{"duration", 2}, {"layers", {{{"type", "image"}, {"path", "/p/logo.png"}}}}}}}}}};
  std::vector<std::pair<std::string, kernel::Niveau>> vues;
  for (const auto& c : outil.cibles(avec_composition)) vues.emplace_back(c.chemin, c.niveau);
  const auto L = kernel::Niveau::LECTURE;
  // The expected order is the written file, the music, the images of the structured scenes, then
  // what the free scene shows. That is why plan.png comes last although its scene is the second.
  EXPECT_EQ(vues, (std::vector<std::pair<std::string, kernel::Niveau>>{{"/t/v.json", kernel::Niveau::ECRITURE},
                                                                       {"/m/fond.mp3", L},
                                                                       {"/p/fond.jpg", L},
                                                                       {"/p/logo.png", L},
                                                                       {"/p/plan.png", L}}))
      << vues.size();

  // A template reads its content's files; invalid arguments only name the path.
  const Json gabarit = {{"fichier", "/t/g.json"},
                        {"template", "before_after"},
                        {"content",
                         {{"title", "Salle de bain"},
                          {"before", "/p/avant.jpg"},
                          {"after", "/p/apres.jpg"},
                          {"images", {"/p/avant.jpg", "/p/detail.jpg"}},
                          {"logo", "/p/logo.png"}}}};
  // The list is reused, so it must be emptied or the targets of the first call would stay in
  // front.
  vues.clear();
  for (const auto& c : outil.cibles(gabarit)) vues.emplace_back(c.chemin, c.niveau);
  // avant.jpg is given as before and again in images, yet is listed once. detail.jpg precedes
  // apres.jpg, so the order is neither that of the written fields nor that of their sorted keys.
  EXPECT_EQ(vues, (std::vector<std::pair<std::string, kernel::Niveau>>{{"/t/g.json", kernel::Niveau::ECRITURE},
                                                                       {"/p/avant.jpg", L},
                                                                       {"/p/detail.jpg", L},
                                                                       {"/p/apres.jpg", L},
                                                                       {"/p/logo.png", L}}));
  // The call has neither a path nor valid content. It still yields one target, with an empty path,
  // instead of throwing or returning an empty list.
  const auto invalides = outil.cibles(Json{{"template", "title"}, {"content", {{"title", "A"}, {"intro", "oui"}}}});
  ASSERT_EQ(invalides.size(), 1u);
  EXPECT_EQ(invalides[0].chemin, "");
}

// ---- Summary ----

TEST(ComposerResume, une_ligne_par_scene_et_une_piece_par_calque) {
  // Durations are shown with one decimal and a comma, and a single scene has no transition to
  // announce.
  EXPECT_EQ(video::resume(composition({{"title", "Vide"}, {"scenes", {une_scene(Json::array(), 4)}}})),
            "Scène 1 (4,0 s) : vide");

  // Six layers give five pieces in the expected line, because the motif leaves none. The image
  // uses a Windows path to check that only the file name after the last backslash is kept.
  const Json calques = {
      texte("Rénovation du hall"),
      {{"type", "image"}, {"path", "C:\\Photos\\chantier.jpg"}, {"position", "left"}},
      {{"type", "figure"}, {"value", 1250.5}, {"unit", "m²"}, {"label", "surface"}},
      {{"type", "figure"}, {"value", 1500000}, {"label", "euros"}, {"visual", "ring"}},
      {{"type", "icon"}, {"name", "house"}},
      {{"type", "motif"}, {"name", "growth"}},
  };
  // The two calls to action differ by their contact: without one, the brackets must disappear too.
  const Json suite = {
      {{"type", "list"}, {"items", {"Isolation", "Peinture", "Sols"}}},
      {{"type", "before_after"}, {"before", "/p/avant.jpg"}, {"after", "/p/apres.jpg"}},
      {{"type", "lower_third"}, {"title", "Bati Ouest"}},
      {{"type", "call_to_action"}, {"text", "Devis gratuit"}, {"contact", "02 40 00 00 00"}},
      {{"type", "call_to_action"}, {"text", "Appelez-nous"}},
      {{"type", "chart"}, {"items", {{{"label", "2023"}, {"value", 4}}, {{"label", "2024"}, {"value", 7}}}}},
  };
  // Scene-level choices are set on this scene alone, to show that the layout and the photo are
  // told before the layers.
  Json photo = une_scene(Json::array({texte("Avant", "kicker")}), 3.5);
  photo["background_image"] = "/p/facade.jpg";
  photo["layout"] = "split";
  photo["motion"] = "pan_left";
  photo["transition"] = "cut";
  const auto c = composition(
      {{"title", "Résumé"},
       {"scenes",
        {une_scene(calques), photo, une_scene(suite, 12.3), {{"duration", 2}, {"html", "<p>Vœux</p>"}}}}});
  // Scenes 1 and 3 name no transition and show fade, while the last scene shows none. 1500000
  // comes out as 1.5e+06, so figures here are not written as on screen. The fragment counts 11
  // characters: three for the opening tag, four for Vœux and four for the closing tag, with œ
  // counted once although it takes two bytes.
  const std::string attendu =
      "Scène 1 (2,0 s, puis fade) : title « Rénovation du hall » ; image chantier.jpg (left) ; chiffre 1250.5 m² "
      "« surface » ; chiffre 1.5e+06 « euros » (ring) ; pictogramme house\n"
      "Scène 2 (3,5 s, puis cut) : mise en page split ; photo facade.jpg (pan_left) ; kicker « Avant »\n"
      "Scène 3 (12,3 s, puis fade) : liste de 3 ; avant / après avant.jpg → apres.jpg ; bandeau « Bati Ouest » ; "
      "appel « Devis gratuit » (02 40 00 00 00) ; appel « Appelez-nous » ; graphique bar de 2\n"
      "Scène 4 (2,0 s) : scène libre en HTML (11 caractères)";
  EXPECT_EQ(video::resume(c), attendu);
}

// ---- Whole calls ----

Json chiffres_cles(const fs::path& chemin) {
  // Both figures have their label, so this call gets past the refusal tested above and reaches the
  // engine.
  return {{"path", chemin.string()},
          {"template", "key_figures"},
          {"content",
           {{"title", "Bati Ouest en chiffres"},
            {"company", "Bati Ouest"},
            {"figures",
             {{{"value", 1250}, {"unit", "m²"}, {"label", "de façades rénovées"}},
              {{"value", 98}, {"unit", "%"}, {"label", "de clients satisfaits"}}}}}}};
}

TEST(ComposerVideoEnLigne, un_gabarit_de_chiffres_ecrit_une_composition_relue_et_tenue) {
  DossierTemporaire d;
  // The parent folder does not exist yet, so the tool has to create it; its name holds a space on
  // purpose for the path handling.
  const fs::path chemin = d / "dossier neuf" / "chiffres.json";
  video::ComposerVideo outil;
  const Json arguments = chiffres_cles(chemin);
  ASSERT_EQ(outil.valider(arguments), std::nullopt);
  const auto r = outil.executer(arguments, contexte());
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(r.mutation, std::optional<bool>(true));
  EXPECT_EQ(r.fichiers_produits, std::vector<std::string>{chemin.string()});

  const std::string ecrit = lire_fichier(chemin);
  ASSERT_FALSE(ecrit.empty());
  // The file must start directly with its JSON, without the three-byte UTF-8 mark.
  EXPECT_FALSE(ecrit.starts_with("\xEF\xBB\xBF"));
  EXPECT_NE(ecrit.find("\n  \"title\": \"Bati Ouest en chiffres\""), std::string::npos);
  EXPECT_NE(ecrit.find("de façades rénovées"), std::string::npos);  // not escaped
  auto relue = video::lire_composition_du_texte(ecrit);
  ASSERT_TRUE(relue.ok()) << relue.erreur().message;
  // Reading the file and writing it again gives the same bytes, so an unchanged composition makes
  // no difference on disk.
  EXPECT_EQ(video::ecrire_composition(*relue), ecrit);

  const std::size_t n = relue->scenes().size();
  // The expected opening is rebuilt from the file read back, not from the arguments: the report
  // must describe what was really written, and the number of scenes stays the template's business.
  const std::string tete = "Composition écrite : " + chemin.string() + " — " + std::to_string(n) + " scènes, " +
                           video::temps_affiche(video::duree(*relue)) + ", 1280×720, 30 i/s.\n" + video::resume(*relue);
  EXPECT_TRUE(r.contenu.starts_with(tete)) << r.contenu;
  EXPECT_NE(r.contenu.find("chiffre 1250 m² « de façades rénovées »"), std::string::npos);
  EXPECT_TRUE(r.contenu.ends_with("\nMise en page : tout tient. Rends-la avec render_video.")) << r.contenu;

  // A new call to the same path replaces the file.
  Json autre = arguments;
  // Only the copy changes; the path is the same, so the second call meets an existing file.
  autre["content"]["title"] = "Autre titre";
  ASSERT_TRUE(outil.executer(autre, contexte()).ok);
  EXPECT_NE(lire_fichier(chemin).find("Autre titre"), std::string::npos);
}

TEST(ComposerVideoEnLigne, les_erreurs_de_mise_en_page_echouent_apres_avoir_ecrit_le_fichier) {
  DossierTemporaire d;
  video::ComposerVideo outil;
  // Social in landscape: the 9:16 error after the engine's own.
  const fs::path reseaux = d / "reseaux.JSON";
  // A valid composition whose destination and format disagree, which is found only after the file
  // is written.
  const Json sociale = {{"path", reseaux.string()},
                        {"composition",
                         {{"title", "Réseaux"},
                          {"destination", "social"},
                          {"format", "landscape"},
                          {"scenes", {une_scene(Json::array({texte("Nouveau chantier")}))}}}}};
  auto r = outil.executer(sociale, contexte());
  EXPECT_FALSE(r.ok);
  // The call fails yet reports a change, because the file is on disk; a caller reading ok alone
  // would believe that nothing had been written.
  EXPECT_EQ(r.mutation, std::optional<bool>(true));
  EXPECT_EQ(r.fichiers_produits, std::vector<std::string>{reseaux.string()});
  EXPECT_TRUE(fs::exists(reseaux));
  // The heading is followed at once by this item, which also ends the report, so it is the only
  // error listed for this call.
  EXPECT_TRUE(r.contenu.ends_with(
      "\nÀ corriger avant le rendu :\n- destination social en paysage (16:9) : les réseaux montrent la vidéo en 9:16 ; "
      "passe format à portrait (ou retire format), ou destination à web si elle n'est pas pour les réseaux."))
      << r.contenu;
  // The usual opening stays in a failed report, so the model still learns where the file is and
  // what it holds. The upper-case .JSON extension is accepted.
  EXPECT_TRUE(r.contenu.starts_with("Composition écrite : " + reseaux.string() + " — 1 scènes, 2,0 s, 1280×720, 30 i/s."))
      << r.contenu;

  // A photo that is missing, then one that does not decode: each is told.
  ecrire_fichier(d / "abimee.jpg", "pas une image");
  for (const fs::path& photo : {d / "absente.jpg", d / "abimee.jpg"}) {
    Json scene = une_scene();
    scene["background_image"] = photo.string();
    // Named after the photo, giving absente.json and abimee.json, so the second pass cannot find
    // the file left by the first.
    const fs::path chemin = d / (photo.stem().string() + ".json");
    r = outil.executer(Json{{"path", chemin.string()}, {"composition", {{"title", "Photo"}, {"scenes", {scene}}}}},
                       contexte());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(fs::exists(chemin));
    const auto a_corriger = r.contenu.find("\nÀ corriger avant le rendu :\n- ");
    ASSERT_NE(a_corriger, std::string::npos) << r.contenu;
    // Searching from the heading onwards keeps an earlier mention of the path from passing for the
    // error.
    EXPECT_NE(r.contenu.find(photo.string(), a_corriger), std::string::npos) << r.contenu;
  }
}

// ---- The local form ----

TEST(ComposerVideoLocale, validation_cibles_et_brief_vide) {
  DossierTemporaire d;
  video::ComposerVideoLocale outil;
  EXPECT_EQ(outil.spec().nom, "compose_video");
  EXPECT_EQ(outil.spec().effet, kernel::Effet::ECRITURE);
  // A duration in words is refused by validation, and the answer ends with a flat example to copy.
  const auto erreur = outil.valider(Json{{"path", "/t/v.json"}, {"seconds", "vingt"}});
  ASSERT_TRUE(erreur);
  EXPECT_TRUE(erreur->ends_with("\nRefais l'appel avec un brief plat, par exemple :\n" + video::exemple_de_brief()))
      << *erreur;
  // Pinned in full because the model copies this text. Its style field spells out the known
  // styles, so a new one has to be added here as well.
  EXPECT_EQ(video::exemple_de_brief(),
            "{\"path\": \"CHEMIN ABSOLU .json\", \"kind\": \"auto\", \"company\": \"NOM DE L'ENTREPRISE\", \"city\": "
            "\"VILLE\", \"style\": \"calm | bold | elegant | natural | tech | festive | warm | sober\", \"contact\": "
            "\"TÉLÉPHONE\", \"points\": [\"SERVICE\"], \"photos\": [{\"path\": \"CHEMIN ABSOLU\", \"caption\": \"CE QUE "
            "MONTRE LA PHOTO\"}]}");

  std::vector<std::pair<std::string, kernel::Niveau>> vues;
  // A photo may be a plain path or an object with its own path. The repeated a.jpg gives one
  // target, and the fichier alias is resolved as in the other form.
  for (const auto& c : outil.cibles(Json{{"fichier", "/t/v.json"},
                                         {"photos", {"/p/a.jpg", {{"path", "/p/b.jpg"}}, "/p/a.jpg"}},
                                         {"logo", "/p/logo.png"}}))
    vues.emplace_back(c.chemin, c.niveau);
  const auto L = kernel::Niveau::LECTURE;
  EXPECT_EQ(vues, (std::vector<std::pair<std::string, kernel::Niveau>>{
                      {"/t/v.json", kernel::Niveau::ECRITURE}, {"/p/a.jpg", L}, {"/p/b.jpg", L}, {"/p/logo.png", L}}));

  // A city alone is no brief; the example carries the given path.
  const std::string chemin = (d / "vide.json").string();
  auto r = outil.executer(Json{{"path", chemin}, {"ville", "Nantes"}}, contexte(true));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.contenu, "compose_video : le brief est vide. Remplis ce que dit la demande :\n" +
                           video::exemple_de_brief(chemin));
  EXPECT_FALSE(fs::exists(chemin));
  // The company makes this brief non-empty, so only the extension can be the reason for the
  // refusal.
  r = outil.executer(Json{{"path", (d / "v.mp4").string()}, {"company", "Bati Ouest"}}, contexte(true));
  EXPECT_EQ(r.contenu, "compose_video : path doit finir par .json.");
}

TEST(ComposerVideoLocale, un_brief_devient_une_video_qui_dit_ce_qu_elle_affiche) {
  DossierTemporaire d;
  // Declared before the tool because the callback keeps a reference to it: locals are destroyed in
  // reverse order, so the list outlives the tool.
  std::vector<std::string> conversations;
  // The conversation's requests, the profile and the year are supplied by callbacks, which keeps
  // the result independent of stored data and of the clock. The engine and the photo reader are
  // the real ones.
  video::ComposerVideoLocale outil(
      [&conversations](const std::string& conversation) {
        conversations.push_back(conversation);
        return std::vector<std::string>{"Une vidéo de présentation de notre entreprise de Nantes, appelez le 02 40 12 34 56"};
      },
      [] { return Json{{"identite", {{"raison_sociale", "Bati Ouest"}}}}; }, video::adapters::moteur_video_du_module(),
      video::photos_du_poste(), [] { return 2026; });
  const fs::path chemin = d / "presentation.json";
  // The company and the contact are left out on purpose, to be found in the profile and in the
  // request. The services come as one text separated by semicolons, and the capital in Title makes
  // it an unknown field.
  const Json brief = {{"fichier", chemin.string()},
                      {"city", "Nantes"},
                      {"services", "Ravalement ; Isolation par l'extérieur ; Peinture"},
                      {"Title", "ignoré"}};
  ASSERT_EQ(outil.valider(brief), std::nullopt);
  const auto r = outil.executer(brief, contexte(true));
  // One entry proves that the requests were read once over validation and execution together, with
  // the identifier carried by the context.
  EXPECT_EQ(conversations, std::vector<std::string>{"conv-1"});
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(r.fichiers_produits, std::vector<std::string>{chemin.string()});
  EXPECT_TRUE(r.contenu.starts_with("Composition écrite : " + chemin.string() + " — gabarit company, ")) << r.contenu;
  EXPECT_NE(r.contenu.find("\nAffiché à l'écran : « "), std::string::npos);
  // Ravalement stands alone between its quotation marks, so the services text was split into
  // separate points.
  EXPECT_NE(r.contenu.find("« Ravalement »"), std::string::npos) << r.contenu;
  // The company from the profile, the phone from the request, the stray field: each told.
  EXPECT_NE(r.contenu.find("\nChoisi ou corrigé par le code :\n- champ « Title » inconnu du brief : ignoré."),
            std::string::npos)
      << r.contenu;
  // Values the brief did not give are reported with their source, so the user can spot a wrong
  // company or number before rendering.
  EXPECT_NE(r.contenu.find("- entreprise « Bati Ouest » lue dans le profil de l'espace."), std::string::npos);
  EXPECT_NE(r.contenu.find("- contact « 02 40 12 34 56 » lu dans la demande."), std::string::npos);
  EXPECT_TRUE(r.contenu.ends_with("\nFidèle au brief, mise en page tenue. Rends-la avec render_video.")) << r.contenu;

  auto relue = video::lire_composition_du_texte(lire_fichier(chemin));
  // Stops here on a failed reading, since the lines below dereference the result.
  ASSERT_TRUE(relue.ok()) << relue.erreur().message;
  // Every shown text once, in order.
  std::vector<std::string> uniques;
  // Keeps the first occurrence of each text and its place: A, B, A becomes A, B. A set would lose
  // the order in which the texts appear.
  for (const auto& t : video::textes_affiches(*relue))
    if (std::find(uniques.begin(), uniques.end(), t) == uniques.end()) uniques.push_back(t);
  std::string liste;
  for (const auto& t : uniques) liste += (liste.empty() ? "" : ", ") + video::entre_guillemets(t);
  // The newlines on both sides close the list, so a text missing from the report or added to it
  // fails the comparison.
  EXPECT_NE(r.contenu.find("\nAffiché à l'écran : " + liste + "\n"), std::string::npos) << r.contenu;
}

}  // namespace
