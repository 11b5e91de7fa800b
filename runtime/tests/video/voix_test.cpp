// What the voice-over says and when: sentences, numbers, units and labels as
// the voice reads them, what a scene shows or narrates, and the scenes
// lengthened and the lines placed over a synthesis of known length. Piper
// itself, and the WAV files, are in piper_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "langues/langues.hpp"
#include "support/dossier_temporaire.hpp"
#include "video/video.hpp"

namespace {

namespace fs = std::filesystem;
using orvalin::commun::Json;
using namespace orvalin::video;

// The record read, or the refusal thrown.
template <class T>
T lu_pour_la_voix(orvalin::commun::Resultat<T> r) {
  // The helpers return values, where a fatal gtest assertion is not allowed, so a refusal is
  // thrown and fails the test with its own message.
  if (!r.ok()) throw std::runtime_error(r.erreur().message);
  return *r;
}

Scene scene_de_la_voix(const Json& valeurs) { return lu_pour_la_voix(lire_scene(valeurs)); }

// The role matters to the voice: a "kicker" is shown but not said, while "title" and "body" are.
Json texte_dit(const std::string& texte, const std::string& role = "title") {
  return {{"type", "text"}, {"text", texte}, {"role", role}};
}

Json chiffre_dit(double valeur, const std::string& unite, const std::string& libelle, int decimales = 0) {
  return {{"type", "figure"}, {"value", valeur}, {"unit", unite}, {"label", libelle}, {"decimals", decimales}};
}

// The transition governs the passage to the next scene. A "fade" makes the next one start 0.6 s
// before this one ends, and a "cut" makes it start exactly at the end, which shifts the start of
// every later line.
Json plan(double duree, Json calques, std::optional<std::string> narration = std::nullopt,
          const std::string& transition = "fade") {
  Json s{{"duration", duree}, {"layers", std::move(calques)}, {"transition", transition}};
  // The key is written only when a narration is given, because even a blank one counts as a
  // narration for the whole video.
  if (narration) s["narration"] = *narration;
  return s;
}

// The defaults are the pair that speaks, a narrator in French. Changing either to "none" or "en"
// silences the video.
Composition video_parlee(Json scenes, const std::string& voix = "narrator", const std::string& langue = "fr") {
  return lu_pour_la_voix(lire_composition(
      Json{{"title", "Chantier"}, {"voice", voix}, {"language", langue}, {"scenes", std::move(scenes)}}));
}

// The table text of a unit said in words, as the French table holds it.
std::string unite_de_la_table(const std::string& cle) {
  // Expected sentences are built from the table itself, so rewording a unit there does not break
  // these tests.
  return orvalin::langues::texte(orvalin::langues::Langue::FR, "livrables.video_voix_" + cle);
}

TEST(VoixPhrases, une_phrase_finit_par_sa_ponctuation_ou_un_point) {
  // White space at both ends goes first, including the non-breaking space, and a text left empty
  // stays empty instead of becoming a lone full stop. A colon does not end a sentence, so a point
  // is added after it.
  const std::vector<std::pair<std::string, std::string>> cas{
      {"Isolation des combles", "Isolation des combles."},
      {"Bravo !", "Bravo !"},
      {"Pourquoi attendre ?", "Pourquoi attendre ?"},
      {"Et ensuite…", "Et ensuite…"},
      {"  Fin du chantier.  \n", "Fin du chantier."},
      {"Trois points...", "Trois points..."},
      {"Deux-points :", "Deux-points :."},
      {"", ""},
      {" \t\u00A0", ""},
  };
  for (const auto& [texte, attendu] : cas) EXPECT_EQ(phrase(texte), attendu) << texte;
}

TEST(VoixPhrases, un_nombre_se_dit_avec_ses_decimales_ses_milliers_et_sa_virgule) {
  struct Cas {
    double valeur;
    int decimales;
    std::string attendu;
  };
  // Exact ties go to the even digit: 0.125 gives 0,12 and 0.375 gives 0,38, just as 2.5 gives 2
  // and 3.5 gives 4. 2.675 is no tie, since its binary value lies slightly below, hence 2,67.
  // Zeros asked for by the decimals are kept, as in 98,00.
  const std::vector<Cas> cas{
      {1250, 0, "1 250"},     {1234.5, 1, "1 234,5"}, {-3, 0, "-3"},         {1234567, 0, "1 234 567"},
      {999, 0, "999"},        {0.125, 2, "0,12"},     {0.375, 2, "0,38"},    {2.5, 0, "2"},
      {3.5, 0, "4"},          {2.675, 2, "2,67"},     {98, 2, "98,00"},      {-1234.56, 2, "-1 234,56"},
  };
  for (const auto& c : cas) EXPECT_EQ(nombre_dit(c.valeur, c.decimales), c.attendu) << c.valeur;
}

TEST(VoixPhrases, un_libelle_apres_un_nombre_perd_sa_majuscule_sauf_sigle_ou_lettre_seule) {
  // The first letter is lowered only when a lower-case letter follows it. That keeps "PAC" and the
  // lone "A", and also "D'expérience", whose second character is an apostrophe. Accented capitals,
  // which take several bytes in UTF-8, must be lowered too.
  const std::vector<std::pair<std::string, std::string>> cas{
      {"Chantiers livrés", "chantiers livrés"},
      {"Élèves formés", "élèves formés"},
      {"PAC", "PAC"},
      {"A", "A"},
      {"", ""},
      {"D'expérience", "D'expérience"},
      {"chantiers", "chantiers"},
      {"3D", "3D"},
      {"Ça marche", "ça marche"},
  };
  for (const auto& [libelle, attendu] : cas) EXPECT_EQ(minuscule(libelle), attendu) << libelle;
}

TEST(VoixPhrases, seules_les_unites_de_la_table_se_disent_par_elle) {
  // Spaces around the unit are ignored but case is not: "M²" is not found although "m²" is. No key
  // means the unit is said as written.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cas{
      {"m²", "m2"}, {"m2", "m2"}, {" % ", "pourcent"}, {"€", "euro"},
      {"ans", std::nullopt}, {"", std::nullopt}, {"M²", std::nullopt}, {"m³", std::nullopt},
  };
  for (const auto& [unite, cle] : cas) {
    const auto dite = unite_dite(unite);
    // The key is copied into a std::string so that both sides of the comparison have the same
    // optional type.
    EXPECT_EQ(dite ? std::optional<std::string>(*dite) : std::nullopt, cle) << unite;
  }
}

TEST(VoixDesScenes, chaque_calque_qui_parle_donne_une_phrase_dans_l_ordre) {
  const std::string m2 = unite_de_la_table("m2");
  struct Cas {
    const char* nom;
    Json calques;
    std::vector<std::string> attendues;
  };
  // Each case pairs the layers of one scene with its sentences in layer order. List items are
  // trimmed and joined by commas, and those after the first lose their capital unless they are
  // acronyms: "Isolation", " Toiture " and "PAC" give "Isolation, toiture, PAC." A label after a
  // figure follows the same capital rule.
  const std::vector<Cas> cas{
      {"titre, surtitre tu, texte ponctué",
       Json::array({texte_dit("01 / 04", "kicker"), texte_dit("Isolation des combles"), texte_dit("Bravo !", "body")}),
       {"Isolation des combles.", "Bravo !"}},
      {"chiffre sans unité", Json::array({chiffre_dit(350, "", "Chantiers livrés")}), {"350 chantiers livrés."}},
      {"m² et m2 disent le même texte de la table",
       Json::array({chiffre_dit(120, "m²", "isolés"), chiffre_dit(120, "m2", "isolés")}),
       {"120 " + m2 + " isolés.", "120 " + m2 + " isolés."}},
      {"le pour cent entouré d'espaces",
       Json::array({chiffre_dit(95, " % ", "De clients satisfaits")}),
       {"95 " + unite_de_la_table("pourcent") + " de clients satisfaits."}},
      {"euros, décimales, sans libellé", Json::array({chiffre_dit(1250.5, "€", "", 1)}),
       {"1 250,5 " + unite_de_la_table("euro") + "."}},
      {"une autre unité se dit telle quelle", Json::array({chiffre_dit(30, "ans", "D'expérience")}),
       {"30 ans D'expérience."}},
      {"une liste en une phrase",
       Json::array({{{"type", "list"}, {"items", Json::array({"Isolation", " Toiture ", "PAC"})}}}),
       {"Isolation, toiture, PAC."}},
      {"l'appel sans son contact",
       Json::array({{{"type", "call_to_action"}, {"text", "Devis gratuit"}, {"contact", "06 12 34 56 78"}}}),
       {"Devis gratuit."}},
      {"ce qui ne se dit pas",
       Json::array({{{"type", "icon"}, {"name", "star"}},
                    {{"type", "lower_third"}, {"title", "Martin Rénovation"}},
                    {{"type", "chart"}, {"items", Json::array({{{"label", "2023"}, {"value", 4}},
                                                               {{"label", "2024"}, {"value", 6}}})}}}),
       {}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // The scene has no narration, so the sentences can come only from its layers.
    const Scene s = scene_de_la_voix(plan(4, c.calques));
    EXPECT_EQ(phrases_de_la_scene(s, "fr"), c.attendues);
    // The scene's text is its sentences joined by single spaces, and a silent scene gives no text
    // at all rather than an empty string.
    const auto texte = texte_de_la_scene(s, "fr");
    if (c.attendues.empty()) {
      EXPECT_FALSE(texte.has_value());
    } else {
      std::string joint;
      for (const auto& p : c.attendues) joint += (joint.empty() ? "" : " ") + p;
      EXPECT_EQ(texte, joint);
    }
  }
}

TEST(VoixDesScenes, une_narration_se_dit_en_une_phrase_et_les_blancs_ne_disent_rien) {
  // The title is there to show that phrases_racontees reads the narration alone: without one, the
  // result is empty even though the scene displays text.
  const Json titre = Json::array({texte_dit("Isolation")});
  EXPECT_EQ(phrases_racontees(scene_de_la_voix(plan(4, titre, "  Nous isolons vos combles \n"))),
            std::vector<std::string>{"Nous isolons vos combles."});
  EXPECT_TRUE(phrases_racontees(scene_de_la_voix(plan(4, titre, " \t "))).empty());
  EXPECT_TRUE(phrases_racontees(scene_de_la_voix(plan(4, titre))).empty());
}

// A synthesis of known length: the duration given for each text, every call
// recorded, nothing written.
struct SyntheseConnue {
  // Keys must match the text sent to the synthesis to the letter. Any other text makes at() throw,
  // so an unexpected sentence fails the test.
  std::map<std::string, double> durees;
  std::vector<std::pair<std::string, fs::path>> appels{};
  // The returned function keeps a pointer to this object, which must therefore outlive it and stay
  // in place.
  Synthese synthese() {
    return [this](const std::string& texte, const fs::path& wav) {
      // Recorded before the duration is looked up, so the call is noted even when the text is
      // unknown.
      appels.emplace_back(texte, wav);
      return durees.at(texte);
    };
  }
};

std::vector<double> durees_des_scenes(const Composition& c) {
  std::vector<double> d;
  for (const auto& s : c.scenes()) d.push_back(s.duree());
  return d;
}

TEST(CalerSurLaVoix, les_scenes_s_allongent_pour_leur_ligne_et_chaque_ligne_part_apres_son_silence) {
  orvalin::tests::DossierTemporaire d;
  // Two levels that do not exist yet, so the folder and its parent both have to be created by the
  // call.
  const fs::path dossier = d / "orvalin-voix-1" / "lignes";
  // The third scene shows only an image and has no entry here: asking for a line for it would
  // throw.
  SyntheseConnue voix{{{"Isolation des combles.", 4.0}, {"Devis gratuit.", 1.0}, {"Trente ans de métier.", 29.5}}};
  const Composition c = video_parlee(Json::array({
      plan(3, Json::array({texte_dit("Isolation des combles")})),
      plan(10, Json::array({texte_dit("Devis gratuit")})),
      plan(3, Json::array({{{"type", "image"}, {"path", "/photos/chantier.jpg"}}}), std::nullopt, "cut"),
      plan(3, Json::array({texte_dit("Trente ans de métier")})),
  }));
  // Each line gets 0.3 s of silence before it and 0.5 s after it, and a scene is lengthened only
  // when that sum exceeds its duration. The 1 s line needs 1.8 s, so its scene keeps its 10 s.
  const VoixCalee calee = caler_sur_la_voix(c, dossier, voix.synthese());
  EXPECT_TRUE(fs::is_directory(dossier));
  // 3 s with a line of 4 s: 0.3 + 4 + 0.5 = 4.8 s; a scene long enough stays;
  // a line of 29.5 s asks 30.3 s and gets the longest scene, 30 s.
  EXPECT_EQ(durees_des_scenes(calee.composition), (std::vector<double>{4.8, 10, 3, 30}));
  EXPECT_EQ(durees_des_scenes(c), (std::vector<double>{3, 10, 3, 3})) << "the given composition is not changed";
  // Starts 0, 4.8 - 0.6 = 4.2, 4.2 + 10 - 0.6 = 13.6, then 16.6 after a cut.
  const std::vector<PlaceDeVoix> attendues{
      {0.3, dossier / "voix-01.wav", "Isolation des combles."},
      {4.5, dossier / "voix-02.wav", "Devis gratuit."},
      {16.9, dossier / "voix-04.wav", "Trente ans de métier."},
  };
  EXPECT_EQ(calee.voix, attendues);
  ASSERT_EQ(voix.appels.size(), 3u);
  EXPECT_EQ(voix.appels[2].second, dossier / "voix-04.wav");
  // Everything but the durations is as given.
  EXPECT_EQ(ecrire_composition(calee.composition.avec_les_scenes(c.scenes())), ecrire_composition(c));
}

TEST(CalerSurLaVoix, ce_qui_est_deja_dit_ne_se_redit_pas_sauf_dans_la_meme_scene) {
  orvalin::tests::DossierTemporaire d;
  // Only two texts are known. The repeat inside the first scene is kept, so its text holds the
  // sentence twice, while the second scene must send "Devis offert." alone.
  SyntheseConnue voix{{{"Isolation des combles. Isolation des combles.", 2.0}, {"Devis offert.", 1.0}}};
  // The later scenes repeat the sentence in capitals and in lower case, so what was already said
  // has to be recognised whatever its case.
  const Composition c = video_parlee(Json::array({
      plan(4, Json::array({texte_dit("Isolation des combles"), texte_dit("Isolation des combles.", "body")})),
      plan(4, Json::array({texte_dit("ISOLATION DES COMBLES"), texte_dit("Devis offert", "body")})),
      plan(4, Json::array({texte_dit("isolation des combles")})),
  }));
  const VoixCalee calee = caler_sur_la_voix(c, d.chemin(), voix.synthese());
  ASSERT_EQ(calee.voix.size(), 2u);
  EXPECT_EQ(calee.voix[0].texte, "Isolation des combles. Isolation des combles.");
  EXPECT_EQ(calee.voix[1].texte, "Devis offert.");
  // The third scene has nothing left to say: unchanged, without a line.
  EXPECT_EQ(durees_des_scenes(calee.composition), (std::vector<double>{4, 4, 4}));
}

TEST(CalerSurLaVoix, une_narration_fait_taire_ce_que_montrent_les_scenes) {
  orvalin::tests::DossierTemporaire d;
  // Only the narration has a duration, so sending "Isolation." or "Devis." to the synthesis would
  // throw.
  SyntheseConnue voix{{{"Nous isolons vos combles en un jour.", 2.0}}};
  const Composition c = video_parlee(Json::array({
      plan(4, Json::array({texte_dit("Isolation")})),
      plan(4, Json::array({texte_dit("Toiture")}), "Nous isolons vos combles en un jour"),
      plan(4, Json::array({texte_dit("Devis")})),
  }));
  const VoixCalee calee = caler_sur_la_voix(c, d.chemin(), voix.synthese());
  EXPECT_EQ(calee.voix, (std::vector<PlaceDeVoix>{{3.7, d / "voix-02.wav", "Nous isolons vos combles en un jour."}}));
  // A narration of white space alone still makes the video narrated, and says nothing.
  SyntheseConnue muette{{}};
  const Composition blanche = video_parlee(Json::array({
      plan(4, Json::array({texte_dit("Isolation")}), "   "),
      plan(4, Json::array({texte_dit("Toiture")})),
  }));
  // Had the blank narration been ignored, the titles would have been spoken and the empty table of
  // durations would have thrown.
  EXPECT_TRUE(caler_sur_la_voix(blanche, d / "blanche", muette.synthese()).voix.empty());
  EXPECT_TRUE(muette.appels.empty());
}

TEST(CalerSurLaVoix, sans_voix_ou_hors_du_francais_rien_n_est_dit_ni_cree) {
  orvalin::tests::DossierTemporaire d;
  const Json scenes = Json::array({plan(3, Json::array({texte_dit("Isolation des combles")}))});
  // Each pair changes one condition and keeps the other valid, so either one alone must be enough
  // to silence the video.
  const std::vector<std::pair<std::string, std::string>> cas{{"narrator", "en"}, {"none", "fr"}};
  for (const auto& [voix_de_la_video, langue] : cas) {
    SCOPED_TRACE(voix_de_la_video + " " + langue);
    SyntheseConnue voix{{}};
    const Composition c = video_parlee(scenes, voix_de_la_video, langue);
    // A folder of its own for each case, named but not created, so that its absence afterwards
    // proves nothing was prepared on disk.
    const fs::path dossier = d / (voix_de_la_video + langue);
    const VoixCalee calee = caler_sur_la_voix(c, dossier, voix.synthese());
    // With nothing to say, the composition comes back equal to the one given, durations included.
    EXPECT_EQ(calee.composition, c);
    EXPECT_TRUE(calee.voix.empty());
    EXPECT_TRUE(voix.appels.empty());
    EXPECT_FALSE(fs::exists(dossier));
  }
}

TEST(CalerSurLaVoix, ce_que_la_synthese_lance_traverse) {
  orvalin::tests::DossierTemporaire d;
  const Composition c = video_parlee(Json::array({plan(3, Json::array({texte_dit("Isolation")}))}));
  // The exception replaces the duration a synthesis normally returns, and the caller must receive
  // it with its own type, neither swallowed nor turned into an empty voice-over.
  const Synthese arretee = [](const std::string&, const fs::path&) -> double { throw SyntheseArretee(); };
  EXPECT_THROW(caler_sur_la_voix(c, d.chemin(), arretee), SyntheseArretee);
}

}  // namespace
