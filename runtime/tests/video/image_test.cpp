/*
 * Checks the pixel operations on raw images and the shapes drawn on a canvas against values worked
 * out by hand or computed from a plain formula. Pictures are small or flat, so one sampled pixel
 * can stand for a whole region, and px() reads it in the same four-value form for gray, RGB and
 * RGBA alike. The canvas tests draw on a Surface, take an Image from it with rgba() or reduite(),
 * then sample that. The last test compares two canvases pixel by pixel instead of using fixed
 * numbers.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "video/adapters/dessin/image.hpp"
#include "video/adapters/dessin/surface.hpp"

namespace {

using namespace orvalin::video::adapters;

// Widens a pixel to four ints: gray is repeated over the three colours, and alpha stays 255 when
// the image has none. x and y are not checked, so they must lie inside the image.
std::array<int, 4> px(const Image& image, int x, int y) {
  const std::uint8_t* p = image.ligne(y) + static_cast<std::size_t>(x) * image.canaux;
  std::array<int, 4> v{0, 0, 0, 255};
  for (int k = 0; k < image.canaux; ++k) v[static_cast<std::size_t>(k)] = p[k];
  if (image.canaux == 1) v[1] = v[2] = v[0];
  return v;
}

TEST(ImageCoeurVideo, niveaux_de_gris_bt601_arrondis) {
  struct Cas {
    Rgba couleur;
    int attendu;
  };
  // Weights 0.299, 0.587 and 0.114, rounded to nearest: green gives 0.587 x 255 = 149.7, so 150,
  // and (10, 20, 30) gives 2.99 + 11.74 + 3.42 = 18.15, so 18. That last colour has alpha 0, which
  // must not change its gray.
  const std::vector<Cas> cas{{{255, 0, 0, 255}, 76}, {{0, 255, 0, 255}, 150}, {{0, 0, 255, 255}, 29},
                             {{255, 255, 255, 255}, 255}, {{0, 0, 0, 255}, 0}, {{10, 20, 30, 0}, 18}};
  for (const auto& c : cas) {
    for (int canaux : {3, 4}) {
      const Image g = gris(Image::unie(3, 2, canaux, c.couleur));
      ASSERT_EQ(g.canaux, 1);
      EXPECT_EQ(px(g, 2, 1)[0], c.attendu) << c.couleur.r << "," << c.couleur.g << "," << c.couleur.b;
    }
  }
}

TEST(ImageCoeurVideo, conversions_et_lutin_aller_retour) {
  Image rgba = Image::unie(4, 3, 4, {200, 100, 50, 128});
  // Clears the alpha of pixel (2, 1) alone and leaves its colour bytes. The round trip below then
  // holds only if the sprite keeps the colour even where its mask is 0.
  rgba.ligne(1)[4 * 2 + 3] = 0;
  const Lutin lutin = Lutin::de(rgba);
  EXPECT_EQ(lutin.taille(), (std::pair<int, int>{4, 3}));
  EXPECT_EQ(px(lutin.masque, 2, 1)[0], 0);
  EXPECT_EQ(px(lutin.masque, 0, 0)[0], 128);
  EXPECT_EQ(lutin.rgba(), rgba);
  EXPECT_EQ(alpha(rgba), lutin.masque);
  // RGB loses nothing but alpha; an RGB sprite is opaque.
  EXPECT_EQ(px(en_rgb(rgba), 1, 1), (std::array<int, 4>{200, 100, 50, 255}));
  EXPECT_EQ(px(Lutin::de(en_rgb(rgba)).masque, 3, 2)[0], 255);
  // Gray goes to the three colours and the new alpha is 255; the 0 given as alpha to a one-channel
  // image is not carried over.
  EXPECT_EQ(px(en_rgba(Image::unie(2, 2, 1, {77, 0, 0, 0})), 1, 1), (std::array<int, 4>{77, 77, 77, 255}));
  const auto vue = image_rgb(rgba);
  EXPECT_EQ(vue.largeur, 4);
  EXPECT_EQ(vue.pixels.size(), 4u * 3u * 3u);
}

TEST(ImageCoeurVideo, coller_a_travers_le_masque_et_l_opacite) {
  struct Cas {
    int masque;
    double opacite;
    int attendu;  // red channel over a black frame, sprite red 255
  };
  // Mask and opacity multiply: 255 x 0.5 = 127.5 rounds up to 128, and 128 x 0.5 gives 64.
  // Opacities 2.0 and -1.0 act as 1 and 0.
  const std::vector<Cas> cas{{255, 1.0, 255}, {255, 0.5, 128}, {128, 1.0, 128}, {128, 0.5, 64},
                             {0, 1.0, 0},     {255, 0.0, 0},   {255, 2.0, 255}, {255, -1.0, 0}};
  for (const auto& c : cas) {
    Image fond = Image::unie(6, 6, 3, {0, 0, 0, 255});
    Lutin lutin{Image::unie(2, 2, 3, {255, 0, 0, 255}), Image::unie(2, 2, 1, {c.masque, 0, 0, 0})};
    coller(fond, lutin, 2, 3, c.opacite);
    EXPECT_EQ(px(fond, 2, 3)[0], c.attendu) << c.masque << " " << c.opacite;
    // The 2 x 2 sprite at (2, 3) covers columns 2 and 3, rows 3 and 4: its far corner is painted,
    // while columns 1 and 4 stay black.
    EXPECT_EQ(px(fond, 3, 4)[0], c.attendu);
    EXPECT_EQ(px(fond, 1, 3)[0], 0);
    EXPECT_EQ(px(fond, 4, 3)[0], 0);
  }
}

// Every frame level under every mask level: the blend rounds to nearest.
TEST(ImageCoeurVideo, coller_arrondit_chaque_melange_au_plus_proche) {
  // Column x holds frame level x and row y mask level y, so a single paste covers the 65,536
  // pairs, once for each of the three sprite levels.
  Image fond = Image::vide(256, 256, 3);
  Lutin lutin{Image::unie(256, 256, 3, {200, 0, 255, 255}), Image::vide(256, 256, 1)};
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      fond.ligne(y)[3 * x] = fond.ligne(y)[3 * x + 1] = fond.ligne(y)[3 * x + 2] = static_cast<std::uint8_t>(x);
      lutin.masque.ligne(y)[x] = static_cast<std::uint8_t>(y);
    }
  coller(fond, lutin, 0, 0);
  int ecarts = 0;
  for (int a = 0; a < 256; ++a)
    for (int d = 0; d < 256; ++d)
      for (const auto& [canal, c] : std::vector<std::pair<int, int>>{{0, 200}, {1, 0}, {2, 255}}) {
        // For c = 200, a = 128, d = 100: (25600 + 12700) / 255 = 150.2, so 150. An integer over
        // 255 never falls exactly on a half, so the way lround settles ties has no effect here.
        const int attendu = static_cast<int>(std::lround((c * a + d * (255 - a)) / 255.0));
        // Mismatches are counted and checked once at the end, which spares a failure message for
        // each of the 196,608 samples.
        ecarts += px(fond, d, a)[static_cast<std::size_t>(canal)] != attendu;
      }
  EXPECT_EQ(ecarts, 0);
}

TEST(ImageCoeurVideo, coller_coupe_ce_qui_deborde_et_unit_les_alphas) {
  Lutin lutin{Image::unie(4, 4, 3, {0, 0, 255, 255}), Image::unie(4, 4, 1, {255, 0, 0, 0})};
  // Two offsets leave a 2 x 2 corner on the frame; the other two put the sprite wholly outside,
  // where nothing may be written.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-2, -2}, {4, 4}, {-10, 0}, {0, 10}}) {
    Image fond = Image::unie(6, 6, 3, {9, 9, 9, 255});
    coller(fond, lutin, x, y);
    int bleus = 0;
    for (int j = 0; j < 6; ++j)
      for (int i = 0; i < 6; ++i) bleus += px(fond, i, j)[2] == 255;
    // Overlap width times height. At (-2, -2) each side is min(6, 2) - 0 = 2, so 4 pixels; at
    // (-10, 0) the width is -6, raised to 0. Each side is clamped by itself so that two negative
    // ones could not multiply into a positive area.
    const int attendus = std::max(0, std::min(6, x + 4) - std::max(0, x)) * std::max(0, std::min(6, y + 4) - std::max(0, y));
    EXPECT_EQ(bleus, attendus) << x << "," << y;
  }
  // On a transparent frame the sprite's colour is kept, not darkened.
  Image transparent = Image::vide(2, 2, 4);
  Lutin demi{Image::unie(2, 2, 3, {200, 40, 0, 255}), Image::unie(2, 2, 1, {128, 0, 0, 0})};
  coller(transparent, demi, 0, 0);
  EXPECT_EQ(px(transparent, 1, 1), (std::array<int, 4>{200, 40, 0, 128}));
  // A second paste adds alpha over what is left uncovered: 128 + 128 x 127 / 255 = 191.75, so 192.
  // Both layers have the same colour, so it does not move.
  coller(transparent, demi, 0, 0);
  EXPECT_EQ(px(transparent, 0, 0), (std::array<int, 4>{200, 40, 0, 192}));
}

TEST(ImageCoeurVideo, composer_difference_histogramme) {
  Image fond = Image::unie(3, 1, 4, {0, 0, 255, 255});
  Image dessus = Image::unie(2, 1, 4, {255, 0, 0, 128});
  // The overlay covers columns 1 and 2. There red is 255 x 128 / 255 = 128, blue keeps 255 x 127 /
  // 255 = 127, and the opaque frame stays opaque.
  composer(fond, dessus, 1, 0);
  EXPECT_EQ(px(fond, 0, 0), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(px(fond, 1, 0), (std::array<int, 4>{128, 0, 127, 255}));

  const Image a = Image::unie(2, 2, 3, {10, 200, 30, 255});
  const Image b = Image::unie(2, 2, 3, {20, 100, 30, 255});
  // The difference is absolute, 10 - 20 giving 10, so swapping the two images changes nothing.
  EXPECT_EQ(px(difference(a, b), 1, 1), (std::array<int, 4>{10, 100, 0, 255}));
  EXPECT_EQ(difference(b, a), difference(a, b));
  // One histogram serves all the channels together: 4 pixels x 3 channels make 12 samples, 4 at
  // each of the three levels.
  const auto h = histogramme(a);
  EXPECT_EQ(h[10], 4u);
  EXPECT_EQ(h[200], 4u);
  EXPECT_EQ(h[30], 4u);
  std::uint64_t total = 0;
  for (auto n : h) total += n;
  EXPECT_EQ(total, 12u);
  EXPECT_EQ(histogramme(Image::unie(5, 1, 1, {3, 0, 0, 0}))[3], 5u);
}

TEST(ImageCoeurVideo, redimensionner_donne_la_taille_exacte_sans_assombrir_les_bords) {
  for (const auto filtre : {Filtre::lanczos, Filtre::bicubique, Filtre::bilineaire}) {
    // A single pixel, reductions, a strongly uneven scale and an enlargement from 101 x 67. A flat
    // picture must stay flat under each filter, give or take one level.
    for (const auto& [l, h] : std::vector<std::pair<int, int>>{{1, 1}, {7, 3}, {33, 17}, {100, 3}, {250, 401}}) {
      const Image r = redimensionner(Image::unie(101, 67, 3, {40, 80, 120, 255}), l, h, filtre);
      ASSERT_EQ(r.largeur, l);
      ASSERT_EQ(r.hauteur, h);
      EXPECT_NEAR(px(r, l / 2, h / 2)[1], 80, 1);
    }
  }
  // Left half opaque red, right half transparent black: the red stays red up
  // to its edge when the colour is weighted by alpha.
  Image moitie = Image::vide(40, 10, 4);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      std::uint8_t* p = moitie.ligne(y) + 4 * x;
      p[0] = 255;
      p[3] = 255;
    }
  const Image r = redimensionner(moitie, 20, 5);
  for (int x = 0; x < 20; ++x) {
    const auto v = px(r, x, 2);
    // Pixels that are almost transparent are skipped: with so little alpha, the recovered colour
    // is too coarse to judge.
    if (v[3] > 8) {
      EXPECT_GE(v[0], 250) << x;
    }
  }
  EXPECT_EQ(px(r, 19, 2)[3], 0);
}

TEST(ImageCoeurVideo, flou_et_recadrage) {
  // An even picture stays even: edges are extended, not blurred with black.
  const Image uni = flou_gaussien(Image::unie(30, 20, 3, {90, 90, 90, 255}), 4.0);
  EXPECT_EQ(px(uni, 0, 0)[0], 90);
  EXPECT_EQ(px(uni, 15, 10)[0], 90);
  // A single white dot shows the spread of the blur: the peak drops, pixels two columns away light
  // up, and both sides match. A strength of 0 must return the picture unchanged.
  Image point = Image::vide(21, 21, 1);
  point.ligne(10)[10] = 255;
  const Image flou = flou_gaussien(point, 2.0);
  EXPECT_LT(px(flou, 10, 10)[0], 255);
  EXPECT_GT(px(flou, 12, 10)[0], 0);
  EXPECT_EQ(px(flou, 11, 10)[0], px(flou, 9, 10)[0]);
  EXPECT_EQ(flou_gaussien(point, 0), point);

  Image degrade = Image::vide(5, 4, 3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) degrade.ligne(y)[3 * x] = static_cast<std::uint8_t>(10 * x + y);
  const Image c = recadrer(degrade, 2, 1, 3, 2);
  EXPECT_EQ(c.largeur, 3);
  EXPECT_EQ(px(c, 0, 0)[0], 21);
  EXPECT_EQ(px(c, 2, 1)[0], 42);
}

TEST(ImageCoeurVideo, png_aller_retour_et_octets_illisibles) {
  for (int canaux : {1, 3, 4}) {
    Image image = Image::unie(9, 5, canaux, {1, 2, 3, 4});
    // One odd byte breaks the flat picture, so a shifted or reordered sample shows. It falls in
    // pixel 7 in gray, in the green of pixel 2 in RGB, and in the alpha of pixel 1 in RGBA.
    image.pixels[7] = 250;
    auto octets = png(image);
    ASSERT_TRUE(octets.ok());
    auto relue = lire_png(*octets);
    ASSERT_TRUE(relue.ok()) << relue.erreur().message;
    EXPECT_EQ(*relue, image);
    // Half a file must be an error, not a partly filled picture.
    auto tronquee = lire_png(octets->substr(0, octets->size() / 2));
    EXPECT_FALSE(tronquee.ok());
  }
  EXPECT_FALSE(lire_png("pas une image").ok());
}

TEST(SurfaceVideo, les_formes_remplacent_les_pixels) {
  Surface s(40, 40);
  EXPECT_EQ(px(s.rgba(), 5, 5)[3], 0);
  rectangle(s, 0, 0, 40, 40, {255, 0, 0, 255});
  rectangle(s, 10, 10, 30, 30, {0, 0, 255, 128});
  // Since shapes replace what is under them, a transparent one erases: the red at (4, 4) is gone.
  rectangle_arrondi(s, 0, 0, 8, 8, 2, TRANSPARENT);
  const Image im = s.rgba();
  EXPECT_EQ(px(im, 35, 35), (std::array<int, 4>{255, 0, 0, 255}));
  // A half transparent shape replaces; it does not blend over the red.
  const auto milieu = px(im, 20, 20);
  EXPECT_EQ(milieu[0], 0);
  EXPECT_NEAR(milieu[2], 255, 1);
  EXPECT_EQ(milieu[3], 128);
  EXPECT_EQ(px(im, 4, 4)[3], 0);

  Surface f(60, 60);
  disque(f, 30, 30, 10, {0, 255, 0, 255});
  // A disc this small leaves its centre pixel fully transparent, as checked below.
  disque(f, 5, 5, 0.5, {0, 255, 0, 255});
  // The long side runs along x + y = 99: (43, 43) is inside with 86, (57, 57) outside with 114.
  const std::array<Point, 3> tri{{{40, 40}, {59, 40}, {40, 59}}};
  polygone(f, tri, {255, 255, 0, 255});
  const Image g = f.rgba();
  EXPECT_EQ(px(g, 30, 30), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(px(g, 30, 18)[3], 0);
  EXPECT_EQ(px(g, 5, 5)[3], 0);
  EXPECT_EQ(px(g, 43, 43), (std::array<int, 4>{255, 255, 0, 255}));
  EXPECT_EQ(px(g, 57, 57)[3], 0);
}

TEST(SurfaceVideo, arcs_et_contours_traces_a_l_interieur) {
  Surface s(100, 100);
  // The stroke lies wholly within the radius, from 34 to 40 out of the centre, hence the samples
  // at 37, 41 and 32.
  cercle(s, 50, 50, 40, 6, {255, 255, 255, 255});
  const Image im = s.rgba();
  EXPECT_EQ(px(im, 50 + 37, 50)[3], 255);   // inside the stroke
  EXPECT_EQ(px(im, 50 + 41, 50)[3], 0);     // beyond the radius
  EXPECT_EQ(px(im, 50 + 32, 50)[3], 0);     // inside the ring
  EXPECT_EQ(px(im, 50, 50 - 37)[3], 255);

  Surface a(100, 100);
  arc(a, 50, 50, 40, -90, 0, 6, {255, 0, 0, 255});  // twelve to three o'clock, clockwise
  const Image ia = a.rgba();
  // An offset of 26 on both axes is 36.8 from the centre, in the middle of the stroke at half past
  // one; the opposite point must stay blank.
  EXPECT_EQ(px(ia, 50 + 26, 50 - 26)[3], 255);
  EXPECT_EQ(px(ia, 50 - 26, 50 + 26)[3], 0);

  Surface c(50, 50);
  // The outline also grows inwards and fills rows 5 to 8 at the top: row 6 is painted, rows 4 and
  // 10 are not.
  contour_arrondi(c, 5, 5, 45, 45, 4, 4, {0, 0, 0, 255});
  const Image ic = c.rgba();
  EXPECT_EQ(px(ic, 25, 6)[3], 255);
  EXPECT_EQ(px(ic, 25, 4)[3], 0);
  EXPECT_EQ(px(ic, 25, 10)[3], 0);

  Surface l(40, 20);
  const std::array<Point, 2> segment{{{5, 10}, {35, 10}}};
  ligne(l, segment, 4, {9, 9, 9, 255}, true);
  EXPECT_EQ(px(l.rgba(), 20, 10)[3], 255);
  EXPECT_EQ(px(l.rgba(), 4, 10)[3], 255);  // round end
  // Widths have a floor of 2, and the two halves tried go to the even neighbour: 2.5 to 2, 3.5 to
  // 4.
  EXPECT_EQ(trait(0.4), 2);
  EXPECT_EQ(trait(2.5), 2);
  EXPECT_EQ(trait(3.5), 4);

  Surface k(40, 40);
  corde(k, 0, 0, 40, 40, 0, 180, {0, 0, 255, 255});  // lower half of the disc
  EXPECT_EQ(px(k.rgba(), 20, 30)[3], 255);
  EXPECT_EQ(px(k.rgba(), 20, 10)[3], 0);
}

TEST(SurfaceVideo, reduction_ponderee_par_l_alpha_et_composition) {
  Surface s(80, 80);
  disque(s, 40, 40, 30, {255, 128, 0, 255});
  // Halved, the disc has its centre at (20, 20) and a radius of 15, so row 20 crosses its edge
  // near columns 5 and 35.
  const Image r = s.reduite(40, 40);
  ASSERT_EQ(r.largeur, 40);
  ASSERT_EQ(r.canaux, 4);
  // Along the antialiased edge the colour stays the disc's colour.
  for (int x = 0; x < 40; ++x) {
    const auto v = px(r, x, 20);
    if (v[3] > 16) {
      EXPECT_GE(v[0], 248) << x;
      EXPECT_NEAR(v[1], 128, 6) << x;
    }
  }
  EXPECT_LE(px(r, 1, 20)[3], 2);  // at most a ripple of the filter

  Surface t(10, 10);
  rectangle(t, 0, 0, 10, 10, {0, 0, 255, 255});
  t.composer(Image::unie(4, 4, 4, {255, 0, 0, 128}), 3, 3);
  const Image it = t.rgba();
  EXPECT_NEAR(px(it, 4, 4)[0], 128, 1);
  EXPECT_NEAR(px(it, 4, 4)[2], 127, 1);
  EXPECT_EQ(px(it, 4, 4)[3], 255);
  EXPECT_EQ(px(it, 8, 8), (std::array<int, 4>{0, 0, 255, 255}));
  // Moved, the canvas keeps its drawing.
  Surface u = std::move(t);
  EXPECT_EQ(px(u.rgba(), 8, 8), (std::array<int, 4>{0, 0, 255, 255}));
}

// Only the painted part of a supersampled canvas is reduced: every pixel must
// come out as from the whole canvas. The reference is the same drawing with a
// dot in two opposite corners, which makes the painted part the whole canvas;
// pixels far from the dots are compared. The drawings reach the canvas's edges
// and leave a filter's reach of ringing around them.
TEST(SurfaceVideo, reduction_de_la_seule_partie_peinte_comme_de_toute_la_toile) {
  using Dessin = void (*)(Surface&, int);
  // Positions scale with k so that each drawing lands on the same output pixels at every factor.
  // The thin line's width stays 2 canvas pixels, hence only half an output pixel at k = 4.
  const std::vector<std::pair<const char*, Dessin>> dessins{
      {"disque au milieu", [](Surface& s, int k) { disque(s, 31.3 * k, 17.6 * k, 4.2 * k, {250, 120, 10, 255}); }},
      {"trait fin", [](Surface& s, int k) {
         const std::array<Point, 2> p{{{12.0 * k, 30.5 * k}, {47.0 * k, 8.0 * k}}};
         ligne(s, p, 2, {20, 40, 200, 180});
       }},
      {"contre le bord gauche", [](Surface& s, int k) { rectangle(s, 0, 9.5 * k, 3.3 * k, 21.0 * k, {0, 0, 0, 255}); }},
      {"contre le bord bas", [](Surface& s, int k) { disque(s, 40.0 * k, 39.0 * k, 5.0 * k, {90, 200, 60, 140}); }},
      {"dans le coin haut droit", [](Surface& s, int k) { disque(s, 60.0 * k, 0.0, 6.5 * k, {200, 30, 90, 255}); }},
  };
  for (const int k : {2, 3, 4}) {
    for (const auto& [nom, dessiner] : dessins) {
      // Both canvases get the same drawing; only the second gets the corner dots, each one canvas
      // pixel wide.
      Surface seule(60 * k, 40 * k);
      Surface entiere(60 * k, 40 * k);
      dessiner(seule, k);
      dessiner(entiere, k);
      rectangle(entiere, 0, 0, 1, 1, {255, 255, 255, 255});
      rectangle(entiere, 60 * k - 1, 40 * k - 1, 60 * k, 40 * k, {255, 255, 255, 255});
      const Image a = seule.reduite(60, 40);
      const Image b = entiere.reduite(60, 40);
      ASSERT_EQ(a.largeur, 60);
      ASSERT_EQ(a.hauteur, 40);
      for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) {
          // Six output pixels around each dot are left out, as the filter spreads the dots there
          // in the second canvas only.
          if ((x < 6 && y < 6) || (x >= 54 && y >= 34)) continue;  // near the dots
          ASSERT_EQ(px(a, x, y), px(b, x, y)) << nom << ", " << k << " fois, en " << x << "," << y;
        }
      }
    }
    // A blank canvas reduces to a blank picture of the size asked.
    const Image vide = Surface(30 * k, 20 * k).reduite(30, 20);
    EXPECT_EQ(vide.largeur, 30);
    // With nothing painted there is no part to reduce, yet the full size must come back,
    // transparent throughout.
    EXPECT_EQ(vide.pixels, Image::vide(30, 20, 4).pixels);
  }
}

}  // namespace
