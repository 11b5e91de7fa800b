// The brief, composition, grid, narration and render capabilities of the
// guided video flow, each played over a state filled by the test, with
// stand-ins for the composer, the renderer and the engine's grid.
#include "video/adapters/guide/brief_du_guide.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/dossier_temporaire.hpp"
#include "support/llm_scripte.hpp"
#include "video/adapters/guide/capacites_video.hpp"
#include "video/adapters/guide/serie_video.hpp"
#include "video/video.hpp"

namespace {

namespace fs = std::filesystem;
namespace kernel = orvalin::kernel;
namespace video = orvalin::video;
namespace guide = orvalin::video::adapters::guide;
using orvalin::commun::Json;
using orvalin::commun::JsonOrdonne;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;
using orvalin::tests::lire_fichier;

// The grid the test chooses; every other engine call fails.
class MoteurDEssai final : public video::adapters::MoteurVideo {
 public:
  // Each entry reads as a name, whether the requirement is met, and the message for an unmet one,
  // as in {"matiere", false, "scene 1: no material"}.
  std::vector<video::adapters::Exigence> grille{};
  // Counts the calls of exigences alone, so a test can tell whether the grid was asked again or
  // skipped.
  int appels = 0;

  orvalin::commun::Resultat<std::vector<std::string>> erreurs_de_mise_en_page(const video::Composition&) override {
    return refus();
  }
  orvalin::commun::Resultat<video::adapters::Rapport> rendre(const video::Composition&, const fs::path&,
                                                             const video::adapters::OptionsDeRendu&) override {
    return refus();
  }
  orvalin::commun::Resultat<video::adapters::ImageOuErreurs> image(const video::Composition&, double) override {
    return refus();
  }
  orvalin::commun::Resultat<std::optional<orvalin::knowledge::ImageRgb>> image_d_une_video(const fs::path&,
                                                                                           const fs::path&,
                                                                                           double) override {
    return refus();
  }
  orvalin::commun::Resultat<std::vector<video::adapters::Exigence>> exigences(const video::Composition&) override {
    ++appels;
    return grille;
  }

 private:
  // One error serves the four refused calls, because it converts to a failed Resultat whatever the
  // type of its value.
  static orvalin::commun::Erreur refus() { return orvalin::commun::Erreur::de("essai", "pas dans cet essai"); }
};

// Builds one scene of two seconds per title, each with a single text layer. The number of scenes
// therefore equals the number of titles, which lets a test recognise a composition by its size: 1
// scene for {"Bonjour"}, 3 for {"Talvio", "Devis", "Factures"}.
Json composition_de(const std::vector<std::string>& titres) {
  Json scenes = Json::array();
  for (const std::string& t : titres)
    scenes.push_back({{"duration", 2}, {"layers", Json::array({{{"type", "text"}, {"text", t}, {"role", "title"}}})}});
  return {{"title", "Chantier"}, {"scenes", std::move(scenes)}};
}

// Returns the captions in photo order. A photo without a caption gives an empty string instead of
// being skipped, so index i here stays photo i of the call; a call without photos gives an empty
// list.
std::vector<std::string> legendes(const Json& appel) {
  std::vector<std::string> l;
  for (const Json& p : appel.value("photos", Json::array())) l.push_back(p.value("caption", ""));
  return l;
}

class BriefDuGuide : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the files one test writes here are not seen
  // by the next.
  DossierTemporaire dossier;
  // The sources read these strings when they are called, not when they are registered, so a test
  // can fill them after SetUp.
  std::string lus_texte, photos_texte, donnees_texte;
  // Shared with the options given to the capabilities: changing its grid in a test body changes
  // what they see.
  std::shared_ptr<MoteurDEssai> moteur = std::make_shared<MoteurDEssai>();
  // Empty by default, meaning no company profile; the subject test needs that to start with
  // nothing to present.
  std::optional<JsonOrdonne> profil{};

  // The composer: records each call; accepts it when `accepte` does, and then
  // writes `ecrite` at the call's path as the real one does.
  std::vector<Json> compositions{};
  std::function<bool(const Json&)> accepte = [](const Json&) { return true; };
  // A test that changes this between two controls makes the next accepted call write another
  // composition.
  Json ecrite = composition_de({"Bonjour"});
  // Its title differs from the accepted one, so a file left over from a refused call can be told
  // from a good composition.
  Json refusee = composition_de({"Refusée"});
  std::vector<Json> rendus{};
  // Handed back unchanged by the renderer below; a test sets ok, the text and the files before it
  // plays the render.
  kernel::ResultatOutil rendu{};

  kernel::Domaine domaine;
  kernel::Etat etat;

  void SetUp() override {
    // The three sources capture the fixture, not the strings, so they return whatever the test has
    // set by the time a control asks for them.
    domaine.sources["video.lus"] = [this](const kernel::Etat&) { return lus_texte; };
    domaine.sources["video.photos_du_montage"] = [this](const kernel::Etat&) { return photos_texte; };
    domaine.sources["video.donnees_lues"] = [this](const kernel::Etat&) { return donnees_texte; };
    guide::OptionsDesCapacites options;
    options.profil = [this] { return profil; };
    options.moteur = moteur;
    options.composer = [this](const Json& appel, const kernel::ContexteOutil&) {
      // Recorded before the verdict, so refused calls count too; tests rely on that to count
      // attempts.
      compositions.push_back(appel);
      kernel::ResultatOutil r;
      r.ok = accepte(appel);
      // Like the real one, a composition refused for its layout is written all the same.
      ecrire_fichier(appel.at("path").get<std::string>(), (r.ok ? ecrite : refusee).dump());
      if (!r.ok) {
        // The number is that of the call since the list was last cleared, so the text tells which
        // refusal reached the verdict: "(2)" is the second attempt.
        r.contenu = "compose_video : légende trop longue (" + std::to_string(compositions.size()) + ")";
        return r;
      }
      r.contenu = "Composition écrite.";
      r.fichiers_produits = {appel.at("path").get<std::string>()};
      return r;
    };
    options.rendre = [this](const Json& appel, const kernel::ContexteOutil&) {
      rendus.push_back(appel);
      return rendu;
    };
    // Registers the controls, schemas, conditions and producers that the tests look up by name in
    // the domain.
    guide::ajouter_le_brief(domaine, options);
    etat.valeurs["demandes"] = JsonOrdonne::array();
    etat.valeurs["dossier"] = dossier.chemin().string();
    etat.valeurs["video"] = (dossier / "film.mp4").string();
    // This is the path the composer is asked to write to, and the file the narration and the
    // render work on afterwards.
    etat.valeurs["composition_chemin"] = (dossier / "film.json").string();
  }

  // Plays one control and merges the values it returns into the state, so that the next control
  // sees them. A value replaces the whole entry of the same key; it is not merged with the old
  // one.
  kernel::Verdict controle(const std::string& nom) {
    kernel::Verdict v = domaine.controles.at(nom)(etat);
    // The values are kept on a refusal as well. The tests depend on it: the shortened captions and
    // the exigences_vues mark both arrive with a refused verdict.
    for (auto it = v.valeurs.begin(); it != v.valeurs.end(); ++it) etat.valeurs[it.key()] = it.value();
    return v;
  }
  // Sets the request in both places of the state, as a list of one text and as the starting text,
  // so the two cannot disagree.
  void demande(const std::string& texte) {
    etat.valeurs["demandes"] = JsonOrdonne::array({texte});
    etat.valeurs["depart"] = texte;
  }
};

// --- Schemas -----------------------------------------------------------------------

TEST_F(BriefDuGuide, le_schema_du_brief_offre_les_champs_du_modele_et_jamais_ceux_du_code) {
  // The order counts here, since the list is compared with the schema's properties as they come.
  // The same list must also be the required one: no field offered to the model is optional.
  const std::vector<std::string> offerts{
      "kind",  "company", "style",       "title_font",     "title_look", "backdrop",  "city",       "contact",
      "title", "slogan",  "since",       "points",         "motifs",     "quote",     "count_from", "intro",
      "stops", "figures", "destination", "call_to_action", "language",   "voiceover", "captions",   "seconds"};
  // Both variants offer the same fields; the only difference checked is that "motion" is among the
  // kinds when the flag is true and absent when it is false.
  for (const bool motion : {false, true}) {
    const JsonOrdonne s = guide::schema_du_brief(motion);
    EXPECT_EQ(s["title"], "brief");
    std::vector<std::string> proprietes;
    for (auto it = s["properties"].begin(); it != s["properties"].end(); ++it) proprietes.push_back(it.key());
    EXPECT_EQ(proprietes, offerts);
    EXPECT_EQ(s["required"], JsonOrdonne(offerts));
    const auto& genres = s["properties"]["kind"]["enum"];
    EXPECT_EQ(std::find(genres.begin(), genres.end(), "motion") != genres.end(), motion);
    // A schema without "$defs" passes as well, thanks to the empty default.
    EXPECT_FALSE(s.value("$defs", JsonOrdonne::object()).contains("PhotoDuBrief"));
  }
  etat.valeurs["specialisation"] = "motion_design";
  // What is registered is a function of the state rather than a fixed schema: with motion_design
  // set just above, it must give the motion variant.
  const auto& schema = std::get<1>(domaine.schemas.at("video.brief"));
  EXPECT_EQ(schema(etat), guide::schema_du_brief(true));
}

TEST_F(BriefDuGuide, les_pas_tiennent_les_bornes_du_brief_et_decrivent_les_motifs) {
  // The bounds are read from the schema the model receives, so a change of a limit in the step's
  // type shows up here.
  const JsonOrdonne faits = kernel::schema_du_pas(guide::Faits(), "faits");
  EXPECT_EQ(faits["properties"]["company"]["maxLength"], 60);
  EXPECT_EQ(faits["properties"]["contact"]["maxLength"], 50);
  EXPECT_EQ(faits["properties"]["call_to_action"]["maxLength"], 30);
  EXPECT_EQ(faits["properties"]["points"]["maxItems"], 6);
  EXPECT_EQ(faits["properties"]["points"]["items"]["maxLength"], 60);
  const std::string& motifs = guide::MOTIFS_DECRITS();
  // A search backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(motifs.rfind("breath: a circle that breathes", 0), 0U);
  EXPECT_NE(motifs.find("; countdown: 3, 2, 1 then a burst"), std::string::npos);
  // "; none." is 7 characters long, so this checks that the list of motifs ends with the choice of
  // having none.
  EXPECT_EQ(motifs.substr(motifs.size() - 7), "; none.");
  const JsonOrdonne intention = kernel::schema_du_pas(guide::Intention(), "intention");
  EXPECT_EQ(intention["properties"]["kind_words"]["description"], guide::CITATION);
  EXPECT_EQ(intention["required"].size(), 14U);
}

TEST_F(BriefDuGuide, la_narration_demande_exactement_une_ligne_par_scene) {
  etat.valeurs["composition"] = JsonOrdonne(composition_de({"Un", "Deux", "Trois", "Quatre"}));
  const kernel::Verdict v = controle("video.scenes_a_raconter");
  EXPECT_TRUE(v.ok);
  // These indices start at 0 while the text shown to the model numbers scenes from 1: index 3 is
  // "Scene 4".
  EXPECT_EQ(etat.valeurs["muettes"], JsonOrdonne({0, 1, 2, 3}));
  EXPECT_EQ(etat.valeurs["n"], 4);
  const std::string scenes = etat.valeurs["scenes"];
  EXPECT_EQ(scenes.rfind("## The scenes, in order\nScene 1: ", 0), 0U);
  EXPECT_NE(scenes.find("\nScene 4: "), std::string::npos);
  EXPECT_NE(scenes.find("Quatre"), std::string::npos);
  // The text for the model is in English, so the French word must not slip in from a scene's
  // description.
  EXPECT_EQ(scenes.find("Scène"), std::string::npos);
  const auto& schema = std::get<1>(domaine.schemas.at("video.narration"));
  const JsonOrdonne s = schema(etat);
  EXPECT_EQ(s["title"], "narration");
  // Equal minimum and maximum leave the model no choice of length: 4 silent scenes, exactly 4
  // lines.
  EXPECT_EQ(s["properties"]["lines"]["minItems"], 4);
  EXPECT_EQ(s["properties"]["lines"]["maxItems"], 4);
  EXPECT_TRUE(domaine.conditions.at("video.des_scenes_muettes")(etat));
  etat.valeurs["muettes"] = JsonOrdonne::array();
  // With no silent scene left the condition is false, and a step that depends on it is skipped.
  EXPECT_FALSE(domaine.conditions.at("video.des_scenes_muettes")(etat));
}

// --- Subject -----------------------------------------------------------------------

TEST_F(BriefDuGuide, le_sujet_s_arrete_sans_rien_a_dire_et_passe_avec_une_matiere) {
  // This request names no subject, and the fixture has no document, photo or profile, so the
  // control has nothing to accept.
  demande("fais une video stp");
  const kernel::Verdict vide = controle("video.sujet");
  EXPECT_FALSE(vide.ok);
  EXPECT_EQ(vide.motif,
            "matière insuffisante : je n'ai ni document, ni profil d'entreprise, ni photo, et la demande ne dit pas de "
            "quoi parle la vidéo. Il me manque ce que vous voulez présenter : déposez un document (fiche produit, "
            "présentation), votre logo ou vos photos, ou dites-le en une phrase.");

  struct Cas {
    std::string nom;
    std::string cle;
    JsonOrdonne valeur;
  };
  // Each case adds a single kind of material to an otherwise empty state, to show that one alone
  // is enough.
  const std::vector<Cas> cas{
      {"un document lu", "lus", JsonOrdonne::array({JsonOrdonne::array({"notice.md", "La notice"})})},
      {"une photo retenue", "retenues", JsonOrdonne::array({{{"chemin", "/a.jpg"}}})},
      {"un logo du dossier", "logo_du_dossier", "/d/logo.png"},
      {"une série", "serie", {{"valeurs", {1, 2}}}},
      {"un fait dit par la demande", "faits", {{"company", "Atelier Morel"}}},
  };
  for (const Cas& c : cas) {
    // Facts count only if the request states them, so that case needs a request naming the
    // company. It is written in lower case to show that "l'atelier morel" still supports "Atelier
    // Morel".
    demande(c.cle == "faits" ? "une video pour l'atelier morel" : "fais une video stp");
    // The state is put back after each case; otherwise the document of the first case would make
    // the following ones pass.
    kernel::Etat avant = etat;
    etat.valeurs[c.cle] = c.valeur;
    EXPECT_TRUE(controle("video.sujet").ok) << c.nom;
    etat = avant;
  }
  // A fact the request does not say is no subject.
  demande("fais une video stp");
  etat.valeurs["faits"] = {{"company", "Atelier Morel"}};
  EXPECT_FALSE(controle("video.sujet").ok);
  // The rejected fact is removed so that the profile alone accounts for the next verdict.
  etat.valeurs.erase("faits");
  profil = JsonOrdonne{{"identite", {{"raison_sociale", "Morel"}}}};
  EXPECT_TRUE(controle("video.sujet").ok);
}

// --- Brief -------------------------------------------------------------------------

TEST_F(BriefDuGuide, des_points_qui_sont_tous_des_chiffres_deviennent_les_chiffres_du_brief) {
  demande("Une vidéo de nos chiffres clés : 1 250 abonnés et 48 villes");
  etat.valeurs["intention"] = {{"kind", "key_figures"}, {"kind_words", "chiffres clés"}, {"language", "fr"}};
  // Each point is a number followed by its label. "1 250 abonnés" must be read as 1250, the space
  // being a thousands separator, and "48 villes" as 48.
  etat.valeurs["faits"] = {{"points", {"1 250 abonnés", "48 villes"}}};
  ASSERT_TRUE(controle("video.brief").ok);
  const JsonOrdonne& brief = etat.valeurs["brief"];
  EXPECT_EQ(brief["kind"], "key_figures");
  // The points move to the figures rather than being copied, so the same content does not appear
  // twice in the brief.
  EXPECT_FALSE(brief.contains("points"));
  ASSERT_EQ(brief["figures"].size(), 2U);
  EXPECT_EQ(brief["figures"][0]["value"], 1250);
  EXPECT_EQ(brief["figures"][1]["value"], 48);
  // The control stores the brief under a second key too; the composition later compares a
  // corrected brief with this copy.
  EXPECT_EQ(etat.valeurs["brief_des_pas"], brief);

  // It is all or nothing: one point without a number keeps the whole list as points, including the
  // one that could have become a figure.
  etat.valeurs["faits"] = {{"points", {"1 250 abonnés", "des clients fidèles"}}};
  ASSERT_TRUE(controle("video.brief").ok);
  EXPECT_EQ(etat.valeurs["brief"]["points"], JsonOrdonne({"1 250 abonnés", "des clients fidèles"}));
  EXPECT_FALSE(etat.valeurs["brief"].contains("figures"));
}

TEST_F(BriefDuGuide, une_annee_de_creation_que_la_demande_ne_dit_pas_tombe) {
  // The facts are the same in both rounds and only the request changes, so the year's fate depends
  // on the words "depuis 1998".
  for (const auto& [texte, gardee] : std::vector<std::pair<std::string, bool>>{
           {"Présente l'Atelier Morel, menuisier", false}, {"Présente l'Atelier Morel, menuisier depuis 1998", true}}) {
    demande(texte);
    etat.valeurs["faits"] = {{"company", "Atelier Morel"}, {"since", 1998}};
    // An unsupported year does not refuse the brief: the field is dropped and the rest, such as
    // the company, stays.
    ASSERT_TRUE(controle("video.brief").ok);
    EXPECT_EQ(etat.valeurs["brief"].contains("since"), gardee) << texte;
    EXPECT_EQ(etat.valeurs["brief"]["company"], "Atelier Morel");
  }
}

TEST_F(BriefDuGuide, une_serie_donne_les_chiffres_et_la_courbe_que_le_code_a_lus) {
  demande("Une vidéo de nos ventes");
  // A figure given by the model, which must disappear as soon as a series read by the code is
  // present.
  etat.valeurs["faits"] = {{"figures", JsonOrdonne::array({{{"value", 99}, {"label", "inventé"}}})}};
  etat.valeurs["serie"] = {{"nom", "CA"}, {"valeurs", {100, 125.5, 140}}, {"debut", "2024-01"}, {"fin", "2024-03"}};
  etat.valeurs["mesure"] = "chiffre d'affaires";
  ASSERT_TRUE(controle("video.brief").ok);
  const JsonOrdonne& brief = etat.valeurs["brief"];
  ASSERT_EQ(brief["figures"].size(), 3U);
  for (const auto& f : brief["figures"]) EXPECT_NE(f.value("label", ""), "inventé");
  // The curve keeps the three values as read, in order, and takes its end labels from the start
  // and end of the series.
  EXPECT_EQ(brief["series"]["values"], JsonOrdonne({100, 125.5, 140}));
  EXPECT_EQ(brief["series"]["start_label"], "2024-01");
  EXPECT_EQ(brief["series"]["end_label"], "2024-03");
  // The label comes from the measure in the state, not from the series name "CA".
  EXPECT_EQ(brief["series"]["label"], "chiffre d'affaires");
  EXPECT_EQ(brief["series"]["decimals"], 2);
}

TEST_F(BriefDuGuide, en_motion_design_les_idees_ne_gardent_que_les_noms_de_la_matiere) {
  // The names matter is the request and the three sources; a name found in
  // none of them leaves the brief with its idea.
  struct Cas {
    std::string nom;
    std::string donnees;
    std::vector<std::string> points;
  };
  // The ideas are identical in both rounds; only the data text changes. "Relié à Batigest"
  // survives in the second round because the data then names Batigest.
  for (const Cas& c : std::vector<Cas>{{"un nom que rien ne dit", "", {"Des devis en deux minutes"}},
                                       {"un nom que disent les données",
                                        "Batigest : 120 devis",
                                        {"Des devis en deux minutes", "Relié à Batigest"}}}) {
    demande("Fais une vidéo de l'appli");
    // Talvio is named here and not in the request, so the title can be kept only if the sources
    // are searched too.
    lus_texte = "## Documents read\nTalvio est l'appli des artisans.";
    donnees_texte = c.donnees;
    etat.valeurs["specialisation"] = "motion_design";
    etat.valeurs["messages"] = {{"hook", "Talvio, l'appli des artisans"},
                                {"messages", {"Des devis en deux minutes", "Relié à Batigest"}},
                                {"motifs", {"screen", "gears"}}};
    ASSERT_TRUE(controle("video.brief").ok) << c.nom;
    const JsonOrdonne& brief = etat.valeurs["brief"];
    EXPECT_EQ(brief["kind"], "motion") << c.nom;
    // In motion design the hook becomes the title and the messages become the points.
    EXPECT_EQ(brief["title"], "Talvio, l'appli des artisans") << c.nom;
    EXPECT_EQ(brief["points"], JsonOrdonne(c.points)) << c.nom;
  }
}

// --- Composition -------------------------------------------------------------------

TEST_F(BriefDuGuide, une_legende_trop_longue_est_raccourcie_une_fois_sans_le_modele) {
  const std::string longue = "Pose du parquet chêne massif dans le salon";  // 42 characters
  // Counted in characters, not bytes: the "ê" takes two bytes in UTF-8, so size() would give 43.
  ASSERT_EQ(orvalin::commun::longueur_utf8(longue), 42U);
  demande("Un diaporama du chantier");
  etat.valeurs["brief"] = {{"kind", "photo_story"}};
  // Kept apart from the state because the control overwrites its captions and the second part
  // needs the long one again.
  const JsonOrdonne photos = JsonOrdonne::array({{{"path", "/p/a.jpg"}, {"caption", longue}, {"screen", false}},
                                                 {{"path", "/p/b.jpg"}, {"caption", "Ponçage"}, {"screen", false}}});
  etat.valeurs["photos_du_brief"] = photos;
  // Refuses while a caption exceeds 30 characters, so the 42-character one fails and a shortened
  // call passes.
  accepte = [](const Json& appel) {
    for (const std::string& l : legendes(appel))
      if (orvalin::commun::longueur_utf8(l) > 30) return false;
    return true;
  };
  const kernel::Verdict v = controle("video.composer");
  ASSERT_TRUE(v.ok) << v.motif;
  // The first call is refused, the captions are shortened, and the second is accepted.
  ASSERT_EQ(compositions.size(), 2U);
  for (const std::string& l : legendes(compositions[1])) EXPECT_LE(orvalin::commun::longueur_utf8(l), 30U) << l;
  // A caption already within the limit goes through the shortening unchanged.
  EXPECT_EQ(legendes(compositions[1])[1], "Ponçage");
  // The shortened caption returns to the state, so that the state agrees with what was composed.
  EXPECT_EQ(etat.valeurs["photos_du_brief"][0]["caption"], legendes(compositions[1])[0]);
  EXPECT_EQ(etat.valeurs["compose"]["texte"], "Composition écrite.");
  EXPECT_EQ(etat.valeurs["composition"]["scenes"].size(), 1U);

  // Still refused: the composer's own text is the reason, and nothing more is tried.
  compositions.clear();
  // The long caption must be put back: with the shortened one there would be nothing to shorten
  // and no second call.
  etat.valeurs["photos_du_brief"] = photos;
  accepte = [](const Json&) { return false; };
  const kernel::Verdict refus = controle("video.composer");
  EXPECT_FALSE(refus.ok);
  EXPECT_EQ(compositions.size(), 2U);
  EXPECT_EQ(refus.motif, "compose_video : légende trop longue (2)");
  // The shortened captions reach the state even though the verdict is a refusal; the last part
  // below starts from them.
  EXPECT_EQ(etat.valeurs["photos_du_brief"][0]["caption"], legendes(compositions[1])[0]);

  // Short captions: one call only.
  compositions.clear();
  // The composer still refuses, but the captions are now short, so trying again would send the
  // same call.
  EXPECT_FALSE(controle("video.composer").ok);
  EXPECT_EQ(compositions.size(), 1U);
}

TEST_F(BriefDuGuide, la_composition_part_du_brief_verifie_et_des_valeurs_du_code) {
  demande("Présente l'Atelier Morel");
  lus_texte = "## Documents\nL'atelier est à Lyon.";
  // The brief as the steps made it, before any correction; it serves as the reference for what the
  // correction added.
  const JsonOrdonne des_pas{{"kind", "company"}, {"company", "Atelier Morel"}};
  etat.valeurs["brief_des_pas"] = des_pas;
  // The correction added a city the documents say and a phone nobody gave.
  etat.valeurs["brief"] = {
      {"kind", "company"}, {"company", "Atelier Morel"}, {"city", "Lyon"}, {"contact", "06 12 34 56 78"}};
  etat.valeurs["servi"] = {
      {"readme", true}, {"images", nullptr}, {"logo", "/d/logo.png"}, {"music", nullptr}, {"brand_color", "#112233"}};
  etat.valeurs["logo_du_dossier"] = "/d/photos/logo-atelier.png";
  ASSERT_TRUE(controle("video.composer").ok);
  ASSERT_EQ(compositions.size(), 1U);
  const Json& appel = compositions[0];
  EXPECT_EQ(appel["company"], "Atelier Morel");
  // The city was added by the correction but stays because the documents text names Lyon.
  EXPECT_EQ(appel["city"], "Lyon");
  // Neither the request nor a source gives this phone number, so it is removed before the composer
  // is called.
  EXPECT_FALSE(appel.contains("contact"));
  // The logo chosen for this video wins over the one found in the folder.
  EXPECT_EQ(appel["logo"], "/d/logo.png");
  EXPECT_EQ(appel["brand_color"], "#112233");
  // A null entry is left out of the call instead of being passed as null, whereas the photos are
  // passed even when empty.
  EXPECT_FALSE(appel.contains("music"));
  EXPECT_EQ(appel["path"], (dossier / "film.json").string());
  EXPECT_EQ(appel["photos"], Json::array());

  // The series memory keeps the brief as composed, without the phone.
  rendu.ok = true;
  ASSERT_TRUE(domaine.producteurs.at("video.rendre")(etat).ok);
  const auto episodes = guide::episodes_de_la_serie(dossier.chemin());
  ASSERT_EQ(episodes.size(), 1U);
  EXPECT_EQ(episodes[0]["city"], "Lyon");
  EXPECT_FALSE(episodes[0].contains("contact"));

  // Without a chosen logo, the folder's own logo serves.
  compositions.clear();
  // Null means that no logo was chosen, which is what lets the folder's logo take its place.
  etat.valeurs["servi"]["logo"] = nullptr;
  ASSERT_TRUE(controle("video.composer").ok);
  EXPECT_EQ(compositions[0]["logo"], "/d/photos/logo-atelier.png");
}

TEST_F(BriefDuGuide, une_correction_du_brief_garde_la_serie_et_ses_chiffres_lus_par_le_code) {
  demande("Une vidéo de nos ventes");
  etat.valeurs["serie"] = {{"nom", "CA"}, {"valeurs", {100, 140}}, {"debut", "2024-01"}, {"fin", "2024-02"}};
  ASSERT_TRUE(controle("video.brief").ok);
  // A copy, because the brief in the state is replaced just below.
  const JsonOrdonne des_pas = etat.valeurs["brief_des_pas"];
  ASSERT_TRUE(des_pas.contains("series"));
  // The correction step is offered neither the series nor a way to keep its numbers.
  etat.valeurs["brief"] = {{"kind", "key_figures"}, {"figures", JsonOrdonne::array({{{"value", 7}, {"label", "x"}}})}};
  ASSERT_TRUE(controle("video.composer").ok);
  // Both come back from the brief of the steps: the missing series is restored and the figure 7
  // gives way to the figures read from the data.
  EXPECT_EQ(compositions[0]["series"], Json(des_pas["series"]));
  EXPECT_EQ(compositions[0]["figures"], Json(des_pas["figures"]));
  EXPECT_EQ(compositions[0]["kind"], "key_figures");
}

TEST_F(BriefDuGuide, un_fichier_de_composition_illisible_leve) {
  demande("Présente l'Atelier Morel");
  etat.valeurs["brief"] = {{"kind", "company"}};
  // The composer reports success but the file it wrote has a text where the list of scenes should
  // be. That contradiction raises an exception instead of giving a refusal.
  ecrite = Json{{"scenes", "pas une liste"}};
  EXPECT_THROW(controle("video.composer"), std::runtime_error);
}

// --- Grid --------------------------------------------------------------------------

TEST_F(BriefDuGuide, la_grille_refuse_une_fois_puis_refait_le_brief_et_la_composition) {
  demande("Présente l'appli Talvio");
  etat.valeurs["specialisation"] = "motion_design";
  etat.valeurs["brief"] = {{"kind", "motion"}};
  etat.valeurs["composition"] = JsonOrdonne(composition_de({"Un", "Deux"}));
  // Two requirements are unmet and one is met, so the motive must list two lines and leave
  // "lisibilite" out.
  moteur->grille = {{"matiere", false, "scene 2, 4, 5: no material"},
                    {"lisibilite", true, ""},
                    {"variete", false, "scene 3: repeats scene 2"}};
  const kernel::Verdict v = controle("video.exigences");
  EXPECT_FALSE(v.ok);
  EXPECT_EQ(
      v.motif,
      "The video does not meet these requirements yet:\n- scene 2, 4, 5: no material\n- scene 3: repeats scene 2");
  // This mark makes the grid a single chance: the next call finds it in the state and no longer
  // asks the engine.
  EXPECT_EQ(etat.valeurs["exigences_vues"], true);
  EXPECT_EQ(moteur->appels, 1);
  // The refusal itself composes nothing; the new composition waits for the corrected ideas.
  EXPECT_TRUE(compositions.empty());

  // After the ideas' correction: brief and composition again, and on whatever the grid says.
  etat.valeurs["messages"] = {{"hook", "Talvio simplifie vos devis"}};
  ecrite = composition_de({"Talvio", "Devis", "Factures"});
  const kernel::Verdict suite = controle("video.exigences");
  EXPECT_TRUE(suite.ok);
  // The grid still holds its two unmet requirements, so the control passes only because it did not
  // ask again.
  EXPECT_EQ(moteur->appels, 1);
  ASSERT_EQ(compositions.size(), 1U);
  EXPECT_EQ(compositions[0]["kind"], "motion");
  EXPECT_EQ(etat.valeurs["composition"]["scenes"].size(), 3U);
  // The test never set this key, so its presence shows that the brief was rebuilt before the
  // composition.
  EXPECT_TRUE(etat.valeurs.contains("brief_des_pas"));

  // A rerun whose composition fails keeps the composition that passed, in the
  // state and in the file the render reads.
  accepte = [](const Json&) { return false; };
  const JsonOrdonne avant = etat.valeurs["composition"];
  EXPECT_TRUE(controle("video.exigences").ok);
  // One more call and no second try, since there are no captions to shorten.
  EXPECT_EQ(compositions.size(), 2U);
  EXPECT_EQ(etat.valeurs["composition"], avant);
  // The refused call has overwritten film.json, so the earlier composition has to be written back;
  // otherwise the render would read the refused one.
  const auto fichier = video::lire_composition_du_texte(lire_fichier(dossier / "film.json"));
  ASSERT_TRUE(fichier.ok());
  EXPECT_EQ(fichier->json(), Json(avant));
}

TEST_F(BriefDuGuide, la_grille_ne_regarde_que_le_motion_design_compose) {
  moteur->grille = {{"matiere", false, "scene 1: no material"}};
  etat.valeurs["composition"] = JsonOrdonne(composition_de({"Un"}));
  // Without the motion_design specialisation the control passes at once, although the grid would
  // refuse.
  EXPECT_TRUE(controle("video.exigences").ok);
  etat.valeurs["specialisation"] = "motion_design";
  etat.valeurs.erase("composition");
  EXPECT_TRUE(controle("video.exigences").ok);
  EXPECT_EQ(moteur->appels, 0);
  // Passing without looking does not use up the single chance: the grid can still refuse once a
  // composition exists.
  EXPECT_FALSE(etat.valeurs.contains("exigences_vues"));
  etat.valeurs["composition"] = JsonOrdonne(composition_de({"Un"}));
  moteur->grille = {{"matiere", true, ""}};
  EXPECT_TRUE(controle("video.exigences").ok);
  EXPECT_EQ(moteur->appels, 1);
}

// --- Narration ---------------------------------------------------------------------

TEST_F(BriefDuGuide, la_narration_se_pose_scene_par_scene_dans_le_fichier) {
  const fs::path chemin = dossier / "film.json";
  etat.valeurs["composition"] = JsonOrdonne(composition_de({"Un", "Deux", "Trois", "Quatre"}));
  ASSERT_TRUE(controle("video.scenes_a_raconter").ok);
  const std::string longue(150, 'a');
  // Three lines for four scenes cover the cases: surrounding spaces, an empty line, a line of 150
  // characters, and a missing line.
  etat.valeurs["narration"] = {{"lines", {"  Bienvenue chez Morel.  ", "", longue}}};
  ASSERT_TRUE(controle("video.poser_la_narration").ok);
  const auto lue = video::lire_composition_du_texte(lire_fichier(chemin));
  ASSERT_TRUE(lue.ok()) << lue.erreur().message;
  const auto scenes = lue->scenes();
  ASSERT_EQ(scenes.size(), 4U);
  EXPECT_EQ(scenes[0].texte_optionnel("narration"), "Bienvenue chez Morel.");
  // An empty line leaves the scene without narration rather than with an empty text.
  EXPECT_FALSE(scenes[1].texte_optionnel("narration"));
  // The 150 characters are cut to 140; the line is not refused.
  EXPECT_EQ(scenes[2].texte_optionnel("narration"), std::string(140, 'a'));
  EXPECT_FALSE(scenes[3].texte_optionnel("narration"));
  // The control updates the file and the state together, so later steps can read either one.
  EXPECT_EQ(Json(etat.valeurs["composition"]), lue->json());
}

// --- Render ------------------------------------------------------------------------

TEST_F(BriefDuGuide, un_rendu_manque_ne_note_aucun_episode) {
  // A known content is written first, so that an episode noted by mistake would change the file.
  ecrire_fichier(dossier / "serie.json", R"({"episodes": []})");
  etat.valeurs["brief"] = {{"kind", "company"}, {"company", "Atelier Morel"}};
  etat.valeurs["compose"] = {{"ok", true}, {"texte", "Composition écrite."}};
  rendu.ok = false;
  rendu.contenu = "render_video : ffmpeg a échoué.";
  const kernel::ResultatOutil r = domaine.producteurs.at("video.rendre")(etat);
  EXPECT_FALSE(r.ok);
  // The composer's text comes first, then a blank line, then the renderer's message, even when the
  // render failed.
  EXPECT_EQ(r.contenu, "Composition écrite.\n\nrender_video : ffmpeg a échoué.");
  EXPECT_EQ(lire_fichier(dossier / "serie.json"), R"({"episodes": []})");
  ASSERT_EQ(rendus.size(), 1U);
  EXPECT_EQ(rendus[0],
            (Json{{"composition", (dossier / "film.json").string()}, {"output", (dossier / "film.mp4").string()}}));
}

TEST_F(BriefDuGuide, un_rendu_reussi_note_l_episode_et_dit_ce_qui_a_servi) {
  const std::string d = dossier.chemin().string();
  etat.valeurs["brief"] = {{"kind", "company"}, {"company", "Atelier Morel"}};
  etat.valeurs["compose"] = {{"ok", true}, {"texte", "Composition écrite."}};
  etat.valeurs["servi"] = {{"readme", true},
                           {"images", d + "/photos/chantier"},
                           {"logo", d + "/logo.png"},
                           {"music", "/ailleurs/musique/a.wav"},
                           {"brand_color", "#112233"}};
  // Each entry is a path followed by its text. One path is relative and the other lies under the
  // folder, and both must be shown relative to it.
  etat.valeurs["lus"] =
      JsonOrdonne::array({JsonOrdonne::array({"docs/notice.md", "…"}), JsonOrdonne::array({d + "/offre.txt", "…"})});
  // The "2 photos" of the sentence matches this list, and the folder shown beside it is the images
  // entry above.
  etat.valeurs["choisies"] = JsonOrdonne::array({d + "/photos/chantier/a.jpg", d + "/photos/chantier/b.jpg"});
  rendu.ok = true;
  rendu.contenu = "Vidéo rendue : film.mp4 (12 s).";
  rendu.fichiers_produits = {(dossier / "film.mp4").string(), (dossier / "film.planche.png").string()};
  const kernel::ResultatOutil r = domaine.producteurs.at("video.rendre")(etat);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.mutation, true);
  // Paths under the folder are shortened, as logo.png is, while the music lies elsewhere and keeps
  // its full path.
  EXPECT_EQ(r.contenu,
            "Composition écrite.\n\nVidéo rendue : film.mp4 (12 s).\n\nUsed: README.md (what the folder is about); "
            "documents read: docs/notice.md, offre.txt; 2 photos from photos/chantier; logo: logo.png; music: "
            "/ailleurs/musique/a.wav; brand color: #112233. Nothing else from the folder was used.");
  // The composition is added in front of the files the renderer reports, which do not include it.
  EXPECT_EQ(r.fichiers_produits,
            (std::vector<std::string>{(dossier / "film.json").string(), (dossier / "film.mp4").string(),
                                      (dossier / "film.planche.png").string()}));
  const auto episodes = guide::episodes_de_la_serie(dossier.chemin());
  ASSERT_EQ(episodes.size(), 1U);
  EXPECT_EQ(episodes[0]["video"], "film.mp4");
  EXPECT_EQ(episodes[0]["company"], "Atelier Morel");

  // A project that could not serve says so; no material served says nothing of it.
  etat.valeurs["projet_motif"] = "its compositions do not render";
  // With nothing served and no document read, the "Used:" sentence disappears altogether, even
  // though the chosen photos are still in the state.
  etat.valeurs["servi"] = {
      {"readme", false}, {"images", nullptr}, {"logo", nullptr}, {"music", nullptr}, {"brand_color", nullptr}};
  etat.valeurs["lus"] = JsonOrdonne::array();
  EXPECT_EQ(domaine.producteurs.at("video.rendre")(etat).contenu,
            "Composition écrite.\n\nVidéo rendue : film.mp4 (12 s).\nNote: this folder contains a Remotion project, "
            "but this video was made with Orvalin's own engine: its compositions do not render.");
}

// --- Played by the interpreter -----------------------------------------------------

JsonOrdonne un_pas(std::string type, std::string nom, JsonOrdonne autres = JsonOrdonne::object()) {
  JsonOrdonne pas{{"type", std::move(type)}, {"nom", std::move(nom)}};
  for (auto it = autres.begin(); it != autres.end(); ++it) pas[it.key()] = it.value();
  return pas;
}

// The motion-design end of the flow, as a card plays it: the ideas, the brief,
// the composition, the grid with its one correction, the narration, the render.
TEST_F(BriefDuGuide, le_deroule_du_motion_design_corrige_les_idees_une_fois_puis_raconte_et_rend) {
  const JsonOrdonne depart{{"depart", "Présente l'appli Talvio pour les artisans"},
                           {"specialisation", "motion_design"},
                           {"dossier", dossier.chemin().string()},
                           {"video", (dossier / "film.mp4").string()},
                           {"composition_chemin", (dossier / "film.json").string()}};
  // The flow's first step plays this control, whose values become the starting state. The lambda
  // holds its own copy of them.
  domaine.controles["essai.arguments"] = [depart](const kernel::Etat&) { return kernel::Verdict{true, "", depart}; };
  const JsonOrdonne table{{"nom", "make_video"}, {"description", "Fait une vidéo."}, {"arguments", "video.faire"}};
  // The order matters: the correction names the "exigences" control and writes to "messages", so
  // both must come before it, and the narration must follow the correction because that composes
  // the scenes again.
  const JsonOrdonne pas = JsonOrdonne::array({
      un_pas("controler", "arguments", {{"capacite", "essai.arguments"}}),
      un_pas("extraire", "messages", {{"schema", "video.messages"}}),
      un_pas("controler", "brief", {{"capacite", "video.brief"}}),
      un_pas("controler", "composer", {{"capacite", "video.composer"}}),
      un_pas("controler", "exigences", {{"capacite", "video.exigences"}}),
      un_pas(
          "corriger", "revoir_les_idees",
          {{"controle", "exigences"}, {"sortie", "messages"}, {"schema", "video.messages"}, {"refus", "\n{motif}\n"}}),
      un_pas("controler", "scenes", {{"capacite", "video.scenes_a_raconter"}}),
      un_pas("extraire", "narration", {{"schema", "video.narration"}, {"si", "video.des_scenes_muettes"}}),
      un_pas("controler", "poser", {{"capacite", "video.poser_la_narration"}}),
      un_pas("produire", "rendre", {{"capacite", "video.rendre"}}),
      un_pas("outils", "fin", {{"outils", {"note"}}}),
  });
  // Two checks follow because the result can be an error, or a success that holds no flow.
  auto lu = kernel::deroule_depuis(table, pas);
  ASSERT_TRUE(lu.ok()) << lu.erreur().message;
  ASSERT_TRUE(lu->has_value());

  // This grid never becomes satisfied, so the flow can reach its end only if the control stops
  // asking after the first refusal.
  moteur->grille = {{"matiere", false, "scene 1, 2: no material"}};
  ecrite = composition_de({"Talvio", "Vos devis"});
  rendu.ok = true;
  rendu.contenu = "Vidéo rendue.";
  // The test keeps its own pointer to the model, to read the requests it received once the flow is
  // over.
  auto llm = std::make_shared<orvalin::soutien::PortLLMScripte>();
  // The answers are consumed in order: the first ideas, the corrected ideas, then the narration
  // with one line for each of the two scenes.
  llm->repondre(R"({"reason": "r", "hook": "Talvio", "messages": ["Des devis"], "motifs": ["screen"], "places": []})")
      .repondre(R"({"reason": "r", "hook": "Talvio pour les artisans", "messages": ["Vos devis", "Vos factures"],
                    "motifs": ["screen", "gears"], "places": []})")
      .repondre(R"({"lines": ["Talvio arrive.", "Vos devis en un geste."]})");
  kernel::OptionsDInterprete options{
      .capacites = [] { return kernel::CAPACITES_LOCALES; },
      .demandes =
          [](const std::string&) { return std::vector<std::string>{"Présente l'appli Talvio pour les artisans"}; }};
  const kernel::Interprete interprete(std::move(**lu), domaine, llm, std::move(options));

  const kernel::ResultatOutil r = interprete.executer(Json::object(), kernel::ContexteOutil{});
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(r.contenu, "Composition écrite.\n\nVidéo rendue.");
  // The control is played twice, before and after the correction, but the engine is asked only the
  // first time.
  EXPECT_EQ(moteur->appels, 1);
  ASSERT_EQ(compositions.size(), 2U);
  // The first composition carries the first ideas and the second the corrected ones, which shows
  // that the brief was rebuilt in between.
  EXPECT_EQ(compositions[0]["points"], Json::array({"Des devis"}));
  EXPECT_EQ(compositions[1]["points"], Json::array({"Vos devis", "Vos factures"}));
  // Two requests for the ideas and one for the narration; a second correction would make a fourth.
  ASSERT_EQ(llm->nombre_d_appels(), 3U);
  const auto requetes = llm->requetes();
  // The motive of the refusal reaches the model through the {motif} slot of the correction step.
  EXPECT_NE(requetes[1].messages[0].texte.find("The video does not meet these requirements yet:\n- scene 1, 2"),
            std::string::npos);
  const auto& narration = requetes[2].format_json;
  ASSERT_TRUE(narration);
  // The bound follows the composition of the moment: two scenes, so at most two lines.
  EXPECT_EQ((*narration)["properties"]["lines"]["maxItems"], 2);
  const auto fichier = video::lire_composition_du_texte(lire_fichier(dossier / "film.json"));
  ASSERT_TRUE(fichier.ok());
  // The narration is still in the file after the render, on the second scene, where the second
  // line belongs.
  EXPECT_EQ(fichier->scenes()[1].texte_optionnel("narration"), "Vos devis en un geste.");
  // Two compositions but one render, hence a single episode.
  EXPECT_EQ(guide::episodes_de_la_serie(dossier.chemin()).size(), 1U);
}

}  // namespace
