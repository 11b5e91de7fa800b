// The backgrounds an engine lays under its scenes and the veils it searches
// over full-frame photos, on engines built from compositions and on photos
// generated here.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <vips/vips8>

#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
using orvalin::tests::DossierTemporaire;
using namespace orvalin::video;
using namespace orvalin::video::adapters;

std::unique_ptr<Moteur> moteur_des_fonds(Json scenes, Json theme = Json::object(),
                                         const std::string& format = "landscape", const std::string& qualite = "720p") {
  auto lue = lire_composition(
      {{"title", "Chantier"}, {"format", format}, {"quality", qualite}, {"theme", theme}, {"scenes", scenes}});
  if (!lue.ok()) throw std::runtime_error(lue.erreur().message);
  return std::make_unique<Moteur>(*lue);
}

Json scene_de_fond(Json champs = Json::object()) {
  Json s{{"duration", 4}};
  s.update(champs);
  return s;
}

Rgb pixel_du_fond(const Image& image, int x, int y) {
  const std::uint8_t* p = image.ligne(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(image.canaux);
  return {p[0], p[1], p[2]};
}

void pres(Rgb v, Rgb attendu, int tolerance, const std::string& ou) {
  EXPECT_NEAR(v.r, attendu.r, tolerance) << ou;
  EXPECT_NEAR(v.g, attendu.g, tolerance) << ou;
  EXPECT_NEAR(v.b, attendu.b, tolerance) << ou;
}

class FondsDuMoteur : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(orvalin::tools::adapters::initialiser_les_images()); }
  // A JPEG of that size: its left half `gauche`, its right half `droite`.
  std::string photo(const std::string& nom, int largeur, int hauteur, std::vector<double> gauche,
                    std::vector<double> droite) {
    auto moitie = [hauteur](int l, std::vector<double> c) {
      return vips::VImage::black(l, hauteur, vips::VImage::option()->set("bands", 3)).new_from_image(c).cast(VIPS_FORMAT_UCHAR);
    };
    const std::string chemin = (dossier_ / nom).string();
    const vips::VImage image = largeur < 2 ? moitie(largeur, gauche)
                                           : moitie(largeur / 2, gauche).join(moitie(largeur - largeur / 2, droite),
                                                                              VIPS_DIRECTION_HORIZONTAL);
    image.jpegsave(chemin.c_str());
    return chemin;
  }
  DossierTemporaire dossier_;
};

TEST_F(FondsDuMoteur, sans_photo_le_halo_du_theme_ou_la_diagonale_du_fort_ou_la_couleur_unie) {
  const Json theme{{"background", "#14284B"}, {"accent", "#FFB400"}, {"primary", "#8B5CF6"}};
  auto m = moteur_des_fonds(
      Json::array({scene_de_fond(), scene_de_fond({{"layout", "card"}}),
                   scene_de_fond({{"background_color", "#8b5cf6"}}), scene_de_fond({{"background_color", "#8B5CF6"}}),
                   scene_de_fond({{"background_color", "#204060"}})}),
      theme);
  ASSERT_EQ(m->scenes.size(), 5u);
  const auto& s = m->scenes;
  // One radial glow for every scene on it, the card's included; one gradient.
  ASSERT_TRUE(s[0].fond);
  EXPECT_EQ(s[0].fond.get(), s[1].fond.get());
  EXPECT_EQ(s[0].fond.get(), m->cache.at("radial").get());
  EXPECT_EQ(s[2].fond.get(), s[3].fond.get());
  EXPECT_EQ(s[2].fond.get(), m->cache.at("diagonale").get());
  for (const auto& p : s) EXPECT_FALSE(p.photo);

  // The glow: lighter at its centre, the theme's colour at seven tenths of
  // its radius, darker in the corners.
  const Rgb base{0x14, 0x28, 0x4B};
  const Image& radial = *s[0].fond;
  ASSERT_EQ(radial.largeur, 1280);
  ASSERT_EQ(radial.canaux, 3);
  pres(pixel_du_fond(radial, 640, 324), melange(base, BLANC, 0.07), 2, "centre");
  pres(pixel_du_fond(radial, 0, 719), melange(base, Rgb{0, 0, 0}, 0.2), 2, "coin");
  EXPECT_GT(domain::luminance(pixel_du_fond(radial, 640, 324)), domain::luminance(base));

  // The 135° gradient: the strong colour warmed toward the accent at the top
  // left, the strong colour at the bottom right.
  const Image& diagonale = *s[2].fond;
  pres(pixel_du_fond(diagonale, 0, 0), melange(m->fort, m->accent, CHAUD), 2, "haut gauche");
  pres(pixel_du_fond(diagonale, 1279, 719), m->fort, 2, "bas droit");
  pres(pixel_du_fond(diagonale, 1279, 0), pixel_du_fond(diagonale, 0, 719), 3, "l'autre diagonale");

  // Any other colour is flat, one frame per colour; so is the strong colour
  // without a primary.
  EXPECT_EQ(*s[4].fond, Image::unie(1280, 720, 3, {0x20, 0x40, 0x60, 255}));
  auto unies = moteur_des_fonds(
      Json::array({scene_de_fond({{"background_color", "#204060"}}), scene_de_fond({{"layout", "split"}}),
                   scene_de_fond({{"layout", "split"}, {"background_color", "#204060"}})}));
  EXPECT_EQ(unies->scenes[0].fond.get(), unies->scenes[2].fond.get());
  EXPECT_EQ(*unies->scenes[1].fond, Image::unie(1280, 720, 3, avec_alpha(unies->surface)));
  auto sans_primaire =
      moteur_des_fonds(Json::array({scene_de_fond({{"background_color", "#FFB400"}})}), Json{{"accent", "#FFB400"}});
  EXPECT_EQ(*sans_primaire->scenes[0].fond, Image::unie(1280, 720, 3, {0xFF, 0xB4, 0x00, 255}));
  EXPECT_FALSE(sans_primaire->cache.contains("diagonale"));
}

TEST_F(FondsDuMoteur, chaque_decor_se_pose_a_sa_place_et_les_etoiles_ne_bougent_pas_d_un_moteur_a_l_autre) {
  auto fond_de = [](const char* decor) {
    Json theme{{"background", "#14284B"}, {"accent", "#FFB400"}};
    if (decor != nullptr) theme["decor"] = decor;
    return *moteur_des_fonds(Json::array({scene_de_fond()}), theme)->scenes[0].fond;
  };
  const Image nu = fond_de(nullptr);
  EXPECT_EQ(fond_de("plain"), nu);
  EXPECT_EQ(fond_de("radial"), nu);
  EXPECT_EQ(fond_de("stars"), fond_de("stars"));

  struct Cas {
    const char* decor;
    std::vector<std::pair<int, int>> touches, intacts;
  };
  const std::vector<Cas> cas{
      // Star 1 at (263, 151), star 2 at (526, 302).
      {"stars", {{263, 151}, {526, 302}}, {{263, 160}, {700, 20}}},
      // Lines every 64 px, one pixel wide.
      {"grid", {{64, 301}, {640, 128}, {0, 33}}, {{32, 301}, {65, 301}}},
      // Dots every 36 px from 18, odd rows shifted by 18.
      {"dots", {{18, 18}, {36, 54}, {54, 18}}, {{18, 54}, {36, 18}}},
      // Bands from 72 % of the height down, none above.
      {"waves", {{640, 710}, {100, 600}}, {{640, 400}, {10, 10}}},
  };
  for (const auto& c : cas) {
    const Image decore = fond_de(c.decor);
    for (const auto& [x, y] : c.touches)
      EXPECT_NE(pixel_du_fond(decore, x, y), pixel_du_fond(nu, x, y)) << c.decor << " " << x << "," << y;
    for (const auto& [x, y] : c.intacts)
      EXPECT_EQ(pixel_du_fond(decore, x, y), pixel_du_fond(nu, x, y)) << c.decor << " " << x << "," << y;
  }
}

TEST_F(FondsDuMoteur, une_photo_est_cadree_douze_pour_cent_plus_grande_que_sa_place) {
  const std::string paysage = photo("paysage.jpg", 1600, 900, {220, 40, 40}, {220, 40, 40});
  auto m = moteur_des_fonds(Json::array({scene_de_fond({{"background_image", paysage}}),
                               scene_de_fond({{"background_image", paysage}, {"layout", "split"}}),
                               scene_de_fond({{"background_image", paysage}, {"layout", "split"}, {"fit", "contain"}}),
                               scene_de_fond({{"layout", "split"}, {"background_color", "#336699"}}),
                               scene_de_fond({{"background_image", paysage}, {"layout", "card"}})}));
  const auto& s = m->scenes;
  ASSERT_EQ(s.size(), 5u);
  // Full frame and card: the photo alone, 1.12 times the frame.
  for (const std::size_t i : {0u, 4u}) {
    EXPECT_FALSE(s[i].fond) << i;
    ASSERT_TRUE(s[i].photo) << i;
    EXPECT_EQ(s[i].photo->largeur, 1434) << i;
    EXPECT_EQ(s[i].photo->hauteur, 806) << i;
  }
  EXPECT_FALSE(s[0].voile);  // no text to protect
  // Split: the panel colour over the frame, the photo 1.12 times its half.
  EXPECT_EQ(*s[1].fond, Image::unie(1280, 720, 3, avec_alpha(m->surface)));
  EXPECT_EQ(*s[3].fond, Image::unie(1280, 720, 3, {0x33, 0x66, 0x99, 255}));
  EXPECT_FALSE(s[3].photo);
  for (const std::size_t i : {1u, 2u}) {
    ASSERT_TRUE(s[i].photo) << i;
    EXPECT_EQ(s[i].photo->largeur, 717) << i;
    EXPECT_EQ(s[i].photo->hauteur, 806) << i;
  }
  // "auto" crops the landscape photo to fill the tall half; "contain" keeps
  // it whole over its darkened blurred copy.
  pres(pixel_du_fond(*s[1].photo, 358, 5), {220, 40, 40}, 10, "auto");
  pres(pixel_du_fond(*s[2].photo, 358, 403), {220, 40, 40}, 10, "contain, milieu");
  pres(pixel_du_fond(*s[2].photo, 358, 5), {121, 22, 22}, 10, "contain, bord");

  // A one-pixel photo fills its place.
  const std::string point = photo("point.jpg", 1, 1, {30, 90, 200}, {30, 90, 200});
  auto petite = moteur_des_fonds(Json::array({scene_de_fond({{"background_image", point}})}));
  ASSERT_TRUE(petite->scenes[0].photo);
  EXPECT_EQ(petite->scenes[0].photo->largeur, 1434);
  pres(pixel_du_fond(*petite->scenes[0].photo, 700, 400), {30, 90, 200}, 6, "un pixel");

  // A photo that cannot be decoded stops the layout with the library's message.
  orvalin::tests::ecrire_fichier(dossier_ / "abimee.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "rien");
  try {
    moteur_des_fonds(Json::array({scene_de_fond({{"background_image", (dossier_ / "abimee.jpg").string()}})}));
    ADD_FAILURE() << "une photo illisible a été posée";
  } catch (const ErreurDImage& e) {
    EXPECT_FALSE(std::string(e.what()).empty());
  }
}

TEST_F(FondsDuMoteur, bandes_et_degrades_de_bord) {
  auto m = moteur_des_fonds(Json::array({scene_de_fond()}), Json{{"background", "#F5EFE4"}});
  EXPECT_EQ(m->fond_sombre(), ENCRE);
  EXPECT_EQ(moteur_des_fonds(Json::array({scene_de_fond()}), Json{{"background", "#14284B"}})->fond_sombre(),
            (Rgb{0x14, 0x28, 0x4B}));

  // 72 % behind the band, 15 % from 30 % of the height away, rows only.
  const Masque bande = m->bande(300, 400);
  EXPECT_EQ(bande.colonnes, std::vector<std::uint8_t>(1280, 0));
  EXPECT_EQ(bande.lignes[300], 184);
  EXPECT_EQ(bande.lignes[400], 184);
  EXPECT_EQ(bande.lignes[300 - 108], 111);  // half the fade: 0.435
  EXPECT_EQ(bande.lignes[0], 38);
  EXPECT_EQ(bande.lignes[719], 38);
  EXPECT_EQ(bande.lignes[619], 38);

  struct Cas {
    const char* cote;
    double etendue;
    std::vector<std::pair<int, int>> valeurs;  // position along the length, mask value
  };
  const std::vector<Cas> cas{
      // From the bottom: 95 % at the edge, 55 % at the extent, then the fade
      // over 24 % of the height.
      {"bas", 200, {{719, 242}, {519, 140}, {719 - 200 - 86, 71}, {719 - 200 - 173, 0}, {0, 0}}},
      {"haut", 100, {{0, 242}, {100, 140}, {100 + 173, 0}}},
      {"gauche", 300, {{0, 235}, {300, 153}, {300 + 320, 0}, {1279, 0}}},
      {"droite", 300, {{1279, 235}, {979, 153}}},
      // An extent of 0 counts as 1.
      {"haut", 0, {{0, 242}, {1, 140}}},
  };
  for (const auto& c : cas) {
    const Masque g = m->degrade(c.cote, c.etendue);
    const bool vertical = std::string(c.cote) == "haut" || std::string(c.cote) == "bas";
    const auto& profil = vertical ? g.lignes : g.colonnes;
    const auto& autre = vertical ? g.colonnes : g.lignes;
    EXPECT_EQ(autre, std::vector<std::uint8_t>(autre.size(), 0)) << c.cote;
    for (const auto& [p, v] : c.valeurs) EXPECT_NEAR(profil[static_cast<std::size_t>(p)], v, 1) << c.cote << " " << p;
  }
}

// --- Veils --------------------------------------------------------------------------------

Element texte(const std::string& role, int x0, int y0, int x1, int y1, Rgb teinte = BLANC,
              const std::string& genre = "texte") {
  auto calque = lire_calque({{"type", "text"}, {"text", "Rénovation de façade"}});
  Element e{genre, *calque, x0, y0};
  e.role = role;
  e.largeur = x1 - x0;
  e.hauteur = y1 - y0;
  e.teinte = teinte;
  return e;
}

// The step of RENFORTS the search must stop at, by its rule checked on whole
// frames: the first that lets every text read on the photo as shown at the
// scene's start, middle and end, else the last.
double pas_attendu(const Moteur& m, const Masque& base, const std::vector<Element>& elements, const Image& photo,
                   const std::string& motion) {
  std::vector<const Element*> textes;
  for (const auto& e : elements)
    if (e.textuel() && e.genre != "bandeau") textes.push_back(&e);
  std::vector<Image> vues;
  for (const double tau : {0.0, 2.0, 4.0}) vues.push_back(mouvement(photo, motion, 4, tau, m.largeur, m.hauteur));
  for (const double f : RENFORTS) {
    const Voile essai{m.fond_sombre(), base.renforce(f)};
    bool lisible = true;
    for (const Image& vue : vues) {
      Image voilee = vue;
      essai.poser(voilee);
      lisible = lisible && m.lisible_sous(voilee, textes);
    }
    if (lisible) return f;
  }
  return RENFORTS.back();
}

Image unie(const Moteur& m, Rgb c) {
  return Image::unie(static_cast<int>(std::nearbyint(1.12 * m.largeur)), static_cast<int>(std::nearbyint(1.12 * m.hauteur)), 3,
                     avec_alpha(c));
}

TEST_F(FondsDuMoteur, le_voile_suit_la_place_des_textes_et_se_renforce_juste_assez) {
  auto paysage = moteur_des_fonds(Json::array({scene_de_fond()}));
  auto portrait = moteur_des_fonds(Json::array({scene_de_fond()}), Json::object(), "portrait");
  const Moteur& p = *paysage;
  const Rgb clair{235, 235, 235}, gris{128, 128, 128};
  // Left half dark, right half bright.
  Image moitiee = unie(p, {20, 20, 20});
  for (int y = 0; y < moitiee.hauteur; ++y)
    for (int x = moitiee.largeur / 2; x < moitiee.largeur; ++x) std::fill_n(moitiee.ligne(y) + 3 * x, 3, 250);

  auto fusion = [](Masque a, const Masque& b) {
    a.fusionner(b);
    return a;
  };
  struct Cas {
    const char* nom;
    const Moteur* m;
    std::vector<Element> elements;
    Image photo;
    Masque base;
    std::string motion = "zoom_in";
  };
  const std::vector<Cas> cas{
      // Below 0.6 H: from the bottom edge up to the margin above the text.
      {"titre en bas", &p, {texte("title", 200, 560, 1080, 640)}, unie(p, clair), p.degrade("bas", 720 - 560 + 24)},
      {"légende gris clair sur blanc", &p, {texte("caption", 200, 560, 1080, 640, {200, 200, 200})},
       unie(p, BLANC), p.degrade("bas", 184)},
      {"titre en haut et corps en bas", &p,
       {texte("title", 100, 40, 1180, 120), texte("body", 200, 560, 1080, 640)}, unie(p, clair),
       fusion(p.degrade("haut", 144), p.degrade("bas", 184))},
      // Between 0.4 H and 0.6 H: a side, else the centre band.
      {"titre centré", &p, {texte("title", 240, 310, 1040, 410)}, unie(p, gris), p.bande(286, 434)},
      {"texte à gauche", &p, {texte("body", 100, 300, 600, 420)}, unie(p, clair), p.degrade("gauche", 624)},
      {"texte à droite", &p, {texte("body", 700, 300, 1200, 420)}, unie(p, clair), p.degrade("droite", 604)},
      {"deux textes au centre", &p,
       {texte("title", 240, 300, 1040, 360), texte("subtitle", 300, 370, 980, 420)}, unie(p, gris), p.bande(276, 444)},
      // In 9:16 the text in the left part of the middle height joins the band.
      {"texte à gauche en portrait", portrait.get(), {texte("body", 56, 600, 336, 700)}, unie(*portrait, clair),
       portrait->bande(576, 724)},
      // A dark text on grey: darker is no help, twice the mask is kept.
      {"sombre sur gris", &p, {texte("title", 200, 560, 1080, 640, {60, 60, 60})}, unie(p, gris),
       p.degrade("bas", 184)},
      // The views of a pan: the bright half passes under the text.
      {"panoramique", &p, {texte("body", 700, 560, 1200, 640)}, moitiee, p.degrade("bas", 184), "pan_left"},
      {"panoramique inverse", &p, {texte("body", 700, 560, 1200, 640)}, moitiee, p.degrade("bas", 184), "pan_right"},
  };
  for (const auto& c : cas) {
    const auto scene = lire_scene({{"duration", 4}, {"motion", c.motion}, {"background_image", "/p.jpg"}});
    const auto voile = c.m->voile(c.elements, *scene, &c.photo);
    ASSERT_TRUE(voile) << c.nom;
    EXPECT_EQ(voile->couleur, c.m->fond_sombre()) << c.nom;
    const double pas = pas_attendu(*c.m, c.base, c.elements, c.photo, c.motion);
    EXPECT_EQ(voile->masque, c.base.renforce(pas)) << c.nom << " : attendu × " << pas;
  }
  // A light grey caption on white needs a few steps over the plain gradient;
  // a dark text on grey is kept at twice its strength.
  const double legende = pas_attendu(p, cas[1].base, cas[1].elements, cas[1].photo, "zoom_in");
  EXPECT_GT(legende, 1.0);
  EXPECT_LT(legende, 2.0);
  EXPECT_EQ(pas_attendu(p, cas[8].base, cas[8].elements, cas[8].photo, "zoom_in"), 2.0);

  // Through the layout: a title at the bottom of a bright photo gets a veil
  // rising from the bottom edge; a centred one a band over the whole height.
  const std::string claire = photo("claire.jpg", 1600, 900, {240, 240, 240}, {240, 240, 240});
  auto titre = [&claire](const char* position) {
    return scene_de_fond({{"background_image", claire},
                  {"layers", Json::array({{{"type", "text"}, {"text", "Rénovation de façade"}, {"role", "title"},
                                           {"position", position}}})}});
  };
  auto pose = moteur_des_fonds(Json::array({titre("bottom"), titre("center")}));
  ASSERT_EQ(pose->scenes.size(), 2u);
  for (const auto& placee : pose->scenes) {
    ASSERT_TRUE(placee.voile);
    EXPECT_EQ(placee.voile->masque.colonnes, std::vector<std::uint8_t>(1280, 0));
  }
  const Masque& bas = pose->scenes[0].voile->masque;
  EXPECT_GE(bas.lignes[719], 242);
  EXPECT_EQ(bas.lignes[0], 0);
  const Masque& centre = pose->scenes[1].voile->masque;
  EXPECT_GE(centre.lignes[0], 38);
  EXPECT_GE(centre.lignes[360], 184);
  EXPECT_GT(centre.lignes[360], centre.lignes[0]);

  // Nothing to protect: a lone lower third, a picture, no photo.
  const auto scene = lire_scene({{"duration", 4}, {"background_image", "/p.jpg"}});
  const Image photo = unie(p, clair);
  EXPECT_FALSE(p.voile({texte("lower_third", 100, 560, 900, 660, BLANC, "bandeau")}, *scene, &photo));
  EXPECT_FALSE(p.voile({texte("body", 100, 100, 400, 300, BLANC, "image")}, *scene, &photo));
  EXPECT_FALSE(p.voile({}, *scene, &photo));
  EXPECT_FALSE(p.voile({texte("title", 200, 560, 1080, 640)}, *scene, nullptr));
}

}  // namespace
