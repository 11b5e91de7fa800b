/*
 * Exercises the reading of a video composition from JSON: defaults, refusals with their place,
 * repairs, derived values and the written file form. Small builders make a minimal valid
 * composition or one holding a single layer, and each test changes one thing in it. The changed
 * value goes through `lire_composition`, or through `lire_composition_du_texte` for a file's text,
 * and the result is compared with `refus_de`, with derived values such as `taille` and `duree`, or
 * with the bytes of `ecrire_composition`. The builders share no state, but a result must be seen
 * to be ok before it is dereferenced. Error messages are compared word for word, so a change of
 * wording in the reader shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support/dossier_temporaire.hpp"
#include "video/video.hpp"
#include "video/instantanes.hpp"

namespace {

using orvalin::commun::Json;
using namespace orvalin::video;

// The default of one second is the shortest duration the reader accepts, so a scene built without
// arguments is valid as it stands. Nothing is checked here: out-of-range, NaN and infinite
// durations go through untouched, and the refusal cases count on that.
Json scene_json(double duree = 1, Json calques = Json::array()) {
  return {{"duration", duree}, {"layers", std::move(calques)}};
}

// Gives only a title and scenes, so whatever else a test sees in the record comes from a default.
// An optional field is then added by key on the returned value.
Json composition_json(Json scenes = Json::array({scene_json()})) {
  return {{"title", "Chantier"}, {"scenes", std::move(scenes)}};
}

// The layer is alone in the only scene, which is why the errors expected for it are placed at
// scenes.0.layers.0. Three seconds lie well inside the 1 to 30 allowed, so the scene adds no error
// of its own.
Json avec_calque(Json calque) {
  return composition_json(Json::array({scene_json(3, Json::array({std::move(calque)}))}));
}

// Flattens the refusal to a string in which empty means accepted. Tests compare it directly with
// the expected message and also use `empty()` as the verdict, so a refusal must not have an empty
// text.
std::string refus(const Json& valeurs) {
  auto r = refus_de(valeurs);
  return r ? r->texte() : "";
}

// Every kind of layer once, every optional field given somewhere.
Json composition_complete() {
  // Eight layers fill this scene to the limit, so the three remaining kinds have to go in the
  // second one. A new kind of layer belongs in the second list, since a ninth here would make the
  // whole composition refused.
  const Json calques1 = Json::array(
      {{{"type", "text"}, {"text", "Livré en 3 jours !"}, {"role", "title"}, {"highlight", "3 JOURS"}, {"color", "#ffb400"}},
       {{"type", "image"}, {"path", "/photos/logo.png"}, {"position", "logo"}, {"start", 0.6}},
       {{"type", "figure"}, {"value", 98}, {"label", "% de clients satisfaits"}, {"icon", "star"}, {"visual", "ring"}},
       {{"type", "icon"}, {"name", "house"}},
       {{"type", "motif"}, {"name", "route"}, {"labels", {"Nantes", "Angers"}}},
       {{"type", "line"}, {"values", {1, 2.5, 4}}, {"start_label", "2020"}, {"end_label", "2024"}},
       {{"type", "list"}, {"items", {"Isolation", "Façade"}}, {"marker", "check"}},
       {{"type", "before_after"}, {"before", "/photos/avant.jpg"}, {"after", "/photos/après.jpg"}}});
  const Json calques2 = Json::array(
      {{{"type", "lower_third"}, {"title", "Bati Ouest"}, {"subtitle", "Nantes"}},
       {{"type", "call_to_action"}, {"text", "Devis gratuit"}, {"contact", "02 40 00 00 00"}},
       {{"type", "chart"}, {"style", "progress"}, {"items", {{{"label", "Toiture"}, {"value", 80}}}}, {"max", 150}}});
  // The composition cites five files: the music, one background photo, the logo and the before and
  // after pictures. The round-trip test counts them, so adding or removing a path here changes
  // that count. The third scene holds only html and narration because a free scene may carry
  // neither layers nor a background photo.
  return {{"title", "Rénovation"},
          {"destination", "social"},
          {"quality", "1080p"},
          {"fps", 25},
          {"music", "/musique/calme.mp3"},
          {"theme", {{"accent", "#22D3EE"}, {"primary", "#8B5CF6"}}},
          {"scenes", Json::array({{{"duration", 4}, {"background_image", "/photos/fond.jpg"}, {"layers", calques1}},
                                  {{"duration", 3.5}, {"layers", calques2}, {"transition", "cut"}},
                                  {{"duration", 5}, {"html", "<div>ok</div>"}, {"narration", "Fin."}}})}};
}

// Pins the defaults twice, through the derived values and through the written text. A changed
// default, a renamed field or a new field order breaks the text comparison even when the derived
// values stay the same.
TEST(CompositionVideo, une_composition_minimale_prend_tous_ses_defauts) {
  const auto lue = lire_composition(composition_json());
  // The assertion stops the test here on a refusal, since the lines below dereference the result.
  // The message is streamed so that the failure tells which field was refused.
  ASSERT_TRUE(lue.ok()) << lue.erreur().message;
  EXPECT_EQ(taille(*lue), std::make_pair(1280, 720));
  EXPECT_EQ(duree(*lue), 1.0);
  // There is one transition per scene, the last included. The last one overlaps no following
  // scene, so the total above stays 1.0 and is not shortened by `TRANSITION_S`.
  EXPECT_EQ(transitions(*lue), std::vector<double>{TRANSITION_S});
  // The file form: every field in order, defaults written, 1 written 1.0, fps an integer, no html.
  EXPECT_EQ(ecrire_composition(*lue), R"({
  "title": "Chantier",
  "destination": null,
  "format": "landscape",
  "quality": "720p",
  "fps": 30,
  "language": "fr",
  "theme": {
    "background": "#14284B",
    "text": "#FFFFFF",
    "accent": "#FFB400",
    "font": "segoe",
    "primary": null,
    "surface": "#F5EFE4",
    "ink": null,
    "title_font": null,
    "number_font": null,
    "title_style": null,
    "decor": null
  },
  "music": null,
  "sound": "subtle",
  "voice": "none",
  "captions": false,
  "scenes": [
    {
      "duration": 1.0,
      "background_color": null,
      "background_image": null,
      "motion": "zoom_in",
      "fit": "auto",
      "layout": "full",
      "side": "right",
      "layers": [],
      "transition": "fade",
      "narration": null
    }
  ]
})");
}

// An explicit format wins over the destination, and the destination only fills a gap. With
// "social" alone the 720p size is 720 by 1280, while "social" with "landscape" gives 1280 by 720.
TEST(CompositionVideo, le_format_vient_de_la_destination_seulement_quand_il_manque) {
  struct Cas {
    Json destination;
    Json format;  // null: left out
    std::pair<int, int> attendue;
  };
  // The last row gives neither field and falls back to landscape. The "presentation" row uses a
  // square format, which differs from the default, so it shows that the given format was followed.
  const std::vector<Cas> cas = {
      {"social", nullptr, {720, 1280}},      {"social", "landscape", {1280, 720}}, {"web", nullptr, {1280, 720}},
      {"presentation", "square", {720, 720}}, {nullptr, nullptr, {1280, 720}},
  };
  for (const auto& c : cas) {
    Json v = composition_json();
    if (!c.destination.is_null()) v["destination"] = c.destination;
    if (!c.format.is_null()) v["format"] = c.format;
    auto lue = lire_composition(v);
    ASSERT_TRUE(lue.ok()) << lue.erreur().message;
    EXPECT_EQ(taille(*lue), c.attendue) << v.dump();
    // An explicit null reads as absent.
    v["format"] = c.format;
    // When the format is null this second reading meets a key that is present with a null value,
    // where the first reading met no key at all. Both must give the same size.
    EXPECT_EQ(taille(*lire_composition(v)), c.attendue) << v.dump();
  }
  // Quality sets the short side and format the shape: 1080p gives 1920 by 1080, 1080 by 1920 or
  // 1080 by 1080. One value is reused because each turn overwrites the format of the turn before.
  Json grand = composition_json();
  grand["quality"] = "1080p";
  for (const auto& [format, attendue] : std::vector<std::pair<std::string, std::pair<int, int>>>{
           {"landscape", {1920, 1080}}, {"portrait", {1080, 1920}}, {"square", {1080, 1080}}}) {
    grand["format"] = format;
    EXPECT_EQ(taille(*lire_composition(grand)), attendue);
  }
}

// Each row holds a single cause and the exact text of its refusal, place included. Limits are
// tested just past their edge, such as 31 seconds, 21 scenes or 9 layers; the next test takes the
// values that sit on the edge.
TEST(CompositionVideo, refuse_chaque_entree_fautive_a_son_lieu) {
  const Json texte = {{"type", "text"}, {"text", "Livré en 3 jours !"}};
  // Works on a copy of the valid text layer, so one case cannot leak into the next. The field is
  // added if missing, which lets the same helper set a colour or a highlight.
  const auto texte_avec = [&](const char* champ, Json valeur) {
    Json t = texte;
    t[champ] = std::move(valeur);
    return avec_calque(t);
  };
  // Without an argument max is given as null, which reads as absent. That is why the case with
  // 120, 50 and 101 is measured against 100 and names Toit and Sol but not Mur.
  const auto graphique = [](const char* style, Json barres, Json max = nullptr) {
    return avec_calque({{"type", "chart"}, {"style", style}, {"items", std::move(barres)}, {"max", std::move(max)}});
  };
  // One more than each limit: 21 scenes against 20, and 9 layers against 8. The first of the nine
  // icons also serves as the forbidden layer of a free scene, so it must stay valid by itself.
  Json vingt_et_une = Json::array(), neuf = Json::array();
  for (int i = 0; i < 21; ++i) vingt_et_une.push_back(scene_json());
  for (int i = 0; i < 9; ++i) neuf.push_back({{"type", "icon"}, {"name", "star"}});
  // The unknown field sits three levels down, so the expected place has to carry both list
  // positions. The refusal also lists the fields allowed for that kind of layer, in the model's
  // order.
  Json inconnu_profond = avec_calque(texte);
  inconnu_profond["scenes"][0]["layers"][0]["font"] = "arial";
  Json theme_inconnu = composition_json();
  theme_inconnu["theme"] = {{"police", "x"}};
  Json cartoon = composition_json();
  cartoon["scenes"][0]["cartoon"] = "pixar";

  struct Cas {
    const char* nom;
    Json valeurs;
    std::string erreur;
  };
  // Some rows fix which rule speaks first. In the chart with Toit at 120 and a bar labelled "50"
  // worth 50, both the maximum and the label are at fault, and only the label is reported. Labels
  // are quoted trimmed, so " 98 % " appears as « 98 % ». A highlight must occur as a run of words:
  // "jours 3" uses words of the text but in the wrong order, and one made only of punctuation is
  // refused although an empty one is accepted.
  const std::vector<Cas> cas = {
      {"champ inconnu en profondeur", inconnu_profond,
       "scenes.0.layers.0.font : champ non permis (champs permis : type, text, role, position, entrance, start, color, "
       "highlight, backdrop)"},
      {"champ inconnu du thème", theme_inconnu,
       "theme.police : champ non permis (champs permis : background, text, accent, font, primary, surface, ink, "
       "title_font, number_font, title_style, decor)"},
      {"couleur courte", texte_avec("color", "#FFF"), "scenes.0.layers.0.color : doit suivre le motif ^#[0-9A-Fa-f]{6}$"},
      {"couleur sans dièse", texte_avec("color", "FFB400"),
       "scenes.0.layers.0.color : doit suivre le motif ^#[0-9A-Fa-f]{6}$"},
      {"couleur longue", texte_avec("color", "#FFB4000"),
       "scenes.0.layers.0.color : doit suivre le motif ^#[0-9A-Fa-f]{6}$"},
      {"durée trop courte", composition_json(Json::array({scene_json(0.5)})),
       "scenes.0.duration : doit être supérieur ou égal à 1.0"},
      {"durée trop longue", composition_json(Json::array({scene_json(31)})),
       "scenes.0.duration : doit être inférieur ou égal à 30.0"},
      {"durée NaN", composition_json(Json::array({scene_json(std::nan(""))})),
       "scenes.0.duration : doit être un nombre fini"},
      {"durée infinie", composition_json(Json::array({scene_json(std::numeric_limits<double>::infinity())})),
       "scenes.0.duration : doit être un nombre fini"},
      {"21 scènes", composition_json(vingt_et_une), "scenes : doit compter au plus 20 éléments"},
      {"9 calques", composition_json(Json::array({scene_json(3, neuf)})),
       "scenes.0.layers : doit compter au plus 8 éléments"},
      {"calque sans type", avec_calque({{"text", "x"}}),
       "scenes.0.layers.0.type : champ requis ('text', 'image', 'figure', 'icon', 'motif', 'line', 'list', "
       "'before_after', 'lower_third', 'call_to_action' ou 'chart')"},
      {"calque d'un type inconnu", avec_calque({{"type", "video"}}),
       "scenes.0.layers.0.type : doit valoir 'text', 'image', 'figure', 'icon', 'motif', 'line', 'list', "
       "'before_after', 'lower_third', 'call_to_action' ou 'chart'"},
      {"html blanc", composition_json(Json::array({{{"duration", 3}, {"html", " \n\u00a0"}}})),
       "scenes.0.html : doit contenir autre chose que des blancs"},
      {"html avec un calque", composition_json(Json::array({{{"duration", 3}, {"html", "<p>x</p>"}, {"layers", Json::array({neuf[0]})}}})),
       "scenes.0 : une scène libre (html) est toute la scène : ni layers ni background_image."},
      {"html avec une photo de fond", composition_json(Json::array({{{"duration", 3}, {"html", "<p>x</p>"}, {"background_image", "/a.jpg"}}})),
       "scenes.0 : une scène libre (html) est toute la scène : ni layers ni background_image."},
      {"surlignage absent", texte_avec("highlight", "4 jours"),
       "scenes.0.layers.0 : highlight « 4 jours » : ces mots doivent figurer dans text."},
      {"surlignage dans le désordre", texte_avec("highlight", "jours 3"),
       "scenes.0.layers.0 : highlight « jours 3 » : ces mots doivent figurer dans text."},
      {"surlignage de ponctuation", texte_avec("highlight", "! ?"),
       "scenes.0.layers.0 : highlight « ! ? » : ces mots doivent figurer dans text."},
      {"libellé qui répète la valeur", avec_calque({{"type", "figure"}, {"value", 98}, {"unit", "%"}, {"label", " 98 % "}}),
       "scenes.0.layers.0 : label « 98 % » répète la valeur : écris ce que le chiffre mesure (ex. « de clients "
       "satisfaits »)."},
      {"graphique bar d'une barre", graphique("bar", {{{"label", "2024"}, {"value", 3}}}),
       "scenes.0.layers.0 : chart bar : 2 barres au moins (une seule valeur : prends figure)."},
      {"progress au-delà de 100", graphique("progress", {{{"label", "Toit"}, {"value", 120}}, {{"label", "Mur"}, {"value", 50}}, {{"label", "Sol"}, {"value", 101}}}),
       "scenes.0.layers.0 : chart progress : valeur au-delà de max (100) pour Toit, Sol."},
      {"progress au-delà d'un max décimal", graphique("progress", {{{"label", "Toit"}, {"value", 3}}}, 2.5),
       "scenes.0.layers.0 : chart progress : valeur au-delà de max (2.5) pour Toit."},
      {"progress dont le libellé répète la valeur", graphique("progress", {{{"label", "Toit"}, {"value", 120}}, {{"label", "50"}, {"value", 50}}}),
       "scenes.0.layers.0 : label « 50 » répète la valeur : écris ce que le chiffre mesure (ex. « de clients "
       "satisfaits »)."},
      {"max nul", graphique("progress", {{{"label", "Toit"}, {"value", 3}}}, 0), "scenes.0.layers.0.max : doit être supérieur à 0"},
      {"cartoon non nul", cartoon,
       "scenes.0.cartoon : champ non permis (champs permis : duration, background_color, background_image, motion, "
       "fit, layout, side, layers, transition, narration, html)"},
      {"fps hors liste", [] { Json v = composition_json(); v["fps"] = 29; return v; }(),
       "fps : doit valoir 24, 25 ou 30"},
  };
  // Checks the listing of errors and the reading itself, so a value cannot be reported as faulty
  // and still give a record.
  for (const auto& c : cas) {
    EXPECT_EQ(refus(c.valeurs), c.erreur) << c.nom;
    EXPECT_FALSE(lire_composition(c.valeurs).ok()) << c.nom;
  }
  // Every error at once, each at its place.
  Json plusieurs = composition_json(Json::array({scene_json(0.5), scene_json(2, Json::array({{{"type", "icon"}}}))}));
  // The three faults sit at different depths: the title, a field of the first scene and a layer of
  // the second. They come out joined by "; " in the order of the document, and the reading must
  // carry the same joined text.
  plusieurs["title"] = "";
  EXPECT_EQ(refus(plusieurs),
            "title : doit compter au moins 1 caractère; scenes.0.duration : doit être supérieur ou égal à 1.0; "
            "scenes.1.layers.0.name : champ requis");
  EXPECT_EQ(lire_composition(plusieurs).erreur().message, refus(plusieurs));
}

// The counterpart of the refusals: values on the limits pass, and some labels are changed before
// the rules are applied. The tests look at the layer as it was read, since the repair is visible
// only there.
TEST(CompositionVideo, accepte_les_cas_limites_et_les_repare_avant_lecture) {
  // Returns the first layer of the record as JSON, after defaults and repairs. A refusal is noted
  // as a failure and gives a null value, so the dereference is never reached and the other cases
  // still run.
  const auto calque_lu = [](Json calque) {
    auto lue = lire_composition(avec_calque(std::move(calque)));
    EXPECT_TRUE(lue.ok()) << lue.erreur().message;
    return lue.ok() ? lue->scenes().at(0).calques().at(0).json() : Json();
  };
  // Both ends of the duration range are included, 1 as well as 30.
  for (double d : {1.0, 30.0}) EXPECT_TRUE(lire_composition(composition_json(Json::array({scene_json(d)}))).ok()) << d;
  Json vingt = Json::array();
  // Twenty scenes of 30 seconds run for nearly ten minutes and are still read. The reader limits
  // the scene count and each duration; the 120-second total is checked by the engine's
  // `erreurs_de_mise_en_page`.
  for (int i = 0; i < 20; ++i) vingt.push_back(scene_json(30));
  EXPECT_TRUE(lire_composition(composition_json(vingt)).ok());
  // Highlights: case and end punctuation do not count; an empty one is not looked for.
  for (const char* h : {"3 JOURS", "« jours ! »", ""})
    calque_lu({{"type", "text"}, {"text", "Livré en 3 jours !"}, {"highlight", h}});
  // The per-cent sign moves from the label to an absent or empty unit.
  EXPECT_EQ(calque_lu({{"type", "figure"}, {"value", 98}, {"label", "%"}})["unit"], "%");
  // An empty unit counts as absent, so the sign leaves the label for the unit. The blanks around
  // it go too: "  % de satisfaction " becomes "de satisfaction".
  const Json deplace = calque_lu({{"type", "figure"}, {"value", 98}, {"unit", ""}, {"label", "  % de satisfaction "}});
  EXPECT_EQ(deplace["unit"], "%");
  EXPECT_EQ(deplace["label"], "de satisfaction");
  // The unit is already taken by "ans", so the sign stays in the label and nothing is moved.
  EXPECT_EQ(calque_lu({{"type", "figure"}, {"value", 3}, {"unit", "ans"}, {"label", "% garantie"}})["label"], "% garantie");
  // The value of 120 passes only because max is raised to 150; against the usual 100 the same bar
  // is refused in the test above.
  calque_lu({{"type", "chart"}, {"style", "progress"}, {"items", {{{"label", "Toit"}, {"value", 120}}}}, {"max", 150}});
  // A bar chart's labels and max are not held against its values.
  calque_lu({{"type", "chart"}, {"items", {{{"label", "2023"}, {"value", 120}}, {{"label", "2024"}, {"value", 500}}}}, {"max", 1}});
  // A free scene alone; a null cartoon reads as absent.
  EXPECT_TRUE(lire_composition(composition_json(Json::array({{{"duration", 3}, {"html", "<p>x</p>"}}}))).ok());
  Json ancienne = composition_json();
  ancienne["scenes"][0]["cartoon"] = nullptr;
  const auto lue = lire_composition(ancienne);
  ASSERT_TRUE(lue.ok()) << lue.erreur().message;
  // Compares whole records, so the null field must leave no trace at all, not merely be tolerated.
  EXPECT_EQ(*lue, *lire_composition(composition_json()));
}

TEST(CompositionVideo, repete_la_valeur_ne_regarde_que_les_lettres_du_reste) {
  struct Cas {
    const char* libelle;
    const char* unite;
    bool repete;
  };
  // The unit is set aside wherever it occurs, then the rest is searched for letters. "98 %
  // clients" keeps letters and repeats nothing, while "m² 120 m²" with the unit " m² " keeps only
  // digits. Letters outside ASCII count, as "12 ΔT" shows. A blank label gives false, although it
  // has no letter either.
  const std::vector<Cas> cas = {
      {"98 %", "%", true},          {"48", "", true},          {"m²", "m²", true},       {"m² 120 m²", " m² ", true},
      {"", "", false},              {"   ", "%", false},       {"de clients satisfaits", "%", false},
      {"98 % clients", "%", false}, {"ans", "ans", true},      {"12 ΔT", "", false},      {"(3)", "", true},
  };
  for (const auto& c : cas) EXPECT_EQ(repete_la_valeur(c.libelle, c.unite), c.repete) << c.libelle << " / " << c.unite;
}

TEST(CompositionVideo, valeurs_derivees_chronologie_debuts_et_fichiers) {
  // The scenes add up to 12 seconds. The first fades for 0.6, the second cuts and the last fades
  // with nothing after it, so only the first overlap is taken off: 12 - 0.6 = 11.4.
  Json scenes = Json::array({scene_json(3), scene_json(4), scene_json(5)});
  for (auto& s : scenes) s["transition"] = "fade";
  scenes[1]["transition"] = "cut";
  auto lue = lire_composition(composition_json(scenes));
  ASSERT_TRUE(lue.ok());
  EXPECT_NEAR(duree(*lue), 11.4, 1e-9);
  EXPECT_EQ(transitions(*lue), (std::vector<double>{0.6, 0.0, 0.6}));
  for (auto& s : scenes) s["transition"] = "cut";
  // With cuts alone nothing is subtracted, so the sum of whole seconds can be compared exactly;
  // the fade case above needs a tolerance.
  EXPECT_EQ(duree(*lire_composition(composition_json(scenes))), 12.0);

  const Json sans = {{"type", "icon"}, {"name", "star"}};
  Json a_une = sans;
  a_une["start"] = 1;
  // A layer without a start comes 0.15 s after the one before it, and the first comes at 0. The
  // third fixes its start at 1, so the fourth follows from there at 1.15 and not from its rank in
  // the list.
  const auto la_scene = lire_scene(scene_json(5, Json::array({sans, sans, a_une, sans})));
  ASSERT_TRUE(la_scene.ok()) << la_scene.erreur().message;
  EXPECT_EQ(debuts_des_calques(*la_scene), (std::vector<double>{0, 0.15, 1, 1.15}));

  // The folder has to outlive the checks below, because missing files are looked for on the disk.
  orvalin::tests::DossierTemporaire dossier;
  const std::string present = (dossier / "photo.jpg").string();
  orvalin::tests::ecrire_fichier(present, "x");
  const std::string absent = (dossier / "fond.jpg").string();
  const std::string un_dossier = dossier.chemin().string();
  // The expected lists give the music first, then for each scene its background and its layers.
  // Repeats are kept, so the missing photo appears twice. A path that leads to a folder counts as
  // missing, and the picture named inside the html is not listed.
  Json v = composition_json(Json::array(
      {{{"duration", 3}, {"background_image", absent}, {"layers", {{{"type", "image"}, {"path", present}}}}},
       {{"duration", 3},
        {"background_image", absent},
        {"layers", {{{"type", "before_after"}, {"before", un_dossier}, {"after", present}}}}},
       {{"duration", 3}, {"html", "<img src='/x.png'>"}}}));
  v["music"] = present;
  lue = lire_composition(v);
  ASSERT_TRUE(lue.ok()) << lue.erreur().message;
  EXPECT_EQ(fichiers_cites(*lue), (std::vector<std::string>{present, absent, present, absent, un_dossier, present}));
  EXPECT_EQ(fichiers_absents(*lue), (std::vector<std::string>{absent, absent, un_dossier}));
}

// First a round trip: write, read, write again, and expect the same bytes. Then texts that cannot
// be read, each of which must give a clear message and not a broken record or a crash.
TEST(CompositionVideo, le_texte_d_un_fichier_se_relit_a_l_identique_ou_est_refuse_clairement) {
  const auto lue = lire_composition(composition_complete());
  ASSERT_TRUE(lue.ok()) << lue.erreur().message;
  const std::string ecrit = ecrire_composition(*lue);
  // The values were given as 1, 2.5 and 4; the text shows that whole numbers in a field of reals
  // are written with a decimal part.
  EXPECT_NE(ecrit.find("\"values\": [\n            1.0,\n            2.5,\n            4.0\n          ]"), std::string::npos);
  EXPECT_NE(ecrit.find("\"after\": \"/photos/après.jpg\""), std::string::npos);
  EXPECT_NE(ecrit.find("\"html\": \"<div>ok</div>\""), std::string::npos);
  EXPECT_NE(ecrit.find("\"fps\": 25,"), std::string::npos);
  const auto relue = lire_composition_du_texte(ecrit);
  ASSERT_TRUE(relue.ok()) << relue.erreur().message;
  EXPECT_EQ(ecrire_composition(*relue), ecrit);
  EXPECT_EQ(fichiers_cites(*relue).size(), 5u);

  struct Cas {
    const char* nom;
    std::string texte;
    std::string debut_du_message;
  };
  // A hundred thousand lists inside one another, closed properly so that only the depth is at
  // fault. The depth limit of 32 must stop the reading before nesting of this size can exhaust the
  // stack.
  std::string profond(100000, '[');
  profond += std::string(100000, ']');
  std::string lourd = R"({"title": ")" + std::string(50 * 1024 * 1024, 'a') + R"(", "scenes": []})";
  // The code `composition_illisible` is expected in all these rows, before any field is looked at:
  // the number beyond the reals in "title" is reported as too large, not as a title of the wrong
  // type. The half text is cut from a valid one, so nothing but the cut makes it fail.
  const std::vector<Cas> cas = {
      {"marque d'ordre", "\xEF\xBB\xBF" + ecrit, "le fichier de composition commence par une marque d'ordre"},
      {"latin-1", "{\"title\": \"R\xE9novation\", \"scenes\": []}", "le fichier de composition n'est pas un JSON valide"},
      {"tronqué", ecrit.substr(0, ecrit.size() / 2), "le fichier de composition n'est pas un JSON valide"},
      {"imbriqué 100 000 fois", profond, "le fichier de composition imbrique plus de 32 niveaux"},
      {"50 Mo", lourd, "le fichier de composition dépasse 4 Mo"},
      {"pas un objet", "[1, 2]", "le fichier de composition doit tenir un objet JSON"},
      {"nombre hors des réels", R"({"title": "a", "scenes": [{"duration": 1e999}]})",
       "le fichier de composition tient un nombre trop grand pour être lu"},
      {"nombre négatif hors des réels", R"({"title": -1e400, "scenes": []})",
       "le fichier de composition tient un nombre trop grand pour être lu"},
  };
  for (const auto& c : cas) {
    const auto r = lire_composition_du_texte(c.texte);
    ASSERT_FALSE(r.ok()) << c.nom;
    EXPECT_EQ(r.erreur().code, "composition_illisible") << c.nom;
    // Finding the prefix at position 0 means the message starts with it. What follows is left
    // free, so details added after the prefix do not break the test.
    EXPECT_EQ(r.erreur().message.rfind(c.debut_du_message, 0), 0u) << c.nom << ": " << r.erreur().message;
  }
  // This text is sound JSON and breaks a rule of the model, so the code changes from
  // `composition_illisible` to `composition_invalide`, and the message has the same form as for a
  // value given directly.
  const auto invalide = lire_composition_du_texte(R"({"title": "x", "scenes": [{"duration": 31}]})");
  ASSERT_FALSE(invalide.ok());
  EXPECT_EQ(invalide.erreur().code, "composition_invalide");
  EXPECT_EQ(invalide.erreur().message, "scenes.0.duration : doit être inférieur ou égal à 30.0");
}

// A file's text is read where it stands, a mapping through a copy of it: both
// must give the one reading's every error as `refus_de` lists them, or the
// same record and the same written bytes, and leave the mapping as given.
TEST(CompositionVideo, le_texte_et_les_valeurs_donnent_le_meme_refus_et_les_memes_octets) {
  // Starts from a fresh complete composition each time and replaces what stands at the pointer. A
  // member that is absent is added, as with "/format", which the complete composition does not
  // give.
  const auto change = [](const char* pointeur, Json valeur) {
    Json v = composition_complete();
    v[Json::json_pointer(pointeur)] = std::move(valeur);
    return v;
  };
  Json sans_type = composition_complete();
  sans_type["scenes"][0]["layers"][3].erase("type");
  // Five faults spread over the root, the theme, two layers and a scene. They are set here in
  // another order than the one in which the refusal lists them at the end of the test.
  Json plusieurs = change("/scenes/0/layers/2/label", "98 %");
  plusieurs["scenes"][1]["layers"][0]["couleur"] = "rouge";
  plusieurs["scenes"][2]["duration"] = 0;
  plusieurs["fps"] = 29;
  plusieurs["theme"]["accent"] = "#FFF";
  // A case that is accepted but repaired: the sign moves into the empty unit. It is the one that
  // would reveal a repair made on the caller's value instead of on a copy.
  Json pourcent = change("/scenes/0/layers/2/label", " % de clients");
  pourcent["scenes"][0]["layers"][2]["unit"] = "";
  const std::vector<std::pair<const char*, Json>> cas = {
      {"complète", composition_complete()},
      {"sans titre ni thème", [] { Json v = composition_complete(); v.erase("title"); v.erase("theme"); return v; }()},
      {"format donné", change("/format", "square")},
      {"fps non signé", change("/fps", 30u)},
      {"fps hors liste", change("/fps", 29)},
      {"cartoon nul", change("/scenes/0/cartoon", nullptr)},
      {"cartoon donné", change("/scenes/0/cartoon", "pixar")},
      {"pour cent déplacé", pourcent},
      {"libellé qui répète", change("/scenes/0/layers/2/label", "98")},
      {"calque sans type", sans_type},
      {"calque d'un autre type", change("/scenes/1/layers/1/type", "text")},
      {"liste au lieu d'objet", change("/scenes/1", Json::array())},
      {"html et photo de fond", change("/scenes/2/background_image", "/a.jpg")},
      {"plusieurs erreurs à plusieurs profondeurs", plusieurs},
  };
  // Each case is read as values and as text, and both results are measured against `refus_de`. An
  // empty refusal must go with two successful readings, a filled one with two failures carrying
  // that very text.
  for (const auto& [nom, valeurs] : cas) {
    SCOPED_TRACE(nom);
    const Json donnees = valeurs;
    const auto par_valeurs = lire_composition(donnees);
    const auto par_texte = lire_composition_du_texte(orvalin::commun::ecrire_json(donnees));
    // Compared right after both readings, while the given value can still be set against the
    // untouched case.
    EXPECT_EQ(donnees, valeurs);
    const std::string refuse = refus(donnees);
    ASSERT_EQ(par_valeurs.ok(), refuse.empty());
    ASSERT_EQ(par_texte.ok(), refuse.empty());
    if (!refuse.empty()) {
      EXPECT_EQ(par_valeurs.erreur().code, "composition_invalide");
      EXPECT_EQ(par_valeurs.erreur().message, refuse);
      EXPECT_EQ(par_texte.erreur().code, "composition_invalide");
      EXPECT_EQ(par_texte.erreur().message, refuse);
      // A refused case has no record to compare, and the lines below would dereference a failed
      // result.
      continue;
    }
    EXPECT_EQ(*par_texte, *par_valeurs);
    EXPECT_EQ(ecrire_composition(*par_texte), ecrire_composition(*par_valeurs));
  }
  // Pins the order and wording for the case with five faults. Without it, the loop would show only
  // that the readings agree with one another, not that the list is complete.
  EXPECT_EQ(refus(plusieurs),
            "fps : doit valoir 24, 25 ou 30; theme.accent : doit suivre le motif ^#[0-9A-Fa-f]{6}$; "
            "scenes.0.layers.2 : label « 98 % » répète la valeur : écris ce que le chiffre mesure (ex. « de clients "
            "satisfaits »).; scenes.1.layers.0.couleur : champ non permis (champs permis : type, title, subtitle, "
            "start); scenes.2.duration : doit être supérieur ou égal à 1.0");
}

// The offered schema is pinned by a reviewed file; ORVALIN_REECRIRE_INSTANTANES=1
// rewrites it after a deliberate change.
TEST(CompositionVideo, le_schema_offert_est_celui_de_l_instantane) {
  // The closing newline is added before the comparison, so the stored file must end with one as
  // well.
  const std::string offert = orvalin::commun::ecrire_json(modele_de_la_composition().schema_offert(),
                                                          orvalin::commun::FormeJson::stockee()) +
                             "\n";
  EXPECT_EQ(offert, orvalin::tests::video::instantane("schema_de_la_composition.json", offert));
}

}  // namespace
