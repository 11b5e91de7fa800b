// Whole scenes laid out by real engines over generated photos: where the text
// groups land beside pictures and bands, figures in rows, the enlargement of
// a lone title, the signature screen and the layout errors.
#include <gtest/gtest.h>

#include <vips/vips8>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
using orvalin::tests::DossierTemporaire;
using namespace orvalin::video;
using namespace orvalin::video::adapters;

// The number of values sets the number of bands: three make an RGB picture, four add an alpha.
// new_from_image() then spreads those values over the size of the black image, so each pixel is
// the same.
vips::VImage image_unie(int largeur, int hauteur, std::vector<double> valeurs) {
  return vips::VImage::black(largeur, hauteur, vips::VImage::option()->set("bands", static_cast<int>(valeurs.size())))
      .new_from_image(valeurs)
      .cast(VIPS_FORMAT_UCHAR);
}

// The defaults make a plain body text in the centre, so a scenario names a role or a position just
// where its test depends on one.
Json texte(const std::string& t, const std::string& role = "body", const std::string& position = "center") {
  return {{"type", "text"}, {"text", t}, {"role", role}, {"position", position}};
}

class MiseEnPageVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    // The image library has to be started before the first VImage is made. A fatal failure here
    // makes gtest skip the test body, which would find no pictures.
    ASSERT_TRUE(orvalin::tools::adapters::initialiser_les_images());
    image_unie(480, 270, {235, 230, 220}).jpegsave(clair.c_str());
    image_unie(480, 270, {25, 30, 40}).jpegsave(sombre.c_str());
    image_unie(270, 480, {120, 140, 90}).jpegsave(portrait.c_str());
    image_unie(300, 300, {90, 90, 200}).jpegsave(carre.c_str());
    // A cut-out logo: a coloured bar on a transparent ground.
    vips::VImage decoupe = image_unie(200, 50, {0, 0, 0, 0});
    // The bar covers x 20 to 180 and y 10 to 40, leaving a clear margin all round. The file is a
    // PNG because JPEG holds no alpha.
    decoupe.draw_rect({200, 40, 30, 255}, 20, 10, 160, 30, vips::VImage::option()->set("fill", true));
    decoupe.pngsave(logo.c_str());
  }

  // A refused composition throws with the reader's own message, so a mistake in a scenario fails
  // its test with the reason instead of reaching the engine.
  static Composition lue(Json scenes, const std::string& format = "landscape", const std::string& qualite = "720p") {
    auto r = lire_composition({{"title", "Chantier"}, {"format", format}, {"quality", qualite}, {"scenes", scenes}});
    if (!r.ok()) throw std::runtime_error(r.erreur().message);
    return *r;
  }

  // The elements of a scene laid out from its layers, by their layer's text.
  static const Element& par_texte(const ScenePlacee& s, const std::string& t) {
    // Layers without a "text" value, such as a lower third, are passed over before their text is
    // read. The first match wins, and the reference points into the scene, so the engine must
    // outlive it.
    for (const Element& e : s.elements)
      if (e.calque.present("text") && e.calque.texte("text") == t) return e;
    throw std::runtime_error("aucun élément pour « " + t + " »");
  }

  // The pointers aim at the scene's own elements and last no longer than the engine that holds
  // them.
  static std::vector<const Element*> du_genre(const ScenePlacee& s, const std::string& genre) {
    std::vector<const Element*> sortie;
    for (const Element& e : s.elements)
      if (e.genre == genre) sortie.push_back(&e);
    return sortie;
  }

  // Members are built in the order they are declared, so the folder has to stay above the paths
  // that are made from it.
  DossierTemporaire dossier;
  const std::string clair = (dossier / "clair.jpg").string();
  const std::string sombre = (dossier / "sombre.jpg").string();
  const std::string portrait = (dossier / "portrait.jpg").string();
  const std::string carre = (dossier / "carre.jpg").string();
  const std::string logo = (dossier / "logo.png").string();
};

TEST_F(MiseEnPageVideo, un_titre_centre_a_cote_d_une_photo_seule_ou_en_bas_entre_deux) {
  const Json a_droite{{"type", "image"}, {"path", carre}, {"position", "right"}};
  const Json a_gauche{{"type", "image"}, {"path", portrait}, {"position", "left"}};
  Moteur m(lue(Json::array({{{"duration", 4}, {"layers", {texte("Façades", "title"), a_droite}}},
                            {{"duration", 4}, {"layers", {a_gauche, texte("Façades", "title"), a_droite}}}})));
  ASSERT_EQ(m.scenes.size(), 2u);
  // The message is built just when the check fails, that is when the list holds an error, so
  // front() is not called on an empty list.
  for (const ScenePlacee& s : m.scenes) EXPECT_TRUE(s.erreurs.empty()) << s.erreurs.front();
  // Text zone (64, 36, 1216, 684): the left half ends at 640 - 24.
  const Element& beside = par_texte(m.scenes[0], "Façades");
  EXPECT_GE(beside.x, 64);
  EXPECT_LE(beside.x + beside.largeur, 616);
  // Photos on both sides: the title goes to the bottom band, 0.3 x 648 high.
  const Element& dessous = par_texte(m.scenes[1], "Façades");
  // 0.3 x 648 is 194.4, rounded to 194: the band starts at y = 490.
  EXPECT_GE(dessous.y, 684 - 194);
  EXPECT_LE(dessous.y + dessous.hauteur, 684);
  EXPECT_TRUE(chevauchements(m.boites_de_texte()).empty());
}

TEST_F(MiseEnPageVideo, un_bandeau_envoie_le_texte_du_bas_en_haut) {
  Moteur m(lue(Json::array(
      {{{"duration", 4}, {"background_image", sombre}, {"layers", {texte("Livré en mai", "subtitle", "bottom"),
                                                                  {{"type", "lower_third"}, {"title", "Bati Ouest"}}}}}})));
  ASSERT_EQ(m.scenes.size(), 1u);
  EXPECT_TRUE(m.scenes[0].erreurs.empty());
  // The text asked for the bottom, which the lower third occupies. 36 is the top edge of the text
  // zone, so it starts exactly there.
  EXPECT_EQ(par_texte(m.scenes[0], "Livré en mai").y, 36);
  EXPECT_EQ(du_genre(m.scenes[0], "bandeau").size(), 1u);
}

TEST_F(MiseEnPageVideo, ecran_partage_photo_a_gauche_et_textes_alignes_a_gauche) {
  Moteur m(lue(Json::array({{{"duration", 4},
                             {"layout", "split"},
                             {"side", "left"},
                             {"background_image", clair},
                             {"layers", {texte("Façades", "title"), texte("Enduit à la chaux", "subtitle")}}}})));
  const ScenePlacee& s = m.scenes.at(0);
  EXPECT_TRUE(s.erreurs.empty());
  EXPECT_EQ(s.boite_photo, (Zone{0, 0, 640, 720}));
  // Both layers carry the position "center" that texte() gives by default; the split layout still
  // aligns them to the left of their panel.
  for (const char* t : {"Façades", "Enduit à la chaux"}) {
    const Element& e = par_texte(s, t);
    EXPECT_EQ(e.aligne, "left") << t;
    EXPECT_EQ(e.x, 690) << t;  // the right half inset by 7 % of the height
    EXPECT_LE(e.x + e.largeur, 1216) << t;
  }
  // The photo is the scene's background, yet no veil is laid over it: the texts stand beside it.
  ASSERT_TRUE(s.fond);
  EXPECT_FALSE(s.voile);
}

TEST_F(MiseEnPageVideo, ecran_partage_en_portrait_64_pour_cent_puis_moitie_quand_le_texte_n_y_tient_pas) {
  // No side is given, so the three scenes show where the photo goes by default in a portrait
  // frame: across the top, with the texts under it.
  auto partagee = [&](Json calques) {
    return Json{{"duration", 4}, {"layout", "split"}, {"background_image", portrait}, {"layers", calques}};
  };
  Moteur m(lue(Json::array({
                   partagee({texte("Bati Ouest", "kicker"), texte("Façades de caractère", "title")}),
                   // Five short texts: too tall for the panel under a 64 % photo, at ease in half the frame.
                   partagee({texte("Toiture"), texte("Façade"), texte("Enduit"), texte("Zinc"), texte("Isolant")}),
                   // A word wider than the panel at every size: the retry gains nothing.
                   partagee({texte("Bati", "kicker"), texte(std::string(34, 'W'), "title")}),
               }),
               "portrait"));
  ASSERT_EQ(m.scenes.size(), 3u);
  EXPECT_TRUE(m.scenes[0].erreurs.empty()) << m.scenes[0].erreurs.front();
  // The frame is 720 x 1280, and 64 % of 1280 is 819.2, hence 819. The texts start at least 50
  // pixels below that edge.
  EXPECT_EQ(m.scenes[0].boite_photo, (Zone{0, 0, 720, 819}));
  for (const Element& e : m.scenes[0].elements) EXPECT_GE(e.y, 819 + 50);

  EXPECT_TRUE(m.scenes[1].erreurs.empty()) << m.scenes[1].erreurs.front();
  // Half of 1280 is 640, which gives the panel 179 pixels more than under the 64 % photo. The five
  // texts then fit, and none is dropped.
  EXPECT_EQ(m.scenes[1].boite_photo, (Zone{0, 0, 720, 640}));
  EXPECT_EQ(m.scenes[1].elements.size(), 5u);
  for (const Element& e : m.scenes[1].elements) EXPECT_GE(e.y, 640 + 50);

  // A larger panel is no wider, so the long word still fails. The scene keeps its single error and
  // goes back to the 64 % photo.
  EXPECT_EQ(m.scenes[2].erreurs.size(), 1u);
  EXPECT_EQ(m.scenes[2].boite_photo, (Zone{0, 0, 720, 819}));
  // The set holds the zero-based index of each scene that kept the half panel. The third one tried
  // it without gain, so 2 is absent.
  EXPECT_EQ(m.demi_panneaux, std::set<int>{1});
}

TEST_F(MiseEnPageVideo, erreurs_de_mise_en_page_et_le_reste_se_pose) {
  const std::string large(50, 'W');
  Moteur m(lue(Json::array({{{"duration", 3}},
                            {{"duration", 3},
                             {"layers", {texte("Façades", "title"), texte(std::string(240, 'w'), "body", "top"),
                                         {{"type", "lower_third"}, {"title", large}, {"subtitle", "Nantes"}}}}}})));
  ASSERT_EQ(m.scenes.size(), 2u);
  // Messages count scenes and layers from 1, while the vectors count from 0.
  EXPECT_EQ(m.scenes[0].erreurs,
            std::vector<std::string>{"scène 1 vide : ajoute-lui un texte ou une photo, ou retire-la."});
  ASSERT_EQ(m.scenes[1].erreurs.size(), 2u);
  // The lower third is reported before the text although it is the later layer, so the order of
  // the two errors matters here. Its title of 50 letters is quoted by its first 40.
  EXPECT_EQ(m.scenes[1].erreurs[0],
            "scène 2, calque 3 : bandeau trop long (« " + std::string(40, 'W') + " ») : raccourcis-le.");
  // rfind() with position 0 can match at the very start and nowhere else, so this checks the
  // prefix and leaves the rest of the message free.
  EXPECT_EQ(m.scenes[1].erreurs[1].rfind("scène 2, calque 2 : texte trop long pour sa zone (« wwww", 0), 0u);
  // What fits is laid out: the title alone.
  ASSERT_EQ(m.scenes[1].elements.size(), 1u);
  EXPECT_EQ(m.scenes[1].elements[0].calque.texte("text"), "Façades");
}

TEST_F(MiseEnPageVideo, huit_photos_d_une_zone_se_recouvrent_et_un_chiffre_trop_grand_se_signale) {
  Json photos = Json::array();
  // No position is given, so the eight photos share the centre. Two files alternate, carre for
  // even i and clair for odd.
  for (int i = 0; i < 8; ++i) photos.push_back({{"type", "image"}, {"path", i % 2 ? clair : carre}});
  Moteur m(lue(Json::array(
      {{{"duration", 3}, {"layers", photos}},
       {{"duration", 3},
        {"layers", {{{"type", "figure"}, {"value", 1e15}, {"decimals", 2}, {"label", "kilos de gravats"}}}}}})));
  ASSERT_EQ(m.scenes.size(), 2u);
  // Eight pictures in the centre: all placed, each pair reported once.
  EXPECT_TRUE(m.scenes[0].erreurs.empty());
  ASSERT_EQ(du_genre(m.scenes[0], "image").size(), 8u);
  const std::vector<std::string> recouvrements = chevauchements(m.boites_d_images());
  // Eight boxes make 8 x 7 / 2 = 28 pairs, so a pair counted in both directions would give 56.
  ASSERT_EQ(recouvrements.size(), 28u);
  EXPECT_EQ(recouvrements.front(),
            "scène 1 : « image » et « image » se recouvrent : donne-leur des positions différentes.");
  // A figure no column can hold is the zone's error, named by its value, never a crash.
  ASSERT_EQ(m.scenes[1].erreurs.size(), 1u);
  // U+202F is the narrow no-break space that separates thousands in French. 1e15 is a 1 followed
  // by five groups of three zeros, then the two decimals after a comma.
  const std::string f = "\u202F";
  EXPECT_EQ(m.scenes[1].erreurs[0], "scène 2, calque 1 : « figure 1" + f + "000" + f + "000" + f + "000" + f + "000" +
                                        f + "000,00 » trop large pour sa place : raccourcis son libellé ou son unité, "
                                        "arrondis sa valeur ou répartis les chiffres sur deux scènes.");
  EXPECT_TRUE(m.scenes[1].elements.empty());
}

TEST_F(MiseEnPageVideo, ecran_de_signature_centre_avec_son_bandeau) {
  Moteur m(lue(Json::array({{{"duration", 4}, {"transition", "cut"}, {"layers", {texte("Bati Ouest", "title"),
                                                          {{"type", "lower_third"}, {"title", "Façadier"}, {"subtitle", "Nantes"}}}}},
                            {{"duration", 2}, {"transition", "cut"}}})));
  const ScenePlacee& s = m.scenes.at(0);
  ASSERT_TRUE(s.erreurs.empty()) << s.erreurs.front();
  const Element& nom = par_texte(s, "Bati Ouest");
  const auto bandeaux = du_genre(s, "bandeau");
  ASSERT_EQ(bandeaux.size(), 1u);
  // The size was asserted just above, so the first entry exists.
  const Element& b = *bandeaux[0];
  EXPECT_EQ(b.x, (1280 - b.largeur) / 2);
  EXPECT_EQ(b.y, nom.y + nom.hauteur + 36);
  // Centred in (36, 684), the shift rounded down.
  EXPECT_LE(std::abs((nom.y - 36) - (684 - (b.y + b.hauteur))), 1);
  // The hook of the first scene, and exits before the cut.
  EXPECT_DOUBLE_EQ(nom.debut, -0.12);
  ASSERT_TRUE(nom.sortie);
  // The scene lasts 4 seconds and the title starts to leave 0.3 before its end. The tolerance
  // absorbs the rounding of 4 - 0.3 in binary.
  EXPECT_NEAR(*nom.sortie, 3.7, 1e-9);
}

TEST_F(MiseEnPageVideo, une_photo_indechiffrable_arrete_la_construction) {
  const std::string faux = (dossier / "faux.jpg").string();
  orvalin::tests::ecrire_fichier(faux, "pas une image");
  // Layout errors are collected in the scene, but a picture that can't be decoded throws out of
  // the constructor. A refusal by lue() would be a plain std::runtime_error and would fail this
  // check.
  EXPECT_THROW(Moteur(lue(Json::array({{{"duration", 3}, {"background_image", faux}, {"layers", {texte("a")}}}}))),
               ErreurDImage);
}

}  // namespace
