#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "video/adapters/dessin/motifs.hpp"
#include "video/instantanes.hpp"
#include "video/video.hpp"

namespace {

using namespace orvalin::video;
using namespace orvalin::video::adapters;
using orvalin::tests::video::comparer_a_la_reference;

// Four colours far apart, so that every drawn pixel tells which one it is.
const CouleursDeMotif COULEURS{{200, 40, 40}, {40, 170, 70}, {30, 50, 170}, {250, 235, 180}};

struct Pixel {
  int r, g, b, a;
};

Pixel pixel(const Image& im, int x, int y) {
  const std::uint8_t* p = im.ligne(y) + static_cast<std::size_t>(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

bool proche(Pixel p, Rgb c, int tolerance = 40) {
  return std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance && std::abs(p.b - c.b) <= tolerance;
}

bool transparente(const Image& im) {
  for (int y = 0; y < im.hauteur; ++y)
    for (int x = 0; x < im.largeur; ++x)
      if (pixel(im, x, y).a != 0) return false;
  return true;
}

// The box of the pixels that pass the test: x0, y0, x1, y1 (inclusive); -1s
// when none does.
struct Cadre {
  int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
  bool vide() const { return x0 < 0; }
  int hauteur() const { return y1 - y0 + 1; }
};

Cadre cadre(const Image& im, const std::function<bool(Pixel)>& test) {
  Cadre c;
  for (int y = 0; y < im.hauteur; ++y)
    for (int x = 0; x < im.largeur; ++x) {
      if (!test(pixel(im, x, y))) continue;
      if (c.vide()) c = {x, y, x, y};
      c.x0 = std::min(c.x0, x);
      c.x1 = std::max(c.x1, x);
      c.y0 = std::min(c.y0, y);
      c.y1 = std::max(c.y1, y);
    }
  return c;
}

Cadre cadre_opaque(const Image& im, int seuil = 128) {
  return cadre(im, [seuil](Pixel p) { return p.a >= seuil; });
}

Cadre cadre_de(const Image& im, Rgb couleur, int seuil = 200) {
  return cadre(im, [&](Pixel p) { return p.a >= seuil && proche(p, couleur); });
}

int ecart_max(const Image& a, const Image& b) {
  if (a.largeur != b.largeur || a.hauteur != b.hauteur || a.canaux != b.canaux) return 256;
  int ecart = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) ecart = std::max(ecart, std::abs(a.pixels[i] - b.pixels[i]));
  return ecart;
}

Image motif(std::string_view nom, double t, int nombre = 3, std::vector<std::string> etiquettes = {},
            std::pair<int, int> taille = {120, 120}) {
  return dessiner_motif(nom, taille, t, COULEURS, nombre, etiquettes);
}

TEST(VideoMotifsTables, les_noms_suivent_ceux_de_la_composition_et_chaque_dessin_le_sien) {
  const auto& noms = domain::NOMS_DE_MOTIFS();
  ASSERT_EQ(noms.size(), MOTIFS.size());
  for (std::size_t i = 0; i < MOTIFS.size(); ++i) {
    EXPECT_EQ(MOTIFS[i].nom, noms[i]);
    EXPECT_EQ(DESSINS[i].first, noms[i]);
    EXPECT_FALSE(MOTIFS[i].description.empty());
    // Every description ends its list of uses without a full stop: the
    // guided flow joins them with "; ".
    EXPECT_NE(MOTIFS[i].description.back(), '.');
  }
  for (int epingles = 2; epingles <= 4; ++epingles)
    EXPECT_EQ(POINTS_DU_TRAJET[static_cast<std::size_t>(epingles)].size(), static_cast<std::size_t>(epingles));
  EXPECT_EQ(motifs::epingles_du_trajet(0), 3);
  EXPECT_EQ(motifs::epingles_du_trajet(1), 2);
  EXPECT_EQ(motifs::epingles_du_trajet(4), 4);
  EXPECT_EQ(motifs::epingles_du_trajet(9), 4);
  EXPECT_EQ(motifs::pas_du_compte(3), 0.7);
  EXPECT_EQ(motifs::pas_du_compte(4), 1.0);
}

TEST(VideoMotifsDessin, la_taille_est_celle_demandee_et_le_meme_appel_donne_la_meme_image) {
  for (const Motif& m : MOTIFS) {
    SCOPED_TRACE(std::string(m.nom));
    const Image a = motif(m.nom, 1.3, 3, {"Lyon"}, {90, 60});
    EXPECT_EQ(a.largeur, 90);
    EXPECT_EQ(a.hauteur, 60);
    EXPECT_EQ(a.canaux, 4);
    EXPECT_EQ(a, motif(m.nom, 1.3, 3, {"Lyon"}, {90, 60}));
  }
  EXPECT_EQ(motif("breath", 1, 3, {}, {0, 0}).pixels.size(), 0u);
}

TEST(VideoMotifsDessin, a_l_instant_zero_ces_motifs_ne_dessinent_rien) {
  for (const char* nom : {"breath", "route", "quote", "growth", "gears", "rings"}) {
    SCOPED_TRACE(nom);
    EXPECT_TRUE(transparente(motif(nom, 0)));
    // The entrance has begun a little later.
    EXPECT_FALSE(transparente(motif(nom, 0.5)));
  }
}

TEST(VideoMotifsDessin, un_temps_negatif_dessine_le_premier_instant_et_un_nom_inconnu_la_gerbe) {
  for (const Motif& m : MOTIFS) {
    SCOPED_TRACE(std::string(m.nom));
    const Image debut = motif(m.nom, 0);
    EXPECT_EQ(motif(m.nom, -3.5), debut);
    EXPECT_EQ(motif(m.nom, std::numeric_limits<double>::quiet_NaN()), debut);
  }
  for (double t : {0.0, 0.4, 2.5}) EXPECT_EQ(motif("volcano", t), motif("spark", t));
  EXPECT_EQ(motif("", 1.0), motif("spark", 1.0));
}

// Place 120 x 120: the canvas is 240 x 240, r = 120 canvas pixels, the centre
// (60, 60) in the picture.
TEST(VideoMotifsDessin, le_lever_efface_le_sol_et_ne_montre_d_abord_que_l_horizon) {
  // The horizon at cy + 0.35 r = 162 canvas pixels, 81 in the picture; its
  // stroke is 4 canvas pixels.
  for (double t : {0.0, 0.6, 1.2, 3.0}) {
    SCOPED_TRACE(t);
    const Image im = motif("sunrise", t);
    for (int y = 86; y < im.hauteur; ++y)
      for (int x = 0; x < im.largeur; ++x) ASSERT_EQ(pixel(im, x, y).a, 0) << x << "," << y;
  }
  const Cadre debut = cadre_opaque(motif("sunrise", 0), 1);
  EXPECT_GE(debut.y0, 77);
  EXPECT_LE(debut.y1, 85);
  EXPECT_TRUE(cadre_de(motif("sunrise", 0), COULEURS.fort).vide());
  // Risen, the sun stands above the horizon with its rays.
  const Image leve = motif("sunrise", 3.0);
  const Cadre soleil = cadre_de(leve, COULEURS.fort);
  ASSERT_FALSE(soleil.vide());
  EXPECT_LT(soleil.y0, 60);
  EXPECT_LE(soleil.y1, 82);
  EXPECT_FALSE(cadre_de(leve, COULEURS.accent).vide());
  EXPECT_EQ(leve, motif("sunrise", 9.0));
}

TEST(VideoMotifsDessin, a_l_instant_zero_les_autres_motifs_montrent_leur_premiere_pose) {
  // screen: the phone a quarter of the canvas below its place (top at 36
  // instead of 6), the screen over the ring's centre, no bar, no play button.
  const Image ecran = motif("screen", 0);
  EXPECT_NEAR(cadre_opaque(ecran).y0, 36, 1);
  EXPECT_NEAR(cadre_opaque(motif("screen", 5)).y0, 6, 1);
  EXPECT_TRUE(proche(pixel(ecran, 60, 100), COULEURS.texte));
  // At rest, 30 pixels higher, the play button and the first bar.
  EXPECT_TRUE(proche(pixel(motif("screen", 5), 60, 71), COULEURS.fort));
  EXPECT_TRUE(proche(pixel(ecran, 45, 50), COULEURS.texte));
  EXPECT_TRUE(proche(pixel(motif("screen", 5), 45, 20), COULEURS.fort));
  EXPECT_TRUE(cadre_de(ecran, COULEURS.accent).vide());

  // calendar: 0.15 h (18 pixels) lower than at rest, no circle yet.
  const Image calendrier = motif("calendar", 0);
  EXPECT_NEAR(cadre_opaque(calendrier).y0 - cadre_opaque(motif("calendar", 5)).y0, 18, 1);
  EXPECT_TRUE(cadre_de(calendrier, COULEURS.accent).vide());
  EXPECT_FALSE(cadre_de(motif("calendar", 5), COULEURS.accent).vide());

  // leaf: the clod alone, translucent, in its box (24..96, 103..115).
  const Image pousse = motif("leaf", 0);
  const Cadre motte = cadre_opaque(pousse, 1);
  EXPECT_GE(motte.x0, 22);
  EXPECT_LE(motte.x1, 97);
  EXPECT_GE(motte.y0, 101);
  EXPECT_LE(motte.y1, 117);
  EXPECT_TRUE(cadre_opaque(pousse, 100).vide());

  // spark: the twelve rays from the centre to 0.45 r (27 pixels), nothing else.
  const Image eclat = motif("spark", 0);
  EXPECT_GT(pixel(eclat, 60, 60).a, 200);
  const Cadre rayons = cadre_opaque(eclat, 1);
  EXPECT_GE(rayons.x0, 60 - 31);
  EXPECT_LE(rayons.x1, 60 + 31);
  EXPECT_GE(rayons.y0, 60 - 31);
  EXPECT_LE(rayons.y1, 60 + 31);
  EXPECT_GE(rayons.x1, 60 + 25);
  EXPECT_FALSE(cadre_de(eclat, COULEURS.accent).vide());

  // countdown: the first number, in full, without the disc.
  const Image compte = motif("countdown", 0);
  EXPECT_TRUE(cadre_de(compte, COULEURS.fort).vide());
  EXPECT_FALSE(cadre_de(compte, COULEURS.clair, 250).vide());
}

TEST(VideoMotifsCompte, un_chiffre_par_pas_puis_la_gerbe) {
  // Within a step, the countdown from N shows the same as the countdown from
  // N - n at the same moment of its first step, as long as the digit has not
  // begun to fade (u < 0.75).
  struct Cas {
    int nombre;
    double t;
    int nombre_vu;
    double t_vu;
  };
  for (const Cas& c : std::vector<Cas>{{3, 0.9, 2, 0.2}, {3, 1.6, 1, 0.2}, {4, 1.5, 3, 0.5}, {4, 3.25, 1, 0.25},
                                       {10, 5.5, 5, 0.5}}) {
    SCOPED_TRACE(std::to_string(c.nombre) + " @ " + std::to_string(c.t));
    EXPECT_LE(ecart_max(motif("countdown", c.t, c.nombre), motif("countdown", c.t_vu, c.nombre_vu)), 2);
  }
  // The burst after N steps: 2.1 s from 3, 4 s from 4, 10 s from 10.
  struct Gerbe {
    int nombre;
    double debut;
  };
  for (const Gerbe& g : std::vector<Gerbe>{{3, 2.1}, {4, 4.0}, {10, 10.0}}) {
    SCOPED_TRACE(g.nombre);
    for (double apres : {0.05, 0.5, 3.0})
      EXPECT_LE(ecart_max(motif("countdown", g.debut + apres, g.nombre), motif("spark", apres)), 2);
    // Just before, the last digit is still there.
    EXPECT_FALSE(cadre_de(motif("countdown", g.debut - 0.3, g.nombre), COULEURS.clair).vide());
  }
  // Two digits take the smaller size factor (1.05 against 1.5).
  const int dix = cadre_de(motif("countdown", 0.5, 10), COULEURS.clair).hauteur();
  const int neuf = cadre_de(motif("countdown", 0.5, 9), COULEURS.clair).hauteur();
  EXPECT_LT(dix, 0.8 * neuf);
  EXPECT_GT(dix, 0.6 * neuf);
  // The first number starts at 0.6 of its full size.
  const int petit = cadre_de(motif("countdown", 0, 4), COULEURS.clair).hauteur();
  const int plein = cadre_de(motif("countdown", 0.7, 4), COULEURS.clair).hauteur();
  EXPECT_NEAR(static_cast<double>(petit) / plein, 0.6, 0.1);
}

TEST(VideoMotifsCompte, le_chiffre_s_efface_en_decoupe_translucide) {
  // From 4, one step per second; the digit's alpha falls from 255 at 0.75 to
  // 0 at the end of the step, and replaces the disc's pixels.
  const auto alpha_du_chiffre = [](double t) {
    const Image im = motif("countdown", t, 4);
    int maximum = -1;
    for (int y = 0; y < im.hauteur; ++y)
      for (int x = 0; x < im.largeur; ++x)
        if (proche(pixel(im, x, y), COULEURS.clair, 12)) maximum = std::max(maximum, pixel(im, x, y).a);
    return maximum;
  };
  EXPECT_EQ(alpha_du_chiffre(0.6), 255);
  EXPECT_NEAR(alpha_du_chiffre(0.875), 128, 8);
  // Near the end of the step the digit is a hole through the disc.
  const Image troue = motif("countdown", 0.999, 4);
  EXPECT_LT(pixel(troue, 60, 60).a + pixel(troue, 58, 62).a + pixel(troue, 62, 58).a, 3 * 255);
  const Cadre disque = cadre_de(troue, COULEURS.fort);
  ASSERT_FALSE(disque.vide());
  int trous = 0;
  for (int y = disque.y0 + 10; y <= disque.y1 - 10; ++y)
    for (int x = disque.x0 + 10; x <= disque.x1 - 10; ++x) trous += pixel(troue, x, y).a < 64 ? 1 : 0;
  EXPECT_GT(trous, 20);
}

// The route on a 200 x 200 place: canvas 400, r = 200, pin radius 22 canvas
// pixels once settled.
struct Trajet {
  static constexpr int COTE = 200;
  static Image dessin(std::vector<std::string> etiquettes, double t = 8.0) {
    return motif("route", t, 3, std::move(etiquettes), {COTE, COTE});
  }
  // The pin's head (light centre) in the picture.
  static std::pair<int, int> tete(int epingles, int i) {
    const Point p = POINTS_DU_TRAJET[static_cast<std::size_t>(epingles)][static_cast<std::size_t>(i)];
    return {static_cast<int>(std::lround(p.x * COTE)), static_cast<int>(std::lround(p.y * COTE - 1.4 * 22 / 2))};
  }
  // Whether the two pictures differ in the label's place under pin i.
  static bool etiquette_sous(const Image& a, const Image& b, int epingles, int i) {
    const Point p = POINTS_DU_TRAJET[static_cast<std::size_t>(epingles)][static_cast<std::size_t>(i)];
    const int x = static_cast<int>(p.x * COTE);
    const int y = static_cast<int>(p.y * COTE);
    for (int yy = y + 8; yy < std::min(COTE, y + 26); ++yy)
      for (int xx = std::max(0, x - 22); xx < std::min(COTE, x + 22); ++xx)
        for (int c = 0; c < 4; ++c)
          if (a.ligne(yy)[xx * 4 + c] != b.ligne(yy)[xx * 4 + c]) return true;
    return false;
  }
};

TEST(VideoMotifsTrajet, les_epingles_et_les_etiquettes_selon_leur_nombre) {
  struct Cas {
    std::vector<std::string> etiquettes;
    int epingles;
    int etiquetees;
  };
  const std::vector<std::string> neuf{"Lyon", "Dijon", "Metz", "Lille", "Caen", "Pau", "Nice", "Brest", "Tours"};
  for (const Cas& c : std::vector<Cas>{{{}, 3, 0}, {{"Lyon"}, 2, 1}, {{"Lyon", "Metz"}, 2, 2}, {neuf, 4, 4}}) {
    SCOPED_TRACE(c.etiquettes.size());
    const Image im = Trajet::dessin(c.etiquettes);
    const Image sans = Trajet::dessin(std::vector<std::string>(static_cast<std::size_t>(c.epingles), ""));
    for (int i = 0; i < c.epingles; ++i) {
      const auto [x, y] = Trajet::tete(c.epingles, i);
      EXPECT_TRUE(proche(pixel(im, x, y), COULEURS.clair)) << "pin " << i;
      EXPECT_EQ(Trajet::etiquette_sous(im, sans, c.epingles, i), i < c.etiquetees) << "pin " << i;
    }
    // Nothing but the labels tells it from the route with empty labels.
    if (c.etiquetees == 0) {
      EXPECT_EQ(im, sans);
    }
  }
  // Labels past the fourth are left out.
  EXPECT_EQ(Trajet::dessin(neuf), Trajet::dessin({neuf.begin(), neuf.begin() + 4}));
}

TEST(VideoMotifsTrajet, le_chemin_se_trace_de_jambe_en_jambe) {
  // Three pins, two legs of 1.1 s from 0.2 s: a dash of the first leg's middle
  // and of the second's, in the accent.
  const auto accent_vers = [](const Image& im, int epingles, int jambe) {
    const Point a = POINTS_DU_TRAJET[static_cast<std::size_t>(epingles)][static_cast<std::size_t>(jambe)];
    const Point b = POINTS_DU_TRAJET[static_cast<std::size_t>(epingles)][static_cast<std::size_t>(jambe) + 1];
    // Dash 6 joins the points at u = 12/28 and 13/28.
    const double u = 12.5 / 28;
    const double x = (a.x + (b.x - a.x) * u) * Trajet::COTE;
    const double y = (a.y + (b.y - a.y) * u) * Trajet::COTE - 0.12 * Trajet::COTE * std::sin(std::numbers::pi * u);
    return proche(pixel(im, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))), COULEURS.accent);
  };
  const Image tot = Trajet::dessin({}, 0.3);
  EXPECT_FALSE(accent_vers(tot, 3, 0));
  const Image milieu = Trajet::dessin({}, 1.3);
  EXPECT_TRUE(accent_vers(milieu, 3, 0));
  EXPECT_FALSE(accent_vers(milieu, 3, 1));
  const Image fini = Trajet::dessin({}, 2.6);
  EXPECT_TRUE(accent_vers(fini, 3, 0));
  EXPECT_TRUE(accent_vers(fini, 3, 1));
}

TEST(VideoMotifsMouvement, les_motifs_en_boucle_bougent_et_les_autres_se_posent) {
  struct Cas {
    const char* nom;
    double t1;
    double t2;
    bool pareils;
  };
  for (const Cas& c : std::vector<Cas>{{"breath", 10.0, 14.0, true},
                                       {"breath", 10.0, 12.0, false},
                                       {"spark", 10.0, 10.5, false},
                                       {"rings", 10.0, 10.5, false},
                                       {"gears", 10.0, 10.5, false},
                                       {"leaf", 10.0, 10.5, false},
                                       {"countdown", 10.0, 10.5, false},
                                       {"screen", 3.0, 9.0, true},
                                       {"sunrise", 1.8, 9.0, true},
                                       {"calendar", 2.0, 9.0, true},
                                       {"quote", 2.0, 9.0, true},
                                       {"growth", 4.0, 9.0, true},
                                       {"route", 6.0, 9.0, true}}) {
    SCOPED_TRACE(std::string(c.nom) + " " + std::to_string(c.t1) + " / " + std::to_string(c.t2));
    const int ecart = ecart_max(motif(c.nom, c.t1), motif(c.nom, c.t2));
    if (c.pareils) {
      EXPECT_LE(ecart, 1);
    } else {
      EXPECT_GT(ecart, 32);
    }
  }
}

TEST(VideoMotifsFils, quatre_fils_dessinent_ce_que_dessine_un_seul) {
  // The heavy face is the one object the drawings share, at many sizes.
  struct Cas {
    const char* nom;
    double t;
    int nombre;
  };
  std::vector<Cas> cas;
  for (int i = 0; i < 8; ++i) {
    cas.push_back({"countdown", 0.1 * i, 3 + i});
    cas.push_back({"route", 0.5 + 0.4 * i, 3});
  }
  std::vector<Image> attendues;
  for (const Cas& c : cas) attendues.push_back(motif(c.nom, c.t, c.nombre, {"Lyon", "Metz"}, {64 + 4 * c.nombre, 64}));
  std::vector<std::vector<Image>> vues(4);
  {
    std::vector<std::jthread> fils;
    for (std::size_t f = 0; f < vues.size(); ++f)
      fils.emplace_back([&, f] {
        for (std::size_t i = 0; i < cas.size(); ++i) {
          const Cas& c = cas[(i + f * 3) % cas.size()];
          vues[f].push_back(motif(c.nom, c.t, c.nombre, {"Lyon", "Metz"}, {64 + 4 * c.nombre, 64}));
        }
      });
  }
  for (std::size_t f = 0; f < vues.size(); ++f)
    for (std::size_t i = 0; i < cas.size(); ++i) EXPECT_EQ(vues[f][i], attendues[(i + f * 3) % cas.size()]);
}

// Reference pictures of every motif at fixed instants, kept small. Antialiasing
// and font rasterising may move an edge by a shade: a small mean difference,
// and no sample far off.
TEST(VideoMotifsReferences, chaque_motif_a_des_instants_fixes) {
  struct Cas {
    std::string nom;
    double t;
    int nombre = 3;
    std::vector<std::string> etiquettes{};
  };
  std::vector<Cas> cas;
  for (const Motif& m : MOTIFS)
    for (double t : {0.45, 2.5}) cas.push_back({std::string(m.nom), t});
  cas.push_back({"countdown", 0.5, 10});
  cas.push_back({"route", 4.0, 3, {"Lyon", "Dijon", "Metz"}});
  for (const Cas& c : cas) {
    std::ostringstream nom;
    nom << "motif_" << c.nom << "_" << static_cast<int>(std::lround(c.t * 100)) << "_" << c.nombre << "_"
        << c.etiquettes.size() << ".png";
    SCOPED_TRACE(nom.str());
    const Image im = dessiner_motif(c.nom, {96, 96}, c.t, COULEURS, c.nombre, c.etiquettes);
    comparer_a_la_reference(im, "motifs/" + nom.str(), {.moyenne = 1.0, .seuil = 96, .part = 0.0});
  }
}

}  // namespace
