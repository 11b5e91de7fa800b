// The engine's state, the boxes at rest, the zones of a scene, the stacking of
// a group and the timing of entrances and exits. What needs no measured text
// is checked on engines of free scenes, whose layout touches no picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/dossier_temporaire.hpp"
#include "video/adapters/dessin/visuels.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
using namespace orvalin::video;
using namespace orvalin::video::adapters;

// Goes through the real reader. A composition it refuses throws its message, which fails the test
// at once instead of letting a failed result be dereferenced.
Composition lue(const Json& valeurs) {
  auto r = lire_composition(valeurs);
  if (!r.ok()) throw std::runtime_error(r.erreur().message);
  return *r;
}

// Same contract as lue, for a single layer: the tests get a layer as the reader builds it, or an
// exception carrying the reader's message.
Calque calque_du_moteur(const Json& valeurs) {
  auto r = lire_calque(valeurs);
  if (!r.ok()) throw std::runtime_error(r.erreur().message);
  return *r;
}

// The extra fields are merged last, so a key in en_plus replaces the default of the same name as
// well as adding new ones.
Json libre(double duree, const std::string& transition = "fade", Json en_plus = Json::object()) {
  Json s{{"duration", duree}, {"html", "<p>Bonjour</p>"}, {"transition", transition}};
  s.update(en_plus);
  return s;
}

// The defaults give a 1280 x 720 frame at scale 1, so the pixel values expected below can be read
// as they are unless a test passes another format or quality.
Json composition(Json scenes, const std::string& format = "landscape", const std::string& qualite = "720p",
                 Json theme = Json::object()) {
  return {{"title", "Chantier"}, {"format", format}, {"quality", qualite}, {"theme", theme}, {"scenes", scenes}};
}

// An engine over free scenes of the given shapes, then given the composition
// whose zones are asked (the layout methods read the composition only).
std::unique_ptr<Moteur> moteur_pour(const Json& valeurs) {
  Json libres = Json::array();
  for (const Json& s : valeurs["scenes"]) {
    Json l = libre(s["duration"].get<double>(), s.value("transition", "fade"));
    // Copied only when the scene gives them, so that a scene without layout or side still gets
    // whatever the reader decides for it.
    for (const char* champ : {"layout", "side"})
      if (s.contains(champ)) l[champ] = s[champ];
    libres.push_back(l);
  }
  // A copy of the whole composition with only its scenes replaced: title, format, quality and
  // theme stay, so the frame size, scale and colours fit the real one.
  Json vide = valeurs;
  vide["scenes"] = libres;
  auto m = std::make_unique<Moteur>(lue(vide));
  // Swapped in after construction, so nothing is laid out again: m->scenes still holds the free
  // scenes. Tests built on this helper may ask for zones and groups, but not for the placed scenes
  // of valeurs.
  m->c = lue(valeurs);
  return m;
}

// The defaults matter to the zone tests: a text with nothing but its words asks for the centre.
Json texte_json(const std::string& t, const std::string& role = "body", const std::string& position = "center") {
  return {{"type", "text"}, {"text", t}, {"role", role}, {"position", position}};
}

// The box is written by hand, with no font and no measuring. Null values leave a default layer;
// anything else must be a layer the reader accepts, since some kinds take their timing from the
// layer's items or value.
Element element(const std::string& genre, int x, int y, int l, int h, Json valeurs = nullptr) {
  Element e{genre, valeurs.is_null() ? Calque() : calque_du_moteur(valeurs), x, y};
  e.largeur = l;
  e.hauteur = h;
  return e;
}

// ---- State ----------------------------------------------------------------------

TEST(MoteurVideoEtat, taille_echelle_temps_et_scenes_libres) {
  // The factory below writes to these through references while the constructor runs, so they are
  // declared before the engine and hold their final values as soon as it is built.
  std::map<int, std::string> recues;
  int l = 0, h = 0;
  // A renderer that draws and measures nothing: the test looks only at what the engine hands to
  // the factory, so no browser is needed.
  struct Fausse : ScenesLibres {
    Image image(int, double) override { return Image::vide(1, 1, 3); }
    std::optional<Json> mesurer(int, double) override { return std::nullopt; }
    std::optional<std::string> erreur() const override { return std::nullopt; }
    void fermer() override {}
    void rattacher(Rattacher) override {}
  };
  const Json valeurs = composition(Json::array({libre(3), libre(4, "cut"), libre(5)}), "portrait", "1080p");
  // The factory receives the HTML by scene index, together with the frame size in pixels. The
  // engine keeps the renderer it returns, which the check on m.libres relies on.
  Moteur m(lue(valeurs), [&](std::map<int, std::string> scenes, int largeur, int hauteur) {
    recues = std::move(scenes);
    l = largeur;
    h = hauteur;
    return std::make_unique<Fausse>();
  });
  EXPECT_EQ(m.largeur, 1080);
  EXPECT_EQ(m.hauteur, 1920);
  EXPECT_TRUE(m.portrait);
  // The short side over 720: 1080 / 720 = 1.5. The long side, 1920, plays no part.
  EXPECT_DOUBLE_EQ(m.echelle, 1.5);
  ASSERT_EQ(m.debuts.size(), 3u);
  // A fade overlaps the next scene by 0.6 s, a cut by nothing: 3 - 0.6 = 2.4, then 2.4 + 4 = 6.4,
  // and the last scene's 5 s bring the total to 11.4.
  EXPECT_DOUBLE_EQ(m.debuts[1], 2.4);
  EXPECT_DOUBLE_EQ(m.debuts[2], 6.4);
  EXPECT_DOUBLE_EQ(m.duree, 11.4);
  // Free scenes are placed empty and handed, by index, to the renderer.
  ASSERT_EQ(m.scenes.size(), 3u);
  // A placed scene exists for a free one too, so indexes into m.scenes match those of the
  // composition. Several tests below count on these empty scenes to put their own elements in.
  for (const ScenePlacee& s : m.scenes) {
    EXPECT_TRUE(s.elements.empty());
    EXPECT_FALSE(s.fond || s.photo || s.voile);
  }
  EXPECT_EQ(recues.size(), 3u);
  EXPECT_EQ(recues.at(2), "<p>Bonjour</p>");
  EXPECT_EQ(std::make_pair(l, h), std::make_pair(1080, 1920));
  ASSERT_TRUE(m.libres);
  // The paint edge runs down the whole frame.
  ASSERT_FALSE(m.bord.empty());
  EXPECT_GE(m.bord.back().y, 1920);
  // Lengths at 1.5: half to even.
  EXPECT_EQ(m.px(1), 2);   // 1.5
  // The two halves go opposite ways: 4.5 goes down to 4 and 7.5 goes up to 8. Rounding halves up
  // would give 5 here, and truncating would give 7 on the next line.
  EXPECT_EQ(m.px(3), 4);   // 4.5
  EXPECT_EQ(m.px(5), 8);   // 7.5
  EXPECT_EQ(m.px(24), 36);
}

// Equal sides are the boundary case of the portrait test: the height must be strictly greater than
// the width.
TEST(MoteurVideoEtat, un_carre_n_est_pas_portrait_et_720p_est_a_l_echelle_1) {
  Moteur m(lue(composition(Json::array({libre(2)}), "square")));
  EXPECT_EQ(std::make_pair(m.largeur, m.hauteur), std::make_pair(720, 720));
  EXPECT_FALSE(m.portrait);
  EXPECT_DOUBLE_EQ(m.echelle, 1.0);
  EXPECT_EQ(m.px(24), 24);
}

TEST(MoteurVideoEtat, couleurs_de_travail) {
  // Only the two colours that depend on the theme's choices vary from case to case; the accent and
  // the surface are checked in the loop.
  struct Cas {
    Json theme;
    Rgb fort, encre;
  };
  const std::vector<Cas> cas{
      // No primary: the accent is strong; the navy background reads on the light surface: it is the ink.
      {Json::object(), couleur("#FFB400"), couleur("#14284B")},
      {{{"primary", "#1D4ED8"}, {"ink", "#222222"}}, couleur("#1D4ED8"), couleur("#222222")},
      // A background too light on the surface: the default ink.
      {{{"background", "#DDDDDD"}}, couleur("#FFB400"), ENCRE},
  };
  for (const Cas& k : cas) {
    Moteur m(lue(composition(Json::array({libre(2)}), "landscape", "720p", k.theme)));
    // Compared with the theme the engine itself holds, so the check follows the default accent for
    // a theme that gives none. The surface, by contrast, is the same literal in all three cases.
    EXPECT_EQ(m.accent, couleur(m.theme.accent)) << k.theme.dump();
    EXPECT_EQ(m.fort, k.fort) << k.theme.dump();
    EXPECT_EQ(m.surface, couleur("#F5EFE4")) << k.theme.dump();
    EXPECT_EQ(m.encre, k.encre) << k.theme.dump();
  }
}

TEST(MoteurVideoEtat, fichiers_manquants_aucune_scene_posee) {
  orvalin::tests::DossierTemporaire dossier;
  const std::string absente = (dossier.chemin() / "absente.jpg").string();
  // The directory exists, yet it is expected among the missing files, as is /dev/null: existing is
  // not enough, the path must lead to a regular file.
  const std::string repertoire = dossier.chemin().string();
  Json s1{{"duration", 3}, {"background_image", absente}, {"layers", Json::array({texte_json("Bonjour", "title")})}};
  Json s2{{"duration", 3},
          {"layers", Json::array({{{"type", "image"}, {"path", repertoire}},
                                  {{"type", "before_after"}, {"before", absente}, {"after", "/dev/null"}}})}};
  Moteur m(lue(composition(Json::array({s1, s2, libre(2)}))));
  // One missing file is enough to leave the whole list of scenes empty, including the free scene
  // that needs no file. Code that indexes m.scenes has to look at manquants first.
  EXPECT_TRUE(m.scenes.empty());
  // Paths come in scene order, then layer order, with before ahead of after. Duplicates stay: the
  // absent picture is listed once for scene 1 and again for scene 2.
  EXPECT_EQ(m.manquants, (std::vector<std::string>{absente, repertoire, absente, "/dev/null"}));
  // Free scenes still go to their renderer, which has no browser here.
  ASSERT_TRUE(m.libres);
  // No failure yet, because nothing has been asked of the renderer. The next test shows that the
  // first request is what records it.
  EXPECT_FALSE(m.libres->erreur());
}

TEST(MoteurVideoEtat, sans_navigateur_images_noires_et_l_echec_des_la_premiere_demande) {
  auto libres = scenes_sans_navigateur({{0, "<p>x</p>"}}, 64, 36);
  // This check has to come before mesurer: the first request sets the error, and it is then kept
  // for later readers.
  EXPECT_FALSE(libres->erreur());
  EXPECT_FALSE(libres->mesurer(0, 0.5));
  EXPECT_EQ(libres->erreur(), "ni Edge ni Chrome sur ce poste pour rendre la scène libre.");
  // A frame is still returned after the failure, black and of the size given at creation, so a
  // caller that draws without looking at erreur() gets a usable picture.
  const Image noire = libres->image(0, 1.0);
  EXPECT_EQ(std::make_tuple(noire.largeur, noire.hauteur, noire.canaux), std::make_tuple(64, 36, 3));
  EXPECT_TRUE(std::all_of(noire.pixels.begin(), noire.pixels.end(), [](auto v) { return v == 0; }));
}

// ---- Boxes at rest ------------------------------------------------------------------

TEST(MoteurVideoBoites, boites_de_texte_et_d_images_par_scene) {
  // The free scenes are placed empty, so the elements put in by hand below are the only ones the
  // box methods can find.
  Moteur m(lue(composition(Json::array({libre(2), libre(2)}))));
  Element titre = element("texte", 10, 20, 100, 50);
  titre.role = "title";
  // The count in a text box is its number of lines, here 2. For the list it is the number of
  // sous_lutins, here 3, and the chart, which has neither, counts as 1.
  titre.lignes = {"Un", "Deux"};
  titre.teinte = {1, 2, 3};
  Element liste = element("liste", 0, 100, 300, 200);
  liste.role = "list";
  liste.sous_lutins.resize(3);
  Element graphique = element("graphique", 0, 400, 300, 200);
  graphique.role = "chart";
  // Pictures and texts are mixed on purpose: the two methods must split them by kind and still
  // keep the order of the elements within the scene.
  m.scenes[0].elements = {element("image", 5, 6, 7, 8), titre, element("motif", 0, 0, 1, 1), liste};
  m.scenes[1].elements = {graphique, element("courbe", 1, 1, 2, 2), element("icone", 0, 0, 3, 3)};
  // Boxes hold corners, not sizes: x 10 and width 100 give x1 = 110, y 20 and height 50 give y1 =
  // 70. The title passes on its own teinte; the other two, which set none, come out white.
  EXPECT_EQ(m.boites_de_texte(), (std::vector<Boite>{{0, "title", 10, 20, 110, 70, 2, {1, 2, 3}},
                                                     {0, "list", 0, 100, 300, 300, 3, {255, 255, 255}},
                                                     {1, "chart", 0, 400, 300, 600, 1, {255, 255, 255}}}));
  // Curves and icons are reported under the role image while a motif keeps its own name. The
  // overlap rule depends on that, since it lets a picture lie over a motif.
  EXPECT_EQ(m.boites_d_images(), (std::vector<Boite>{{0, "image", 5, 6, 12, 14, 0, {0, 0, 0}},
                                                     {0, "motif", 0, 0, 1, 1, 0, {0, 0, 0}},
                                                     {1, "image", 1, 1, 3, 3, 0, {0, 0, 0}},
                                                     {1, "image", 0, 0, 3, 3, 0, {0, 0, 0}}}));
}

TEST(MoteurVideoBoites, chevauchements_et_recouvrement) {
  // Sits first in the pair of every case, so the message must name it first. Its right and bottom
  // edges, at 100, are the boundaries the cases play on.
  const Boite image{0, "image", 0, 0, 100, 100};
  struct Cas {
    Boite autre;
    std::vector<std::string> attendues;
  };
  const std::vector<Cas> cas{
      {{0, "image", 50, 50, 150, 150}, {"scène 1 : « image » et « image » se recouvrent : donne-leur des positions différentes."}},
      {{0, "motif", 50, 50, 150, 150}, {}},                       // a picture over a motif is allowed
      {{0, "title", 100, 0, 200, 100}, {}},                       // edges that touch
      {{0, "title", 0, 100, 100, 200}, {}},
      {{1, "image", 50, 50, 150, 150}, {}},                       // another scene
      {{0, "body", 99, 99, 200, 200}, {"scène 1 : « image » et « body » se recouvrent : donne-leur des positions différentes."}},
  };
  // Touching edges do not overlap: a box starting at x = 100 is clear of one ending there, while
  // one starting at 99 shares a pixel with it and is reported.
  for (const Cas& k : cas) EXPECT_EQ(chevauchements({image, k.autre}), k.attendues) << k.autre.role << k.autre.x0;
  // Two motifs overlap too; every pair once, earlier first, scene numbered from 1.
  EXPECT_EQ(chevauchements({{2, "motif", 0, 0, 10, 10}, {2, "motif", 5, 5, 8, 8}, {2, "kicker", 0, 0, 1, 1}}),
            (std::vector<std::string>{
                "scène 3 : « motif » et « motif » se recouvrent : donne-leur des positions différentes.",
                "scène 3 : « motif » et « kicker » se recouvrent : donne-leur des positions différentes."}));
  // The same edge rule for a bare zone against a list of boxes: starting at 90 it enters the
  // picture, starting at 100 it only touches it. An empty list covers nothing.
  EXPECT_TRUE(recouvre({90, 90, 120, 120}, {image}));
  EXPECT_FALSE(recouvre({100, 0, 120, 120}, {image}));
  EXPECT_FALSE(recouvre({0, 0, 10, 10}, {}));
}

// ---- Zones ----------------------------------------------------------------------------

TEST(MoteurVideoZones, panneau_photo_carte_et_zone_de_texte) {
  // With its kicker this makes 8 + 24 = 32 characters, under the 40 that still count as short
  // text. The next one has 48, which is what sends its panel to half the height.
  const Json court = Json::array({texte_json("Chantier", "kicker"), texte_json("Toiture neuve en 3 jours", "title")});
  const Json long_ = Json::array({texte_json("Une toiture neuve posée en trois jours seulement", "title")});
  auto portrait = moteur_pour(composition(
      Json::array({{{"duration", 3}, {"layout", "split"}, {"layers", court}},
                   {{"duration", 3}, {"layout", "split"}, {"layers", long_}},
                   {{"duration", 3}, {"layout", "card"}, {"layers", court}}}),
      "portrait"));
  // Short text: the photo takes the top 64 %; with the half-panel mark, or a long text, half.
  EXPECT_EQ(portrait->panneau_et_photo(0), std::make_pair(Zone{0, 819, 720, 1280}, Zone{0, 0, 720, 819}));
  // The mark is state on the engine, keyed by scene index. It stays set for the calls that follow,
  // including zone_de_texte(0) below.
  portrait->demi_panneaux.insert(0);
  EXPECT_EQ(portrait->panneau_et_photo(0), std::make_pair(Zone{0, 640, 720, 1280}, Zone{0, 0, 720, 640}));
  EXPECT_EQ(portrait->panneau_et_photo(1).first, (Zone{0, 640, 720, 1280}));
  EXPECT_EQ(portrait->carte(), (Zone{43, 230, 677, 1024}));
  // The panel inset by 7 % of the short side (50), then cut to the safe zone (36, 154, 684, 1088).
  EXPECT_EQ(portrait->zone_de_texte(0), (Zone{50, 690, 670, 1088}));
  // The card inset by 6 % (43).
  EXPECT_EQ(portrait->zone_de_texte(2), (Zone{86, 273, 634, 981}));

  auto paysage = moteur_pour(composition(Json::array({{{"duration", 3}, {"layout", "split"}, {"side", "left"}},
                                                      {{"duration", 3}, {"layout", "split"}},
                                                      {{"duration", 3}},
                                                      {{"duration", 3}, {"layout", "card"}}})));
  // In landscape, side names the photo's side, not the text's: left puts the photo on the left
  // half and the panel on the right. Without a side, the photo is on the right.
  EXPECT_EQ(paysage->panneau_et_photo(0), std::make_pair(Zone{640, 0, 1280, 720}, Zone{0, 0, 640, 720}));
  EXPECT_EQ(paysage->panneau_et_photo(1), std::make_pair(Zone{0, 0, 640, 720}, Zone{640, 0, 1280, 720}));
  // The safe zone cuts only the outer edge: 1280 - 50 = 1230 becomes 1216, while the inner edge
  // stays at 640 + 50 = 690. For the mirrored panel on the next line, 50 becomes 64.
  EXPECT_EQ(paysage->zone_de_texte(0), (Zone{690, 50, 1216, 670}));
  EXPECT_EQ(paysage->zone_de_texte(1), (Zone{64, 50, 590, 670}));
  EXPECT_EQ(paysage->zone_de_texte(2), zone_de_securite(1280, 720));
  EXPECT_EQ(paysage->carte(), (Zone{128, 86, 1152, 634}));
  EXPECT_EQ(paysage->zone_de_texte(3), (Zone{171, 129, 1109, 591}));

  auto grand = moteur_pour(composition(Json::array({{{"duration", 3}, {"layout", "split"}, {"side", "left"}}}),
                                       "landscape", "1080p"));
  // The inset follows the frame: 7 % of 1080 is 75.6, so 76, giving 960 + 76 = 1036 on the left
  // and 1080 - 76 = 1004 at the bottom. On the right 1844 is cut to 1824 by the safe zone.
  EXPECT_EQ(grand->zone_de_texte(0), (Zone{1036, 76, 1824, 1004}));
}

TEST(MoteurVideoZones, zones_demandees) {
  Moteur m(lue(composition(Json::array({libre(2)}))));
  const Json image_droite{{"type", "image"}, {"path", "/p.jpg"}, {"position", "right"}};
  const Json image_gauche{{"type", "image"}, {"path", "/p.jpg"}, {"position", "left"}};
  const Json bandeau{{"type", "lower_third"}, {"title", "Bati Ouest"}};
  const Json chiffre{{"type", "figure"}, {"value", 98}, {"unit", "%"}};
  struct Cas {
    Json calques;
    // Keyed by the layer's index in the scene. Pictures, icons, motifs and lower thirds weigh on
    // the result but get no entry, so the indexes may have holes.
    std::map<int, std::string> attendues;
  };
  // In the first case a text and a picture share the left, so one side only is in use and the
  // figure keeps the centre. In the last one the list keeps the right although a picture is there:
  // only the centre and the bottom give way.
  const std::vector<Cas> cas{
      {Json::array({texte_json("a", "title", "top"), texte_json("b", "body", "left"), chiffre, image_gauche}),
       {{0, "top"}, {1, "left"}, {2, "center"}}},
      // A lower third takes the bottom.
      {Json::array({texte_json("a", "title", "bottom"), bandeau}), {{0, "top"}}},
      // A centred picture, a before/after pair, or both sides in use push the centre down.
      {Json::array({texte_json("a"), {{"type", "image"}, {"path", "/p.jpg"}}}), {{0, "bottom"}}},
      {Json::array({texte_json("a"), {{"type", "before_after"}, {"before", "/a.jpg"}, {"after", "/b.jpg"}}}),
       {{0, "bottom"}}},
      {Json::array({image_gauche, texte_json("a"), image_droite}), {{1, "bottom"}}},
      {Json::array({texte_json("a"), {{"type", "icon"}, {"name", "house"}, {"position", "left"}},
                    {{"type", "motif"}, {"name", "leaf"}}}),
       {{0, "bottom"}}},
      // A figure with a visual asks for the left and takes both sides.
      {Json::array({{{"type", "figure"}, {"value", 4}, {"label", "chantiers"}, {"visual", "grid"}}, texte_json("a"),
                    {{"type", "call_to_action"}, {"text", "Devis"}},
                    {{"type", "chart"}, {"items", Json::array({{{"label", "a"}, {"value", 1}}, {{"label", "b"}, {"value", 2}}})}}}),
       {{0, "left"}, {1, "bottom"}, {2, "bottom"}, {3, "bottom"}}},
      {Json::array({{{"type", "list"}, {"items", {"un"}}, {"position", "right"}}, image_droite}), {{0, "right"}}},
  };
  for (const Cas& k : cas) {
    // Read as a full scene, so that the layers carry the default positions the reader gives them,
    // on which the centre rules depend.
    const auto s = lire_scene({{"duration", 3}, {"layers", k.calques}});
    ASSERT_TRUE(s.ok()) << s.erreur().message;
    EXPECT_EQ(m.positions(*s), k.attendues) << k.calques.dump();
  }
}

// ---- Rows and stacking ------------------------------------------------------------------

TEST(MoteurVideoGroupes, rangees_apercu_et_texte_court) {
  std::vector<Element> els;
  // Figures on both sides of a list: the last one must open a row of its own, since only
  // neighbouring figures are put together.
  for (const char* g : {"texte", "chiffre", "chiffre", "chiffre", "chiffre", "chiffre", "liste", "chiffre"})
    els.push_back(element(g, 0, 0, 1, 1));
  // Five figures at three per row make 3 then 2. Any other kind stands alone in its row. Without a
  // limit, on the next line, the five share a single row.
  EXPECT_EQ(rangees(els, 3), (std::vector<std::vector<std::size_t>>{{0}, {1, 2, 3}, {4, 5}, {6}, {7}}));
  EXPECT_EQ(rangees(els), (std::vector<std::vector<std::size_t>>{{0}, {1, 2, 3, 4, 5}, {6}, {7}}));

  const std::string long_(50, 'a');
  // The preview is cut at 40 characters, not bytes: the accented word and its space count for 4,
  // which leaves 36 of the 50 letters.
  EXPECT_EQ(apercu(calque_du_moteur(texte_json("Été " + long_))), "Été " + std::string(36, 'a'));
  EXPECT_EQ(apercu(calque_du_moteur({{"type", "lower_third"}, {"title", "Bati Ouest"}})), "Bati Ouest");
  EXPECT_EQ(apercu(calque_du_moteur({{"type", "list"}, {"items", {"Isolation", "Façade"}}})), "Isolation");
  EXPECT_EQ(apercu(calque_du_moteur({{"type", "chart"}, {"items", Json::array({{{"label", "2023"}, {"value", 1}}, {{"label", "2024"}, {"value", 2}}})}})),
            "2023");
  // A figure has no preview even when it carries a label, so callers must accept an empty string.
  EXPECT_EQ(apercu(calque_du_moteur({{"type", "figure"}, {"value", 3}, {"label", "chantiers"}})), "");

  auto scene = [](Json calques) { return *lire_scene({{"duration", 3}, {"layers", calques}}); };
  // The limit of 40 counts all the texts of the scene together: 8 + 32 = 40 is still short, 8 + 33
  // = 41 is not.
  EXPECT_TRUE(texte_court(scene(Json::array({texte_json("Chantier", "kicker"), texte_json(std::string(32, 'e'))}))));
  EXPECT_FALSE(texte_court(scene(Json::array({texte_json("Chantier", "kicker"), texte_json(std::string(33, 'e'))}))));
  // 35 letters and 5 accented ones are 40 characters but 45 bytes in UTF-8, so counting bytes
  // would wrongly call this text long.
  EXPECT_TRUE(texte_court(scene(Json::array({texte_json(std::string(35, 'e') + "ééééé")}))));
  // A scene with no layer has no short text, and a single layer that is not a text is enough to
  // rule it out as well.
  EXPECT_FALSE(texte_court(scene(Json::array())));
  EXPECT_FALSE(texte_court(scene(Json::array({texte_json("a"), {{"type", "icon"}, {"name", "house"}}}))));
}

TEST(MoteurVideoGroupes, empiler_en_colonnes_egales) {
  Moteur m(lue(composition(Json::array({libre(2)}))));
  // A title over a row of three figures and a row of two, in the centre of (100, 100)-(700, 700).
  std::vector<Element> els{element("texte", 0, 0, 400, 80)};
  // Heights run from 120 to 124, so the elements of a row differ and the row must take the
  // tallest: 122 for the first three. The last one is then raised to 150 to set the height of the
  // second row.
  for (int i = 0; i < 5; ++i) els.push_back(element("chiffre", 0, 0, 100, 120 + i));
  els[5].hauteur = 150;
  // The rows point into els and empiler moves the elements through them. els must not grow from
  // here on, as a reallocation would leave these pointers dangling.
  std::vector<std::vector<Element*>> rangs{{&els[0]}, {&els[1], &els[2], &els[3]}, {&els[4], &els[5]}};
  // The caller works out the stack's height: the tallest element of each row plus the gaps between
  // rows, 80 + 122 + 150 + 36 = 388.
  const int pile = 80 + 122 + 150 + 2 * 18;
  m.empiler(rangs, {100, 100, 700, 700}, "center", pile, 18);
  // Centred both ways: 100 + (600 - 400) / 2 = 200 across, and 100 + (600 - 388) / 2 = 206 down.
  EXPECT_EQ(std::make_pair(els[0].x, els[0].y), std::make_pair(200, 100 + (600 - pile) / 2));
  const int y1 = els[0].y + 80 + 18;
  // Three columns of 200, with each figure of width 100 centred in its own: 100 + 50 = 150, then
  // steps of 200. The row of two has columns of 300, hence 200 and 500 below.
  EXPECT_EQ((std::vector<int>{els[1].x, els[2].x, els[3].x}), (std::vector<int>{150, 350, 550}));
  // A row is aligned on its top: the differing heights move nothing within it and count only for
  // where the next row starts.
  EXPECT_EQ((std::vector<int>{els[1].y, els[2].y, els[3].y}), (std::vector<int>{y1, y1, y1}));
  EXPECT_EQ((std::vector<int>{els[4].x, els[5].x}), (std::vector<int>{200, 500}));
  EXPECT_EQ(els[4].y, y1 + 122 + 18);

  // Left-aligned texts take the zone's left edge; a list stays centred as a block.
  Element gauche = element("texte", 0, 0, 200, 50);
  gauche.aligne = "left";
  // An odd width shows the rounding: (600 - 201) / 2 = 199.5 is cut to 199, so the list lands at
  // 299 although it is marked left.
  Element liste = element("liste", 0, 0, 201, 50);
  liste.aligne = "left";
  std::vector<std::vector<Element*>> deux{{&gauche}, {&liste}};
  // The stack is 50 + 18 + 50 = 118 high and ends on the zone's bottom: 700 - 118 = 582, then 582
  // + 68 = 650 for the list.
  m.empiler(deux, {100, 100, 700, 700}, "bottom", 118, 18);
  EXPECT_EQ(std::make_pair(gauche.x, gauche.y), std::make_pair(100, 582));
  EXPECT_EQ(std::make_pair(liste.x, liste.y), std::make_pair(299, 650));
  // Stacking the same elements again overwrites their positions rather than shifting them, so a
  // group can be placed anew in another zone.
  m.empiler(deux, {100, 100, 700, 700}, "top", 118, 18);
  EXPECT_EQ(gauche.y, 100);
}

TEST(MoteurVideoGroupes, signature_centree_avec_son_bandeau) {
  Moteur m(lue(composition(Json::array({libre(2)}))));
  // The two texts run from y = 100 to 220 + 41 = 261, hence the block of 161. The lower third's
  // odd width of 501 tests the rounding of its centring.
  std::vector<Element> els{element("texte", 300, 100, 200, 100), element("texte", 320, 220, 150, 41),
                           element("bandeau", 40, 600, 501, 90)};
  m.signer(els, 36, 684);
  // Block 161 high, gap 36, band 90: 287 in all, its top at 36 + (648 - 287) / 2 = 216.5, shift rounded down.
  EXPECT_EQ(els[0].y, 216);
  // Both texts take the same shift of 116, so the space between them is kept: 220 + 116 = 336.
  // Their x does not change.
  EXPECT_EQ(els[1].y, 336);
  EXPECT_EQ(els[0].x, 300);
  // The lower third alone is centred across the frame: (1280 - 501) / 2 = 389.5, cut to 389. It
  // then goes under the block at 216 + 161 + 36 = 413.
  EXPECT_EQ(std::make_pair(els[2].x, els[2].y), std::make_pair(389, 216 + 161 + 36));
  // Two lower thirds, or one alone: left as they are.
  std::vector<Element> seul{element("bandeau", 40, 600, 500, 90)};
  m.signer(seul, 36, 684);
  EXPECT_EQ(seul[0].y, 600);
  // With two lower thirds there is no single one to sign with, so even the text above them must
  // stay at 0.
  std::vector<Element> deux{element("texte", 0, 0, 1, 1), element("bandeau", 40, 600, 500, 90),
                            element("bandeau", 40, 500, 500, 90)};
  m.signer(deux, 36, 684);
  EXPECT_EQ(deux[0].y, 0);
}

// ---- Text groups ------------------------------------------------------------------------

std::vector<std::pair<int, Calque>> groupe(const Json& calques) {
  std::vector<std::pair<int, Calque>> g;
  for (std::size_t i = 0; i < calques.size(); ++i) g.emplace_back(static_cast<int>(i), calque_du_moteur(calques[i]));
  return g;
}

TEST(MoteurVideoGroupes, seuls_agrandis_puis_a_la_taille_du_role_et_a_l_echelle) {
  const Json seuls = Json::array({texte_json("Façades", "title"), texte_json("Nantes", "subtitle")});
  const Json trois =
      Json::array({texte_json("Façades", "title"), texte_json("Nantes", "subtitle"), texte_json("Mai", "caption")});
  struct Cas {
    std::string qualite;
    Zone zone;
    int titre, sous_titre, titre_simple;
  };
  // The same zone at both sizes, scaled by 1.5. The enlarged title is about 1.3 times the plain
  // one: 99 against 76, and 148 against 114.
  for (const Cas& k : {Cas{"720p", {64, 36, 1216, 684}, 99, 51, 76}, Cas{"1080p", {96, 54, 1824, 1026}, 148, 76, 114}}) {
    auto m = moteur_pour(composition(Json::array({{{"duration", 3}, {"layers", trois}}}), "landscape", k.qualite));
    std::vector<std::string> erreurs;
    const auto places = m->placer_groupe(0, "center", groupe(seuls), k.zone, erreurs);
    ASSERT_EQ(places.size(), 2u) << k.qualite;
    // The fonts are pointers: this must stop the test before the sizes are read through them.
    ASSERT_TRUE(places[0].fonte && places[1].fonte);
    EXPECT_EQ(places[0].fonte->taille(), k.titre) << k.qualite;
    EXPECT_EQ(places[1].fonte->taille(), k.sous_titre) << k.qualite;
    // Stacked and centred in the zone.
    EXPECT_EQ(places[1].y, places[0].y + places[0].hauteur + m->px(18));
    EXPECT_EQ(places[0].x, k.zone.x0 + (k.zone.x1 - k.zone.x0 - places[0].largeur) / 2);
    // A third layer is enough to bring the title back to the size of its role, in the same zone
    // and on the same engine: the enlargement leaves no trace from the earlier call.
    const auto trois_places = m->placer_groupe(0, "center", groupe(trois), k.zone, erreurs);
    ASSERT_EQ(trois_places.size(), 3u);
    EXPECT_EQ(trois_places[0].fonte->taille(), k.titre_simple) << k.qualite;
    // In the bottom zone, a group is not alone either.
    EXPECT_EQ(m->placer_groupe(0, "bottom", groupe(seuls), k.zone, erreurs).at(0).fonte->taille(), k.titre_simple);
    // The list is shared by the three calls above and only ever added to, so one check at the end
    // covers them all.
    EXPECT_TRUE(erreurs.empty());
  }
}

TEST(MoteurVideoGroupes, chiffres_en_rangees_et_textes_a_gauche_dans_une_colonne) {
  Json cinq = Json::array();
  for (int i = 0; i < 5; ++i) cinq.push_back({{"type", "figure"}, {"value", 20 + i}, {"label", "artisans"}});
  auto m = moteur_pour(composition(Json::array({{{"duration", 3}, {"layers", cinq}}})));
  std::vector<std::string> erreurs;
  const Zone zone{64, 36, 1216, 684};
  const auto places = m->placer_groupe(0, "center", groupe(cinq), zone, erreurs);
  ASSERT_EQ(places.size(), 5u);
  EXPECT_TRUE(erreurs.empty());
  // Measured for a third of the width less two gaps of 30; a row of three, then two in halves.
  for (const Element& e : places) EXPECT_LE(e.largeur, (1152 - 60) / 3);
  EXPECT_EQ(places[0].y, places[2].y);
  EXPECT_EQ(places[3].y, places[4].y);
  EXPECT_GT(places[3].y, places[2].y);
  // Columns divide the full width without taking off the gaps: 1152 / 3 = 384 for the row of
  // three, 1152 / 2 = 576 for the row of two. The gaps count only when the figures are measured.
  EXPECT_EQ(places[1].x, 64 + 384 + (384 - places[1].largeur) / 2);
  EXPECT_EQ(places[4].x, 64 + 576 + (576 - places[4].largeur) / 2);

  // A narrow zone is a column: texts align left on its edge.
  const Json textes = Json::array({texte_json("Façades", "title"), texte_json("Enduit à la chaux", "body")});
  // The zone is 536 px wide against 1152 above. Its width alone turns the group into a column,
  // since neither layer asks for an alignment.
  const auto colonne = m->placer_groupe(0, "center", groupe(textes), {64, 36, 600, 684}, erreurs);
  ASSERT_EQ(colonne.size(), 2u);
  for (const Element& e : colonne) {
    EXPECT_EQ(e.aligne, "left");
    EXPECT_EQ(e.x, 64);
  }
  // Read on the engine and not on the placed elements: this is state that outlasts the call,
  // unlike the alignment, which each element carries.
  EXPECT_TRUE(m->partage);
}

TEST(MoteurVideoGroupes, un_groupe_sans_place_ne_pose_rien_et_nomme_le_dernier_fautif) {
  // Two scenes, so that the calls can use index 1 and the messages must say scene 2, numbered from
  // 1.
  auto m = moteur_pour(composition(Json::array({{{"duration", 3}}, {{"duration", 3}}})));
  // One word without a space: it cannot be broken over lines, so no wrapping can bring it within
  // the zone.
  const std::string mot(240, 'w');
  const std::string long_ =
      "Nous rénovons les façades, les toitures et les menuiseries de votre maison avec des matériaux durables et "
      "locaux, et nous livrons le chantier propre à la date promise.";
  const std::string suite = " : texte trop long pour sa zone (« ";
  const std::string fin = "… ») : raccourcis-le, répartis-le sur deux scènes ou donne-lui un rôle plus petit.";
  // Both failing calls add to this list and it is compared once at the end, which also proves that
  // each one leaves a single message, in call order.
  std::vector<std::string> erreurs;
  // A unit wider than the zone at every size: the layer is named.
  EXPECT_TRUE(m->placer_groupe(1, "center",
                               groupe(Json::array({texte_json("Façades", "kicker"), texte_json(mot, "title")})),
                               {64, 36, 1216, 684}, erreurs)
                  .empty());
  // Every layer fits its width but the stack never fits the band they asked for: the zone is named, quoting
  // its first layer.
  const Json en_haut = texte_json(long_, "body", "top");
  // The band is 230 - 36 = 194 px high. No layer is at fault by itself here, so the message names
  // the zone instead of a layer number.
  EXPECT_TRUE(m->placer_groupe(1, "top", groupe(Json::array({en_haut, en_haut, en_haut})), {64, 36, 1216, 230}, erreurs)
                  .empty());
  // The number 2 is the title's index 1 plus one; the kicker before it fits and is not mentioned.
  // Quotes stop at 40 characters, cut by premiers_points because a cut by bytes could split an
  // accented letter.
  EXPECT_EQ(erreurs, (std::vector<std::string>{
                         "scène 2, calque 2" + suite + std::string(40, 'w') + fin,
                         "scène 2, zone « top »" + suite + std::string(orvalin::commun::premiers_points(long_, 40)) + fin}));
}

// ---- Timing ------------------------------------------------------------------------------

TEST(MoteurVideoTemps, fin_d_entree_par_genre) {
  const Json liste{{"type", "list"}, {"items", {"a", "b", "c"}}};
  const Json graphique{{"type", "chart"}, {"items", Json::array({{{"label", "a"}, {"value", 1}}, {{"label", "b"}, {"value", 2}}, {{"label", "c"}, {"value", 3}}})}};
  // The expected value is an absolute time for an element starting at 1.0 s, the start the loop
  // gives to every case.
  struct Cas {
    Element e;
    double attendue;
  };
  // Takes the element by value, adjusts the copy and returns it, so that a case with extra fields
  // still fits in the table.
  auto avec = [](Element e, auto&& regler) {
    regler(e);
    return e;
  };
  const std::vector<Cas> cas{
      {element("texte", 0, 0, 1, 1), 1.6},
      {avec(element("texte", 0, 0, 1, 1), [](Element& e) { e.retard = 0.3; }), 1.9},
      {element("liste", 0, 0, 1, 1, liste), 2.2},
      {element("chiffre", 0, 0, 1, 1), 3.0},
      {element("avant_apres", 0, 0, 1, 1), 3.25},
      {element("bandeau", 0, 0, 1, 1), 1.7},
      {element("appel", 0, 0, 1, 1), 1.9},
      {element("icone", 0, 0, 1, 1), 1.9},
      {element("motif", 0, 0, 1, 1), 1.9},
      {element("courbe", 0, 0, 1, 1), 3.6},
      {element("graphique", 0, 0, 1, 1, graphique), 2.5},
      {avec(element("texte", 0, 0, 1, 1),
            [](Element& e) {
              // Words enter one after another, 0.12 s apart, and the last takes 0.45 s: for four
              // words, 3 x 0.12 = 0.36, then 0.45, after the delay of 0.3.
              e.entree = "words";
              e.retard = 0.3;
              e.mots.resize(4);
            }),
       1.0 + 0.3 + 0.36 + 0.45},
      {avec(element("texte", 0, 0, 1, 1),
            [](Element& e) {
              // The typewriter shows 28 characters a second over all the lines: 3 + 5 = 8 here,
              // about 0.29 s. Accented letters count once; by bytes the total would be 10.
              e.entree = "typewriter";
              e.lignes = {"Été", "chaud"};
            }),
       1.0 + 8.0 / 28},
      // A highlight grows after the text is in.
      {avec(element("texte", 0, 0, 1, 1), [](Element& e) { e.segments = {Zone{0, 0, 1, 1}}; }), 2.2},
  };
  for (const Cas& k : cas) {
    // The table is constant, so the start is set on a copy.
    Element e = k.e;
    e.debut = 1.0;
    EXPECT_NEAR(e.fin_d_entree(), k.attendue, 1e-9) << e.genre << " " << e.entree;
  }
  const Element visuel = element("visuel", 0, 0, 1, 1, {{"type", "figure"}, {"value", 75}, {"unit", "%"}, {"visual", "ring"}});
  // A visual's end comes from the drawing code's own function, given the visual's name and the
  // figure's value, so the timing and the drawing cannot drift apart.
  EXPECT_NEAR(visuel.fin_d_entree(), visuels::fin_du_visuel("ring", 75), 1e-9);
  const Element sans_nom = element("visuel", 0, 0, 1, 1, {{"type", "figure"}, {"value", 3}});
  // A figure that names no visual is timed as an icon.
  EXPECT_NEAR(sans_nom.fin_d_entree(), visuels::fin_du_visuel("icon", 3), 1e-9);
  // Matches the split made by the box methods: a chart counts among the texts, a curve among the
  // pictures.
  EXPECT_TRUE(element("graphique", 0, 0, 1, 1).textuel());
  EXPECT_FALSE(element("courbe", 0, 0, 1, 1).textuel());
}

TEST(MoteurVideoTemps, accroche_apres_un_fondu_et_sorties) {
  // fade, cut (late entrances), cut (time to spare), wipe, last.
  Moteur m(lue(composition(Json::array({libre(4), libre(3, "cut"), libre(3, "cut"), libre(4, "wipe_left"), libre(3)}))));
  const Json propre{{"type", "text"}, {"text", "a"}, {"start", 0.1}};
  const Json cascade{{"type", "text"}, {"text", "a"}};

  // First scene: what starts at 0 starts 0.12 s early, a before/after pair excepted; a fade exits at d - 0.6.
  std::vector<Element> un{element("texte", 0, 0, 1, 1, cascade), element("avant_apres", 0, 0, 1, 1, cascade),
                          element("texte", 0, 0, 1, 1, propre)};
  // element() does not carry the layer's start over to the element, so it is set by hand. The
  // start in the layer is what marks it as chosen and keeps animer from moving it.
  un[2].debut = 0.1;
  m.animer(un, 0);
  EXPECT_DOUBLE_EQ(un[0].debut, -0.12);
  EXPECT_DOUBLE_EQ(un[1].debut, 0.0);
  EXPECT_DOUBLE_EQ(un[2].debut, 0.1);
  // 4 s less the 0.6 s of the fade. A missing exit reads as 0 and fails the comparison instead of
  // being dereferenced.
  EXPECT_NEAR(un[0].sortie.value_or(0), 3.4, 1e-9);
  // The before/after pair is left out of the exit too, although the text beside it in the same
  // scene has one.
  EXPECT_FALSE(un[1].sortie);

  // After a fade: no start before 0.3 s unless the layer gives its own. Cut with late entrances: no exit.
  std::vector<Element> deux{element("texte", 0, 0, 1, 1, cascade), element("texte", 0, 0, 1, 1, propre),
                            element("chiffre", 0, 0, 1, 1, cascade)};
  deux[1].debut = 0.1;
  deux[2].debut = 0.6;  // ends at 2.6 > 3 - 0.3 - 0.2
  m.animer(deux, 1);
  // Raised from 0 to 0.3. The figure at 0.6 is already past that floor and serves only to end its
  // entrance too late.
  EXPECT_DOUBLE_EQ(deux[0].debut, 0.3);
  EXPECT_DOUBLE_EQ(deux[1].debut, 0.1);
  // One late entrance, ending at 2.6 against a limit of 2.5, takes the exit away from the whole
  // scene, including the texts that were in long before.
  for (const Element& e : deux) EXPECT_FALSE(e.sortie);

  // After a cut: starts kept; time to spare: every element leaves 0.3 s before the cut.
  std::vector<Element> trois{element("texte", 0, 0, 1, 1, cascade), element("chiffre", 0, 0, 1, 1, cascade)};
  // Lands exactly on the limit, which still counts as time to spare. At 0.6, in the scene before,
  // the same figure was too late.
  trois[1].debut = 0.5;  // ends at 2.5 = 3 - 0.3 - 0.2
  m.animer(trois, 2);
  EXPECT_DOUBLE_EQ(trois[0].debut, 0.0);
  EXPECT_NEAR(trois[0].sortie.value_or(0), 2.7, 1e-9);
  EXPECT_NEAR(trois[1].sortie.value_or(0), 2.7, 1e-9);

  // Another transition overlaps by 0.6 s: the exit is 0.9 s before the end.
  std::vector<Element> quatre{element("texte", 0, 0, 1, 1, cascade)};
  m.animer(quatre, 3);
  // Must stop the test here, as the next line dereferences the exit. The value is 4 - 0.6 - 0.3 =
  // 3.1.
  ASSERT_TRUE(quatre[0].sortie);
  EXPECT_NEAR(*quatre[0].sortie, 3.1, 1e-9);

  // The last scene: no exit.
  std::vector<Element> cinq{element("texte", 0, 0, 1, 1, cascade)};
  // Nothing follows this scene, so its elements stay to the last frame whatever transition it
  // names.
  m.animer(cinq, 4);
  EXPECT_FALSE(cinq[0].sortie);
  std::vector<Element> rien;
  // An empty list is accepted even where exits would be computed, so any search for the latest
  // entrance has to cope with no element.
  m.animer(rien, 2);
  EXPECT_TRUE(rien.empty());
}

}  // namespace
