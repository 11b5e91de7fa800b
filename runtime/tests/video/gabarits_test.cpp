/*
 * Checks how content given as JSON (title, points, figures, photos, phone) becomes a composition
 * of timed scenes under a named template. Most tests follow one path: contenu() reads the JSON,
 * depuis_gabarit() builds the scenes from it, and compose() or echec() hands back the result or
 * the failure. Photo sizes and logos come from one shared read-only table, so the picture paths in
 * the tests name no real files. The tests then read scenes and layers by position, which makes the
 * order of both part of what is checked.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "video/video.hpp"
#include "video/instantanes.hpp"

namespace {

using orvalin::commun::Json;
using namespace orvalin::video;

// Photos and logos by path; any other path cannot be opened.
class PhotosFactices final : public Photos {
 public:
  // Width first, then height, as the photo is displayed. A logo's path has no entry here, since
  // the two maps are looked up separately.
  std::map<std::string, std::pair<int, int>> tailles;
  std::map<std::string, Logo> logos;

  // An absent path gives nullopt and not a zero size; tests rely on this to play a photo that
  // cannot be opened, such as /p/absent.jpg.
  std::optional<std::pair<int, int>> taille_affichee(const std::string& chemin) const override {
    auto it = tailles.find(chemin);
    if (it == tailles.end()) return std::nullopt;
    return it->second;
  }
  std::optional<Logo> logo(const std::string& chemin) const override {
    auto it = logos.find(chemin);
    if (it == logos.end()) return std::nullopt;
    return it->second;
  }
};

// Built once on first use, then shared by reference. It stays const so that no test can change the
// pictures another one sees.
const PhotosFactices& photos() {
  static const PhotosFactices p = [] {
    PhotosFactices f;
    for (const char* c : {"/p/paysage1.jpg", "/p/paysage2.jpg", "/p/paysage3.jpg", "/p/paysage4.jpg", "/p/paysage5.jpg"})
      f.tailles[c] = {1600, 900};
    // Neither shape is wide: 900 x 1600 is taller than it is wide and 1000 x 1000 is the limit
    // case between the two orientations.
    f.tailles["/p/portrait.jpg"] = {900, 1600};
    f.tailles["/p/carre.jpg"] = {1000, 1000};
    f.logos["/p/logo_large.png"] = {400, 100, {0, 0, 0, 0}};
    f.logos["/p/logo_opaque.png"] = {200, 200, {255, 255, 250, 255}};
    // Differs from the logo above only by its third value, 249 instead of 250. The pair brackets a
    // limit: the motion test expects the surface colour behind the first and the primary colour
    // behind this one.
    f.logos["/p/logo_presque.png"] = {200, 200, {255, 255, 249, 255}};
    return f;
  }();
  return p;
}

// Adds a title when the test gives none, so even {} can be read and each test states just what
// matters to it. v is taken by value, which leaves the caller's JSON as it was. A refused content
// is recorded as a test failure and replaced by a default one, so the test goes on.
ContenuDeGabarit contenu(Json v) {
  if (!v.contains("title")) v["title"] = "Rénovation de façade";
  auto lu = lire_contenu(v);
  EXPECT_TRUE(lu.ok()) << lu.erreur().message;
  return lu.ok() ? *lu : ContenuDeGabarit();
}

// For content that must succeed. On failure it reports the message and returns an empty
// composition, so a test that indexes scenes is best preceded by an ASSERT on their number.
Composition compose(const char* gabarit, Json v) {
  auto c = depuis_gabarit(gabarit, contenu(std::move(v)), photos());
  // The message is built even when the check passes, hence the test on ok() before erreur() is
  // read.
  EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.erreur().message);
  return c.ok() ? *c : Composition();
}

// The counterpart of compose(): the content must still be readable, as contenu() checks it, and
// the failure must come from building the template. An unexpected success gives an empty failure,
// so the comparisons that follow fail too.
EchecDuGabarit echec(const char* gabarit, Json v) {
  auto c = depuis_gabarit(gabarit, contenu(std::move(v)), photos());
  EXPECT_FALSE(c.ok()) << gabarit;
  return c.ok() ? EchecDuGabarit{} : c.erreur();
}

std::vector<double> durees(const Composition& c) {
  std::vector<double> d;
  for (const Scene& s : c.scenes()) d.push_back(s.duree());
  return d;
}

// Keeps the layers of type "text" alone, each as "role:text" in layer order. A call_to_action or
// lower_third layer does not appear, so an expected list can be shorter than the scene's layers.
std::vector<std::string> textes(const Scene& s) {
  std::vector<std::string> t;
  for (const Calque& c : s.calques())
    if (c.type() == "text") t.push_back(c.texte("role") + ":" + c.texte("text"));
  return t;
}

// Writes the charter's theme to text and parses it back, so that it compares as JSON with the
// "theme" entry of a composition. The style must be one that has a charter, since the result is
// dereferenced unchecked.
Json le_theme(std::string_view style) {
  return Json::parse(orvalin::commun::ecrire_json(domain::json_du_theme(domain::charte_du_style(style)->theme())));
}

// Follows a title from a lone scene to one with a subtitle, then with a signature. With nothing
// after it, the scene ends on a cut.
TEST(GabaritsVideo, un_titre_seul_donne_une_scene_sur_le_rouleau_et_la_charte_sobre) {
  const Composition c = compose("title", {});
  ASSERT_EQ(c.scenes().size(), 1u);
  const Scene s = c.scenes()[0];
  EXPECT_EQ(s.duree(), 5.0);
  EXPECT_EQ(s["transition"], "cut");
  EXPECT_TRUE(s["background_image"].is_null());
  EXPECT_EQ(s.calques()[0]["backdrop"], "stroke");
  EXPECT_EQ(s.calques()[0]["entrance"], "words");
  EXPECT_EQ(c["theme"], le_theme("sober"));
  EXPECT_EQ(c["format"], "landscape");

  // Exactly 50 characters, the longest subtitle that still gets a scene of its own. One more, 51,
  // and it stays on the first scene under the title, which brings the count back to one.
  const std::string cinquante(50, 'x');
  EXPECT_EQ(compose("title", {{"subtitle", cinquante}}).scenes().size(), 2u);
  const Composition longue = compose("title", {{"subtitle", cinquante + "y"}});
  ASSERT_EQ(longue.scenes().size(), 1u);
  EXPECT_EQ(textes(longue.scenes()[0]), (std::vector<std::string>{"title:Rénovation de façade", "subtitle:" + cinquante + "y"}));
  // Three words of title behind the roller: 0.7 + 3 × 0.09.
  EXPECT_EQ(longue.scenes()[0].calques()[1]["start"], 0.97);

  // Two moments: the signature scene holds the place under the subtitle.
  const Composition deux = compose("title", {{"subtitle", "Nantes et alentours"}, {"place", "Nantes"}, {"company", "Bati Ouest"}});
  // Layers are read by position: the kicker comes first and the lower third is the third, after
  // the subtitle's text.
  const auto calques = deux.scenes()[1].calques();
  EXPECT_EQ(calques[0]["role"], "kicker");
  EXPECT_EQ(calques[2]["type"], "lower_third");
  EXPECT_EQ(calques[2]["subtitle"], "Nantes");
  // The colour is taken from the first composition's theme. This holds because neither content
  // names a style or colours, so both use the same charter.
  EXPECT_EQ(deux.scenes()[1]["background_color"], c["theme"]["primary"]);
}

// Separates three sources of a theme: the style's charter, single fields of the content, and a
// theme object given by the content.
TEST(GabaritsVideo, le_theme_part_de_la_charte_et_garde_ce_que_le_contenu_donne) {
  const auto theme = [](Json v) { return theme_du_contenu(contenu(std::move(v))); };
  // The expected theme is the whole bold charter with one field replaced, so the comparison also
  // proves that brand_color changes primary and nothing else.
  domain::Theme gras = domain::charte_du_style("bold")->theme();
  gras.primary = "#123456";
  EXPECT_EQ(theme({{"style", "bold"}, {"brand_color", "#123456"}}), gras);

  // A theme object that sets just the accent. Background, surface and font then take fixed values,
  // whereas the fields compared with sobre below are still equal to those of the sober charter.
  const domain::Theme accent = theme({{"theme", {{"accent", "#00FF00"}}}});
  const domain::Theme sobre = domain::charte_du_style("sober")->theme();
  EXPECT_EQ(accent.background, "#14284B");
  EXPECT_EQ(accent.surface, "#F5EFE4");
  EXPECT_EQ(accent.font, "segoe");
  EXPECT_EQ(accent.accent, "#00FF00");
  EXPECT_EQ(accent.primary, sobre.primary);
  EXPECT_EQ(accent.ink, sobre.ink);
  EXPECT_EQ(accent.title_font, sobre.title_font);
  EXPECT_EQ(accent.number_font, sobre.number_font);
  EXPECT_EQ(accent.title_style, sobre.title_style);
  EXPECT_EQ(accent.decor, sobre.decor);
  // Even an empty theme is the content's own: the charter's colours do not come back.
  EXPECT_EQ(theme({{"style", "bold"}, {"theme", Json::object()}}).background, "#14284B");
  // These choices are given beside the style and not inside a theme object, so the charter's
  // background stays. Two names change on the way: title_look fills title_style and backdrop fills
  // decor.
  const domain::Theme choisi = theme({{"style", "tech"}, {"title_font", "georgia"}, {"title_look", "box"}, {"backdrop", "dots"}});
  EXPECT_EQ(choisi.title_font, "georgia");
  EXPECT_EQ(choisi.title_style, "box");
  EXPECT_EQ(choisi.decor, "dots");
  EXPECT_EQ(choisi.background, domain::charte_du_style("tech")->theme().background);
}

TEST(GabaritsVideo, la_scene_de_fin_suit_le_telephone_l_appel_et_la_signature) {
  // Takes the last scene of the title template, which is the closing one as soon as the content
  // has something to close on.
  const auto fin = [](Json v) { return compose("title", std::move(v)).scenes().back(); };
  const Scene telephone = fin({{"phone", "02 40 00 00 00"}});
  ASSERT_EQ(telephone.calques().size(), 2u);
  EXPECT_EQ(telephone.calques()[0]["type"], "call_to_action");
  // No wording was given, so the call takes the French default.
  EXPECT_EQ(telephone.calques()[0]["text"], mot_du_code("fr", "appel"));
  EXPECT_EQ(telephone.calques()[0]["start"], 0.2);
  // The scene has two layers but one line here, because the call itself is not a text layer. With
  // no company, the kicker carries the title.
  EXPECT_EQ(textes(telephone), (std::vector<std::string>{"kicker:Rénovation de façade"}));
  EXPECT_EQ(telephone.duree(), 4.0);

  // A call to action without a phone is not shown.
  const Scene appel = fin({{"call_to_action", "Devis gratuit"}, {"company", "Bati Ouest"}, {"place", "Nantes"}});
  EXPECT_EQ(textes(appel), (std::vector<std::string>{"title:Bati Ouest", "kicker:Bati Ouest · Nantes"}));
  // The signature is never said twice.
  const Scene deja_dit = fin({{"closing", "Bati Ouest"}, {"company", "Bati Ouest"}});
  // The closing sentence equals the company's name, so the name stands as title and body and no
  // signature kicker is added below.
  EXPECT_EQ(textes(deja_dit), (std::vector<std::string>{"title:Bati Ouest", "body:Bati Ouest"}));
  // Without phone, company or closing there is no last scene at all, only the title's.
  EXPECT_EQ(compose("title", {}).scenes().size(), 1u);
  EXPECT_EQ(anciennete("fr", 1998).find("1998") != std::string::npos, true);
}

TEST(GabaritsVideo, le_visuel_d_un_chiffre_vient_de_son_unite_et_de_son_pictogramme) {
  struct Cas {
    Json chiffre;
    std::string visuel;
    std::string icone;
  };
  // A percentage gives a ring at 98 but an icon at 120, which is more than a whole. Spaces and
  // capitals in the unit do not count: " M² " is still an area. With the person icon, 12 gives
  // people and 60 a grid. A figure that names no icon gets the star.
  const std::vector<Cas> cas = {
      {{{"value", 98}, {"unit", "%"}}, "ring", "star"},
      {{{"value", 120}, {"unit", " %"}}, "icon", "star"},
      {{{"value", 120}, {"unit", " M² "}}, "area", "star"},
      {{{"value", 3}, {"unit", "sq ft"}, {"icon", "house"}}, "area", "house"},
      {{{"value", 12}, {"icon", "person"}}, "people", "person"},
      {{{"value", 60}, {"icon", "person"}}, "grid", "person"},
      {{{"value", 2.5}}, "icon", "star"},
      {{{"value", 250}}, "icon", "star"},
      {{{"value", 0}}, "icon", "star"},
      {{{"value", 12}, {"unit", "ans"}, {"icon", "calendar"}}, "icon", "calendar"},
  };
  for (const auto& c : cas)
    EXPECT_EQ(visuel_par_defaut(c.chiffre), std::make_pair(c.visuel, c.icone)) << c.chiffre.dump();
}

TEST(GabaritsVideo, les_chiffres_cles_demandent_des_chiffres_avec_leur_libelle) {
  // The first figure leads to a ring and the second to people, so the two visuals checked below
  // cannot be mistaken for each other.
  const Json deux = {{{"value", 98}, {"unit", "%"}, {"label", "de clients satisfaits"}},
                     {{"value", 12}, {"label", "artisans"}, {"icon", "person"}}};
  const Composition c2 = compose("key_figures", {{"figures", deux}});
  // 3 s for the title and 3.2 s for each figure. There is no fourth scene because this content has
  // nothing to close on.
  EXPECT_EQ(durees(c2), (std::vector<double>{3, 3.2, 3.2}));
  Json trois = deux;
  trois.push_back({{"value", 1998}, {"label", "année de création"}});
  const Composition c3 = compose("key_figures", {{"figures", trois}, {"company", "Bati Ouest"}});
  // One title, three figures and a closing scene, which the company's name brings in.
  ASSERT_EQ(c3.scenes().size(), 5u);
  EXPECT_EQ(c3.scenes()[4]["layout"], "card");
  // The counter is padded to two digits and gives the total as well, so adding a figure changes
  // the text of every figure scene.
  EXPECT_EQ(c3.scenes()[1].calques()[0]["text"], "01 / 03");
  EXPECT_EQ(c3.scenes()[1].calques()[1]["visual"], "ring");
  EXPECT_EQ(c3.scenes()[2].calques()[1]["visual"], "people");
  EXPECT_EQ(c3.scenes()[0]["transition"], "paint");
  // Points read as figures when none is given.
  const Composition lus = compose("key_figures", {{"points", {"98 % de clients satisfaits", "Isolation soignée"}}});
  // The title and one figure: "98 %" is read from the first point, while "Isolation soignée" holds
  // no number and gives no scene.
  ASSERT_EQ(lus.scenes().size(), 2u);
  EXPECT_EQ(lus.scenes()[1].calques()[1]["label"], "de clients satisfaits");

  // When no point can be read as a figure, the template refuses and names the missing field both
  // in the message and in champs.
  const EchecDuGabarit sans = echec("key_figures", {{"points", {"Isolation soignée"}}});
  EXPECT_EQ(sans.code, "champ_manquant");
  EXPECT_EQ(sans.message, "le gabarit « key_figures » demande : figures.");
  EXPECT_EQ(sans.champs, std::vector<std::string>{"figures"});
  // Only the figures without a label are named, by value and unit: 98 % and 2.5. The third has one
  // and is left out of the message.
  const EchecDuGabarit sans_libelle =
      echec("key_figures", {{"figures", {{{"value", 98}, {"unit", "%"}}, {{"value", 2.5}}, {{"value", 12}, {"label", "ans"}}}}});
  EXPECT_TRUE(sans_libelle.champ_manquant());
  EXPECT_EQ(sans_libelle.message,
            "le gabarit « key_figures » demande un label à chaque chiffre (ce qu'il mesure) : 98 %, 2.5.");
  EXPECT_EQ(sans_libelle.champs, std::vector<std::string>{"figures.label"});
}

TEST(GabaritsVideo, avant_apres_photos_et_noms_inconnus) {
  // Both missing fields are reported at once, in the order before, after; the next check shows
  // that a field already given is not listed.
  const EchecDuGabarit sans = echec("before_after", {});
  EXPECT_EQ(sans.message, "le gabarit « before_after » demande : before, after.");
  EXPECT_EQ(sans.champs, (std::vector<std::string>{"before", "after"}));
  EXPECT_EQ(echec("before_after", {{"before", "/p/paysage1.jpg"}}).champs, std::vector<std::string>{"after"});
  const Composition aa =
      compose("before_after", {{"before", "/p/paysage1.jpg"}, {"after", "/p/portrait.jpg"}, {"place", "Nantes"}, {"phone", "0240"}});
  // In order: title 3 s, the photo before 3 s, the photo after 3 s, the comparison 5 s and the
  // closing 4 s, which the phone brings in.
  EXPECT_EQ(durees(aa), (std::vector<double>{3, 3, 3, 5, 4}));
  EXPECT_EQ(aa.scenes()[1].calques()[0]["type"], "lower_third");   // landscape photo, landscape frame
  EXPECT_EQ(aa.scenes()[1].calques()[0]["subtitle"], "Nantes");
  EXPECT_EQ(aa.scenes()[2]["layout"], "split");                    // portrait photo against the frame
  EXPECT_EQ(aa.scenes()[2]["motion"], "zoom_out");
  EXPECT_EQ(aa.scenes()[3].calques()[0]["before_label"], mot_du_code("fr", "avant"));

  EXPECT_EQ(echec("photo_story", {}).champs, std::vector<std::string>{"images"});
  // One image gives two scenes, with the photo behind the second.
  const Composition une = compose("photo_story", {{"images", {"/p/paysage1.jpg"}}});
  EXPECT_EQ(une.scenes().size(), 2u);
  EXPECT_EQ(une.scenes()[1]["background_image"], "/p/paysage1.jpg");
  // The last two paths are not in the photo table, yet the story keeps its three scenes: a photo
  // that cannot be opened does not make the template fail.
  const Json trois = {{"images", {"/p/paysage1.jpg", "/p/facade_renovee.jpg", "/p/IMG_0042.jpg"}}};
  const Composition histoire = compose("photo_story", trois);
  ASSERT_EQ(histoire.scenes().size(), 3u);
  EXPECT_EQ(histoire.scenes()[1]["side"], "right");
  EXPECT_EQ(histoire.scenes()[2]["side"], "left");
  EXPECT_EQ(histoire.scenes()[2]["motion"], "pan_left");
  // The same content earns one note from photo_story and none from title, so notes depend on the
  // template as well as on the content.
  EXPECT_EQ(notes_du_gabarit("photo_story", contenu(trois)).size(), 1u);
  EXPECT_TRUE(notes_du_gabarit("title", contenu(trois)).empty());

  // The content is valid, so the name of the template is the sole cause of the failure. The
  // message lists the known names in a set order.
  const auto inconnu = depuis_gabarit("carrousel", contenu({}), photos());
  ASSERT_FALSE(inconnu.ok());
  EXPECT_EQ(inconnu.erreur().code, "gabarit_inconnu");
  EXPECT_EQ(inconnu.erreur().message,
            "gabarit inconnu : carrousel (connus : motion, title, company, before_after, key_figures, photo_story).");
}

TEST(GabaritsVideo, le_motion_design_prend_ses_formes_courtes) {
  // Logo introduction alone.
  const Composition intro = compose("motion", {{"intro", true}, {"logo", "/p/logo_large.png"}, {"points", {"a"}}});
  // The point given is not shown: with intro and a logo, the logo scene is the whole video and
  // therefore ends on a cut.
  ASSERT_EQ(intro.scenes().size(), 1u);
  EXPECT_EQ(intro.scenes()[0].duree(), 5.0);
  EXPECT_EQ(intro.scenes()[0]["transition"], "cut");
  // The same request without the logo: the first scene now leaves by wipe_up instead of the cut.
  EXPECT_EQ(compose("motion", {{"intro", true}, {"points", {"a"}}})["scenes"][0]["transition"], "wipe_up");

  // Quotations: 2.5 s + 0.45 s a word, between 5 and 12 s.
  const auto mots = [](int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += (i ? " " : "") + std::string("mot");
    return t;
  };
  // Ten words give 2.5 + 4.5 = 7 s. Four would give 4.3 s and are raised to 5; thirty would give
  // 16 s and are held to 12.
  for (const auto& [n, attendue] : std::vector<std::pair<int, double>>{{10, 7}, {4, 5}, {30, 12}})
    EXPECT_DOUBLE_EQ(compose("motion", {{"quote", mots(n)}}).scenes()[0].duree(), attendue) << n;

  // Countdown: the count scene lasts the start plus 1.6 s, within the 30 s of a scene.
  EXPECT_EQ(durees(compose("motion", {{"motifs", {"countdown"}}})), (std::vector<double>{3, 11.6}));
  // The "none" placed first does not hide the countdown. From 28 the scene lasts 28 + 1.6 = 29.6
  // s, the last whole start that fits.
  EXPECT_EQ(compose("motion", {{"motifs", {"none", "countdown"}}, {"count_from", 28}}).scenes()[1].duree(), 29.6);
  // 29 + 1.6 = 30.6 s goes over the limit. The scene is not shortened: the build fails with the
  // composition's own error, not with a missing field.
  const EchecDuGabarit trop = echec("motion", {{"motifs", {"countdown"}}, {"count_from", 29}});
  EXPECT_EQ(trop.code, "composition_invalide");
  EXPECT_EQ(trop.message, "duration : doit être inférieur ou égal à 30.0");

  // Route: 1.1 s a leg plus 2.2 s; with one stop, the ordinary flow.
  for (const auto& [arrets, attendue] : std::vector<std::pair<Json, double>>{
           {{"Nantes", "Angers"}, 3.3}, {{"Nantes", "Angers", "Tours"}, 4.4}, {{"A", "B", "C", "D"}, 5.5}})
    EXPECT_EQ(compose("motion", {{"motifs", {"route"}}, {"stops", arrets}}).scenes()[1].duree(), attendue);
  // A single stop makes no leg to travel, so the point gets its ordinary scene and the stop is
  // kept there as a label.
  const Composition seul = compose("motion", {{"motifs", {"route"}}, {"stops", {"Nantes"}}, {"points", {"Chez vous"}}});
  ASSERT_EQ(seul.scenes().size(), 2u);
  EXPECT_EQ(seul.scenes()[1].calques()[2]["labels"], Json({"Nantes"}));
}

TEST(GabaritsVideo, le_motion_design_numerote_ses_points_et_adapte_sa_fin_au_logo) {
  // Six points in spite of the name. Five are shown, each numbered out of 05, which with the title
  // makes six scenes; the sixth point is dropped.
  const Json cinq = {"Un", "Deux", "Trois", "Quatre", "Cinq", "Six"};
  const Composition textes_seuls = compose("motion", {{"points", cinq}});
  ASSERT_EQ(textes_seuls.scenes().size(), 6u);
  for (std::size_t i = 1; i <= 5; ++i) {
    EXPECT_EQ(textes_seuls.scenes()[i].duree(), 3.0);
    EXPECT_EQ(textes_seuls.scenes()[i].calques()[0]["text"], "0" + std::to_string(i) + " / 05");
  }
  const Composition photos_alternees =
      compose("motion", {{"points", {"Un", "Deux", "Trois"}}, {"images", {"/p/paysage1.jpg", "/p/paysage2.jpg", "/p/paysage3.jpg"}}});
  // Two images and no before/after: the repair gives the comparison scene too.
  std::vector<std::string> cotes;
  // Other layouts are mixed in between, so the sides are gathered from the split scenes alone
  // before their alternation is checked.
  for (const Scene& s : photos_alternees.scenes())
    if (s["layout"] == "split") cotes.push_back(s.texte("side"));
  EXPECT_EQ(cotes, (std::vector<std::string>{"right", "left", "right"}));

  const std::string cinquante(50, 'x');
  // Both points have the same text and a single motif is given for the two, so the change of role
  // from title to subtitle does not come from the length.
  const Composition roles = compose("motion", {{"points", {cinquante, cinquante}}, {"motifs", {"leaf"}}});
  EXPECT_EQ(roles.scenes()[1].calques()[1]["role"], "title");
  EXPECT_EQ(roles.scenes()[2].calques()[1]["role"], "subtitle");
  // Four figures give four scenes in all; a title and one scene for each figure would make five.
  Json quatre_chiffres = Json::array();
  for (int i = 1; i <= 4; ++i) quatre_chiffres.push_back({{"value", i}, {"label", "chantiers"}});
  EXPECT_EQ(compose("motion", {{"figures", quatre_chiffres}}).scenes().size(), 4u);

  // With the wide logo, a single centred layer closes the video: the company's name is not written
  // beside it.
  const Composition large = compose("motion", {{"logo", "/p/logo_large.png"}, {"company", "Bati Ouest"}});
  const Scene fin_large = large.scenes().back();
  ASSERT_EQ(fin_large.calques().size(), 1u);
  EXPECT_EQ(fin_large.calques()[0]["position"], "center");
  EXPECT_EQ(fin_large["background_color"], large["theme"]["primary"]);
  const Composition opaque = compose("motion", {{"logo", "/p/logo_opaque.png"}});
  EXPECT_EQ(opaque.scenes().back()["background_color"], opaque["theme"]["surface"]);
  EXPECT_EQ(opaque.scenes().back().calques().size(), 2u);
  const Composition presque = compose("motion", {{"logo", "/p/logo_presque.png"}});
  EXPECT_EQ(presque.scenes().back()["background_color"], presque["theme"]["primary"]);
  // A logo that cannot be opened does not fail the build; the closing scene falls back to the
  // title as text.
  const Composition illisible = compose("motion", {{"logo", "/p/absent.png"}});
  EXPECT_EQ(textes(illisible.scenes().back()), (std::vector<std::string>{"title:Rénovation de façade"}));
}

TEST(GabaritsVideo, l_entreprise_ouvre_sur_sa_photo_liste_ses_atouts_et_dit_son_anciennete) {
  // Shared by both halves of the test, so the photos are the one difference between the two
  // compositions.
  const Json base = {{"company", "Bati Ouest"}, {"place", "Nantes"}, {"since", 1998}, {"points", {"Isolation", "Ravalement"}}};
  Json avec_photos = base;
  avec_photos["images"] = {"/p/paysage1.jpg", "/p/paysage2.jpg", "/p/paysage3.jpg"};
  const Composition c = compose("company", avec_photos);
  ASSERT_EQ(c.scenes().size(), 3u);  // nothing to close on
  // Opening, list of strengths and seniority, each set on one of the three photos or coloured
  // grounds checked below.
  const auto s = c.scenes();
  EXPECT_EQ(s[0]["layout"], "split");
  EXPECT_EQ(s[0]["side"], "right");
  EXPECT_EQ(s[0]["transition"], "wipe_left");
  EXPECT_EQ(textes(s[0])[0], "kicker:Nantes");
  EXPECT_EQ(s[1]["side"], "left");
  EXPECT_EQ(s[1]["background_color"], c["theme"]["surface"]);
  EXPECT_EQ(s[1].duree(), 4.0);
  EXPECT_EQ(s[1].calques()[1]["marker"], "check");
  // The seniority line on the third photo, as a lower third of a landscape photo.
  EXPECT_EQ(s[2].calques()[0]["title"], anciennete("fr", 1998));
  EXPECT_EQ(s[2].calques()[0]["subtitle"], "Bati Ouest");
  EXPECT_EQ(s[2]["motion"], "zoom_in");

  // Without photos the three scenes remain, but each changes its form: a brushed title, a card for
  // the points, and the seniority as text on the primary colour instead of a lower third.
  const Composition sans_photo = compose("company", base);
  const auto t = sans_photo.scenes();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].calques()[1]["backdrop"], "stroke");
  EXPECT_EQ(t[1]["layout"], "card");
  EXPECT_EQ(textes(t[2]), (std::vector<std::string>{"kicker:Bati Ouest", "title:" + anciennete("fr", 1998)}));
  EXPECT_EQ(t[2]["background_color"], sans_photo["theme"]["primary"]);
}

TEST(GabaritsVideo, le_contenu_est_repare_avant_d_etre_lu_sans_toucher_l_entree) {
  // Each entry needs a different repair: a key in French, a list written as one string with
  // dashes, another with bullets, a destination outside its values and a key that is not known.
  const Json donne = {{"titre", "Rénovation"},
                      {"photos", "- /p/paysage1.jpg\n- /p/portrait.jpg"},
                      {"points", "• Isolation\n• Ravalement"},
                      {"destination", "réseaux sociaux"},
                      {"inconnu", 3}};
  // A copy made before reading, to show that the repair works on its own data and not on the
  // caller's.
  const Json copie = donne;
  const auto lu = lire_contenu(donne);
  ASSERT_TRUE(lu.ok()) << lu.erreur().message;
  EXPECT_EQ(donne, copie);
  EXPECT_EQ(lu->texte("title"), "Rénovation");
  EXPECT_EQ(lu->textes("images"), (std::vector<std::string>{"/p/paysage1.jpg", "/p/portrait.jpg"}));
  EXPECT_EQ(lu->textes("points"), (std::vector<std::string>{"Isolation", "Ravalement"}));
  // A destination outside its values is dropped (with a note): the default frame.
  EXPECT_EQ(lu->texte("format"), "landscape");
  EXPECT_FALSE(lu->theme_donne());
  // Not everything is repaired: a year below 1800 refuses the whole content, whereas the unknown
  // destination above was merely dropped.
  const auto refuse = lire_contenu({{"title", "x"}, {"since", 1700}});
  ASSERT_FALSE(refuse.ok());
  EXPECT_EQ(refuse.erreur().message, "since : doit être supérieur ou égal à 1800");

  // The figures scene of a brief: the first four figures, value, unit, label and decimals only.
  Json cinq = Json::array();
  for (int i = 1; i <= 5; ++i) cinq.push_back({{"value", i}, {"label", "chantiers"}, {"icon", "tool"}});
  // Five figures are given and five layers come out: the title and the first four. The icon is
  // null although "tool" was given, because the summary does not carry it over.
  const auto recap = recapitulatif(contenu({{"figures", cinq}}));
  ASSERT_TRUE(recap.ok());
  const auto calques = recap->calques();
  ASSERT_EQ(calques.size(), 5u);
  EXPECT_EQ(calques[0]["text"], "Rénovation de façade");
  EXPECT_TRUE(calques[1]["icon"].is_null());
  EXPECT_TRUE(calques[4]["visual"].is_null());
  EXPECT_EQ((*recap)["layout"], "card");
  EXPECT_EQ((*recap)["transition"], "wipe_up");
}

TEST(GabaritsVideo, chaque_gabarit_finit_sur_une_coupe_et_se_relit_a_l_identique) {
  // Fills enough fields for all templates to build from the same content, so that the counts below
  // differ by template alone.
  const Json plein = {{"subtitle", "Des façades comme neuves"},
                      {"points", {"Isolation par l'extérieur", "Ravalement", "Peinture"}},
                      {"figures", {{{"value", 98}, {"unit", "%"}, {"label", "de clients satisfaits"}},
                                   {{"value", 120}, {"unit", "m²"}, {"label", "par jour"}},
                                   {{"value", 12}, {"label", "artisans"}, {"icon", "person"}}}},
                      {"images", {"/p/paysage1.jpg", "/p/portrait.jpg", "/p/carre.jpg"}},
                      {"before", "/p/paysage4.jpg"},
                      {"after", "/p/paysage5.jpg"},
                      {"series", {{"values", {1, 2, 3}}, {"label", "Chantiers par an"}}},
                      {"closing", "La façade, notre métier."},
                      {"phone", "02 40 00 00 00"},
                      {"logo", "/p/logo_opaque.png"},
                      {"company", "Bati Ouest"},
                      {"place", "Nantes"},
                      {"since", 1998},
                      {"destination", "social"},
                      {"style", "warm"}};
  std::map<std::string, std::size_t> comptes;
  for (const std::string& nom : GABARITS()) {
    const Composition c = compose(nom.c_str(), plein);
    ASSERT_FALSE(c.scenes().empty()) << nom;
    comptes[nom] = c.scenes().size();
    EXPECT_EQ(c.scenes().back()["transition"], "cut") << nom;
    // The social destination sets this portrait frame, 720 wide and 1280 high, whatever the
    // template.
    EXPECT_EQ(taille(c), std::make_pair(720, 1280)) << nom;
    // The round trip compares texts: what was written is read back and written again, and any
    // field lost or reformatted on the way would make the two differ.
    const std::string ecrit = ecrire_composition(c);
    const auto relue = lire_composition_du_texte(ecrit);
    ASSERT_TRUE(relue.ok()) << nom << ": " << relue.erreur().message;
    EXPECT_EQ(ecrire_composition(*relue), ecrit) << nom;
  }
  // The whole map is compared, so a template added to GABARITS() fails here until its count is
  // listed. For title, the 3 are the title, the short subtitle and the closing.
  EXPECT_EQ(comptes, (std::map<std::string, std::size_t>{{"motion", 10},
                                                          {"title", 3},
                                                          {"company", 5},
                                                          {"before_after", 5},
                                                          {"key_figures", 7},
                                                          {"photo_story", 4}}));
}

TEST(GabaritsVideo, l_orientation_contraire_tient_compte_du_cadre) {
  struct Cas {
    const char* photo;
    const char* format;
    bool contraire;
  };
  // The square photo is the uneven case: it opposes a landscape frame but not a portrait one. A
  // portrait photo does not oppose a square frame, and a photo that cannot be opened opposes
  // nothing.
  const std::vector<Cas> cas = {
      {"/p/paysage1.jpg", "landscape", false}, {"/p/paysage1.jpg", "portrait", true},
      {"/p/portrait.jpg", "landscape", true},  {"/p/portrait.jpg", "portrait", false},
      {"/p/carre.jpg", "landscape", true},     {"/p/carre.jpg", "portrait", false},
      {"/p/portrait.jpg", "square", false},    {"/p/absent.jpg", "landscape", false},
  };
  for (const auto& c : cas) EXPECT_EQ(orientation_contraire(photos(), c.photo, c.format), c.contraire) << c.photo << " " << c.format;
}

TEST(GabaritsVideo, le_schema_offert_du_contenu_est_celui_de_l_instantane) {
  // The final newline is part of the compared text, so the snapshot must end with one too.
  const std::string offert =
      orvalin::commun::ecrire_json(modele_du_contenu().schema_offert(), orvalin::commun::FormeJson::stockee()) + "\n";
  EXPECT_EQ(offert, orvalin::tests::video::instantane("schema_du_contenu.json", offert));
}

}  // namespace
