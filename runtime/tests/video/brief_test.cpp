/*
 * Checks how a loosely written brief becomes a composition: the free arguments are prepared and
 * noted, read against the brief's schema, given a template, completed from the request and the
 * profile, built, and then compared with the brief for fidelity. The helpers follow that path:
 * prepare stops after the first step, brief goes on to validated arguments, and construit runs the
 * whole chain and reads the written composition back. composee skips construction, so the fidelity
 * tests choose exactly which texts are shown. The tests share only a constant photo source and a
 * fixed year, so they can run in any order. Notes and discrepancies are compared as exact French
 * sentences, and a change of wording in the code breaks them.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
using orvalin::kernel::Arguments;
using namespace orvalin::video;

// Every photo a landscape one; no logo.
class PhotosDuBrief final : public Photos {
 public:
  // The path is ignored, so names such as /p/hall.jpg need no file behind them and each photo gets
  // the same 16:9 size.
  std::optional<std::pair<int, int>> taille_affichee(const std::string&) const override { return std::pair{1600, 900}; }
  std::optional<Logo> logo(const std::string&) const override { return std::nullopt; }
};

// Passed both to construire and to depuis_gabarit, so a template built alone sees the same photo
// sizes as the full construction it is compared with.
const PhotosDuBrief photos_du_brief;
// Fixed so that the rule on past years does not depend on the clock: 2010 counts as past, while
// 2026 in a request does not.
constexpr int ANNEE_DU_TEST = 2026;

// Keeps the prepared arguments and drops the notes; tests that check notes call preparer_brief
// themselves.
Json prepare(Json arguments) { return preparer_brief(arguments).arguments; }

// The prepared brief, validated.
Arguments brief(Json arguments) {
  // Lets a test leave out the path when it is about other fields. A call with {} arrives as a null
  // Json: contains is false on it, and the assignment turns it into an object.
  if (!arguments.contains("path")) arguments["path"] = "/t/video.json";
  const BriefPrepare p = preparer_brief(arguments);
  // Reading comes after preparation because aliases and free text are only turned into schema
  // fields there; raw arguments such as "tel" would not be the names the schema lists.
  auto lu = ArgsBrief().lire(p.arguments);
  // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
  // that returns one. After a failure the caller gets empty Arguments and the test goes on.
  EXPECT_TRUE(lu.ok()) << (lu.ok() ? "" : lu.erreur().message);
  return lu.ok() ? *lu : Arguments();
}

// Runs the chain from free arguments to a built composition. demandes holds the texts of the
// request and profil may be null; with both left out, the result depends on the brief alone.
Construction construit(Json arguments, std::vector<std::string> demandes = {}, const Json* profil = nullptr) {
  auto c = construire(brief(std::move(arguments)), demandes, profil, photos_du_brief, ANNEE_DU_TEST);
  EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.erreur().message);
  if (!c.ok()) return Construction{};
  // What is built is a composition the record accepts as it is written.
  auto relue = lire_composition_du_texte(ecrire_composition(c->composition));
  // Catches a composition that construire accepts but that cannot be read back once written. Every
  // test going through this helper gets the check for free.
  EXPECT_TRUE(relue.ok()) << (relue.ok() ? "" : relue.erreur().message);
  return *c;
}

// Looks for the whole sentence, quotes and accents included, wherever it stands in the list. Order
// and extra notes go unseen, so tests that care about them compare the list itself.
bool a_la_note(const Construction& c, const std::string& note) {
  return std::find(c.notes.begin(), c.notes.end(), note) != c.notes.end();
}

// Makes a composition straight from scenes, with no template or completion adding texts. The title
// "Essai" belongs to the record and is not counted among the shown texts.
Composition composee(Json scenes) {
  auto c = lire_composition(Json{{"title", "Essai"}, {"scenes", std::move(scenes)}});
  EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.erreur().message);
  return c.ok() ? *c : Composition();
}

// The role matters to the fidelity check: a repeated opening is looked for among the layers
// written here as "title", while "body" is the neutral default.
Json ecrit(const char* t, const char* role = "body") { return Json{{"type", "text"}, {"text", t}, {"role", role}}; }
Json scene(Json calques) { return Json{{"duration", 3.0}, {"layers", std::move(calques)}}; }

// ---- Vocabulary ----

TEST(BriefLocal, les_alias_nomment_des_champs_du_brief_une_fois_chacun) {
  // Three rules keep the alias table unambiguous: each alias leads to an existing field, no alias
  // is listed twice, and none has the name of a real field, which would compete with the exact
  // name.
  const auto champs = ArgsBrief().champs();
  std::set<std::string_view> noms;
  for (const auto& a : ALIAS_DU_BRIEF) {
    EXPECT_NE(std::find(champs.begin(), champs.end(), std::string(a.champ)), champs.end()) << a.champ;
    // insert gives false in second when the name is already in the set, so a duplicate is reported
    // by name and not just as a wrong total below.
    EXPECT_TRUE(noms.insert(a.nom).second) << a.nom;
    EXPECT_EQ(std::find(champs.begin(), champs.end(), std::string(a.nom)), champs.end()) << a.nom;
  }
  // The totals are pinned on purpose: adding or removing an alias or a field must be matched here,
  // which makes a change of the brief's vocabulary a deliberate one.
  EXPECT_EQ(noms.size(), 93u);
  EXPECT_EQ(champs.front(), "path");
  EXPECT_EQ(champs.size(), 30u);
}

TEST(BriefLocal, la_forme_plate_plie_et_ne_garde_que_lettres_et_chiffres) {
  // Accents and capitals are folded, then each run of other characters becomes one space and the
  // ends are trimmed. The degree sign therefore separates "n" from "2", and the quotes and the
  // dash leave nothing behind.
  EXPECT_EQ(forme_plate("« Rénovation — Hall n°2 »"), "renovation hall n 2");
  EXPECT_EQ(forme_plate("  Élan & CIE  "), "elan cie");
  EXPECT_EQ(forme_plate("Œuvre"), "uvre");  // œ is no letter from a to z once folded
  // A text with no letter or digit flattens to an empty string, so callers must expect an empty
  // form from a text that is not empty.
  EXPECT_EQ(forme_plate("—"), "");
}

TEST(BriefLocal, les_motifs_lisent_telephone_adresse_annee_et_etape) {
  struct Cas {
    const orvalin::commun::Motif& motif;
    const char* texte;
    bool trouve;
  };
  // The refusals show the edges. "102 40 12 34 567" holds a ten-digit number but with more digits
  // touching both ends, and "12019" holds 2019 the same way. 2100 is outside the accepted
  // centuries, a bare domain needs www, a scheme or a mailbox before it, and a step needs two
  // digits on each side.
  const Cas cas[] = {
      {TELEPHONE(), "appelez le 02 40 12 34 56", true},
      {TELEPHONE(), "+33 6.12.34.56.78", true},
      {TELEPHONE(), "0240123456", true},
      {TELEPHONE(), "n° 102 40 12 34 567", false},
      {ADRESSE_WEB(), "voir www.bati-ouest.fr", true},
      {ADRESSE_WEB(), "https://www.bati-ouest.fr/devis", true},
      {ADRESSE_WEB(), "contact@bati-ouest.fr", true},
      {ADRESSE_WEB(), "bati-ouest.fr", false},
      {ANNEE(), "depuis 1998", true},
      {ANNEE(), "12019 pièces", false},
      {ANNEE(), "en 2100", false},
      {ETAPE(), "01 / 04", true},
      {ETAPE(), "1 / 4", false},
  };
  for (const Cas& c : cas) EXPECT_EQ(c.motif.trouve_dans(c.texte), c.trouve) << c.texte;
}

TEST(BriefLocal, la_duree_d_un_texte_est_le_premier_nombre_en_secondes) {
  // The space before "s" is optional and a decimal comma is read, but the word "secondes" is not.
  // "2 s puis 30 s" gives nothing and does not fall through to 30, and 200 is refused while 3 is
  // accepted.
  const std::pair<const char*, std::optional<double>> cas[] = {
      {"une vidéo de 30 s", 30.0},     {"30s pour Instagram", 30.0}, {"12,5 s", 12.5}, {"30 secondes", std::nullopt},
      {"2 s puis 30 s", std::nullopt}, {"200 s", std::nullopt},      {"3 s", 3.0},     {"rien", std::nullopt},
  };
  for (const auto& [texte, attendue] : cas) EXPECT_EQ(duree_du_texte(texte), attendue) << texte;
}

// ---- Preparation ----

TEST(BriefLocal, la_preparation_lit_les_noms_libres_et_ecarte_les_inconnus) {
  // "Ville" is accepted as an alias despite its capital, but "Title", which differs from a field
  // name only by case, is treated as unknown and its value does not replace the one from "titre".
  // The single photo path is trimmed and wrapped into an array of objects, the shape the schema
  // reads.
  const BriefPrepare p = preparer_brief(Json{{"titre", "Rénovation du hall"},
                                             {"Ville", "Nantes"},
                                             {"tel", "02 40 12 34 56"},
                                             {"photo", " /p/hall.jpg "},
                                             {"Title", "Autre"},
                                             {"file", "/t/hall.json"}});
  EXPECT_EQ(p.arguments, (Json{{"title", "Rénovation du hall"},
                               {"city", "Nantes"},
                               {"contact", "02 40 12 34 56"},
                               {"photos", Json::array({Json{{"path", "/p/hall.jpg"}}})},
                               {"path", "/t/hall.json"}}));
  // The list is compared whole: only the ignored field is reported, and the renamed aliases leave
  // no note.
  EXPECT_EQ(p.notes, std::vector<std::string>{"champ « Title » inconnu du brief : ignoré."});
  EXPECT_TRUE(ArgsBrief().lire(p.arguments).ok());
}

TEST(BriefLocal, le_nom_exact_l_emporte_puis_le_premier_alias) {
  struct Cas {
    Json arguments;
    const char* titre;
  };
  // The exact name wins over an alias even when both are filled. Between two aliases "headline"
  // comes before "titre", but an empty one is passed over, so "heading" with no text does not hide
  // the title given after it. A number is turned into text.
  const Cas cas[] = {
      {{{"headline", "Par alias"}, {"title", "Exact"}}, "Exact"},
      {{{"headline", "Premier"}, {"titre", "Second"}}, "Premier"},
      {{{"heading", ""}, {"titre", "Le seul donné"}}, "Le seul donné"},
      {{{"sujet", 2026}}, "2026"},
  };
  // value with a null default makes a missing title show up as a mismatch, where a direct lookup
  // could not report the case so plainly.
  for (const Cas& c : cas) EXPECT_EQ(prepare(c.arguments).value("title", Json()), c.titre) << c.arguments.dump();
}

// Free text is cut down to what the schema takes. The slogan stops at a word end, 84 of its 92
// characters. A list is split at line breaks and semicolons, and loses bullets, numbering such as
// "3." and a final period. "1 250 m² peints" becomes value 1250, unit "m²" and label "peints", the
// space being read as a thousands separator.
TEST(BriefLocal, la_preparation_corrige_chaque_champ_libre) {
  struct Cas {
    Json arguments;
    Json attendu;  // the prepared fields checked, null for one removed
    std::vector<std::string> notes;
  };
  const std::string styles = "calm, bold, elegant, natural, tech, festive, warm, sober";
  // A value that cannot be read is removed, not guessed: "25 ans" is not converted to a year,
  // "Calm" fails on its capital, and a lone number is no list of points. Languages and template
  // names are matched more loosely, as "Anglais" gives "en". In a list only the bad element goes:
  // a figure without a label is dropped, while one with an unknown icon loses just the icon.
  const Cas cas[] = {
      {{{"since", "depuis 1998"}}, {{"since", 1998}}, {}},
      {{{"depuis", "25 ans"}}, {{"since", nullptr}}, {}},
      {{{"founded", "fondée en 20٢٣"}}, {{"since", 2023}}, {}},  // any decimal digit after 18, 19 or 20
      {{{"since", 1998.0}}, {{"since", 1998}}, {}},
      {{{"style", "Calm"}},
       {{"style", nullptr}},
       {"style « Calm » hors des valeurs (" + styles + ") : défaut du code."}},
      {{{"ambiance", "warm"}}, {{"style", "warm"}}, {}},
      {{{"destination", "Instagram"}},
       {{"destination", nullptr}},
       {"destination « Instagram » hors des valeurs (social, web, presentation) : défaut du code."}},
      {{{"langue", "Anglais"}}, {{"language", "en"}}, {}},
      {{{"language", "Français"}}, {{"language", "fr"}}, {}},
      {{{"language", "de"}}, {{"language", nullptr}}, {}},
      {{{"gabarit", "Avant/Après"}, {"contenu", "{\"before\": \"/p/a.jpg\"}"}},
       {{"kind", "before_after"}},
       {"champ « contenu » inconnu du brief : ignoré."}},
      {{{"destination", "social"}, {"format", "landscape"}},
       {{"destination", "social"}},
       {"champ « format » inconnu du brief : ignoré."}},
      {{{"kind", "Motion"}}, {{"kind", "auto"}}, {}},
      {{{"kind", "motion"}}, {{"kind", "motion"}}, {}},
      {{{"type", "Chiffres clés"}}, {{"kind", "key_figures"}}, {}},
      {{{"company", 42}, {"city", "   "}}, {{"company", "42"}, {"city", nullptr}}, {}},
      {{{"slogan", "Des travaux propres, livrés à l'heure, sans mauvaise surprise pour vous, ni pour vos voisins"}},
       {{"slogan", "Des travaux propres, livrés à l'heure, sans mauvaise surprise pour vous, ni pour vos"}},
       {}},
      {{{"services", "• Peinture\n• Sols; 3. Façades."}},
       {{"points", Json::array({"Peinture", "Sols", "Façades"})}},
       {}},
      {{{"points", Json::array({Json{{"label", "Isolation"}}, 12, Json{{"autre", "x"}}, " "})}},
       {{"points", Json::array({"Isolation", "12"})}},
       {}},
      {{{"points", 3}}, {{"points", nullptr}}, {}},
      {{{"chiffres", "1 250 m² peints ; 48 villes"}},
       {{"figures", Json::array({Json{{"value", 1250.0}, {"unit", "m²"}, {"label", "peints"}, {"decimals", 0}},
                                 Json{{"value", 48.0}, {"unit", ""}, {"label", "villes"}, {"decimals", 0}}})}},
       {}},
      {{{"figures", Json::array({Json{{"value", 12}}, Json{{"value", 3}, {"label", "ans"}, {"icon", "robot"}}})}},
       {{"figures", Json::array({Json{{"value", 3}, {"label", "ans"}}})}},
       {"icon « robot » hors des pictogrammes : retiré."}},
      {{{"composition", Json{{"scenes", Json::array()}}}},
       {{"composition", nullptr}},
       {"composition ignorée : en local, le code compose la vidéo depuis le brief."}},
  };
  for (const Cas& c : cas) {
    const BriefPrepare p = preparer_brief(c.arguments);
    // Only the keys named in the case are compared, so another field left in the prepared brief
    // passes unseen here. A null expectation matches a field that is absent.
    for (auto it = c.attendu.begin(); it != c.attendu.end(); ++it)
      EXPECT_EQ(p.arguments.value(it.key(), Json()), it.value()) << c.arguments.dump() << " → " << it.key();
    // An empty expected list is a check too: it says the correction is made silently, as for a
    // year read out of "depuis 1998".
    EXPECT_EQ(p.notes, c.notes) << c.arguments.dump();
  }
}

TEST(BriefLocal, les_photos_se_lisent_en_chemins_ou_en_objets) {
  // The blank path, the number 7 and the object without a path are dropped, so three of the six
  // entries remain in their order. "src" and "description" are read as path and caption, and the
  // long caption is cut at a word end, from 46 characters to 36.
  const Json p = prepare(
      Json{{"photos",
            Json::array({"/p/1.jpg", "  ", 7,
                         Json{{"path", "/p/ecran.png"}, {"caption", "Le planning partagé"}, {"screen", true}},
                         Json{{"src", "/p/2.jpg"}, {"description", "Une façade ravalée en trois semaines seulement"}},
                         Json{{"caption", "sans chemin"}}})}});
  EXPECT_EQ(p["photos"], Json::parse(R"([{"path": "/p/1.jpg"},
      {"path": "/p/ecran.png", "caption": "Le planning partagé", "screen": true},
      {"path": "/p/2.jpg", "caption": "Une façade ravalée en trois semaines"}])"));
  // The photos go through preparation a second time inside brief, so its output must be accepted
  // as its input. The one marked as a screen has to reach the template content under "screens".
  const Construction k = construit({{"title", "Planning"}, {"photos", p["photos"]}});
  EXPECT_EQ(k.contenu["screens"], Json::array({"/p/ecran.png"}));
  Json neuf = Json::array();
  // Nine photos are given and eight kept: the list is capped without refusing the brief.
  for (int i = 0; i < 9; ++i) neuf.push_back("/p/" + std::to_string(i) + ".jpg");
  EXPECT_EQ(prepare(Json{{"images", neuf}})["photos"].size(), 8u);
}

TEST(BriefLocal, un_appel_de_gabarit_photo_story_donne_ses_points_aux_photos) {
  // Fields nested under "content" are lifted into the brief. Points then become captions starting
  // from the second photo: "Démolition" falls on photo 2, which keeps its own caption, and "Pose
  // du carrelage" goes to photo 3. The first photo gets none, and "points" is removed so that the
  // texts are not used twice.
  const BriefPrepare p = preparer_brief(
      Json{{"template", "photo_story"},
           {"path", "/t/v.json"},
           {"content",
            Json{{"images", Json::array({"/p/1.jpg", Json{{"path", "/p/2.jpg"}, {"caption", "Gardée"}}, "/p/3.jpg"})},
                 {"points", Json::array({"Démolition", "Pose du carrelage"})},
                 {"title", "Salle de bains"}}}});
  EXPECT_FALSE(p.arguments.contains("points"));
  EXPECT_EQ(p.arguments["photos"], Json::parse(R"([{"path": "/p/1.jpg"}, {"path": "/p/2.jpg", "caption": "Gardée"},
      {"path": "/p/3.jpg", "caption": "Pose du carrelage"}])"));
  EXPECT_EQ(p.arguments["kind"], "photo_story");
  EXPECT_EQ(p.arguments["title"], "Salle de bains");
  EXPECT_EQ(p.notes, std::vector<std::string>{"points lus comme légendes des photos (gabarit photo_story)."});
}

TEST(BriefLocal, les_champs_que_la_preparation_ne_repare_pas_doivent_etre_valides) {
  // Preparation leaves these values as they are, so validation is what stops them: numbers,
  // booleans, colours and motif names must already be right when they arrive.
  for (const Json& faux : {Json{{"seconds", "20"}}, Json{{"voiceover", "true"}}, Json{{"brand_color", "bleu"}},
                           Json{{"intro", "oui"}}, Json{{"motifs", Json::array({"soleil"})}}}) {
    Json a = prepare(faux);
    // The path is set so that a refusal can only come from the field under test.
    a["path"] = "/t/v.json";
    EXPECT_TRUE(ArgsBrief().valider(a).has_value()) << faux.dump();
  }
  const auto erreur = ArgsBrief().valider(Json{{"path", "/t/v.json"}, {"seconds", "20"}});
  ASSERT_TRUE(erreur);
  // The message must name the faulty field, since that is what lets the caller correct it. The
  // next line shows that the same value given as a number passes.
  EXPECT_NE(erreur->find("seconds"), std::string::npos) << *erreur;
  EXPECT_TRUE(ArgsBrief().lire(Json{{"path", "/t/v.json"}, {"seconds", 20}}).ok());
}

TEST(BriefLocal, un_brief_vide_n_a_ni_nom_ni_titre_ni_matiere) {
  // City, contact and duration do not make a brief: alone they leave nothing to tell. Any one of
  // the six fields in the loop is enough.
  EXPECT_TRUE(brief_vide(brief({})));
  EXPECT_TRUE(brief_vide(brief({{"city", "Nantes"}, {"contact", "02 40 12 34 56"}, {"seconds", 20}})));
  for (const Json& un : {Json{{"company", "Bati Ouest"}}, Json{{"title", "Hall"}}, Json{{"slogan", "Propre"}},
                         Json{{"photos", "/p/1.jpg"}}, Json{{"figures", "12 chantiers"}}, Json{{"points", "Sols"}}})
    EXPECT_FALSE(brief_vide(brief(un))) << un.dump();
}

// ---- Template choice ----

TEST(BriefLocal, avant_et_apres_se_lisent_dans_les_legendes_et_les_noms) {
  // The third photo is ignored, because each side is found by a word in a caption or a file name
  // and not by its position.
  const Json trois = Json::parse(R"([{"path": "/p/a.jpg", "caption": "Avant travaux"},
      {"path": "/p/b.jpg", "caption": "Après travaux"}, {"path": "/p/c.jpg", "caption": "Détail"}])");
  const auto paire = paire_avant_apres(trois);
  ASSERT_TRUE(paire);
  EXPECT_EQ(paire->avant, "/p/a.jpg");
  EXPECT_EQ(paire->apres, "/p/b.jpg");
  // With no captions the file names decide: the words may be French or English, the backslash path
  // works, and the "after" photo may come first in the list.
  const auto par_les_noms = paire_avant_apres(Json::parse(R"([{"path": "C:\\chantier\\cuisine_apres.jpg"},
      {"path": "/p/cuisine-before.jpg"}])"));
  ASSERT_TRUE(par_les_noms);
  EXPECT_EQ(par_les_noms->avant, "/p/cuisine-before.jpg");
  EXPECT_EQ(par_les_noms->apres, "C:\\chantier\\cuisine_apres.jpg");
  // A name that holds both words cannot stand for one side, a single photo makes no pair, and
  // "avantage" does not count as "avant" because the whole word is needed.
  EXPECT_FALSE(paire_avant_apres(Json::parse(R"([{"path": "/p/avant-apres.jpg"}, {"path": "/p/apres.jpg"}])")));
  EXPECT_FALSE(paire_avant_apres(Json::parse(R"([{"path": "/p/avant.jpg"}])")));
  EXPECT_FALSE(paire_avant_apres(Json::parse(R"([{"path": "/p/avantage.jpg"}, {"path": "/p/apres.jpg"}])")));
}

TEST(BriefLocal, le_gabarit_suit_le_genre_quand_il_a_sa_matiere) {
  const Json photos = Json::parse(R"([{"path": "/p/a.jpg", "caption": "Avant travaux"},
      {"path": "/p/b.jpg", "caption": "Après travaux"}, {"path": "/p/c.jpg", "caption": "Détail"}])");
  const Json deux = Json::array({photos[0], photos[1]});
  struct Cas {
    Json arguments;
    const char* gabarit;
  };
  // A requested kind holds only if its material is there: key_figures without figures falls to
  // company when there are points, and photo_story with one photo falls to title. An explicit
  // before_after accepts two unmarked photos, which would otherwise give photo_story. With no
  // kind, figures go before points, and a before/after pair counts only when it is the whole set
  // of photos.
  const Cas cas[] = {
      {{{"photos", photos}}, "photo_story"},
      {{{"photos", deux}}, "before_after"},
      {{{"kind", "key_figures"}, {"points", "Sols"}}, "company"},
      {{{"kind", "key_figures"}, {"figures", "12 chantiers"}}, "key_figures"},
      {{{"points", "Sols"}, {"figures", "12 chantiers"}}, "key_figures"},
      {{{"kind", "photo_story"}, {"photos", "/p/1.jpg"}}, "title"},
      {{{"kind", "before_after"}, {"photos", Json::array({"/p/1.jpg", "/p/2.jpg"})}}, "before_after"},
      {{{"kind", "company"}, {"contact", "02 40 12 34 56"}}, "company"},
      {{{"kind", "company"}}, "title"},
      {{{"kind", "motion"}, {"title", "Hall"}}, "motion"},
      {{{"kind", "motion"}}, "title"},
      {{{"photos", Json::array({"/p/1.jpg", "/p/2.jpg"})}}, "photo_story"},
      {{{"company", "Bati Ouest"}}, "title"},
      {{}, "title"},
  };
  for (const Cas& c : cas) EXPECT_EQ(choisir_le_gabarit(brief(c.arguments)), c.gabarit) << c.arguments.dump();
}

// ---- Completion and construction ----

TEST(BriefLocal, l_anciennete_se_lit_de_la_seule_annee_passee_de_la_demande) {
  const Json entreprise{{"kind", "company"}, {"company", "Bati Ouest"}, {"points", "Sols; Peinture"}};
  struct Cas {
    const char* demande;
    Json since;
  };
  // The year must be the only one cited and earlier than the test year. Two different years are
  // ambiguous and give nothing, 2026 is not past, and 1998 written twice still counts as one year.
  const Cas cas[] = {{"Bati Ouest, créée en 2010, peinture et sols", 2010},
                     {"entre 2015 et 2020 nous avons grandi", nullptr},
                     {"notre bilan 2026", nullptr},
                     {"depuis 1998, et encore en 1998", 1998}};
  for (const Cas& c : cas) {
    const Construction k = construit(entreprise, {c.demande});
    EXPECT_EQ(k.brief.json()["since"], c.since) << c.demande;
    // Compares two booleans, so the note must be present for the 2010 case and absent for the
    // others. The request of 1998 sets the field too, but its note would carry another year.
    EXPECT_EQ(a_la_note(k, "ancienneté « depuis 2010 » lue dans la demande (seule année passée citée)."),
              c.since == Json(2010))
        << c.demande;
  }
}

TEST(BriefLocal, la_demande_regle_destination_contact_titre_et_appel) {
  struct Cas {
    Json arguments;
    const char* demande;
    const char* champ;
    Json valeur;
    const char* note;
  };
  // The request outranks the brief. A social destination it does not mention is removed, and so is
  // an offer it does not make. When it holds both a phone number and a web address, the phone
  // number becomes the contact. A title loses the city part that the request does not have, or
  // takes the request's capitals, with the first letter kept upper case.
  const Cas cas[] = {
      {{{"title", "Hall"}},
       "une vidéo pour Instagram",
       "destination",
       "social",
       "destination social lue dans la demande : format 9:16."},
      {{{"title", "Hall"}, {"destination", "social"}},
       "une vidéo pour mon site",
       "destination",
       nullptr,
       "destination social absente de la demande : format 16:9 (le 9:16 est pour les réseaux)."},
      {{{"title", "Hall"}},
       "rappelez au 06 12 34 56 78 ou www.bati.fr",
       "contact",
       "06 12 34 56 78",
       "contact « 06 12 34 56 78 » lu dans la demande."},
      {{{"title", "Hall"}},
       "écrivez à devis@bati-ouest.fr",
       "contact",
       "devis@bati-ouest.fr",
       "contact « devis@bati-ouest.fr » lu dans la demande."},
      {{{"title", "Inauguration du parc - Mairie de Lyon"}, {"city", "Lyon"}},
       "Vidéo pour l'inauguration du parc à Lyon",
       "title",
       "Inauguration du parc",
       "titre « Inauguration du parc - Mairie de Lyon » ramené à « Inauguration du parc » : la ville va en surtitre, "
       "rien d'inventé."},
      {{{"title", "Chiffres Clés 2026"}},
       "fais une vidéo chiffres clés 2026",
       "title",
       "Chiffres clés 2026",
       "titre « Chiffres Clés 2026 » ramené à « Chiffres clés 2026 » : la ville va en surtitre, rien d'inventé."},
      {{{"title", "Hall"}, {"call_to_action", "Devis gratuit"}},
       "une vidéo du hall",
       "call_to_action",
       nullptr,
       "call_to_action « Devis gratuit » retiré : la demande ne le dit pas (offre inventée)."},
  };
  for (const Cas& c : cas) {
    const Construction k = construit(c.arguments, {c.demande});
    EXPECT_EQ(k.brief.json()[c.champ], c.valeur) << c.demande;
    EXPECT_TRUE(a_la_note(k, c.note)) << c.demande;
  }
  // What the request says is kept as it is written.
  const Construction garde =
      construit({{"title", "Hall - Lyon"}, {"city", "Lyon"}, {"call_to_action", "Devis gratuit"}},
                {"le hall - Lyon, devis gratuit"});
  // The title stays whole because the request has the same words, dash and city included. The
  // offer is matched without regard to case: "devis gratuit" is enough to keep "Devis gratuit".
  EXPECT_EQ(garde.brief.json()["title"], "Hall - Lyon");
  EXPECT_EQ(garde.brief.json()["call_to_action"], "Devis gratuit");
  // A request of spaces only counts as no request. If it were taken as a real one, fields would be
  // withdrawn for not being mentioned in it.
  EXPECT_EQ(construit({{"title", "Hall"}}, {"  "}).notes, construit({{"title", "Hall"}}).notes);
  // Taking the city away from ": Lyon" would leave no title at all, so the text is kept as given.
  EXPECT_EQ(construit({{"title", ": Lyon"}, {"city", "Lyon"}}, {"une vidéo"}).brief.json()["title"], ": Lyon");
}

TEST(BriefLocal, le_profil_donne_l_entreprise_et_l_annee_de_creation) {
  // The name is trimmed and the year, given as text, becomes a number. Both are used because the
  // brief has neither field, and each leaves a note saying where it came from.
  const Json profil{{"identite", {{"raison_sociale", " Bati Ouest SARL "}, {"annee_creation", "1998"}}}};
  const Construction k = construit({{"title", "Hall"}}, {}, &profil);
  EXPECT_EQ(k.brief.json()["company"], "Bati Ouest SARL");
  EXPECT_EQ(k.brief.json()["since"], 1998);
  EXPECT_TRUE(a_la_note(k, "entreprise « Bati Ouest SARL » lue dans le profil de l'espace."));
  EXPECT_TRUE(a_la_note(k, "année de création 1998 lue dans le profil de l'espace."));

  // The brief's own company is kept, and "vers 1998" is not accepted as a year of creation
  // although it contains one. A profile that is not an object, as below, is passed over without an
  // error.
  const Json autre{{"identite", {{"raison_sociale", 7}, {"annee_creation", "vers 1998"}}}};
  const Construction k2 = construit({{"company", "Déjà là"}}, {}, &autre);
  EXPECT_EQ(k2.brief.json()["company"], "Déjà là");
  EXPECT_TRUE(k2.brief.json()["since"].is_null());
  const Json pas_un_profil = Json::array();
  EXPECT_TRUE(construit({{"title", "Hall"}}, {}, &pas_un_profil).brief.json()["company"].is_null());
}

TEST(BriefLocal, un_genre_sans_sa_matiere_est_dit) {
  // The fallback is not silent: the note names both the kind asked for and the template used, so
  // the caller knows why the video differs.
  const Construction k = construit({{"kind", "key_figures"}, {"points", "Sols; Peinture"}});
  EXPECT_EQ(k.gabarit, "company");
  EXPECT_TRUE(a_la_note(k, "kind key_figures sans sa matière : gabarit company choisi par le code."));
}

TEST(BriefLocal, les_faits_absents_du_gabarit_vont_en_surtitre_et_les_chiffres_en_recapitulatif) {
  const Construction k = construit({{"title", "Rénovation du hall"},
                                    {"company", "Bati Ouest"},
                                    {"city", "Nantes"},
                                    {"photos", Json::array({"/p/hall1.jpg", "/p/hall2.jpg"})},
                                    {"figures", "120 m² rénovés"}});
  // With no kind given, figures win over the two photos. The next brief therefore asks for
  // photo_story outright, to reach the case where the template has no place for figures.
  EXPECT_EQ(k.gabarit, "key_figures");
  const Construction histoire = construit({{"kind", "photo_story"},
                                           {"title", "Rénovation du hall"},
                                           {"city", "Nantes"},
                                           {"photos", Json::array({"/p/hall1.jpg", "/p/hall2.jpg"})},
                                           {"figures", "120 m² rénovés"}});
  EXPECT_EQ(histoire.gabarit, "photo_story");
  const auto fidelite = controler_la_fidelite(histoire.composition, histoire.brief);
  // front is evaluated only when the check fails, since the macro builds its message then, so the
  // empty list of a passing test is never read.
  EXPECT_TRUE(fidelite.ecarts.empty()) << fidelite.ecarts.front();
  const std::vector<Scene> scenes = histoire.composition.scenes();
  // Without a contact the figures close the video.
  bool chiffre_a_la_fin = false;
  for (const Calque& c : scenes.back().calques()) chiffre_a_la_fin |= c.type() == "figure";
  EXPECT_TRUE(chiffre_a_la_fin);
  // The last scene holds "cut" and the one before it "fade". Appending a scene thus touches two of
  // them: the new one and the one that used to be last.
  EXPECT_EQ(scenes.back()["transition"], "cut");
  EXPECT_EQ(scenes[scenes.size() - 2]["transition"], "fade");

  const Construction avec_contact = construit({{"kind", "photo_story"},
                                               {"title", "Rénovation du hall"},
                                               {"contact", "02 40 12 34 56"},
                                               {"photos", Json::array({"/p/hall1.jpg", "/p/hall2.jpg"})},
                                               {"figures", "120 m² rénovés"}});
  const std::vector<Scene> s2 = avec_contact.composition.scenes();
  // The index below is size minus two on an unsigned type and would wrap around on a shorter list,
  // so the test stops here instead.
  ASSERT_GE(s2.size(), 3u);
  bool avant_derniere = false;
  // With a contact, the figures scene is inserted before the closing one, so the video still ends
  // on how to reach the company.
  for (const Calque& c : s2[s2.size() - 2].calques()) avant_derniere |= c.type() == "figure";
  EXPECT_TRUE(avant_derniere);
  EXPECT_EQ(s2.back()["transition"], "cut");
}

TEST(BriefLocal, les_faits_que_le_gabarit_ne_montre_pas_rejoignent_le_surtitre) {
  // Joins the role to each text of the first scene, so that one comparison covers what is shown,
  // in which role and in which order.
  const auto ouverture = [](const Construction& c) {
    std::vector<std::string> textes;
    for (const Calque& calque : c.composition.scenes().front().calques())
      for (const std::string& t : textes_du_calque(calque)) textes.push_back(calque.json().value("role", "") + ":" + t);
    return textes;
  };
  // The before/after template opens on the company as its kicker: the city
  // and the seniority follow it.
  const Construction apres_le_surtitre =
      construit({{"title", "Cuisine"},
                 {"company", "Bati Ouest"},
                 {"city", "Nantes"},
                 {"since", 1998},
                 {"photos", Json::parse(R"([{"path": "/p/avant.jpg"}, {"path": "/p/apres.jpg"}])")}});
  ASSERT_EQ(apres_le_surtitre.gabarit, "before_after");
  EXPECT_EQ(ouverture(apres_le_surtitre),
            (std::vector<std::string>{"kicker:Bati Ouest · Nantes · Depuis 1998", "title:Cuisine"}));
  // The company template opens on the name alone: the city becomes a kicker
  // of its own, set first.
  const Construction nouveau_surtitre =
      construit({{"kind", "company"}, {"company", "Bati Ouest"}, {"city", "Nantes"}, {"points", "Sols"}});
  EXPECT_EQ(ouverture(nouveau_surtitre), (std::vector<std::string>{"kicker:Nantes", "title:Bati Ouest"}));
  for (const Construction* k : {&apres_le_surtitre, &nouveau_surtitre})
    EXPECT_TRUE(controler_la_fidelite(k->composition, k->brief).ecarts.empty()) << k->gabarit;
}

TEST(BriefLocal, la_video_d_entreprise_finit_sur_sa_signature_le_titre_jamais) {
  // The company video gets one scene more than its template gives: name as title, city at the
  // bottom. It is added only when nothing else closes the video, as the counts further down show.
  const Construction k =
      construit({{"kind", "company"}, {"company", "Bati Ouest"}, {"city", "Nantes"}, {"points", "Sols; Peinture"}});
  const std::vector<Scene> scenes = k.composition.scenes();
  const Scene& fin = scenes.back();
  EXPECT_EQ(fin.duree(), 3.0);
  EXPECT_EQ(fin["transition"], "cut");
  EXPECT_EQ(scenes[scenes.size() - 2]["transition"], "fade");
  ASSERT_EQ(fin.calques().size(), 2u);
  EXPECT_EQ(fin.calques()[0]["text"], "Bati Ouest");
  EXPECT_EQ(fin.calques()[0]["role"], "title");
  EXPECT_EQ(fin.calques()[0]["entrance"], "words");
  EXPECT_EQ(fin.calques()[1]["text"], "Nantes");
  EXPECT_EQ(fin.calques()[1]["position"], "bottom");
  const Theme theme = theme_du_contenu(k.contenu);
  // The theme comes from the same content as the template, and its background is used when there
  // is no primary colour.
  EXPECT_EQ(fin["background_color"], theme.primary.value_or(theme.background));

  // Scenes beyond the template's own.
  const auto ajoutees = [](const Construction& c) {
    // Builds the template again from the same content without the completion steps, then subtracts
    // its scenes from the full count. The 99 returned on failure matches none of the expected
    // counts.
    auto seul = depuis_gabarit(c.gabarit, c.contenu, photos_du_brief);
    EXPECT_TRUE(seul.ok());
    return seul.ok() ? c.composition.scenes().size() - seul->scenes().size() : 99;
  };
  EXPECT_EQ(ajoutees(k), 1u);
  // A contact or a logo is enough to leave the signature out. The logo counts by being in the
  // brief, since the photo source here returns none for its path.
  for (const Json& ferme : {Json{{"contact", "02 40 12 34 56"}}, Json{{"logo", "/p/logo.png"}}}) {
    Json b{{"kind", "company"}, {"company", "Bati Ouest"}, {"points", "Sols"}};
    b.update(ferme);
    EXPECT_EQ(ajoutees(construit(b)), 0u) << ferme.dump();
  }
  const Construction titre = construit({{"company", "Bati Ouest"}});
  EXPECT_EQ(titre.gabarit, "title");
  EXPECT_EQ(ajoutees(titre), 0u);
}

TEST(BriefLocal, la_duree_visee_etire_les_scenes_dans_leurs_bornes) {
  const Json breve{{"title", "Hall"}, {"slogan", "Propre et rapide"}};
  // The length without a target is the baseline, both for the stretching and for the tolerance
  // checked at the end.
  const double avant = duree(construit(breve).composition);
  const Construction k = construit(breve, {"une vidéo de 30 s"});
  for (const Scene& s : k.composition.scenes()) {
    EXPECT_LE(s.duree(), DUREE_DE_SCENE_MAX);
    EXPECT_GE(s.duree(), DUREE_DE_SCENE_MIN);
  }
  // The total is only required to grow, not to reach 30: the bounds of each scene come first, and
  // the note gives the length really obtained.
  EXPECT_GT(duree(k.composition), avant);
  char total[32];
  std::snprintf(total, sizeof total, "%.1f", duree(k.composition));
  std::string atteint = total;
  // The note is in French, so the one decimal is written with a comma; the test rebuilds the same
  // form from the measured length.
  std::replace(atteint.begin(), atteint.end(), '.', ',');
  const std::string note = "durée visée 30 s : scènes ajustées (" + atteint + " s).";
  EXPECT_TRUE(a_la_note(k, note)) << note;

  // The brief's own duration wins over the request's.
  Json douze = breve;
  douze["seconds"] = 12.5;
  const Construction k12 = construit(douze, {"une vidéo de 30 s"});
  // The tolerance is 3 percent, here 0.375 s, as the scenes are adjusted one by one and the total
  // may not fall exactly on the target.
  EXPECT_NEAR(duree(k12.composition), 12.5, 0.03 * 12.5);
  // rfind from position 0 tests the start only, leaving the obtained length free. Reading the last
  // note also fixes that the duration is settled after the other completions.
  EXPECT_EQ(k12.notes.back().rfind("durée visée 12,5 s : scènes ajustées (", 0), 0u) << k12.notes.back();
  Json proche = breve;
  // A target 5 percent away is close enough for the scenes to be left alone. Exact equality of
  // doubles is right here because nothing must have been recomputed.
  proche["seconds"] = avant * 1.05;
  const Construction inchangee = construit(proche);
  EXPECT_EQ(duree(inchangee.composition), avant);
}

TEST(BriefLocal, voix_et_sous_titres_se_posent_sur_la_composition) {
  const Construction voix = construit({{"title", "Hall"}, {"voiceover", true}, {"captions", true}});
  EXPECT_EQ(voix.composition["voice"], "narrator");
  EXPECT_EQ(voix.composition["captions"], true);
  EXPECT_FALSE(a_la_note(voix, "captions sans voix off : rien n'est dit, donc rien à sous-titrer."));
  // Captions without a voice do not make the construction fail: the voice is "none" and a note
  // explains that there is nothing to caption.
  const Construction muette = construit({{"title", "Hall"}, {"captions", true}});
  EXPECT_EQ(muette.composition["voice"], "none");
  EXPECT_TRUE(a_la_note(muette, "captions sans voix off : rien n'est dit, donc rien à sous-titrer."));
}

TEST(BriefLocal, chaque_gabarit_construit_une_composition_fidele_a_son_brief) {
  // By the rules of choice tested above, the briefs give title, company, photo_story,
  // before_after, key_figures and motion in turn, so each template is checked for texts the brief
  // does not justify.
  const Json cas[] = {
      {{"title", "Rénovation du hall"}, {"slogan", "Propre et rapide"}, {"destination", "social"}},
      {{"kind", "company"}, {"company", "Bati Ouest"}, {"points", "Isolation, toiture, PAC."}, {"since", 1998}},
      {{"title", "Salle de bains"}, {"photos", Json::parse(R"([{"path": "/p/a.jpg", "caption": "Avant travaux"},
          {"path": "/p/b.jpg", "caption": "Après travaux"}, {"path": "/p/c.jpg", "caption": "Détail"}])")}},
      {{"photos", Json::parse(R"([{"path": "/p/a.jpg", "caption": "Avant travaux"},
          {"path": "/p/b.jpg", "caption": "Après travaux"}])")}},
      {{"company", "Bati Ouest"}, {"figures", "1 250 m² peints ; 48 chantiers"}, {"contact", "02 40 12 34 56"}},
      {{"kind", "motion"}, {"title", "Nos trois services"}, {"points", "Isolation; Toiture; Pompe à chaleur"}},
  };
  for (const Json& c : cas) {
    const Construction k = construit(c, {"une vidéo pour Instagram"});
    const Fidelite f = controler_la_fidelite(k.composition, k.brief);
    EXPECT_TRUE(f.ecarts.empty()) << c.dump() << " : " << (f.ecarts.empty() ? "" : f.ecarts.front());
    // The fidelity result carries the very texts it judged; the check after it rules out a pass
    // obtained because nothing was shown.
    EXPECT_EQ(f.textes, textes_affiches(k.composition));
    EXPECT_FALSE(f.textes.empty());
  }
}

TEST(BriefLocal, le_titre_que_le_gabarit_pose_faute_de_brief_est_un_ecart) {
  // The brief has photos but no title, and the template writes "Vidéo" in its place. The
  // construction succeeds, and it is the fidelity check that reports the word as foreign to the
  // brief.
  const Construction k = construit({{"photos", Json::array({"/p/1.jpg", "/p/2.jpg"})}});
  EXPECT_EQ(k.gabarit, "photo_story");
  const Fidelite f = controler_la_fidelite(k.composition, k.brief);
  EXPECT_NE(std::find(f.ecarts.begin(), f.ecarts.end(), "« Vidéo » ne vient pas du brief"), f.ecarts.end());
}

TEST(BriefLocal, un_gabarit_qui_refuse_fait_echouer_la_construction) {
  // Sixty counts make the countdown scene outlast the bound of a scene.
  auto long_compte = construire(brief({{"kind", "motion"},
                                       {"title", "Lancement"},
                                       {"points", "Le compte"},
                                       {"motifs", Json::array({"countdown"})},
                                       {"count_from", 60}}),
                                {}, nullptr, photos_du_brief, ANNEE_DU_TEST);
  // construire is called directly because construit would record a test failure of its own on a
  // refusal. The error must come back with its code and a message, in place of a composition.
  ASSERT_FALSE(long_compte.ok());
  EXPECT_EQ(long_compte.erreur().code, "composition_invalide");
  EXPECT_FALSE(long_compte.erreur().message.empty());
}

TEST(BriefLocal, isolation_toiture_pac_donne_un_point_qui_reste_tel_quel) {
  // A comma does not split a text into points, unlike a semicolon or a line break, so a sentence
  // that lists three trades stays one point and loses only its final period.
  const Json p = prepare({{"points", "Isolation, toiture, PAC."}});
  EXPECT_EQ(p["points"], Json::array({"Isolation, toiture, PAC"}));
}

// ---- Shown texts and fidelity ----

TEST(BriefLocal, chaque_calque_dit_ses_textes) {
  const Composition c = composee(Json::array(
      {scene(Json::array({
           ecrit("Bonjour"),
           Json{{"type", "lower_third"}, {"title", "Bati Ouest"}, {"subtitle", "Nantes"}},
           Json{{"type", "lower_third"}, {"title", "Seul"}},
           Json{{"type", "list"}, {"items", Json::array({"Sols", "Murs"})}},
           Json{{"type", "call_to_action"}, {"text", "Appelez"}, {"contact", "02 40 12 34 56"}},
           Json{{"type", "figure"}, {"value", 12}, {"label", "chantiers"}},
           Json{{"type", "figure"}, {"value", 1500000}, {"unit", "€"}, {"label", "de travaux"}},
           Json{{"type", "before_after"}, {"before", "/p/a.jpg"}, {"after", "/p/b.jpg"}},
       })),
       scene(Json::array({
           Json{{"type", "chart"},
                {"items", Json::array({Json{{"label", "2024"}, {"value", 3}}, Json{{"label", "2025"}, {"value", 5}}})}},
           Json{{"type", "image"}, {"path", "/p/a.jpg"}},
           Json{{"type", "icon"}, {"name", "star"}},
       }))}));
  // The texts come scene by scene and layer by layer. A figure joins value, unit and label, with
  // large values in the short scientific form: 1500000 gives "1.5e+06". A before/after layer says
  // its two fixed words, a chart gives its labels without the values, and images and icons say
  // nothing.
  EXPECT_EQ(textes_affiches(c), (std::vector<std::string>{"Bonjour", "Bati Ouest", "Nantes", "Seul", "Sols", "Murs",
                                                          "Appelez", "02 40 12 34 56", "12 chantiers",
                                                          "1.5e+06 € de travaux", "Avant", "Après", "2024", "2025"}));
}

TEST(BriefLocal, la_fidelite_dit_chaque_ecart_dans_l_ordre) {
  // The title is longer than what the scenes show: "Rénovation du hall" must be accepted as part
  // of it.
  const Arguments b =
      brief({{"company", "Bati Ouest"},
             {"city", "Nantes"},
             {"contact", "02 40 12 34 56"},
             {"since", 1998},
             {"title", "Rénovation du hall d'entrée"},
             {"figures", Json::array({Json{{"value", 98}, {"unit", "%"}, {"label", "clients satisfaits"}},
                                      Json{{"value", 12}, {"label", "chantiers"}}})}});
  const Composition c = composee(Json::array({
      scene(Json::array({ecrit("01 / 04", "kicker"), ecrit("Rénovation du hall", "title"), ecrit("Bati Ouest")})),
      scene(Json::array({ecrit("Rénovation du hall", "title")})),
      scene(Json::array({Json{{"type", "figure"}, {"value", 99}, {"unit", "%"}, {"label", "clients satisfaits"}},
                         Json{{"type", "figure"}, {"value", 12}, {"label", "chantiers"}},
                         ecrit("Promo d'été · Nantes")})),
      // The last scene may say the opening again.
      scene(Json::array({ecrit("Rénovation du hall", "title")})),
  }));
  const Fidelite f = controler_la_fidelite(c, b);
  // Foreign texts come first in the order of the scenes, then repeated openings, then the facts
  // not shown. One wrong figure counts twice: 99 % is absent from the brief and 98 % is not
  // displayed. "Nantes" counts as shown although the text around it is rejected, and the step
  // marker "01 / 04" is accepted.
  EXPECT_EQ(f.ecarts, (std::vector<std::string>{
                          "chiffre « 99 % clients satisfaits » absent du brief",
                          "« Promo d'été · Nantes » ne vient pas du brief",
                          "scène 2 répète le titre d'ouverture « Rénovation du hall » : dis-y un autre fait du brief.",
                          "contact « 02 40 12 34 56 » non affiché",
                          "ancienneté « Depuis 1998 » non affiché",
                          "chiffre 98 % non affiché",
                      }));
  // A step marker alone is no foreign text, but it shows none of the facts, so all six are listed:
  // company, city, contact, seniority and both figures. The missing title is not among them.
  const Fidelite rien = controler_la_fidelite(composee(Json::array({scene(Json::array({ecrit("01 / 04")}))})), b);
  EXPECT_EQ(rien.ecarts, (std::vector<std::string>{
                             "entreprise « Bati Ouest » non affiché",
                             "ville « Nantes » non affiché",
                             "contact « 02 40 12 34 56 » non affiché",
                             "ancienneté « Depuis 1998 » non affiché",
                             "chiffre 98 % non affiché",
                             "chiffre 12 non affiché",
                         }));
  EXPECT_EQ(rien.textes, std::vector<std::string>{"01 / 04"});
}

TEST(BriefLocal, les_mots_du_code_et_les_legendes_des_fichiers_sont_permis) {
  const Arguments b = brief({{"photos", Json::parse(R"([{"path": "/p/facade-nord.jpg"},
      {"path": "/p/b.jpg", "caption": "Le hall après travaux"}])")}});
  // Each text passes for a different reason: words the code itself writes, part of a caption, a
  // file name with its dash read as a space, and a text with no letter or digit, which leaves
  // nothing to compare.
  const Composition c =
      composee(Json::array({scene(Json::array({ecrit("Avant / Après"), ecrit("Demandez votre devis"),
                                               ecrit("Le hall après"), ecrit("facade nord"), ecrit("— · —")}))}));
  EXPECT_TRUE(controler_la_fidelite(c, b).ecarts.empty()) << controler_la_fidelite(c, b).ecarts.front();
}

}  // namespace
