// The engine's checks before and after a render: layout errors, key instants,
// the grey-level tests, the image checks, the free-scene measures, the contact
// sheet and the key frames written beside the video.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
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
namespace fs = std::filesystem;

// Throws when the composition is refused, so a mistake in a test's own scenes ends that test with
// the reader's message. The engine then only receives valid compositions.
Composition lue_au_format(Json scenes, const std::string& format = "landscape", const std::string& qualite = "720p") {
  auto r = lire_composition({{"title", "Chantier"}, {"format", format}, {"quality", qualite}, {"scenes", scenes}});
  if (!r.ok()) throw std::runtime_error(r.erreur().message);
  return *r;
}

Json libre(double duree, const std::string& transition = "fade") {
  return {{"duration", duree}, {"html", "<p>Bonjour</p>"}, {"transition", transition}};
}

// A browser stand-in: scene n is a flat colour of its own, and its measures
// are what the test sets.
struct Navigateur : ScenesLibres {
  int l, h;
  // Keyed by scene number from 0, whereas the messages count scenes from 1. A scene without an
  // entry gives no measure at all, which is not the same as an entry with an empty list.
  std::map<int, std::vector<Json>> textes{};
  std::optional<std::string> echec{};
  // Records the scene and the instant of each request in order, so a test can check when the
  // engine measures and when it stops asking.
  std::vector<std::pair<int, double>> mesures{};
  Navigateur(int a, int b) : l(a), h(b) {}
  // The colour depends on the scene alone and the time is ignored: scene 0 gives (0, 200, 120) and
  // scene 4 gives (160, 200, 200). A pixel of the contact sheet can therefore be traced back to
  // its scene.
  Image image(int n, double) override { return Image::unie(l, h, 3, {40 * n % 256, 200, 120 + 20 * n % 100, 255}); }
  // The request is noted before the answer is chosen, so a scene that yields nothing still leaves
  // its trace. The canvas has the size the engine asked for, and no overlap is ever reported.
  std::optional<Json> mesurer(int n, double tau) override {
    mesures.emplace_back(n, tau);
    if (!textes.contains(n)) return std::nullopt;
    return Json{{"canevas", {0, 0, l, h}}, {"textes", textes[n]}, {"chevauchements", Json::array()}};
  }
  std::optional<std::string> erreur() const override { return echec; }
  void fermer() override {}
  void rattacher(Rattacher) override {}
};

// An engine over a browser stand-in it hands back.
std::pair<std::unique_ptr<Moteur>, Navigateur*> avec_navigateur(const Composition& c) {
  Navigateur* n = nullptr;
  auto m = std::make_unique<Moteur>(c, [&n](std::map<int, std::string>, int l, int h) {
    auto fait = std::make_unique<Navigateur>(l, h);
    n = fait.get();
    return fait;
  });
  return {std::move(m), n};
}

// Formats an instant as the messages show it. An expected text is then built from the engine's own
// value, which matters when it falls between two decimals, such as 5.55, where the last bit
// decides the rounding.
std::string decimales_du_test(double x, int n) {
  char tampon[64];
  std::snprintf(tampon, sizeof tampon, "%.*f", n, x);
  return tampon;
}

// The left half has level a and the right half level b. Since the three channels are equal, the
// grey level of a pixel is the given number, and with an even width both halves weigh the same.
Image deux_tons(int l, int h, int a, int b) {
  Image im = Image::unie(l, h, 3, {a, a, a, 255});
  for (int y = 0; y < h; ++y)
    for (int x = l / 2; x < l; ++x) std::fill_n(im.ligne(y) + 3 * x, 3, static_cast<std::uint8_t>(b));
  return im;
}

// Assumes three bytes per pixel, the layout of the frames and sheets compared here; the offset
// would be wrong for another number of channels.
Rgb pixel_controle(const Image& image, int x, int y) {
  const std::uint8_t* p = image.ligne(y) + static_cast<std::size_t>(x) * 3;
  return {p[0], p[1], p[2]};
}

TEST(ControlesVideoGris, image_vide_et_rien_dessine_a_leurs_seuils) {
  // Two halves of grey levels a and b spread by |a - b| / 2.
  struct Uni {
    int a, b;
    bool vide;
  };
  // Places the limit between two neighbouring cases: 100 and 123 spread by 11.5 and count as
  // empty, 100 and 124 spread by 12 and do not.
  for (const Uni& u : std::vector<Uni>{{100, 100, true}, {100, 123, true}, {100, 124, false}, {0, 255, false}})
    EXPECT_EQ(image_vide(deux_tons(64, 32, u.a, u.b)), u.vide) << u.a << "/" << u.b;

  // 10,000 pixels: 20 must differ by 25 grey levels or more.
  const Image fond = Image::unie(100, 100, 3, {60, 60, 60, 255});
  struct Dessin {
    int pixels, ecart;
    bool rien;
  };
  // Both conditions are tried on each side: 19 pixels far apart are too few and 20 are enough,
  // while 400 pixels only 24 levels apart count for nothing.
  for (const Dessin& d : std::vector<Dessin>{{19, 80, true}, {20, 80, false}, {20, 25, false}, {400, 24, true}}) {
    Image frame = fond;
    // Fills row after row, 100 pixels to a row, so 400 pixels cover the first four rows. The
    // highest level written is 60 + 80 = 140, well within a byte.
    for (int i = 0; i < d.pixels; ++i) std::fill_n(frame.ligne(i / 100) + 3 * (i % 100), 3, 60 + d.ecart);
    EXPECT_EQ(rien_dessine(frame, fond), d.rien) << d.pixels << " pixels " << d.ecart << " levels apart";
  }
  // The two pictures must have the same size, and a mismatch is reported by an exception instead
  // of being counted as a difference.
  EXPECT_THROW((void)rien_dessine(fond, Image::unie(10, 10, 3, {})), std::invalid_argument);
}

TEST(ControlesVideoMiseEnPage, fichiers_introuvables_seuls_et_duree_maximale) {
  Json photo{{"duration", 4}, {"background_image", "/nulle/part/a.jpg"}};
  Json image{{"type", "image"}, {"path", "/nulle/part/b.png"}};
  // The same image layer stands twice in the second scene, so its missing file must be reported
  // twice: the list follows the mentions, not the distinct paths.
  Json scenes = Json::array({photo, {{"duration", 4}, {"layers", {image, image}}}});
  Moteur absents(lue_au_format(scenes));
  EXPECT_EQ(absents.erreurs_de_mise_en_page(), (std::vector<std::string>{"fichier introuvable : /nulle/part/a.jpg",
                                                                         "fichier introuvable : /nulle/part/b.png",
                                                                         "fichier introuvable : /nulle/part/b.png"}));
  // With a layout error there are no placed scenes to draw, so the list ends after its first
  // entry.
  const auto controles = absents.controler_les_images();
  ASSERT_EQ(controles.size(), 1u) << "the checks stop at the layout";
  EXPECT_EQ(controles[0].nom, "mise en page");
  EXPECT_FALSE(controles[0].ok);
  // The first 40 characters hold the first message and the semicolon after it, which shows that
  // the errors are joined in one detail.
  EXPECT_EQ(controles[0].detail.substr(0, 40), "fichier introuvable : /nulle/part/a.jpg;");

  // Five cut scenes: 120 s pass, 120.1 s do not.
  auto cinq = [](double avant_derniere) {
    // Cuts take nothing off the total, so 30 + 30 + 30 + 29 + 1 gives exactly 120. With 29.1 the
    // sum is 120.1, one step past the limit. The fade of the last scene has no follower to
    // overlap.
    return Json::array({libre(30, "cut"), libre(30, "cut"), libre(30, "cut"), libre(avant_derniere, "cut"), libre(1)});
  };
  EXPECT_TRUE(Moteur(lue_au_format(cinq(29))).erreurs_de_mise_en_page().empty());
  EXPECT_EQ(Moteur(lue_au_format(cinq(29.1))).erreurs_de_mise_en_page(),
            std::vector<std::string>{"durée totale 120.1 s : 120 s au plus."});
}

TEST(ControlesVideoInstants, entre_les_transitions_apres_les_entrees_avant_le_fondu) {
  // The title starts at 3.0 in a scene that begins to fade at 4 - 0.6 = 3.4, which leaves its
  // entrance too little time. The key instant then has to give way to the fade.
  Json titre{{"type", "text"}, {"text", "Façade rénovée"}, {"role", "title"}, {"start", 3.0}};
  Moteur m(lue_au_format(Json::array({{{"duration", 4}, {"layers", {titre}}},
                                      {{"duration", 3}, {"background_color", "#224466"}, {"transition", "cut"}},
                                      libre(5, "wipe_up")})));
  // The second scene starts 0.6 s before the first one ends, at 3.4. It lasts 3 seconds and cuts,
  // so the third starts at 6.4; the instants below are counted from these starts.
  ASSERT_EQ(m.debuts, (std::vector<double>{0.0, 3.4, 6.4}));
  const auto instants = m.instants_cles();
  ASSERT_EQ(instants.size(), 3u);
  // Still entering when its fade begins: 0.05 s before the fade.
  EXPECT_NEAR(instants[0], 4 - 0.6 - 0.05, 1e-9);
  // No element: half-way.
  EXPECT_NEAR(instants[1], 3.4 + 1.5, 1e-9);
  // A free scene: its ceiling, before the final fade.
  EXPECT_NEAR(instants[2], 6.4 + 5 - 0.4 - 0.05, 1e-9);

  // Without placed scenes: still one instant per scene.
  Moteur absent(lue_au_format(Json::array({{{"duration", 4}, {"background_image", "/nulle/part/a.jpg"}}, libre(3)})));
  // The missing photo keeps the scenes from being placed, so entrance times are not available. The
  // first scene falls back to its middle, 2.0, and the free scene keeps its usual place, 0.45 s
  // before the end of the video.
  const auto sans = absent.instants_cles();
  ASSERT_EQ(sans.size(), 2u);
  EXPECT_NEAR(sans[0], 2.0, 1e-9);
  EXPECT_NEAR(sans[1], 3.4 + 3 - 0.45, 1e-9);
}

class ControlesVideoImages : public ::testing::Test {
 protected:
  // The image library must be ready before a photo is made or read. A failed assertion in this
  // step keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(orvalin::tools::adapters::initialiser_les_images()); }
  // Joins two flat halves of 400 by 300 into a PNG of 800 by 300, level a on the left and b on the
  // right. Equal levels give a photo that the emptiness check must reject. The file lies in the
  // fixture's folder and lasts as long as the test.
  std::string photo(const std::string& nom, int a, int b) {
    const std::string chemin = (dossier_ / nom).string();
    auto moitie = [](int v) {
      return vips::VImage::black(400, 300, vips::VImage::option()->set("bands", 3))
          .new_from_image({double(v)})
          .cast(VIPS_FORMAT_UCHAR);
    };
    moitie(a).join(moitie(b), VIPS_DIRECTION_HORIZONTAL).pngsave(chemin.c_str());
    return chemin;
  }
  DossierTemporaire dossier_;
};

TEST_F(ControlesVideoImages, photos_uniformes_vides_et_cles_gardees) {
  Moteur m(lue_au_format(Json::array({{{"duration", 4}, {"background_image", photo("unie.png", 90, 90)}},
                                      {{"duration", 4}, {"background_image", photo("deux.png", 20, 230)}}})));
  const auto controles = m.controler_les_images();
  std::vector<std::string> noms;
  for (const Controle& k : controles) noms.push_back(k.nom);
  // The order of the names is part of what is checked, since other tests pick a check by its
  // position. No free scene is present, so the list stops at four.
  EXPECT_EQ(noms, (std::vector<std::string>{"mise en page", "zone de sécurité", "contraste", "images non vides"}));
  EXPECT_TRUE(controles[0].ok && controles[1].ok && controles[2].ok);
  // Only the photo with equal halves is named. Its scene has no layer, so the key instant is the
  // middle of the 4 seconds, 2.0.
  EXPECT_EQ(controles[3], (Controle{"images non vides", false, "image vide : scène 1 (t = 2.0 s)"}));

  // One key frame per scene, the frame at its key instant.
  ASSERT_EQ(m.images_cles.size(), 2u);
  // The key frames are kept as PNG bytes by `controler_les_images`, so they are decoded before
  // being compared with a frame drawn anew at the same instant.
  auto seconde = lire_png(m.images_cles[1]);
  ASSERT_TRUE(seconde.ok());
  EXPECT_EQ(*seconde, m.image(m.instants_cles()[1]));
}

// A render's checks run with the photos let go and hand freed pages back every
// few scenes: the same checks and the same key frames, byte for byte, as an
// engine holding its photos gives.
TEST_F(ControlesVideoImages, controles_d_un_rendu_econome_identiques) {
  const Json pale{{"type", "text"}, {"text", "Enduit à la chaux"}, {"role", "body"}, {"color", "#333333"}};
  const Json titre{{"type", "text"}, {"text", "Une façade rénovée"}, {"role", "title"}};
  const std::string unie = photo("unie.png", 90, 90);
  const std::string deux = photo("deux.png", 20, 230);
  const std::string claire = photo("claire.png", 250, 240);
  struct Cas {
    const char* nom;
    Json scenes;
  };
  // The scenes take different paths through the drawing: a moving photo, a split layout, a zoom
  // transition and a photo shown whole. The single scene in the second case covers a video without
  // any neighbour to blend with.
  const std::vector<Cas> cas{
      {"six scènes sur photos, une vide, une pâle",
       Json::array({{{"duration", 3}, {"background_image", unie}},
                    {{"duration", 3}, {"background_image", deux}, {"layers", {titre}}, {"motion", "pan_left"}},
                    {{"duration", 3}, {"background_image", claire}, {"layers", {pale}}},
                    {{"duration", 3}, {"layout", "split"}, {"background_image", deux}, {"layers", {titre}}},
                    {{"duration", 3}, {"background_image", claire}, {"layers", {titre}}, {"transition", "zoom"}},
                    {{"duration", 3}, {"background_image", deux}, {"fit", "contain"}}})},
      {"une seule scène", Json::array({{{"duration", 3}, {"background_image", deux}, {"layers", {titre}}}})}};
  for (const Cas& c : cas) {
    Moteur tenant(lue_au_format(c.scenes));
    Moteur econome(lue_au_format(c.scenes));
    const auto attendus = tenant.controler_les_images();
    // The photos are let go before the checks start, so each one has to be read again when its
    // scene is drawn. The files must therefore stay in place until the checks end.
    econome.liberer_les_photos();
    EXPECT_EQ(econome.controler_les_images(true), attendus) << c.nom;
    // Compares encoded bytes, so a single differing pixel would show.
    EXPECT_EQ(econome.images_cles, tenant.images_cles) << c.nom;
  }
}

TEST(ControlesVideoLibres, mesures_du_navigateur_textes_trop_petits_et_erreur_en_tete) {
  // At 1080p the smallest text allowed is 43 px, against 29 px at 720p, so the quality chosen here
  // decides the expected message.
  auto [m, navigateur] = avec_navigateur(lue_au_format(Json::array({libre(6), libre(3)}), "landscape", "1080p"));
  ASSERT_NE(navigateur, nullptr);
  // Inside the safe zone, dark on white: only the size is at fault.
  auto texte = [](const std::string& t, double taille) {
    return Json{{"texte", t},         {"taille", taille},     {"boite", {900, 500, 100, 40}},
                {"couleur", "rgb(0, 0, 0)"}, {"fond", "rgb(255, 255, 255)"}, {"image", false}};
  };
  // Scene 1: 42 px is under the 43 px of 1080p, 43 px is not; the same text
  // at every instant is reported once.
  navigateur->textes[0] = {texte("Devis gratuit", 42), texte("Appelez-nous", 43)};
  const auto controles = m->controler_les_images();
  ASSERT_EQ(controles.back().nom, "scène libre");
  EXPECT_EQ(controles.back().detail,
            "scène 1 : « Devis gratuit » fait 42 px, trop petit pour une vidéo : 43 px au moins");
  // Scene 1 at 2, 4 and its key instant; scene 2 gives nothing at its first.
  const double f = m->instants_cles()[0];
  // The first two instants are a third and two thirds of the scene, 2 and 4 seconds out of 6. The
  // second scene is asked once, at 1.0 out of 3, and is left as soon as it gives nothing.
  EXPECT_EQ(navigateur->mesures, (std::vector<std::pair<int, double>>{{0, 2.0}, {0, 4.0}, {0, f}, {1, 1.0}}));

  // Thirteen distinct texts: twelve reported, the session's error first.
  navigateur->textes[0].clear();
  // The number makes each text different; identical ones would be reported once and the limit
  // would not be reached.
  for (int i = 0; i < 13; ++i) navigateur->textes[0].push_back(texte("texte " + std::to_string(i), 20));
  navigateur->echec = "scène 2 : les mesures ont échoué (délai).";
  const Controle libre_ = m->controler_les_images().back();
  EXPECT_FALSE(libre_.ok);
  EXPECT_EQ(libre_.detail.rfind("scène 2 : les mesures ont échoué (délai).; scène 1 : « texte 0 »", 0), 0u);
  // Eleven separators mean twelve entries. The session's error takes the first place, so eleven
  // texts remain, numbered 0 to 10, and "texte 11" is already cut.
  EXPECT_EQ(std::count(libre_.detail.begin(), libre_.detail.end(), ';'), 11);
  EXPECT_NE(libre_.detail.find("« texte 10 »"), std::string::npos);
  EXPECT_EQ(libre_.detail.find("« texte 11 »"), std::string::npos);
}

TEST(ControlesVideoLibres, defauts_du_rendu_par_instant_avant_les_textes_trop_petits) {
  auto [m, navigateur] = avec_navigateur(lue_au_format(Json::array({libre(6)})));
  ASSERT_NE(navigateur, nullptr);
  // At 720p the safe zone starts 64 px from the left and 36 px from the top.
  const Zone zone = zone_de_securite(1280, 720);
  // The margin quoted in the message is the smaller of the two, here the top one, although the
  // text crosses the left edge. The assertion guards the number written into the expected text
  // below.
  ASSERT_EQ(std::min(zone.x0, zone.y0), 36);
  // The box begins 10 px from the left, outside the 64 px margin, and 20 px is under the minimum
  // of 29. One text thus has two defects, of which one is repeated at each instant and the other
  // is not.
  navigateur->textes[0] = {Json{{"texte", "Hors champ"}, {"taille", 20}, {"boite", {10, 300, 200, 50}}}};
  navigateur->echec = "scène 1 : erreur JavaScript (x is not defined).";
  const Controle libre_ = m->controler_les_images().back();
  EXPECT_EQ(libre_.nom, "scène libre");
  EXPECT_FALSE(libre_.ok);
  // Each instant's defects, then its texts too small, which repeat once.
  const std::string hors = " : « Hors champ » déborde de la zone sûre (marge de 36 px) : rapproche-le ou réduis-le.";
  // The instant is 6 - 0.4 - 0.05, about 5.55, so its single decimal depends on the exact binary
  // value. It is taken from the engine instead of being written out.
  const std::string t = decimales_du_test(m->instants_cles()[0], 1);
  // The size defect comes right after the first instant, where it was first seen. The two later
  // instants add only the overflow.
  EXPECT_EQ(libre_.detail, "scène 1 : erreur JavaScript (x is not defined).; scène 1 (t = 2.0 s)" + hors +
                               "; scène 1 : « Hors champ » fait 20 px, trop petit pour une vidéo : 29 px au moins"
                               "; scène 1 (t = 4.0 s)" + hors + "; scène 1 (t = " + t + " s)" + hors);
}

TEST(ControlesVideoLibres, sans_navigateur_images_noires_et_raison) {
  // With `scenes_sans_navigateur` as the factory no browser is started. The engine must still go
  // through its checks and give the reason as the fifth.
  Moteur m(lue_au_format(Json::array({libre(4)})), scenes_sans_navigateur);
  const auto controles = m.controler_les_images();
  ASSERT_EQ(controles.size(), 5u);
  // The picture stays uniform and is therefore reported as empty. The key instant is 4 - 0.4 -
  // 0.05, about 3.55, which is shown as 3.6.
  EXPECT_EQ(controles[3], (Controle{"images non vides", false, "image vide : scène 1 (t = 3.6 s)"}));
  EXPECT_EQ(controles[4],
            (Controle{"scène libre", false, "ni Edge ni Chrome sur ce poste pour rendre la scène libre."}));
}

TEST(PlancheVideo, tailles_vignettes_et_legendes) {
  struct Cas {
    const char* format;
    int scenes;
    int largeur, hauteur;
  };
  // The sheet has at most three columns, with 10 px around the thumbnails and 40 px under each for
  // the gap and the caption. Five landscape scenes give 10 + 3 x 510 = 1540 in width and 10 + 2 x
  // (281 + 40) = 652 in height. A single portrait scene uses a thumbnail of 280 by 498, hence 300
  // by 548.
  for (const Cas& c :
       std::vector<Cas>{{"landscape", 5, 1540, 652}, {"portrait", 1, 300, 548}, {"square", 4, 1540, 1090}}) {
    Json scenes = Json::array();
    for (int i = 0; i < c.scenes; ++i) scenes.push_back(libre(3));
    auto [m, navigateur] = avec_navigateur(lue_au_format(scenes, c.format));
    const Image feuille = m->planche();
    EXPECT_EQ(feuille.largeur, c.largeur) << c.format;
    EXPECT_EQ(feuille.hauteur, c.hauteur) << c.format;
    EXPECT_EQ(pixel_controle(feuille, 0, 0), (Rgb{32, 32, 32}));
    // The last thumbnail shows its scene's frame, its caption under it.
    const int k = c.scenes - 1, col = k % std::min(3, c.scenes), rang = k / std::min(3, c.scenes);
    const int l = c.largeur == 300 ? 280 : 500;
    // Works the thumbnail height back from the sheet: (652 - 10) / 2 - 40 = 281 for five scenes in
    // two rows. The fifth scene then has its corner at (520, 331).
    const int h = (c.hauteur - 10) / ((c.scenes + 2) / 3) - 40;
    const int x = 10 + col * (l + 10), y = 10 + rang * (h + 40);
    EXPECT_EQ(pixel_controle(feuille, x + l / 2, y + h / 2), pixel_controle(navigateur->image(k, 0), 0, 0)) << c.format;
    bool legende = false;
    // Searches a strip just below the thumbnail for a pixel much brighter than the background of
    // 32. This shows that something is written there, without fixing the font or the words.
    for (int yy = y + h + 4; yy < y + h + 26 && !legende; ++yy)
      for (int xx = x; xx < x + 150 && !legende; ++xx) legende = pixel_controle(feuille, xx, yy).r > 150;
    EXPECT_TRUE(legende) << c.format;
  }
}

TEST_F(ControlesVideoImages, images_cles_et_planche_ecrites_a_cote_de_la_video) {
  auto [m, navigateur] = avec_navigateur(lue_au_format(Json::array({libre(3), libre(3)})));
  (void)navigateur;
  (void)m->controler_les_images();
  const fs::path video = dossier_ / "clip.mp4";
  // The folder and two old frames exist beforehand: one carries a name this video will use again,
  // the other a number it does not reach.
  fs::create_directories(dossier_ / "clip-images");
  orvalin::tests::ecrire_fichier(dossier_ / "clip-images" / "scene-09.png", "ancienne");
  orvalin::tests::ecrire_fichier(dossier_ / "clip-images" / "scene-01.png", "ancienne");

  Rapport rapport;
  // The key frames come from the checks run above, so these must precede the writing. The paths
  // written are entered in the report, which starts out empty.
  m->enregistrer_les_images(video, rapport);
  const fs::path dossier = dossier_ / "clip-images";
  EXPECT_EQ(rapport.images_cles, (std::vector<fs::path>{dossier / "scene-01.png", dossier / "scene-02.png"}));
  EXPECT_EQ(rapport.planche, dossier / "planche.png");
  EXPECT_EQ(orvalin::tests::lire_fichier(dossier / "scene-01.png"), m->images_cles[0]) << "replaced";
  EXPECT_EQ(orvalin::tests::lire_fichier(dossier / "scene-09.png"), "ancienne") << "an earlier render's frame stays";
  // The sheet is decoded and compared with one drawn again, so drawing it twice must give the same
  // pixels.
  auto planche = lire_png(orvalin::tests::lire_fichier(dossier / "planche.png"));
  ASSERT_TRUE(planche.ok());
  EXPECT_EQ(*planche, m->planche());
}

TEST(ControlesVideoRapport, ok_quand_tous_passent) {
  // A report without checks counts as passed; a single failed check is enough to turn the verdict.
  EXPECT_TRUE(Rapport{}.ok());
  EXPECT_TRUE((Rapport{{{"durée", true, ""}, {"contraste", true, ""}}}).ok());
  EXPECT_FALSE((Rapport{{{"durée", true, ""}, {"contraste", false, "x"}}}).ok());
}

}  // namespace

namespace {

// The dark text is measured against the photo behind it and falls short of 4.5:1. The banner in
// the same scene must not appear in the detail at all.
TEST_F(ControlesVideoImages, texte_sombre_sur_photo_claire_trop_pale_bandeau_jamais_mesure) {
  const Json corps{{"type", "text"}, {"text", "Enduit à la chaux"}, {"role", "body"}, {"color", "#333333"}};
  const Json bandeau{{"type", "lower_third"}, {"title", "Bati Ouest"}, {"subtitle", "Façadier"}};
  Moteur m(lue_au_format(Json::array(
      {{{"duration", 4}, {"background_image", photo("blanche.png", 250, 250)}, {"layers", {corps, bandeau}}}})));
  ASSERT_TRUE(m.erreurs_de_mise_en_page().empty());
  const auto controles = m.controler_les_images();
  ASSERT_GE(controles.size(), 4u);
  // The third place belongs to the contrast check, in the order fixed by the fixture's first test;
  // the name is checked too, so that a shifted list is noticed.
  const Controle& contraste = controles[2];
  EXPECT_EQ(contraste.nom, "contraste");
  EXPECT_FALSE(contraste.ok);
  const std::string debut = "scène 1, texte « body » : ";
  const std::string fin = ":1 (au moins 4.5:1)";
  ASSERT_EQ(contraste.detail.rfind(debut, 0), 0u) << contraste.detail;
  // Needed before the lines below: with a shorter detail the subtraction of sizes would wrap
  // around and `substr` would throw.
  ASSERT_GT(contraste.detail.size(), debut.size() + fin.size());
  EXPECT_EQ(contraste.detail.substr(contraste.detail.size() - fin.size()), fin);
  // The number starts right after the prefix, and the conversion stops at the colon of ":1", so
  // only the measured ratio is read.
  EXPECT_LT(std::stod(contraste.detail.substr(debut.size())), 4.5);
  EXPECT_EQ(contraste.detail.find("lower_third"), std::string::npos);
  EXPECT_TRUE(controles[3].ok) << "a text over a photo is drawn";
}

TEST(ControlesVideoSansTexte, le_trace_du_titre_reste_les_textes_partent) {
  // The two titles differ only in the backdrop, so a difference between the two scenes without
  // text can come only from the stroke.
  auto titre = [](bool trace) {
    Json t{{"type", "text"}, {"text", "Façade rénovée"}, {"role", "title"}};
    if (trace) t["backdrop"] = "stroke";
    return t;
  };
  Moteur m(
      lue_au_format(Json::array({{{"duration", 4}, {"background_color", "#224466"}, {"layers", {titre(true)}}},
                                 {{"duration", 4}, {"background_color", "#224466"}, {"layers", {titre(false)}}}})));
  ASSERT_TRUE(m.erreurs_de_mise_en_page().empty());
  // The key instants lie outside the transitions, so no neighbouring scene is mixed into the
  // frame. That is what makes the exact comparison with the background possible.
  const auto instants = m.instants_cles();
  const Image& fond = *m.scenes[0].fond;
  // The second argument asks for the frame without its texts. What belongs to the backdrop of a
  // text is still drawn, so this frame lies between the bare background and the full picture.
  const Image avec_trace = m.image(instants[0], true);
  EXPECT_FALSE(rien_dessine(avec_trace, fond)) << "the stroke behind the title is drawn";
  EXPECT_NE(m.image(instants[0]), avec_trace) << "the title itself is not";
  EXPECT_EQ(m.image(instants[1], true), *m.scenes[1].fond) << "nothing but the background";
  // Shows that the title of the second scene is drawn in the normal frame; otherwise the equality
  // above would hold for an empty scene as well.
  EXPECT_FALSE(rien_dessine(m.image(instants[1]), *m.scenes[1].fond));
}

}  // namespace
