// The motion-design grid over real engines: the material shown whole and
// large enough, one thing to see first, scenes that do not repeat the one
// before. Where a share needs exact boxes, the placed elements of a built
// engine are set by hand; everything else is laid out by the engine.
#include <gtest/gtest.h>

#include <vips/vips8>

#include <string>
#include <vector>

#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"
#include "video/adapters/moteur/exigences.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/adapters/moteur/moteur_en_processus.hpp"
#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
using orvalin::tests::DossierTemporaire;
using namespace orvalin::video;
using namespace orvalin::video::adapters;

// These three names, and the three endings after them, are compared character for character with
// what the checker returns, so a rewording there must be repeated here.
constexpr const char* MONTRE = "matériel montré";
constexpr const char* NON_REPETEES = "scènes qui ne se répètent pas";
constexpr const char* UNE_CHOSE = "une chose à voir d'abord";
// The endings begin with a colon because the tests put the scene list in front: "scene 1" or
// "scene 1, 2", followed by the ending.
constexpr const char* CACHE = ": the photo or screenshot provided is covered or too small; show it whole, beside the text";
constexpr const char* REPETEE =
    ": same layout as the previous scene; give it another drawing (motif), an image or another treatment";
constexpr const char* CHARGEE = ": too many things at once; keep what matters";

// The band count comes from the number of values, so each value fills one band: three give a
// colour image for JPEG, and a fourth serves as alpha in the PNG logo.
vips::VImage image_unie(int largeur, int hauteur, std::vector<double> valeurs) {
  return vips::VImage::black(largeur, hauteur, vips::VImage::option()->set("bands", static_cast<int>(valeurs.size())))
      .new_from_image(valeurs)
      .cast(VIPS_FORMAT_UCHAR);
}

Json texte(const std::string& t, const std::string& role = "body", const std::string& position = "center") {
  return {{"type", "text"}, {"text", t}, {"role", role}, {"position", position}};
}

Json motif(const std::string& nom, const std::string& position = "right") {
  return {{"type", "motif"}, {"name", nom}, {"position", position}};
}

// The extra keys are merged last, so they add scene settings such as a background or a layout, and
// would replace the duration or the layers if they carried those keys.
Json scene(Json calques, Json en_plus = Json::object()) {
  Json s{{"duration", 3}, {"layers", std::move(calques)}};
  s.update(en_plus);
  return s;
}

// A refused composition throws, so a badly written fixture fails its test with the reader's own
// message instead of dereferencing a failed result.
Composition lue(Json scenes) {
  auto r = lire_composition({{"title", "Chantier"}, {"format", "landscape"}, {"quality", "720p"}, {"scenes", scenes}});
  if (!r.ok()) throw std::runtime_error(r.erreur().message);
  return *r;
}

Calque calque(const Json& valeurs) {
  auto r = lire_calque(valeurs);
  if (!r.ok()) throw std::runtime_error(r.erreur().message);
  return *r;
}

// The box is given by its corners and stored as an origin and a size: {320, 144, 960, 576} becomes
// 640 x 432 at (320, 144). Without values the element carries a default layer, which is enough
// where only its kind and box matter.
Element element(const std::string& genre, Zone boite, Json valeurs = nullptr) {
  Element e{genre, valeurs.is_null() ? Calque() : calque(valeurs), boite.x0, boite.y0};
  e.largeur = boite.x1 - boite.x0;
  e.hauteur = boite.y1 - boite.y0;
  return e;
}

// The outcome of each requirement, `ok` and `detail`, by name.
struct Grille {
  std::vector<Exigence> exigences;
  // An unknown name throws, so a renamed requirement stops the test rather than passing unseen.
  // The reference points into this grid: on a temporary grid it may be used only within the same
  // expression.
  const Exigence& operator[](std::string_view nom) const {
    for (const Exigence& e : exigences)
      if (e.nom == nom) return e;
    throw std::runtime_error("pas d'exigence " + std::string(nom));
  }
};

// Every grid built here is also checked to hold exactly three requirements. The check does not
// stop the test, so the lookups that follow still report their own result.
Grille grille(const Moteur& m) {
  Grille g{verifier_les_exigences(m)};
  EXPECT_EQ(g.exigences.size(), 3u);
  return g;
}

// Writes the three pictures into a temporary folder for each test, and offers two ways to the
// checker: an engine that lays out its scenes, or one whose placed elements are set by hand to get
// exact areas.
class ExigencesVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    // The image library must be started before any picture is built. A failure here is fatal, so
    // the test body does not run without its files.
    ASSERT_TRUE(orvalin::tools::adapters::initialiser_les_images());
    image_unie(480, 270, {235, 230, 220}).jpegsave(photo.c_str());
    image_unie(300, 300, {90, 90, 200}).jpegsave(carre.c_str());
    // The logo is an opaque 160 x 30 rectangle on a transparent 200 x 50 ground, which leaves
    // margins of 20 and 10 pixels. It has to be a PNG because JPEG keeps no alpha.
    vips::VImage decoupe = image_unie(200, 50, {0, 0, 0, 0});
    decoupe.draw_rect({200, 40, 30, 255}, 20, 10, 160, 30, vips::VImage::option()->set("fill", true));
    decoupe.pngsave(logo.c_str());
  }

  // An engine whose one scene, of the given layers, holds the given placed
  // elements instead of those its layout gave.
  static std::unique_ptr<Moteur> place_a_la_main(Json une_scene, std::vector<Element> elements,
                                                  std::optional<Zone> boite_photo = std::nullopt) {
    // The engine is built on a throwaway title scene, and its placed scenes are then replaced as a
    // whole. The scene passed in is only parsed, never laid out, so it may cite a picture such as
    // /p.jpg that does not exist.
    auto m = std::make_unique<Moteur>(lue(Json::array({scene({texte("Façades", "title")})})));
    ScenePlacee placee{lue(Json::array({std::move(une_scene)})).scenes().at(0)};
    placee.elements = std::move(elements);
    placee.boite_photo = boite_photo;
    m->scenes = {std::move(placee)};
    return m;
  }

  // Must stay declared before the three paths: members are initialised in declaration order, and
  // each path is built from this folder.
  DossierTemporaire dossier;
  const std::string photo = (dossier / "photo.jpg").string();
  const std::string carre = (dossier / "carre.jpg").string();
  const std::string logo = (dossier / "logo.png").string();
};

TEST_F(ExigencesVideo, toujours_les_trois_dans_l_ordre_et_toutes_tenues_sans_scene_placee) {
  // A cited file that does not exist: the engine lays out no scene.
  Moteur m(lue(Json::array({scene({texte("Façades", "title")}, {{"background_image", (dossier / "absente.jpg").string()}}),
                            scene({texte("Façades", "title")}, {{"background_image", (dossier / "absente.jpg").string()}})})));
  // The two scenes are identical, yet no repetition is reported below: the checker works from
  // placed scenes, and this line makes sure there are none.
  ASSERT_TRUE(m.scenes.empty());
  EXPECT_EQ(verifier_les_exigences(m), (std::vector<Exigence>{{MONTRE, true, ""}, {NON_REPETEES, true, ""},
                                                               {UNE_CHOSE, true, ""}}));
}

TEST_F(ExigencesVideo, une_scene_sans_photo_ni_image_n_est_jamais_comptee_pour_le_materiel) {
  const Json liste{{"type", "list"}, {"items", {"Zinguerie", "Isolation", "Charpente"}}};
  Moteur m(lue(Json::array(
      {scene({texte("Toitures", "title"), texte("Depuis 1998", "subtitle"), liste, texte("Lyon", "caption", "bottom")})})));
  ASSERT_EQ(m.scenes.size(), 1u);
  // With no photo and no picture there is nothing that could be covered or too small, so the
  // material requirement holds by default.
  const Grille g = grille(m);
  EXPECT_TRUE(g[MONTRE].ok) << g[MONTRE].detail;
  // Four things to see: the scene is counted there, not for its material.
  EXPECT_EQ(g[UNE_CHOSE].detail, std::string("scene 1") + CHARGEE);
}

TEST_F(ExigencesVideo, une_carte_sur_une_photo_manque_toujours_le_materiel) {
  Moteur m(lue(Json::array({scene({texte("Façades", "title")}, {{"background_image", photo}, {"layout", "card"}}),
                            scene({texte("Façades", "title")}, {{"background_image", photo}}),
                            scene({texte("Façades", "title")}, {{"background_image", photo}, {"layout", "split"}})})));
  ASSERT_EQ(m.scenes.size(), 3u);
  // The split scene must have received its own photo box, otherwise the third scene would be
  // judged on the whole frame. Only the card is expected in the detail, so the plain background
  // and the split both pass.
  ASSERT_TRUE(m.scenes[2].boite_photo.has_value());
  EXPECT_EQ(grille(m)[MONTRE].detail, std::string("scene 1") + CACHE);
}

TEST_F(ExigencesVideo, part_visible_d_une_image_selon_sa_taille_et_les_textes_dessus) {
  // The frame is 1280 x 720; the picture of 30 % is 640 x 432 at (320, 144).
  const Zone trente{320, 144, 960, 576};
  const Json image{{"type", "image"}, {"path", "/p.jpg"}, {"position", "center"}};
  struct Cas {
    const char* nom;
    std::vector<Element> elements;
    bool ok;
  };
  // Two conditions show here. The picture needs enough of the frame: 384 x 240 is 10 % and misses,
  // 400 x 288 is 12.5 % and passes. More than half of it must also stay uncovered: at 30 %, a
  // half-covered picture misses although 15 % of the frame is still visible. Only the overlap
  // counts: the list reaching above the picture hides 640 x 144, a third. Two stacked texts of 25
  // % each add up to 50 % and miss, even though they hide the same pixels.
  const std::vector<Cas> cas{
      {"10 % du cadre, sans texte", {element("image", {0, 0, 384, 240}, image)}, false},
      {"12,5 % du cadre, sans texte", {element("image", {0, 0, 400, 288}, image)}, true},
      {"30 %, un texte sur la moitié", {element("image", trente, image), element("texte", {320, 144, 640, 576})}, false},
      {"30 %, un texte sur le tiers", {element("image", trente, image), element("texte", {320, 144, 960, 288})}, true},
      {"30 %, un texte à moitié hors de l'image",
       {element("image", trente, image), element("liste", {320, 0, 960, 288})},
       true},
      {"30 %, deux textes l'un sur l'autre comptent deux fois",
       {element("image", trente, image), element("chiffre", {320, 144, 960, 252}), element("appel", {320, 144, 960, 252})},
       false},
      {"30 %, un seul de ces textes", {element("image", trente, image), element("chiffre", {320, 144, 960, 252})}, true},
      {"30 %, un motif dessus n'est pas un texte", {element("image", trente, image), element("motif", trente)}, true},
      {"30 %, un graphique dessus", {element("image", trente, image), element("graphique", trente)}, false},
      {"un avant/après de 30 % sous un bandeau", {element("avant_apres", trente), element("bandeau", trente)}, false},
  };
  for (const Cas& c : cas) {
    const auto m = place_a_la_main(scene({texte("Façades", "title")}), c.elements);
    const Grille g = grille(*m);
    EXPECT_EQ(g[MONTRE].ok, c.ok) << c.nom;
    // A requirement that holds must leave its detail empty; one that misses names the scene.
    EXPECT_EQ(g[MONTRE].detail, c.ok ? "" : std::string("scene 1") + CACHE) << c.nom;
  }
}

TEST_F(ExigencesVideo, la_photo_de_fond_montre_sa_boite_ou_tout_le_cadre) {
  // Both checks use this scene and a text covering half of the frame; only the photo box differs.
  // In the second, the text lies wholly outside the box, so the photo stays fully visible, whereas
  // measured against the whole frame it would miss like the first.
  const Json sur_photo = scene({texte("Façades", "title")}, {{"background_image", "/p.jpg"}});
  // The whole frame, half covered by text: 0.5.
  EXPECT_FALSE(grille(*place_a_la_main(sur_photo, {element("texte", {0, 0, 640, 720})}))[MONTRE].ok);
  // The photo's half of a split scene, the text on the other half.
  EXPECT_TRUE(grille(*place_a_la_main(sur_photo, {element("texte", {640, 0, 1280, 720})}, Zone{0, 0, 640, 720}))[MONTRE]
                  .ok);
}

TEST_F(ExigencesVideo, un_logo_n_est_pas_du_materiel) {
  // Through the engine: a scene whose only picture is the small logo.
  Moteur m(lue(Json::array({scene({texte("Façades", "title"), {{"type", "image"}, {"path", logo}, {"position", "logo"}}}),
                            scene({texte("Façades", "title"), {{"type", "image"}, {"path", carre}, {"position", "right"}}})})));
  ASSERT_EQ(m.scenes.size(), 2u);
  EXPECT_TRUE(grille(m)[MONTRE].ok) << grille(m)[MONTRE].detail;
  // A picture of 10 % would miss; at `logo` or `brand` it is not counted.
  for (const char* position : {"logo", "brand", "center"}) {
    const Json image{{"type", "image"}, {"path", "/logo.png"}, {"position", position}};
    const auto placee = place_a_la_main(scene({texte("Façades", "title")}), {element("image", {0, 0, 384, 240}, image)});
    // The centred case is the control: with the same box it misses, which shows that the position,
    // not the size, exempts the other two.
    EXPECT_EQ(grille(*placee)[MONTRE].ok, std::string_view(position) != "center") << position;
  }
}

TEST_F(ExigencesVideo, trois_choses_a_voir_sans_compter_le_surtitre) {
  const Json image{{"type", "image"}, {"path", carre}, {"position", "right"}};
  const Json liste{{"type", "list"}, {"items", {"Zinguerie", "Isolation"}}};
  Moteur m(lue(Json::array(
      {scene({texte("Nouveau", "kicker"), texte("Façades", "title"), texte("Enduit à la chaux", "subtitle"), image}),
       scene({texte("Nouveau", "kicker"), texte("Façades", "title"), texte("Enduit à la chaux", "subtitle"), image,
              liste},
             {{"background_color", "#203040"}})})));
  ASSERT_EQ(m.scenes.size(), 2u);
  // A scene with layout errors could lack elements and make the count meaningless, so the test
  // stops on the first error.
  for (const ScenePlacee& s : m.scenes) ASSERT_TRUE(s.erreurs.empty()) << s.erreurs.front();
  // Four elements are placed in the first scene but it is not reported: the kicker is there and
  // left out of the count, leaving title, subtitle and picture. The list brings the second scene
  // to four, one too many.
  ASSERT_EQ(m.scenes[0].elements.size(), 4u);
  EXPECT_EQ(grille(m)[UNE_CHOSE].detail, std::string("scene 2") + CHARGEE);
}

TEST_F(ExigencesVideo, une_scene_qui_repete_la_precedente) {
  const Json a = scene({texte("Étape 1", "kicker"), texte("Façades", "title"), motif("leaf")});
  struct Cas {
    const char* nom;
    Json seconde;
    bool ok;
  };
  // Each second scene is compared with the same first one. Changing the words, or changing or
  // dropping the kicker, still repeats it; another motif, another place for the motif or another
  // background makes it a new scene.
  const std::vector<Cas> cas{
      {"autres mots, sans surtitre", scene({texte("Toitures neuves", "title"), motif("leaf")}), false},
      {"un autre surtitre", scene({texte("Plus tard", "kicker"), texte("Façades", "title"), motif("leaf")}), false},
      {"un autre motif", scene({texte("Étape 1", "kicker"), texte("Façades", "title"), motif("gears")}), true},
      {"un autre fond",
       scene({texte("Étape 1", "kicker"), texte("Façades", "title"), motif("leaf")}, {{"background_color", "#203040"}}),
       true},
      {"le motif ailleurs", scene({texte("Étape 1", "kicker"), texte("Façades", "title"), motif("leaf", "left")}), true},
  };
  for (const Cas& c : cas) {
    Moteur m(lue(Json::array({a, c.seconde})));
    ASSERT_EQ(m.scenes.size(), 2u) << c.nom;
    const Grille g = grille(m);
    EXPECT_EQ(g[NON_REPETEES].ok, c.ok) << c.nom;
    EXPECT_EQ(g[NON_REPETEES].detail, c.ok ? "" : std::string("scene 2") + REPETEE) << c.nom;
  }
}

TEST_F(ExigencesVideo, les_scenes_qui_manquent_nommees_en_une_liste) {
  const Json a = scene({texte("Façades", "title"), motif("leaf")});
  const Json b = scene({texte("Toitures", "title"), motif("gears")});
  // The same structure two scenes apart does not count.
  Moteur a_b_a(lue(Json::array({a, b, a})));
  EXPECT_TRUE(grille(a_b_a)[NON_REPETEES].ok);
  // Each scene is compared with the one just before it, even when that one is itself a repeat: 2
  // repeats 1, 3 changes, 4 repeats 3 and 5 repeats 4. The numbers are joined in one list and the
  // message is given once.
  Moteur m(lue(Json::array({a, a, b, b, b})));
  ASSERT_EQ(m.scenes.size(), 5u);
  EXPECT_EQ(grille(m)[NON_REPETEES].detail, std::string("scene 2, 4, 5") + REPETEE);
}

TEST_F(ExigencesVideo, le_port_du_moteur_donne_la_grille) {
  const auto r = moteur_video_en_processus()->exigences(
      lue(Json::array({scene({texte("Façades", "title")}, {{"background_image", photo}, {"layout", "card"}}),
                       scene({texte("Façades", "title")}, {{"background_image", photo}, {"layout", "card"}})})));
  ASSERT_TRUE(r.ok()) << r.erreur().message;
  // Comparing the whole vector fixes the order, the flags and the texts together. Two identical
  // card scenes miss the material twice but the repetition once, since the first has no scene
  // before it.
  EXPECT_EQ(*r, (std::vector<Exigence>{{MONTRE, false, std::string("scene 1, 2") + CACHE},
                                       {NON_REPETEES, false, std::string("scene 2") + REPETEE},
                                       {UNE_CHOSE, true, ""}}));
}

}  // namespace
