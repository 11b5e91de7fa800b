// Frames of the engine: the scenes on screen at an instant, the transitions
// between two of them, the card, split photos, free scenes and the final
// fade. Scenes here are flat colours, so each expected pixel is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <vips/vips8>

#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"
#include "video/adapters/dessin/photos.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
using orvalin::tests::DossierTemporaire;
using namespace orvalin::video;
using namespace orvalin::video::adapters;

constexpr Rgb ROUGE{200, 30, 30};
constexpr Rgb VERT{30, 200, 30};
constexpr Rgb BLEU{30, 30, 200};

std::unique_ptr<Moteur> moteur(Json scenes, FabriqueDeScenesLibres fabrique = {}, Json theme = Json::object()) {
  auto lue = lire_composition(
      {{"title", "Chantier"}, {"format", "landscape"}, {"quality", "720p"}, {"theme", theme}, {"scenes", scenes}});
  if (!lue.ok()) throw std::runtime_error(lue.erreur().message);
  return std::make_unique<Moteur>(*lue, std::move(fabrique));
}

std::string hex(Rgb c) {
  char t[8];
  std::snprintf(t, sizeof t, "#%02X%02X%02X", c.r, c.g, c.b);
  return t;
}

Json scene_unie(Rgb c, double duree, const std::string& transition = "fade") {
  return {{"duration", duree}, {"background_color", hex(c)}, {"transition", transition}};
}

Rgb pixel_du_moteur(const Image& image, int x, int y) {
  const std::uint8_t* p = image.ligne(y) + static_cast<std::size_t>(x) * 3;
  return {p[0], p[1], p[2]};
}

bool partout(const Image& image, Rgb c, int tolerance = 0) {
  for (int y = 0; y < image.hauteur; ++y)
    for (int x = 0; x < image.largeur; ++x) {
      const Rgb p = pixel_du_moteur(image, x, y);
      if (std::abs(p.r - c.r) > tolerance || std::abs(p.g - c.g) > tolerance || std::abs(p.b - c.b) > tolerance)
        return false;
    }
  return true;
}

Rgb milieu(Rgb a, Rgb b, double u) {
  auto m = [u](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * u)); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

// A horizontal ramp: the red channel is x mod 256, the green the row.
Image rampe(int l, int h) {
  Image im = Image::vide(l, h, 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < l; ++x) {
      std::uint8_t* p = im.ligne(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(x % 256);
      p[1] = static_cast<std::uint8_t>(y % 256);
      p[2] = 7;
    }
  return im;
}

TEST(ImagesVideoTemps, scenes_a_l_ecran_bornes_du_temps_et_fondu_final) {
  // Three scenes: fade, then cut, the last one's transition ignored.
  auto m = moteur(Json::array({scene_unie(ROUGE, 3), scene_unie(VERT, 3, "cut"), scene_unie(BLEU, 3, "wipe_right")}));
  ASSERT_NEAR(m->duree, 8.4, 1e-9);
  const double j = m->debuts[1];  // 2.4

  EXPECT_TRUE(partout(m->image(1.0), ROUGE));
  EXPECT_EQ(m->image(-5.0), m->image(0.0)) << "t clamped at 0";
  // Half-way through the fade the cubic in-out is at 0.5.
  EXPECT_TRUE(partout(m->image(j + 0.3), milieu(ROUGE, VERT, 0.5), 1));
  // The cut: never a blend on either side of the start of the third scene.
  EXPECT_TRUE(partout(m->image(m->debuts[2] - 0.001), VERT));
  EXPECT_TRUE(partout(m->image(m->debuts[2]), BLEU));

  // The last scene's transition never shows; the end fades to black.
  EXPECT_TRUE(partout(m->image(m->duree - 0.5), BLEU));
  EXPECT_TRUE(partout(m->image(m->duree - 0.2), milieu({0, 0, 0}, BLEU, 0.5), 1));
  EXPECT_EQ(m->image(m->duree + 3), m->image(m->duree - 0.000001)) << "t clamped before the end";
  EXPECT_TRUE(partout(m->image(m->duree), {0, 0, 0})) << "almost black: 1 µs of 0.4 s left";

  // Without texts: no final fade.
  EXPECT_TRUE(partout(m->image(m->duree - 0.2, true), BLEU));
}

TEST(ImagesVideoTemps, trois_scenes_a_la_fois_seules_les_deux_premieres_dessinees) {
  // The middle scene (1 s) is shorter than its two 0.6 s transitions.
  auto m = moteur(Json::array({scene_unie(ROUGE, 3), scene_unie(VERT, 1), scene_unie(BLEU, 3)}));
  const double t = m->debuts[2] + 0.1;  // scenes 0, 1 and 2 are all on screen
  ASSERT_LT(t, m->debuts[1] + 0.6);
  ASSERT_GT(t, m->debuts[2]);
  const Image frame = m->image(t);
  EXPECT_EQ(pixel_du_moteur(frame, 640, 360).b, ROUGE.b) << "no blue from the third scene";
  EXPECT_NE(pixel_du_moteur(frame, 640, 360), ROUGE);
  // Once the first has ended, the second hands over to the third.
  EXPECT_TRUE(partout(m->image(m->debuts[2] + 0.3), milieu(VERT, BLEU, 0.5), 1));
}

TEST(ImagesVideoTemps, sans_scene_placee_une_image_noire) {
  Json s = scene_unie(ROUGE, 3);
  s["background_image"] = "/nulle/part/photo.jpg";
  auto m = moteur(Json::array({s}));
  ASSERT_TRUE(m->scenes.empty());
  const Image frame = m->image(1.0);
  EXPECT_EQ(frame.largeur, 1280);
  EXPECT_EQ(frame.hauteur, 720);
  EXPECT_TRUE(partout(frame, {0, 0, 0}));
}

class TransitionsVideo : public ::testing::Test {
 protected:
  // Accent and strong colours of their own, apart from the frames'.
  std::unique_ptr<Moteur> m =
      moteur(Json::array({scene_unie(ROUGE, 3)}), {}, {{"accent", "#FFB400"}, {"primary", "#8B5CF6"}});
  const Image a = Image::unie(1280, 720, 3, avec_alpha(ROUGE));
  const Image b = Image::unie(1280, 720, 3, avec_alpha(BLEU));
};

TEST_F(TransitionsVideo, a_zero_l_image_sortante_a_un_l_entrante_exactement) {
  const Image ra = rampe(1280, 720);
  Image rb = rampe(1280, 720);
  for (auto& p : rb.pixels) p = static_cast<std::uint8_t>(255 - p);
  // (The paint band's ragged edge, 3.5 % of the width, still shows at its
  // ends: its leading edge starts at x = 0.)
  for (const std::string& nom : std::vector<std::string>{"fade", "slide", "wipe_left", "wipe_right", "wipe_up",
                                                         "wipe_down", "zoom", "iris", "inconnue"}) {
    EXPECT_EQ(m->transition(ra, rb, nom, 0.0), ra) << nom;
    EXPECT_EQ(m->transition(ra, rb, nom, 1.0), rb) << nom;
  }
}

TEST_F(TransitionsVideo, volets_et_leur_trait_d_accent) {
  const Rgb accent = m->accent;
  ASSERT_EQ(accent, (Rgb{255, 180, 0}));
  const int e = 6;  // max(2, round(6 x 1.0))
  struct Cas {
    const char* nom;
    double u;
    std::vector<std::pair<std::pair<int, int>, Rgb>> points;
  };
  for (const Cas& c : std::vector<Cas>{
           {"wipe_right",
            0.5,
            {{{0, 10}, BLEU},
             {{640 - e - 1, 10}, BLEU},
             {{640 - e, 10}, accent},
             {{639, 700}, accent},
             {{640, 10}, ROUGE}}},
           {"wipe_left",
            0.25,
            {{{959, 10}, ROUGE},
             {{960, 10}, accent},
             {{960 + e - 1, 10}, accent},
             {{960 + e, 10}, BLEU},
             {{1279, 719}, BLEU}}},
           {"wipe_down", 0.5, {{{5, 359 - e}, BLEU}, {{5, 360 - e}, accent}, {{1279, 359}, accent}, {{5, 360}, ROUGE}}},
           {"wipe_up", 0.5, {{{5, 359}, ROUGE}, {{5, 360}, accent}, {{5, 360 + e - 1}, accent}, {{5, 360 + e}, BLEU}}},
       }) {
    const Image f = m->transition(a, b, c.nom, c.u);
    for (const auto& [xy, couleur] : c.points)
      EXPECT_EQ(pixel_du_moteur(f, xy.first, xy.second), couleur) << c.nom << " at " << xy.first << "," << xy.second;
  }
}

TEST_F(TransitionsVideo, glissement_peinture_iris_zoom_et_fondu) {
  // Slide: the old frame pushed left by round(w u), the new one following it.
  const Image ra = rampe(1280, 720);
  const Image f = m->transition(ra, b, "slide", 0.25);
  EXPECT_EQ(pixel_du_moteur(f, 0, 5), pixel_du_moteur(ra, 320, 5));
  EXPECT_EQ(pixel_du_moteur(f, 959, 5), pixel_du_moteur(ra, 1279, 5));
  EXPECT_EQ(pixel_du_moteur(f, 960, 5), BLEU);

  // Paint: the strong colour over the whole frame half-way, the new scene
  // uncovered from the left later on, the old one still on the right early.
  EXPECT_TRUE(partout(m->transition(a, b, "paint", 0.5), m->fort));
  const Image tot = m->transition(a, b, "paint", 0.2);
  EXPECT_EQ(pixel_du_moteur(tot, 0, 300), m->fort);
  EXPECT_EQ(pixel_du_moteur(tot, 1279, 300), ROUGE);
  const Image tard = m->transition(a, b, "paint", 0.8);
  EXPECT_EQ(pixel_du_moteur(tard, 0, 300), BLEU);
  EXPECT_EQ(pixel_du_moteur(tard, 1279, 300), m->fort);

  // Iris: the new scene in a disc at the centre.
  const Image iris = m->transition(a, b, "iris", 0.3);
  EXPECT_EQ(pixel_du_moteur(iris, 640, 360), BLEU);
  EXPECT_EQ(pixel_du_moteur(iris, 0, 0), ROUGE);
  EXPECT_EQ(pixel_du_moteur(iris, 1279, 719), ROUGE);

  // Fade and zoom of flat frames: the mix by u.
  EXPECT_TRUE(partout(m->transition(a, b, "fade", 0.25), milieu(ROUGE, BLEU, 0.25), 1));
  EXPECT_TRUE(partout(m->transition(a, b, "zoom", 0.75), milieu(ROUGE, BLEU, 0.75), 1));
}

TEST(ZoomVideo, fenetre_centree_agrandie_bilineairement) {
  const Image r = rampe(200, 4);
  const Image z = zoomer(r, 2.0);
  ASSERT_EQ(z.largeur, 200);
  ASSERT_EQ(z.hauteur, 4);
  // The window is x in [50, 150): output x samples 50 + (x + 0.5) / 2 - 0.5.
  EXPECT_EQ(pixel_du_moteur(z, 0, 0).r, 50);
  EXPECT_EQ(pixel_du_moteur(z, 100, 0).r, 100);
  EXPECT_EQ(pixel_du_moteur(z, 199, 0).r, 149);
  EXPECT_EQ(pixel_du_moteur(z, 1, 0).r, 50) << "50.25 rounds to 50";
  EXPECT_EQ(zoomer(r, 1.0), r);
}

class CadresDuMoteur : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(orvalin::tools::adapters::initialiser_les_images()); }
  std::string photo(Rgb c, int l, int h) {
    const std::string chemin = (dossier_ / "photo.png").string();
    vips::VImage::black(l, h, vips::VImage::option()->set("bands", 3))
        .new_from_image(std::vector<double>{double(c.r), double(c.g), double(c.b)})
        .cast(VIPS_FORMAT_UCHAR)
        .pngsave(chemin.c_str());
    return chemin;
  }
  DossierTemporaire dossier_;
};

TEST_F(CadresDuMoteur, photo_partagee_dans_sa_boite_et_carte_dessinee_une_fois) {
  Json partagee = scene_unie(BLEU, 3);
  partagee["layout"] = "split";
  partagee["background_image"] = photo(VERT, 800, 600);
  Json carte = scene_unie(BLEU, 3);
  carte["layout"] = "card";
  auto m = moteur(Json::array({partagee, carte, carte}), {}, {{"surface", "#F4F1EA"}});

  const ScenePlacee& s = m->scenes[0];
  ASSERT_TRUE(s.boite_photo && s.fond && s.photo);
  const Zone z = *s.boite_photo;
  const Image f = m->image(1.0);
  EXPECT_EQ(pixel_du_moteur(f, (z.x0 + z.x1) / 2, (z.y0 + z.y1) / 2), VERT);
  EXPECT_EQ(pixel_du_moteur(f, z.x0, z.y0), VERT);
  EXPECT_EQ(pixel_du_moteur(f, z.x1 - 1, z.y1 - 1), VERT);
  const int dehors_x = z.x0 > 0 ? z.x0 - 1 : z.x1;
  EXPECT_EQ(pixel_du_moteur(f, dehors_x, (z.y0 + z.y1) / 2), pixel_du_moteur(*s.fond, dehors_x, (z.y0 + z.y1) / 2));

  // The card: the surface colour inside its box, kept once for the engine.
  const Zone k = *m->scenes[1].carte;
  const Image g = m->image(m->debuts[1] + 1.0);
  EXPECT_EQ(pixel_du_moteur(g, (k.x0 + k.x1) / 2, (k.y0 + k.y1) / 2), m->surface);
  EXPECT_EQ(pixel_du_moteur(g, k.x0 / 2, k.y0 / 2), BLEU) << "outside the card";
  const auto premiere = m->cache.at("carte");
  EXPECT_EQ(m->image(m->debuts[2] + 1.0), g);
  EXPECT_EQ(m->cache.at("carte"), premiere) << "drawn once";
}

// A render lets the framed photos go: frames then frame them again, to the
// same byte, full-frame and split alike, and their decodings leave the
// process-wide cache.
TEST_F(CadresDuMoteur, photos_lachees_puis_recadrees_a_l_identique) {
  const std::string chemin = (dossier_ / "rampe.png").string();
  {
    const auto octets = png(rampe(900, 600), 1);
    ASSERT_TRUE(octets.ok());
    std::ofstream(chemin, std::ios::binary) << *octets;
  }
  const Json pleine{{"duration", 3}, {"background_image", chemin}, {"motion", "pan_left"}};
  const Json partagee{{"duration", 3}, {"layout", "split"}, {"background_image", chemin}, {"fit", "contain"}};
  auto m = moteur(Json::array({pleine, partagee, scene_unie(ROUGE, 3)}));
  const std::vector<double> instants{0.5, 2.95, m->debuts[1] + 0.2, m->debuts[1] + 2.5, 1.0};
  std::vector<Image> avant;
  for (double t : instants) avant.push_back(m->image(t));
  const auto lue = photo_reduite(chemin, 1280, 720);
  ASSERT_TRUE(lue.ok());

  m->liberer_les_photos();
  EXPECT_FALSE(m->scenes[0].photo);
  EXPECT_FALSE(m->scenes[1].photo);
  EXPECT_NE(photo_reduite(chemin, 1280, 720)->get(), lue->get()) << "decoded anew";
  for (std::size_t i = 0; i < instants.size(); ++i)
    EXPECT_TRUE(m->image(instants[i]) == avant[i]) << "t = " << instants[i];
  EXPECT_EQ(m->photos_refaites.size(), 2u);

  // Kept to one, as few as a render may keep: the least recently used goes at
  // once, and each scene's photo, framed again in turn, stays the same.
  m->garder_les_photos(1);
  ASSERT_EQ(m->photos_refaites.size(), 1u);
  EXPECT_EQ(m->photos_refaites.front().first, 0) << "the photo drawn last (t = 1)";
  for (std::size_t i = 0; i < instants.size(); ++i)
    EXPECT_TRUE(m->image(instants[i]) == avant[i]) << "t = " << instants[i] << ", one kept";
  EXPECT_EQ(m->photos_refaites.size(), 1u);
}

TEST(ScenesLibresDuMoteur, capture_du_navigateur_et_fermeture) {
  struct Etat {
    std::atomic<int> images{0};
    std::atomic<bool> ferme{false};
  };
  auto etat = std::make_shared<Etat>();
  struct Navigateur : ScenesLibres {
    std::shared_ptr<Etat> e;
    int l, h;
    Navigateur(std::shared_ptr<Etat> x, int a, int b) : e(std::move(x)), l(a), h(b) {}
    Image image(int n, double) override {
      ++e->images;
      return Image::unie(l, h, 3, avec_alpha(n == 0 ? VERT : Rgb{0, 0, 0}));
    }
    std::optional<Json> mesurer(int, double) override { return std::nullopt; }
    std::optional<std::string> erreur() const override { return std::nullopt; }
    void fermer() override { e->ferme = true; }
    void rattacher(Rattacher) override {}
  };
  auto m =
      moteur(Json::array({Json{{"duration", 3}, {"html", "<p>Bonjour</p>"}}, scene_unie(ROUGE, 3)}),
             [etat](std::map<int, std::string>, int l, int h) { return std::make_unique<Navigateur>(etat, l, h); });
  EXPECT_TRUE(partout(m->image(1.0), VERT));
  EXPECT_TRUE(partout(m->image(m->debuts[1] + 1.0), ROUGE));
  EXPECT_EQ(etat->images.load(), 1) << "the browser draws free scenes only";
  m->fermer();
  EXPECT_TRUE(etat->ferme.load());
}

}  // namespace

namespace {

// Every kind of layer and several transitions over photos and plain scenes:
// the frames two threads draw in a shuffled order on a fresh engine, its
// framed photos let go as a render does, equal byte for byte those drawn in
// order on another (two kept, as while a render draws its frames).
TEST_F(CadresDuMoteur, deux_fils_dans_le_desordre_dessinent_les_memes_images) {
  const std::string fond = photo(VERT, 900, 600);
  const Json titre{{"type", "text"}, {"text", "Une façade rénovée"}, {"role", "title"}, {"entrance", "words"}};
  const Json liste{{"type", "list"}, {"items", {"Diagnostic", "Devis sous 48 h"}}};
  const Json chiffre{{"type", "figure"}, {"value", 98}, {"unit", "%"}, {"label", "satisfaits"}, {"visual", "ring"}};
  const Json graphique{
      {"type", "chart"},
      {"items", Json::array({{{"label", "2023"}, {"value", 40}}, {{"label", "2024"}, {"value", 90}}})}};
  const Json courbe{{"type", "line"}, {"values", {1, 2.5, 4}}, {"start_label", "2020"}, {"end_label", "2024"}};
  const Json appel{{"type", "call_to_action"}, {"text", "Demandez votre devis"}, {"contact", "02 40 00 00 00"}};
  auto m = [&] {
    return moteur(Json::array(
        {{{"duration", 3}, {"background_image", fond}, {"layers", {titre, liste}}, {"transition", "paint"}},
         {{"duration", 3}, {"layers", {chiffre}}, {"transition", "iris"}},
         {{"duration", 3}, {"layout", "card"}, {"layers", {graphique}}, {"transition", "zoom"}},
         {{"duration", 3},
          {"layout", "split"},
          {"background_image", fond},
          {"layers", {titre}},
          {"transition", "slide"}},
         {{"duration", 3}, {"layers", {courbe, Json{{"type", "motif"}, {"name", "route"}}}}, {"transition", "wipe_up"}},
         {{"duration", 3}, {"layers", {Json{{"type", "icon"}, {"name", "house"}}, appel}}}}));
  };
  const auto sequentiel = m();
  const auto desordre = m();
  desordre->liberer_les_photos();
  desordre->garder_les_photos(2);
  std::vector<double> instants;
  for (double t = 0; t < sequentiel->duree; t += 0.45) instants.push_back(t);
  for (double t : sequentiel->instants_cles()) instants.push_back(t);
  std::vector<Image> attendues;
  for (double t : instants) attendues.push_back(sequentiel->image(t));

  std::vector<std::size_t> ordre(instants.size());
  for (std::size_t i = 0; i < ordre.size(); ++i) ordre[i] = i;
  std::shuffle(ordre.begin(), ordre.end(), std::mt19937(42));
  std::vector<Image> obtenues(instants.size());
  std::atomic<std::size_t> suivant{0};
  auto dessiner = [&] {
    for (std::size_t k; (k = suivant++) < ordre.size();) obtenues[ordre[k]] = desordre->image(instants[ordre[k]]);
  };
  std::thread autre(dessiner);
  dessiner();
  autre.join();
  for (std::size_t i = 0; i < instants.size(); ++i) EXPECT_TRUE(obtenues[i] == attendues[i]) << "t = " << instants[i];
}

}  // namespace
