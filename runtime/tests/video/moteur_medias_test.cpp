// The media layers placed by a real engine: logos, photos, pictograms, motifs,
// line charts, figure visuals and lower thirds, on pictures generated here.
// The engine is built over a free scene (its layout touches no picture); the
// zones given to each placement are those a full scene of that frame cuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>
#include <vips/vips8>

#include "support/dossier_temporaire.hpp"
#include "video/adapters/dessin/photos.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
using namespace orvalin::video;
using namespace orvalin::video::adapters;

// Reads a layer as a composition would and throws the reader's message if it is refused, so a
// mistyped layer can't pass for a placement failure.
Calque calque_de_media(const Json& valeurs) {
  auto r = lire_calque(valeurs);
  if (!r.ok()) throw std::runtime_error(r.erreur().message);
  return *r;
}

// The tests call the placement methods on this engine themselves, one layer at a time. The scene
// inside is there because the engine needs a composition; format, quality and theme are what the
// tests vary.
std::unique_ptr<Moteur> moteur_de_medias(const std::string& format = "landscape", const std::string& qualite = "720p",
                                         Json theme = Json::object()) {
  const Json valeurs{{"title", "Chantier"},
                     {"format", format},
                     {"quality", qualite},
                     {"theme", theme},
                     {"scenes", Json::array({{{"duration", 3}, {"html", "<p>Bonjour</p>"}}})}};
  auto lu = lire_composition(valeurs);
  if (!lu.ok()) throw std::runtime_error(lu.erreur().message);
  return std::make_unique<Moteur>(*lu);
}

// nearbyint() follows the current rounding mode, by default to the nearest with ties to even:
// 194.4 gives 194, 2.5 gives 2 and 3.5 gives 4. std::round() would turn 2.5 into 3 and could put
// an expected size one pixel off.
int arrondi_au_pixel(double x) { return static_cast<int>(std::nearbyint(x)); }

// The zones of a full scene whose top and bottom bands are both free, as the
// layout cuts them.
Zones zones_de(const Moteur& m) {
  // For 1280 x 720 this is (64, 36, 1216, 684), 1152 wide and 648 high. The bands are then 194
  // high and the middle falls at 640.
  const Zone t = zone_de_securite(m.largeur, m.hauteur);
  const int bande = arrondi_au_pixel(0.3 * (t.y1 - t.y0));
  const int milieu = (t.x0 + t.x1) / 2;
  // The gap is taken on both sides of the middle. At 720p the left half ends at 616 and the right
  // one starts at 664, each 552 wide.
  const int ecart = m.px(24);
  // The zones overlap: the centre is the whole text zone, and the halves run its full height,
  // bands included.
  return {{"top", {t.x0, t.y0, t.x1, t.y0 + bande}},
          {"bottom", {t.x0, t.y1 - bande, t.x1, t.y1}},
          {"center", t},
          {"left", {t.x0, t.y0, milieu - ecart, t.y1}},
          {"right", {milieu + ecart, t.y0, t.x1, t.y1}}};
}

// The far edges are exclusive, so a plain difference gives the size: 1216 - 64 = 1152.
int mw(Zone z) { return z.x1 - z.x0; }
int mh(Zone z) { return z.y1 - z.y0; }

class Images {
 public:
  Images() {
    // Photos with some texture: landscape, portrait, a single pixel.
    photo("paysage.jpg", 1600, 900, {200, 170, 120});
    photo("portrait.jpg", 900, 1600, {60, 90, 140});
    // PNG keeps the pixel exactly. Its use is to be enlarged to fill a whole half of the frame.
    photo("point.png", 1, 1, {90, 200, 90});
    // A cut-out logo four times wider than tall: an opaque ellipse on
    // transparency.
    vips::VImage x = vips::VImage::xyz(400, 100);
    // The comparison gives 255 inside the ellipse and 0 outside, ready to be joined as alpha. At
    // the corner the sum is 2, so it is clear; at (200, 50) it is 0, so it is opaque.
    vips::VImage dedans = ((x[0] - 200).pow(2) / 40000 + (x[1] - 50).pow(2) / 2500) < 1;
    (vips::VImage::black(400, 100, vips::VImage::option()->set("bands", 3)) + std::vector<double>{20, 80, 160})
        .cast(VIPS_FORMAT_UCHAR)
        .bandjoin(dedans.cast(VIPS_FORMAT_UCHAR))
        .pngsave(chemin("logo.png").c_str());
    (vips::VImage::black(10000, 1, vips::VImage::option()->set("bands", 4)) + std::vector<double>{10, 10, 10, 255})
        .cast(VIPS_FORMAT_UCHAR)
        .pngsave(chemin("fil.png").c_str());
    // black() fills the four bands with zeros, alpha included. The picture shows nothing but still
    // has a 2:1 shape, so a logo 86 high must come out 172 wide.
    vips::VImage::black(64, 32, vips::VImage::option()->set("bands", 4))
        .cast(VIPS_FORMAT_UCHAR)
        .pngsave(chemin("transparent.png").c_str());
    // The extension promises a JPEG but the bytes are text, so the failure comes when the picture
    // is decoded.
    orvalin::tests::ecrire_fichier(dossier_ / "abime.jpg", "ceci n'est pas une image");
  }
  std::string chemin(const std::string& nom) const { return (dossier_ / nom).string(); }

 private:
  void photo(const std::string& nom, int l, int h, std::vector<double> teinte) {
    // gaussnoise() has a mean of 128 by default; subtracting 128 below leaves the tint as the
    // average colour. The tests on the pills rely on this when they compute the colour seen
    // through the ink.
    vips::VImage bruit = vips::VImage::gaussnoise(l, h, vips::VImage::option()->set("sigma", 12.0));
    vips::VImage base = vips::VImage::black(l, h, vips::VImage::option()->set("bands", 3)) + teinte;
    vips::VImage image = (base + bruit - 128).cast(VIPS_FORMAT_UCHAR);
    // The extension chooses the encoder, so the name given must match the format wanted.
    if (nom.ends_with(".png"))
      image.pngsave(chemin(nom).c_str());
    else
      image.jpegsave(chemin(nom).c_str());
  }
  orvalin::tests::DossierTemporaire dossier_;
};

const Images& images() {
  static const Images i;
  return i;
}

// One byte per pixel, 0 clear and 255 opaque. The coordinates count from the sprite's own corner,
// so with a shadow they must be shifted by its spill.
int masque(const Lutin& l, int x, int y) { return l.masque.ligne(y)[x]; }

TEST(MediasDuMoteur, logos_en_haut_a_droite_et_logo_de_marque_centre) {
  const Images& im = images();
  struct Cas {
    const char* qualite;
    const char* fichier;
    const char* position;
    // Null leaves the entrance to the engine, which gives "fade" to a corner logo and "reveal" to
    // a brand. An entrance that is named, like "slide_up", is kept.
    Json entree;
    // The 4:1 logo keeps its shape: 86 high gives 344 wide, 175 gives 700. The long line is held
    // by the width limit, 921.6 rounded to 922; its height would then round to 0 and must stay at
    // 1.
    int largeur, hauteur;
    const char* attendue;
  };
  // 720p: the text zone is 1152 wide (0.8 of it: 921.6), the top band 194 high.
  for (const Cas& c : std::vector<Cas>{
           {"720p", "logo.png", "logo", nullptr, 344, 86, "fade"},
           {"1080p", "logo.png", "logo", nullptr, 520, 130, "fade"},
           {"720p", "logo.png", "brand", nullptr, 700, 175, "reveal"},
           {"720p", "logo.png", "brand", "slide_up", 700, 175, "slide_up"},
           {"720p", "fil.png", "logo", nullptr, 922, 1, "fade"},
           {"720p", "transparent.png", "logo", nullptr, 172, 86, "fade"},
       }) {
    // Adds the row of the table to each failure message inside the loop.
    SCOPED_TRACE(std::string(c.qualite) + " " + c.fichier + " " + c.position);
    auto m = moteur_de_medias("landscape", c.qualite);
    const Zones z = zones_de(*m);
    const Zone texte = z.at("center");
    const Element e = m->placer_image(
        calque_de_media(
            {{"type", "image"}, {"path", im.chemin(c.fichier)}, {"position", c.position}, {"entrance", c.entree}}),
        z, texte);
    EXPECT_EQ(e.genre, "image");
    EXPECT_EQ(e.entree, c.attendue);
    EXPECT_EQ(std::make_pair(e.largeur, e.hauteur), std::make_pair(c.largeur, c.hauteur));
    ASSERT_TRUE(e.lutin);
    // The sprite is exactly as large as the element: a logo gets no shadow around it, unlike the
    // photos of the next test.
    EXPECT_EQ(e.lutin->taille(), std::make_pair(c.largeur, c.hauteur));
    if (std::string(c.position) == "logo") {
      // The logo touches the top right corner of the text zone, so its right edge is the fixed
      // side whatever its width.
      EXPECT_EQ(e.x + e.largeur, texte.x1);
      EXPECT_EQ(e.y, texte.y0);
    } else {
      // A brand is centred across the frame and within the top band. For 700 x 175 at 720p, x is
      // (1280 - 700) / 2 = 290 and y is 36 + (194 - 175) / 2 = 45, the half pixel dropped.
      EXPECT_EQ(e.x, (m->largeur - e.largeur) / 2);
      EXPECT_EQ(e.y, z.at("top").y0 + (mh(z.at("top")) - e.hauteur) / 2);
    }
  }
  // The cut-out logo keeps its transparency: clear corners, an opaque middle.
  auto m = moteur_de_medias();
  const Element logo =
      m->placer_image(calque_de_media({{"type", "image"}, {"path", im.chemin("logo.png")}, {"position", "logo"}}),
                      zones_de(*m), zones_de(*m).at("center"));
  EXPECT_EQ(masque(*logo.lutin, 0, 0), 0);
  EXPECT_EQ(masque(*logo.lutin, logo.largeur / 2, logo.hauteur / 2), 255);
  const Element vide = m->placer_image(
      calque_de_media({{"type", "image"}, {"path", im.chemin("transparent.png")}, {"position", "logo"}}), zones_de(*m),
      zones_de(*m).at("center"));
  // A picture that is clear throughout stays clear: no ground is painted behind it.
  EXPECT_EQ(masque(*vide.lutin, vide.largeur / 2, vide.hauteur / 2), 0);
}

TEST(MediasDuMoteur, photos_au_centre_sur_un_cote_recadrees_ou_entieres) {
  const Images& im = images();
  auto m = moteur_de_medias();
  const Zones z = zones_de(*m);
  struct Cas {
    const char* fichier;
    const char* position;
    const char* ajustement;
    // In the centre the photo keeps its shape even with "cover": 806.4 wide gives 453.6 high,
    // hence 806 x 454. On a side, "cover" fills the whole half, while "contain" fits inside it:
    // 552 x 9 / 16 is 310.5, which comes out as 310, and 648 x 9 / 16 is 364.5, which comes out as
    // 364.
    int largeur, hauteur;
  };
  // The centre is 1152 x 648: 70 % of its width is 806.4; the halves are 552 x
  // 648.
  for (const Cas& c : std::vector<Cas>{{"paysage.jpg", "center", "cover", 806, 454},
                                       {"portrait.jpg", "center", "cover", 292, 518},
                                       {"paysage.jpg", "left", "cover", 552, 648},
                                       {"paysage.jpg", "left", "contain", 552, 310},
                                       {"portrait.jpg", "right", "contain", 364, 648},
                                       {"point.png", "right", "cover", 552, 648}}) {
    SCOPED_TRACE(std::string(c.fichier) + " " + c.position + " " + c.ajustement);
    const Element e = m->placer_image(
        calque_de_media(
            {{"type", "image"}, {"path", im.chemin(c.fichier)}, {"position", c.position}, {"fit", c.ajustement}}),
        z, z.at("center"));
    const Zone zone = z.at(c.position);
    EXPECT_EQ(std::make_pair(e.largeur, e.hauteur), std::make_pair(c.largeur, c.hauteur));
    // Whatever space is left is shared evenly. The landscape photo in "contain" on the left sits
    // at y = 36 + (648 - 310) / 2 = 205.
    EXPECT_EQ(e.x, zone.x0 + (mw(zone) - c.largeur) / 2);
    EXPECT_EQ(e.y, zone.y0 + (mh(zone) - c.hauteur) / 2);
    EXPECT_EQ(e.entree, "fade");
    ASSERT_TRUE(e.lutin);
    // The photo fills its box; its shadow spills around it, and fades out
    // before the sprite's edge.
    EXPECT_EQ(e.lutin->boite(), std::make_pair(c.largeur, c.hauteur));
    // The spill offsets the photo inside its sprite: the photo's top left corner is at (d, d), and
    // the checks below add d to reach it.
    const int d = e.lutin->debord;
    EXPECT_GT(d, 0);
    EXPECT_EQ(masque(*e.lutin, 0, 0), 0);
    // The last row, halfway across the photo, must be clear. A shadow cut off there would show as
    // a hard line, while the check after it finds shadow two pixels below the photo.
    EXPECT_EQ(masque(*e.lutin, d + c.largeur / 2, e.lutin->rgb.hauteur - 1), 0);
    EXPECT_GT(masque(*e.lutin, d + c.largeur / 2, d + c.hauteur + 2), 0);
    // Rounded corners; the photo itself opaque inside.
    EXPECT_LT(masque(*e.lutin, d, d), 128);
    EXPECT_EQ(masque(*e.lutin, d + c.largeur / 2, d + c.hauteur / 2), 255);
  }
}

TEST(MediasDuMoteur, une_photo_illisible_arrete_la_mise_en_page_avec_l_erreur_du_decodeur) {
  const Images& im = images();
  auto m = moteur_de_medias();
  const Zones z = zones_de(*m);
  // The expected message is taken from the decoder itself, so the test does not depend on its
  // wording.
  const std::string attendu = photo(im.chemin("abime.jpg")).erreur().message;
  ASSERT_FALSE(attendu.empty());
  for (const char* position : {"center", "logo"}) {
    // A try block rather than EXPECT_THROW, because the message is checked too. ADD_FAILURE() is
    // reached just when nothing was thrown.
    try {
      (void)m->placer_image(
          calque_de_media({{"type", "image"}, {"path", im.chemin("abime.jpg")}, {"position", position}}), z,
          z.at("center"));
      ADD_FAILURE() << position << " : no error";
    } catch (const ErreurDImage& e) {
      EXPECT_FALSE(std::string(e.what()).empty());
      // For a photo in the centre the decoder's message must come through unchanged; for a logo it
      // is enough that there is one.
      if (std::string(position) == "center") {
        EXPECT_EQ(e.what(), attendu);
      }
    }
  }
  // One unreadable photo of the two is enough to stop the pair, even though the other decodes.
  EXPECT_THROW((void)m->placer_avant_apres(calque_de_media({{"type", "before_after"},
                                                            {"before", im.chemin("abime.jpg")},
                                                            {"after", im.chemin("paysage.jpg")}}),
                                           z.at("center")),
               ErreurDImage);
}

TEST(MediasDuMoteur, pictogrammes_motifs_visuels_et_courbes_dans_leurs_zones) {
  auto m = moteur_de_medias("landscape", "720p", {{"primary", "#1D4ED8"}});
  const Zones z = zones_de(*m);
  // A pictogram in the top band is 0.8 of its height; elsewhere 0.55 of the
  // zone's smaller side.
  for (const auto& [position, cote] :
       std::vector<std::pair<std::string, int>>{{"top", arrondi_au_pixel(0.8 * 194)},
                                                {"center", arrondi_au_pixel(0.55 * 648)},
                                                {"left", arrondi_au_pixel(0.55 * 552)}}) {
    const Element e = m->placer_icone(calque_de_media({{"type", "icon"}, {"name", "star"}, {"position", position}}), z);
    // The expected sides are 155 in the top band (155.2), 356 in the centre (356.4) and 304 on the
    // left (303.6), where the width of 552 is the smaller side.
    const Zone zone = z.at(position);
    EXPECT_EQ(std::make_pair(e.largeur, e.hauteur), std::make_pair(cote, cote)) << position;
    EXPECT_EQ(std::make_pair(e.x, e.y),
              std::make_pair(zone.x0 + (mw(zone) - cote) / 2, zone.y0 + (mh(zone) - cote) / 2));
    EXPECT_EQ(e.entree, "spring");
    ASSERT_TRUE(e.lutin);
    // Three bytes per pixel: this points at the middle pixel of the middle row, which lies inside
    // the star.
    const std::uint8_t* milieu = e.lutin->rgb.ligne(cote / 2) + 3 * (cote / 2);
    EXPECT_EQ((Rgb{milieu[0], milieu[1], milieu[2]}), m->fort) << "drawn in the strong colour";
  }

  const Element motif = m->placer_motif(calque_de_media({{"type", "motif"}, {"name", "gears"}}), z);
  // The right half is 552 x 648, so the smaller side rules: 0.9 x 552 = 496.8, a square of 497.
  EXPECT_EQ(std::make_pair(motif.largeur, motif.hauteur),
            std::make_pair(arrondi_au_pixel(0.9 * 552), arrondi_au_pixel(0.9 * 552)));
  EXPECT_EQ(motif.x, z.at("right").x0 + (552 - motif.largeur) / 2) << "a motif takes the right half by default";
  EXPECT_EQ(motif.entree, "none");
  // Placing a motif prepares no sprite, and the same holds for the line chart below.
  EXPECT_FALSE(motif.lutin);

  const Json chiffre{{"type", "figure"}, {"value", 48}, {"label", "chantiers"}, {"visual", "ring"}};
  // The last argument is the start time, which the element must carry over unchanged.
  const Element visuel = m->placer_visuel(calque_de_media(chiffre), z.at("right"), 1.25);
  EXPECT_EQ(visuel.genre, "visuel");
  EXPECT_EQ(visuel.entree, "visuel");
  EXPECT_DOUBLE_EQ(visuel.debut, 1.25);
  // 0.86 x 552 is 474.72, hence 475 wide.
  EXPECT_EQ(visuel.largeur, arrondi_au_pixel(0.86 * 552));

  const Element courbe =
      m->placer_courbe(calque_de_media({{"type", "line"}, {"values", {3, 5, 4, 8}}}), z.at("center"));
  // A line chart takes the whole zone it is given, without a margin of its own.
  EXPECT_EQ(std::make_tuple(courbe.x, courbe.y, courbe.largeur, courbe.hauteur), std::make_tuple(64, 36, 1152, 648));
  EXPECT_EQ(courbe.entree, "none");
  EXPECT_FALSE(courbe.lutin);
}

TEST(MediasDuMoteur, la_courbe_se_dessine_a_son_instant_avec_son_opacite_et_son_decalage) {
  auto m = moteur_de_medias();
  // The span of these values is 2e308, beyond the largest double of about 1.8e308, so maximum
  // minus minimum would be infinite. The chart must still draw something, which the comparison
  // with the black frame checks.
  Element e = m->placer_courbe(
      calque_de_media(
          {{"type", "line"}, {"values", {-1e308, 0, 1e308}}, {"start_label", "2019"}, {"end_label", "2024"}}),
      zones_de(*m).at("center"));
  // The start is moved to 0.5 so that the instant 0.4 falls before it.
  e.debut = 0.5;
  const Image noir = Image::vide(m->largeur, m->hauteur, 3);
  // Each call starts from a fresh copy of the black frame, so the drawings can be compared without
  // one leaving traces in the next.
  const auto dessin = [&](double tau, double opacite, int decalage) {
    Image image = noir;
    m->courbe(image, e, tau, opacite, decalage);
    return image;
  };
  EXPECT_EQ(dessin(0.4, 1.0, 0), noir) << "nothing before its start";
  EXPECT_EQ(dessin(3.0, 0.0, 0), noir) << "nothing at opacity 0";
  // The reference for the checks below. They use the same instant, so just the offset or the
  // opacity differs.
  const Image pleine = dessin(3.0, 1.0, 0);
  ASSERT_NE(pleine, noir);
  // Moved down by the offset, row for row.
  const Image basse = dessin(3.0, 1.0, 10);
  // A sample of one row in 37 is compared over the full stride. The loop stops 10 rows early so
  // that y + 10 stays within the chart's own rows.
  for (int y = e.y; y < e.y + e.hauteur - 10; y += 37)
    ASSERT_TRUE(std::equal(pleine.ligne(y), pleine.ligne(y) + pleine.pas(), basse.ligne(y + 10))) << y;
  // Half the opacity: every channel at most the full one.
  const Image demi = dessin(3.0, 0.5, 0);
  EXPECT_NE(demi, pleine);
  // On a black ground less opacity can only darken. ASSERT stops at the first bad byte instead of
  // printing a failure for each one.
  for (std::size_t i = 0; i < demi.pixels.size(); ++i) ASSERT_LE(demi.pixels[i], pleine.pixels[i]);
}

TEST(MediasDuMoteur, bandeau_en_bas_a_gauche_et_couleurs_lisibles) {
  struct Cas {
    Json theme;
    Rgb titre;
    // Tells whether the subtitle is drawn in the accent. Where that colour would not read on the
    // panel, the pixel count below must stay low.
    bool sous_titre_accent;
  };
  // The default accent #FFB400 reads on the navy background; #2050A0 does not. A
  // white text on a light background gives way to the ink.
  for (const Cas& c : std::vector<Cas>{{Json::object(), BLANC, true},
                                       {{{"accent", "#2050A0"}}, BLANC, false},
                                       {{{"background", "#F5F5F5"}}, ENCRE, false}}) {
    auto m = moteur_de_medias("landscape", "720p", c.theme);
    const Zone texte = zones_de(*m).at("center");
    const auto e = m->placer_bandeau(
        calque_de_media({{"type", "lower_third"}, {"title", "Marie Durand"}, {"subtitle", "Cheffe de chantier"}}),
        texte);
    // The result is optional, so it must be checked before the fields are read.
    ASSERT_TRUE(e);
    EXPECT_EQ(e->genre, "bandeau");
    EXPECT_EQ(e->role, "lower_third");
    EXPECT_EQ(e->entree, "bandeau");
    EXPECT_EQ(e->x, texte.x0);
    // The band is held by its bottom edge, so its height may change without moving it off the text
    // zone.
    EXPECT_EQ(e->y + e->hauteur, texte.y1);
    EXPECT_EQ(e->teinte, c.titre);
    EXPECT_EQ(e->lignes, (Lignes{"Marie Durand", "Cheffe de chantier"}));
    ASSERT_EQ(e->sous_lutins.size(), 2u);
    // Two sprites side by side make the band: a bar 8 pixels wide and the panel that holds the
    // rest of the width.
    EXPECT_EQ(e->sous_lutins[0].taille(), std::make_pair(8, e->hauteur));
    EXPECT_EQ(e->sous_lutins[1].taille(), std::make_pair(e->largeur - 8, e->hauteur));
    // The subtitle's row: accent pixels only when the accent is its colour.
    const Image& panneau = e->sous_lutins[1].rgb;
    int accent = 0;
    // Rows above 70 are skipped so that the count is limited to the subtitle's part of the panel.
    for (int y = 70; y < e->hauteur; ++y)
      for (int x = 0; x < panneau.largeur; ++x) {
        const std::uint8_t* p = panneau.ligne(y) + 3 * x;
        // The comparison adds 1 when the three channel differences sum to less than 30, so
        // softened letter edges far from the accent are not counted.
        accent += std::abs(p[0] - m->accent.r) + std::abs(p[1] - m->accent.g) + std::abs(p[2] - m->accent.b) < 30;
      }
    EXPECT_EQ(accent > 20, c.sous_titre_accent) << accent;
  }
  // 9:16: a 50-character title with a 70-character subtitle fits no factor.
  auto m = moteur_de_medias("portrait");
  // When no size fits, the result is empty: nothing is thrown and no shortened band is returned.
  EXPECT_FALSE(
      m->placer_bandeau(calque_de_media({{"type", "lower_third"},
                                         {"title", std::string(10, 'M') + " Rénovation énergétique et isolation"},
                                         {"subtitle", std::string(70, 'a')}}),
                        zones_de(*m).at("center")));
}

TEST(MediasDuMoteur, avant_apres_a_la_taille_de_la_photo_avant_et_ses_pastilles) {
  const Images& im = images();
  struct Cas {
    const char* format;
    const char* avant;
  };
  for (const Cas& c : std::vector<Cas>{{"landscape", "paysage.jpg"},
                                       {"landscape", "portrait.jpg"},
                                       {"portrait", "paysage.jpg"},
                                       {"square", "point.png"}}) {
    SCOPED_TRACE(std::string(c.format) + " " + c.avant);
    auto m = moteur_de_medias(c.format);
    const Zone centre = zones_de(*m).at("center");
    const Element e = m->placer_avant_apres(calque_de_media({{"type", "before_after"},
                                                             {"before", im.chemin(c.avant)},
                                                             {"after", im.chemin("paysage.jpg")},
                                                             {"after_label", "après"}}),
                                            centre);
    EXPECT_EQ(e.genre, "avant_apres");
    EXPECT_EQ(e.entree, "fade");
    const int zw = mw(centre), zh = mh(centre);
    // In portrait the box depends on the zone alone and not on the photo: its full width, and a
    // height of 1.25 times that width unless the zone is lower.
    if (m->portrait) {
      EXPECT_EQ(e.largeur, zw) << "the zone's width";
      EXPECT_EQ(e.hauteur, std::min(zh, arrondi_au_pixel(1.25 * zw)));
    } else {
      // The before photo's proportions, as large as the zone allows.
      EXPECT_TRUE(e.largeur == zw || e.hauteur == zh) << e.largeur << "x" << e.hauteur;
      // The photo is decoded again to read its true proportions. Rounding to whole pixels moves
      // the ratio a little: 364 x 648 gives 0.5617 against 0.5625, within the 0.01 allowed.
      const auto p = photo(im.chemin(c.avant));
      EXPECT_NEAR(static_cast<double>(e.largeur) / e.hauteur, static_cast<double>((*p)->largeur) / (*p)->hauteur, 0.01);
    }
    EXPECT_EQ(e.x, centre.x0 + (zw - e.largeur) / 2);
    EXPECT_EQ(e.y, centre.y0 + (zh - e.hauteur) / 2);
    ASSERT_EQ(e.sous_lutins.size(), 2u);
    for (const Lutin& l : e.sous_lutins) {
      // Both sprites share one size even when the photos differ in shape, as with the portrait
      // "before" and the landscape "after", so they cover the same box.
      EXPECT_EQ(l.taille(), std::make_pair(e.largeur, e.hauteur));
      EXPECT_LT(masque(l, 0, 0), 128) << "rounded corners";
    }
  }
  // The pills: the ink at alpha 220 in the top right corner of "before", the
  // strong colour in the top left of "after", each 16 from the top and its side.
  auto m = moteur_de_medias();
  const Element e = m->placer_avant_apres(
      calque_de_media(
          {{"type", "before_after"}, {"before", im.chemin("paysage.jpg")}, {"after", im.chemin("paysage.jpg")}}),
      zones_de(*m).at("center"));
  const auto couleur = [](const Lutin& l, int x, int y) {
    const std::uint8_t* p = l.rgb.ligne(y) + 3 * x;
    return Rgb{p[0], p[1], p[2]};
  };
  // The tolerance applies to each channel on its own, not to their sum.
  const auto proches = [](Rgb a, Rgb b, int t) {
    return std::abs(a.r - b.r) <= t && std::abs(a.g - b.g) <= t && std::abs(a.b - b.b) <= t;
  };
  // Ink at alpha 220 over the photo leaves it 255 - 220 = 35 parts in 255. The values 200, 170 and
  // 120 are the tint of paysage.jpg, so a change of that tint must be made here too.
  const Rgb sur_la_photo{(220 * m->encre.r + 35 * 200) / 255, (220 * m->encre.g + 35 * 170) / 255,
                         (220 * m->encre.b + 35 * 120) / 255};
  // The point lies 3 pixels inside the pill's outer edge, at row 46. The margin of 16 covers the
  // photo's noise, which still shows faintly through the ink.
  EXPECT_TRUE(proches(couleur(e.sous_lutins[0], e.largeur - 16 - 3, 46), sur_la_photo, 16));
  // The opposite corner must show the bare photo, which catches a pill placed on the wrong side.
  EXPECT_FALSE(proches(couleur(e.sous_lutins[0], 16 + 3, 46), sur_la_photo, 16));
  // This pill is opaque, so no photo shows through and a margin of 2 is enough.
  EXPECT_TRUE(proches(couleur(e.sous_lutins[1], 16 + 3, 46), m->fort, 2));
  EXPECT_FALSE(proches(couleur(e.sous_lutins[1], e.largeur - 16 - 3, 46), m->fort, 16));
  // Row 10 lies above the pill's top edge at 16, so the strong colour must not appear there.
  EXPECT_FALSE(proches(couleur(e.sous_lutins[1], 16 + 3, 10), m->fort, 16)) << "16 from the top";
}

}  // namespace
