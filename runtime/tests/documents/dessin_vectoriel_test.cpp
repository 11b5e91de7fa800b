/*
 * Checks one test drawing along the two routes that render it, PNG and PDF, plus the element that
 * fits it into a frame. dessin_d_essai builds the drawing afresh for each test, and the expected
 * values are worked out from its coordinates, so moving a shape means moving the points probed for
 * it. Points are written in drawing coordinates: PngLu turns them into PNG pixels, while the PDF
 * test first applies the offset and scale under which the page was painted.
 */
#include <cairo.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/dessin_vectoriel.hpp"
#include "documents/adapters/mise_en_page/figure_dessinee.hpp"
#include "documents/domain/couleurs.hpp"
#include "documents/pose_d_essai.hpp"

namespace {

using namespace orvalin::documents::adapters;
using orvalin::documents::domain::couleur_de;
using orvalin::tests::Canaux;
using orvalin::tests::canaux;
using orvalin::tests::proches;

// A PNG decoded by cairo, read as colours at drawing coordinates (points, y upwards).
class PngLu {
 public:
  // Cairo pulls the PNG through the callback, which gets this object as its closure and advances
  // lu_ over octets_. Both are ready by then, because the body runs after the members are
  // initialised.
  PngLu(const std::string& octets, double hauteur_pt, double ppp) : octets_(octets), echelle_(ppp / 72.0) {
    surface_ = cairo_image_surface_create_from_png_stream(
        [](void* f, unsigned char* d, unsigned int n) {
          auto* self = static_cast<PngLu*>(f);
          // Fails rather than hand over fewer bytes than asked, so a truncated PNG ends as an
          // error surface that lisible() reports.
          if (self->lu_ + n > self->octets_.size()) return CAIRO_STATUS_READ_ERROR;
          std::memcpy(d, self->octets_.data() + self->lu_, n);
          self->lu_ += n;
          return CAIRO_STATUS_SUCCESS;
        },
        this);
    hauteur_pt_ = hauteur_pt;
  }
  ~PngLu() { cairo_surface_destroy(surface_); }
  bool lisible() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
  int largeur() const { return cairo_image_surface_get_width(surface_); }
  int hauteur() const { return cairo_image_surface_get_height(surface_); }
  // Flips y, since rows count downwards from the top, then truncates to a pixel. At 300 ppp on a
  // height of 190, (280, 60) gives column 1166 (1166.67) and row 541 (130 × 4.1667 = 541.67). The
  // surface must be readable and the point inside the drawing.
  Canaux pixel(double x, double y) const {
    const int px = static_cast<int>(x * echelle_), py = static_cast<int>((hauteur_pt_ - y) * echelle_);
    const auto* ligne = cairo_image_surface_get_data(surface_) + py * cairo_image_surface_get_stride(surface_);
    std::uint32_t v;
    // Cairo keeps each pixel as a native-endian 32-bit word, so reading it whole puts red in bits
    // 16 to 23 on either byte order.
    std::memcpy(&v, ligne + 4 * px, 4);
    return {static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)};
  }

 private:
  std::string octets_;
  std::size_t lu_ = 0;
  double echelle_;
  double hauteur_pt_ = 0.0;
  cairo_surface_t* surface_ = nullptr;
};

// The value of the pHYs chunk: (x, y) pixels per unit and the unit; absent without one.
std::optional<std::array<std::uint32_t, 3>> resolution(const std::string& png) {
  // Offsets count from the chunk's type: 4 bytes of name, 4 for x, 4 for y and 1 for the unit,
  // hence the 13 bytes required.
  const auto i = png.find("pHYs");
  if (i == std::string::npos || i + 13 > png.size()) return std::nullopt;
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    // PNG integers are big-endian. The cast to unsigned char keeps bytes above 127 from being
    // sign-extended into the higher bits.
    for (int k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(png[at + static_cast<std::size_t>(k)]);
    return v;
  };
  return std::array<std::uint32_t, 3>{u32(i + 4), u32(i + 8), static_cast<unsigned char>(png[i + 12])};
}

const std::string ROUGE = "#C62828", BLEU = "#17375E", VERT = "#2E7D32", OR = "#D9772B", NOIR = "#000000";

// One of each shape, each in its own colour, on a 453.5 × 190 pt drawing.
DessinVectoriel dessin_d_essai() {
  DessinVectoriel d{453.5, 190.0, {}};
  d.ajouter(FormeRectangle{{20, 20, 60, 40}, {couleur_de(ROUGE), std::nullopt, 0.5}, 0.0});
  d.ajouter(FormePolygone{{{120, 20}, {200, 20}, {160, 100}}, {couleur_de(BLEU), std::nullopt, 0.5}, true, {}});
  d.ajouter(FormeArc{280, 60, 30, 0, 360, {couleur_de(VERT), std::nullopt, 0.5}, false});
  // A quarter pie slice up and to the right of its centre.
  d.ajouter(FormeArc{360, 40, 40, 0, 90, {couleur_de(OR), std::nullopt, 0.5}, true});
  // Dashes of 10 on and 10 off from x = 20: black to 30, blank to 40, black to 50. The tests probe
  // 25, 35 and 45.
  d.ajouter(FormeLigne{20, 150, 220, 150, couleur_de(NOIR), 4.0, {10.0, 10.0}});
  d.ajouter(FormeTexte{240, 150, "Chantier", polices_de("Inter").normale, 12.0, couleur_de(NOIR), Ancre::gauche});
  return d;
}

TEST(DessinVectoriel, PngAuxDimensionsEtALaResolutionDemandeesSurBlanc) {
  const auto d = dessin_d_essai();
  struct Cas {
    int ppp;
    int largeur;
    int hauteur;
    std::uint32_t par_metre;
  };
  // Sizes are points × ppp / 72 brought to whole pixels: 453.5 at 300 gives 1889.58, so 1890.
  // Density is ppp / 0.0254: 72 gives 2834.6, so 2835. Unit 1 in pHYs means the metre.
  for (const Cas& cas : {Cas{300, 1890, 792, 11811}, Cas{72, 454, 190, 2835}, Cas{150, 945, 396, 5906}}) {
    SCOPED_TRACE(cas.ppp);
    const auto png = png_du_dessin(d, cas.ppp);
    ASSERT_TRUE(png) << png.erreur().message;
    const PngLu lu(*png, d.hauteur, cas.ppp);
    ASSERT_TRUE(lu.lisible());
    EXPECT_EQ(lu.largeur(), cas.largeur);
    EXPECT_EQ(lu.hauteur(), cas.hauteur);
    const auto r = resolution(*png);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ((*r)[0], cas.par_metre);
    EXPECT_EQ((*r)[1], cas.par_metre);
    EXPECT_EQ((*r)[2], 1u);
  }
}

TEST(DessinVectoriel, ChaqueFormeSurLePngAuPointAttendu) {
  const auto d = dessin_d_essai();
  const auto png = png_du_dessin(d);
  ASSERT_TRUE(png);
  // The 300 here must match the default resolution of png_du_dessin, or the points below land on
  // the wrong pixels.
  const PngLu lu(*png, d.hauteur, 300);
  struct Cas {
    const char* quoi;
    double x, y;
    Canaux attendue;
  };
  // The white points sit just outside a shape. (125, 90) is within the triangle's bounding box but
  // beside its tip, and (280, 93) is 33 from the centre of a disc of radius 30.
  const std::vector<Cas> cas{
      {"fond blanc", 440, 10, {255, 255, 255}},
      {"rectangle", 50, 40, canaux(ROUGE)},
      {"hors du rectangle", 50, 65, {255, 255, 255}},
      {"triangle", 160, 40, canaux(BLEU)},
      {"hors du triangle, sous sa pointe", 125, 90, {255, 255, 255}},
      {"disque", 280, 60, canaux(VERT)},
      {"bord du disque au-delà du rayon", 280, 93, {255, 255, 255}},
      {"secteur en haut à droite", 375, 55, canaux(OR)},
      {"secteur: rien en bas à gauche", 345, 25, {255, 255, 255}},
      {"premier tiret", 25, 150, {0, 0, 0}},
      {"premier blanc", 35, 150, {255, 255, 255}},
      {"deuxième tiret", 45, 150, {0, 0, 0}},
  };
  for (const auto& c : cas) EXPECT_TRUE(proches(lu.pixel(c.x, c.y), c.attendue, 8)) << c.quoi;
}

TEST(DessinVectoriel, PeintDansLePdfAuDecalageEtALEchelleRelu) {
  orvalin::tests::DossierTemporaire dossier;
  const auto pdf = dossier / "dessin.pdf";
  const auto d = dessin_d_essai();
  struct Cas {
    double x, y, echelle;
  };
  const std::vector<Cas> cas{{0, 0, 1.0}, {70, 300, 1.0}, {100, 500, 0.5}, {40, 100, 1.2}};
  {
    auto canevas = Canevas::pdf(pdf, LARGEUR_A4, HAUTEUR_A4);
    ASSERT_TRUE(canevas);
    for (std::size_t i = 0; i < cas.size(); ++i) {
      // The canvas starts with a page open, so a new one is asked for only from the second case
      // on; page i then holds cas[i].
      if (i > 0) canevas->nouvelle_page();
      peindre_le_dessin(d, *canevas, cas[i].x, cas[i].y, cas[i].echelle);
    }
    ASSERT_TRUE(canevas->terminer());
  }
  const auto pages = orvalin::tests::pages_lues(pdf);
  ASSERT_EQ(pages.size(), cas.size());
  for (std::size_t i = 0; i < cas.size(); ++i) {
    SCOPED_TRACE(i);
    const auto lus = orvalin::tests::visibles_entre(pages[i], 0, HAUTEUR_A4);
    ASSERT_EQ(orvalin::tests::jointes(lus), "Chantier");
    // The first glyph starts at the text's place, scaled and moved; its size follows the scale.
    EXPECT_NEAR(lus.front().boite.gauche, cas[i].x + 240 * cas[i].echelle, 1.5 * cas[i].echelle);
    // The text's y is its baseline: the box reaches below it and rises 6 to 14 scaled points
    // above. In the third case the baseline is 500 + 75 = 575 and the top lies between 578 and
    // 582.
    EXPECT_LT(lus.front().boite.bas, cas[i].y + 150 * cas[i].echelle);
    EXPECT_GT(lus.front().boite.haut, cas[i].y + 150 * cas[i].echelle + 6 * cas[i].echelle);
    EXPECT_LT(lus.front().boite.haut, cas[i].y + 150 * cas[i].echelle + 14 * cas[i].echelle);
    const orvalin::tests::PageRendueDEssai rendue(pdf, static_cast<int>(i) + 1);
    const auto en = [&](double x, double y) { return rendue.pixel(cas[i].x + x * cas[i].echelle, cas[i].y + y * cas[i].echelle); };
    EXPECT_TRUE(proches(en(50, 40), canaux(ROUGE), 10));
    EXPECT_TRUE(proches(en(160, 40), canaux(BLEU), 10));
    EXPECT_TRUE(proches(en(375, 55), canaux(OR), 10));
    EXPECT_TRUE(proches(en(35, 150), {255, 255, 255}, 10));
    EXPECT_TRUE(proches(en(45, 150), {0, 0, 0}, 10));
  }
  orvalin::tests::capturer(pdf, "dessin_vectoriel");
}

TEST(DessinVectoriel, ElementReduitALaLargeurDuCadreJamaisAgrandi) {
  const auto d = dessin_d_essai();
  struct Cas {
    double largeur;
    double echelle;
    double hauteur;
  };
  // The scale is frame width over drawing width, capped at 1: 226.75 / 453.5 = 0.5 and the height
  // becomes 95. The width returned is the frame's, so 600 comes back although the drawing stays
  // 453.5 wide.
  for (const Cas& c : {Cas{453.5, 1.0, 190.0}, Cas{600.0, 1.0, 190.0}, Cas{226.75, 0.5, 95.0}}) {
    ElementDessin e(d);
    const auto t = e.envelopper(c.largeur, 1000.0);
    EXPECT_DOUBLE_EQ(e.echelle(), c.echelle);
    EXPECT_DOUBLE_EQ(t.hauteur, c.hauteur);
    EXPECT_DOUBLE_EQ(t.largeur, c.largeur);
    EXPECT_EQ(e.natures(), std::vector<Nature>{Nature::figure});
  }
  ElementDessin e(d);
  // An empty string means no refusal. A height of exactly 190 is enough; 100 is refused with a
  // reason.
  EXPECT_TRUE(e.refus_de_coupe(453.5, 190.0).empty());
  EXPECT_NE(e.refus_de_coupe(453.5, 100.0).find("plus haute"), std::string::npos);
}

}  // namespace
