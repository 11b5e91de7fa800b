#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "video/adapters/dessin/pictogrammes.hpp"
#include "video/domain/composition.hpp"
#include "video/domain/icones.hpp"

namespace {

using namespace orvalin::video::adapters;
using orvalin::video::domain::Rgb;

constexpr Rgb ROUGE{200, 30, 40};

struct Pixel {
  int r, g, b, a;
};
Pixel pixel(const Image& im, int x, int y) {
  const std::uint8_t* p = im.ligne(y) + static_cast<std::size_t>(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Restores a memory's default bound when a test has narrowed it.
struct PlafondsParDefaut {
  ~PlafondsParDefaut() {
    plafonner_le_cache_des_icones(PLAFOND_DES_ICONES);
    plafonner_le_cache_des_traces(PLAFOND_DES_TRACES);
  }
};

TEST(PictogrammesDessines, portent_les_noms_du_modele_dans_son_ordre) {
  const auto& icones = orvalin::video::adapters::ICONES();
  ASSERT_EQ(icones.size(), orvalin::video::domain::ICONES.size());
  const auto& noms_du_schema = orvalin::video::domain::NOMS_D_ICONES();
  ASSERT_EQ(noms_du_schema.size(), icones.size());
  for (std::size_t i = 0; i < icones.size(); ++i) {
    EXPECT_EQ(icones[i].nom, orvalin::video::domain::ICONES[i]);
    EXPECT_EQ(icones[i].nom, noms_du_schema[i]);
    EXPECT_FALSE(icones[i].formes.empty()) << icones[i].nom;
    EXPECT_EQ(pictogramme(icones[i].nom), &icones[i]);
  }
  EXPECT_EQ(pictogramme("rocket"), nullptr);
  EXPECT_THROW(dessiner_icone("rocket", 32, ROUGE), std::invalid_argument);
}

// Each point is in pictogram units (the 100 x 100 grid); drawn at 200 px.
struct Sonde {
  const char* icone;
  double x, y;
  bool peint;
  const char* ou;
};

TEST(PictogrammesDessines, une_forme_coupee_efface_ce_que_les_precedentes_ont_peint) {
  const std::vector<Sonde> sondes{
      {"house", 50, 80, false, "la porte"},      {"house", 30, 70, true, "le mur"},
      {"house", 50, 30, true, "le toit"},        {"phone", 50, 46, false, "l'écran"},
      {"phone", 50, 86, false, "le bouton"},     {"phone", 29, 50, true, "le bord"},
      {"phone", 50, 10, true, "le haut"},        {"pin", 50, 38, false, "le trou"},
      {"pin", 50, 17, true, "l'anneau"},         {"pin", 50, 80, true, "la pointe"},
      {"calendar", 70, 70, false, "l'intérieur"}, {"calendar", 14, 60, true, "le cadre"},
      {"calendar", 51, 70, true, "un jour"},     {"calendar", 31, 12, true, "un anneau"},
      {"ruler", 14, 40, false, "graduation 1"},  {"ruler", 24, 40, false, "graduation 2"},
      {"ruler", 24, 49, true, "sous la graduation courte"}, {"ruler", 14, 60, true, "sous la longue"},
      {"ruler", 19, 40, true, "entre deux"},     {"shield", 45, 62, false, "la coche"},
      {"shield", 50, 30, true, "l'écu"},         {"shield", 60, 70, true, "sous la coche"},
      {"clock", 50, 40, true, "l'aiguille"},     {"clock", 30, 70, false, "le cadran"},
      {"clock", 10, 50, true, "le cercle"},      {"person", 50, 26, true, "la tête"},
      {"person", 50, 75, true, "les épaules"},   {"person", 50, 47, false, "le cou"},
      {"check", 40, 74, true, "la coche"},       {"star", 50, 54, true, "le centre"},
      {"star", 8, 90, false, "hors de l'étoile"}, {"drop", 50, 62, true, "le centre"},
      {"bolt", 50, 48, true, "l'éclair"},        {"tool", 45, 60, true, "le manche"},
  };
  for (const Sonde& s : sondes) {
    const auto image = dessiner_icone(s.icone, 200, ROUGE);
    ASSERT_EQ(image->largeur, 200);
    ASSERT_EQ(image->hauteur, 200);
    ASSERT_EQ(image->canaux, 4);
    const Pixel p = pixel(*image, static_cast<int>(s.x * 2), static_cast<int>(s.y * 2));
    if (s.peint) {
      EXPECT_EQ(p.a, 255) << s.icone << " : " << s.ou;
      EXPECT_NEAR(p.r, ROUGE.r, 2) << s.icone << " : " << s.ou;
      EXPECT_NEAR(p.g, ROUGE.g, 2) << s.icone << " : " << s.ou;
      EXPECT_NEAR(p.b, ROUGE.b, 2) << s.icone << " : " << s.ou;
    } else {
      EXPECT_EQ(p.a, 0) << s.icone << " : " << s.ou;
    }
  }
}

TEST(PictogrammesDessines, pose_sur_une_toile_ses_coupes_n_effacent_que_le_pictogramme) {
  constexpr Rgba BLEU{20, 40, 220, 255};
  Surface toile(240, 240);
  rectangle(toile, 0, 0, 240, 240, BLEU);
  poser_icone(toile, "house", 20, 20, 200, ROUGE);
  const Image posee = toile.rgba();
  // The door shows the blue beneath; the wall is red; outside the box, blue.
  const Pixel porte = pixel(posee, 120, 180);
  EXPECT_EQ(porte.a, 255);
  EXPECT_NEAR(porte.b, BLEU.b, 2);
  const Pixel mur = pixel(posee, 80, 160);
  EXPECT_NEAR(mur.r, ROUGE.r, 2);
  EXPECT_NEAR(mur.b, ROUGE.b, 2);
  EXPECT_NEAR(pixel(posee, 5, 5).b, BLEU.b, 2);
  // The same picture as the pictogram drawn alone and laid over.
  Image attendue = Image::unie(240, 240, 4, BLEU);
  composer(attendue, *dessiner_icone("house", 200, ROUGE), 20, 20);
  double ecart = 0;
  for (std::size_t i = 0; i < posee.pixels.size(); ++i) ecart += std::abs(posee.pixels[i] - attendue.pixels[i]);
  EXPECT_LT(ecart / static_cast<double>(posee.pixels.size()), 1.0);
  EXPECT_THROW(poser_icone(toile, "rocket", 0, 0, 10, ROUGE), std::invalid_argument);
}

TEST(PictogrammesDessines, sont_gardes_par_nom_taille_et_couleur) {
  const auto a = dessiner_icone("star", 48, ROUGE);
  EXPECT_EQ(dessiner_icone("star", 48, ROUGE), a);
  EXPECT_NE(dessiner_icone("star", 48, Rgb{0, 0, 0}), a);
  EXPECT_NE(dessiner_icone("star", 49, ROUGE), a);
  EXPECT_NE(dessiner_icone("drop", 48, ROUGE), a);
  // A side below one is one pixel.
  const auto minuscule = dessiner_icone("star", 0, ROUGE);
  EXPECT_EQ(minuscule->largeur, 1);
  EXPECT_EQ(minuscule->hauteur, 1);
}

TEST(PictogrammesDessines, la_memoire_se_borne_en_octets_et_rend_d_abord_les_plus_anciens) {
  PlafondsParDefaut restaurer;
  const std::size_t une = 40u * 40u * 4u;
  plafonner_le_cache_des_icones(3 * une);
  EXPECT_LE(cache_des_icones().octets, 3 * une);
  std::vector<std::shared_ptr<const Image>> premieres;
  for (int i = 0; i < 3; ++i) premieres.push_back(dessiner_icone("bolt", 40, Rgb{i, 0, 0}));
  // Touching the first makes the second the oldest.
  EXPECT_EQ(dessiner_icone("bolt", 40, Rgb{0, 0, 0}), premieres[0]);
  dessiner_icone("bolt", 40, Rgb{9, 9, 9});
  const EtatDuCache etat = cache_des_icones();
  EXPECT_EQ(etat.entrees, 3u);
  EXPECT_EQ(etat.octets, 3 * une);
  EXPECT_EQ(dessiner_icone("bolt", 40, Rgb{0, 0, 0}), premieres[0]);
  EXPECT_EQ(dessiner_icone("bolt", 40, Rgb{2, 0, 0}), premieres[2]);
  const auto redessinee = dessiner_icone("bolt", 40, Rgb{1, 0, 0});
  EXPECT_NE(redessinee, premieres[1]);
  EXPECT_EQ(*redessinee, *premieres[1]);
  // A picture larger than the whole bound is drawn and handed back, never kept.
  const auto grande = dessiner_icone("bolt", 100, ROUGE);
  EXPECT_EQ(grande->largeur, 100);
  EXPECT_LE(cache_des_icones().octets, 3 * une);
  EXPECT_NE(dessiner_icone("bolt", 100, ROUGE), grande);
}

TEST(ProfilIrregulier, est_fixe_par_la_graine_et_borne_par_l_amplitude) {
  const auto a = profil_irregulier(200, "rouleau", 7.5);
  ASSERT_EQ(a.size(), 200u);
  EXPECT_EQ(profil_irregulier(200, "rouleau", 7.5), a);
  EXPECT_NE(profil_irregulier(200, "rouleau2", 7.5), a);
  for (double v : a) {
    EXPECT_GE(v, -7.5);
    EXPECT_LT(v, 7.5);
  }
  // The first draws do not depend on how many are asked.
  const auto debut = profil_irregulier(5, "rouleau", 7.5);
  EXPECT_TRUE(std::equal(debut.begin(), debut.end(), a.begin()));
  // The amplitude only scales.
  const auto unite = profil_irregulier(200, "rouleau", 1.0);
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], 7.5 * unite[i], 1e-12);
  EXPECT_TRUE(profil_irregulier(0, "rouleau", 1).empty());
  EXPECT_TRUE(profil_irregulier(-4, "rouleau", 1).empty());
  const std::string longue(10'000, 'x');
  EXPECT_EQ(profil_irregulier(8, longue, 3), profil_irregulier(8, longue, 3));
  EXPECT_NE(profil_irregulier(8, longue, 3), profil_irregulier(8, longue + "x", 3));
}

// The generator is ours and fixed: the same draws in every process and build.
TEST(ProfilIrregulier, les_tirages_sont_ceux_de_toujours_et_uniformes) {
  // xoshiro256** seeded with the four words of SHA-256("peinture"), each
  // draw's top 53 bits; worked out apart from this code.
  Generateur g("peinture");
  EXPECT_EQ(g.uniforme(), 0x1.c280bdbcb64ccp-2);
  EXPECT_EQ(g.uniforme(), 0x1.8e1b29a016984p-3);
  EXPECT_EQ(g.uniforme(), 0x1.69599755f883cp-2);
  std::array<int, 10> deciles{};
  Generateur alea("uniforme");
  for (int i = 0; i < 20'000; ++i) {
    const double u = alea.uniforme();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    ++deciles[static_cast<std::size_t>(u * 10)];
  }
  for (int n : deciles) {
    EXPECT_GT(n, 1800);
    EXPECT_LT(n, 2200);
  }
}

TEST(BordDeBalayage, descend_du_haut_jusqu_au_bas_au_moins) {
  for (int hauteur : {1, 7, 240, 719, 720, 1080, 1920, 3841}) {
    const auto bord = bord_de_balayage(hauteur, "peinture", 0.035 * 1920);
    ASSERT_GE(bord.size(), 2u) << hauteur;
    const double pas = std::max(8, hauteur / 30);
    EXPECT_EQ(bord.front().y, 0.0);
    EXPECT_GE(bord.back().y, hauteur) << hauteur;
    EXPECT_LT(bord.back().y - pas, hauteur + pas) << hauteur;
    for (std::size_t i = 0; i < bord.size(); ++i) {
      EXPECT_EQ(bord[i].y, pas * static_cast<double>(i));
      EXPECT_LE(std::abs(bord[i].x), 0.035 * 1920);
    }
  }
  EXPECT_EQ(bord_de_balayage(1080, "peinture", 40), bord_de_balayage(1080, "peinture", 40));
  EXPECT_NE(bord_de_balayage(1080, "peinture", 40), bord_de_balayage(1080, "rouleau", 40));
}

TEST(TraceDePeinture, est_identique_a_chaque_appel_et_change_avec_la_graine) {
  PlafondsParDefaut restaurer;
  const auto a = trace_de_peinture(400, 90, ROUGE);
  ASSERT_EQ(a->largeur, 400);
  ASSERT_EQ(a->hauteur, 90);
  ASSERT_EQ(a->canaux, 4);
  EXPECT_EQ(trace_de_peinture(400, 90, ROUGE, "rouleau"), a);
  // Drawn again from nothing, the same pixels.
  plafonner_le_cache_des_traces(0);
  const auto redessine = trace_de_peinture(400, 90, ROUGE);
  EXPECT_NE(redessine, a);
  EXPECT_EQ(*redessine, *a);
  const auto autre = trace_de_peinture(400, 90, ROUGE, "pinceau");
  EXPECT_NE(autre->pixels, a->pixels);
  EXPECT_EQ(trace_de_peinture(1, 1, ROUGE)->largeur, 1);
  EXPECT_EQ(trace_de_peinture(0, -5, ROUGE)->hauteur, 1);
}

TEST(TraceDePeinture, une_bande_aux_bords_dechires_et_aux_stries_claires) {
  const auto trace = trace_de_peinture(600, 100, ROUGE, "essai");
  // Top and bottom rows lie outside the band (its edges keep within 1 % .. 15 %).
  for (int x = 0; x < 600; ++x) {
    EXPECT_EQ(pixel(*trace, x, 0).a, 0);
    EXPECT_EQ(pixel(*trace, x, 99).a, 0);
    EXPECT_EQ(pixel(*trace, x, 50).a, 255);
  }
  // Every opaque pixel is the colour or the colour lightened by the streaks,
  // never beyond the light tint (c + (255 - c) x 0.12) at 70/255.
  int stries = 0;
  int bords_hauts = 0;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 600; ++x) {
      const Pixel p = pixel(*trace, x, y);
      if (p.a != 255) continue;
      if (p.r != ROUGE.r) {
        ++stries;
        EXPECT_LE(std::abs(p.r - ROUGE.r), 2);
        EXPECT_GT(p.g, ROUGE.g);
        EXPECT_LE(p.g, ROUGE.g + 8);
      }
    }
  }
  for (int x = 0; x < 600; x += 6) {
    int y = 0;
    while (y < 100 && pixel(*trace, x, y).a < 128) ++y;
    bords_hauts += y;
  }
  EXPECT_GT(stries, 0);
  // The ragged top edge varies along the band.
  std::set<int> hauteurs;
  for (int x = 0; x < 600; x += 6) {
    int y = 0;
    while (y < 100 && pixel(*trace, x, y).a < 128) ++y;
    hauteurs.insert(y);
  }
  EXPECT_GT(hauteurs.size(), 5u);
  EXPECT_GT(bords_hauts, 0);
}

// Four threads ask for the same and for different entries while the bound
// evicts; each gets the picture drawn alone.
TEST(PictogrammesDessines, les_memoires_tiennent_sous_quatre_fils) {
  PlafondsParDefaut restaurer;
  const std::array<const char*, 4> noms{"house", "phone", "pin", "ruler"};
  std::vector<Image> icones;
  std::vector<Image> traces;
  for (int i = 0; i < 4; ++i) {
    icones.push_back(*dessiner_icone(noms[static_cast<std::size_t>(i)], 24 + i, ROUGE));
    traces.push_back(*trace_de_peinture(120 + i, 30, ROUGE));
  }
  plafonner_le_cache_des_icones(2 * 27 * 27 * 4);
  plafonner_le_cache_des_traces(2 * 123 * 30 * 4);
  std::vector<std::thread> fils;
  std::array<int, 4> ecarts{};
  for (int f = 0; f < 4; ++f) {
    fils.emplace_back([&, f] {
      for (int k = 0; k < 60; ++k) {
        const int i = (f + k) % 4;
        if (*dessiner_icone(noms[static_cast<std::size_t>(i)], 24 + i, ROUGE) != icones[static_cast<std::size_t>(i)]) {
          ++ecarts[static_cast<std::size_t>(f)];
        }
        if (*trace_de_peinture(120 + i, 30, ROUGE) != traces[static_cast<std::size_t>(i)]) {
          ++ecarts[static_cast<std::size_t>(f)];
        }
        if (k % 20 == 0) plafonner_le_cache_des_icones(static_cast<std::size_t>(k % 3) * 27 * 27 * 4);
      }
    });
  }
  for (auto& t : fils) t.join();
  EXPECT_EQ(ecarts, (std::array<int, 4>{}));
  EXPECT_LE(cache_des_traces().octets, 2u * 123 * 30 * 4);
  EXPECT_LE(cache_des_icones().octets, cache_des_icones().plafond);
}

}  // namespace
