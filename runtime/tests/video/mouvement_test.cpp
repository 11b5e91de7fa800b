#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "video/video.hpp"

namespace {

using namespace orvalin::video;

TEST(VideoAdoucir, borne_la_progression_et_suit_chaque_courbe) {
  for (Courbe c : {Courbe::lineaire, Courbe::sortie, Courbe::entree_sortie, Courbe::expo}) {
    EXPECT_EQ(adoucir(-0.5, c), 0.0);
    EXPECT_EQ(adoucir(1.5, c), 1.0);
    EXPECT_EQ(adoucir(1.0, c), 1.0);
  }
  EXPECT_DOUBLE_EQ(adoucir(0.5), 0.875);
  EXPECT_DOUBLE_EQ(adoucir(0.5, Courbe::entree_sortie), 0.5);
  EXPECT_DOUBLE_EQ(adoucir(0.25, Courbe::entree_sortie), 0.0625);
  EXPECT_DOUBLE_EQ(adoucir(0.75, Courbe::entree_sortie), 0.9375);
  EXPECT_DOUBLE_EQ(adoucir(0.5, Courbe::expo), 0.96875);
  EXPECT_DOUBLE_EQ(adoucir(0.3, Courbe::lineaire), 0.3);
  // The exponential curve nears 1 and only reaches it at the end.
  EXPECT_LT(adoucir(0.999, Courbe::expo), 1.0);
  EXPECT_GT(adoucir(0.999, Courbe::expo), 0.999);
  EXPECT_EQ(adoucir(0.0, Courbe::expo), 0.0);
}

TEST(VideoAdoucir, un_nom_inconnu_entre_et_sort) {
  EXPECT_EQ(courbe_nommee("lineaire"), Courbe::lineaire);
  EXPECT_EQ(courbe_nommee("sortie"), Courbe::sortie);
  EXPECT_EQ(courbe_nommee("expo"), Courbe::expo);
  EXPECT_EQ(courbe_nommee("entree_sortie"), Courbe::entree_sortie);
  EXPECT_EQ(courbe_nommee("rebond"), Courbe::entree_sortie);
}

TEST(VideoInterpoler, va_de_a_pendant_l_intervalle_et_tient_aux_bords) {
  EXPECT_DOUBLE_EQ(interpoler(0.0, 1.0, 3.0, 10.0, 20.0), 10.0);
  EXPECT_DOUBLE_EQ(interpoler(5.0, 1.0, 3.0, 10.0, 20.0), 20.0);
  EXPECT_DOUBLE_EQ(interpoler(2.0, 1.0, 3.0, 10.0, 20.0), 18.75);
  EXPECT_DOUBLE_EQ(interpoler(2.0, 1.0, 3.0, 10.0, 20.0, Courbe::lineaire), 15.0);
  // An empty interval is a step at its instant; a reversed one too.
  EXPECT_EQ(interpoler(1.999, 2.0, 2.0, 0.0, 1.0), 0.0);
  EXPECT_EQ(interpoler(2.0, 2.0, 2.0, 0.0, 1.0), 1.0);
  EXPECT_EQ(interpoler(1.5, 2.0, 1.0, 0.0, 1.0), 1.0);
  EXPECT_EQ(interpoler(0.5, 2.0, 1.0, 0.0, 1.0), 0.0);
}

TEST(VideoRessort, suit_l_oscillateur_sous_amorti) {
  EXPECT_EQ(ressort(0.0), 0.0);
  EXPECT_EQ(ressort(-1.0), 0.0);
  EXPECT_NEAR(ressort(0.1), 0.3736, 5e-5);
  EXPECT_NEAR(ressort(0.25), 1.1830, 5e-5);
  EXPECT_NEAR(ressort(20.0), 1.0, 1e-6);
}

TEST(VideoRessort, chaque_ressort_nomme_a_sa_forme) {
  struct Cas {
    const char* nom;
    double a_025;
    double pic;
    double instant_du_pic;
  };
  // Peaks of the under-damped springs; the over-damped one never passes 1.
  for (const Cas& c : {Cas{"snappy", 1.0166, 1.043, 0.314}, Cas{"bouncy", 1.1221, 1.254, 0.343},
                       Cas{"smooth", 0.7127, 1.0, -1}, Cas{"heavy", 0.6095, 1.099, 0.617}}) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(ressort_nomme(0.0, c.nom), 0.0);
    EXPECT_EQ(ressort_nomme(-0.2, c.nom), 0.0);
    EXPECT_NEAR(ressort_nomme(0.25, c.nom), c.a_025, 5e-5);
    double pic = 0;
    double instant = 0;
    for (int i = 1; i <= 3000; ++i) {
      const double t = i / 1000.0;
      const double v = ressort_nomme(t, c.nom);
      if (v > pic) {
        pic = v;
        instant = t;
      }
    }
    if (c.instant_du_pic < 0) {
      EXPECT_LE(pic, 1.0);
    } else {
      EXPECT_NEAR(pic, c.pic, 5e-4);
      EXPECT_NEAR(instant, c.instant_du_pic, 1.5e-3);
    }
    EXPECT_NEAR(ressort_nomme(10.0, c.nom), 1.0, 1e-4);
  }
  EXPECT_THROW((void)ressort_nomme(0.5, "mou"), std::invalid_argument);
}

TEST(VideoChronologie, les_scenes_se_chevauchent_pendant_leurs_transitions) {
  const std::vector<double> d{3, 4, 5};
  const Chronologie c = chronologie(d, std::vector<double>{0.6, 0.6, 0.6});
  EXPECT_EQ(c.debuts, (std::vector<double>{0, 2.4, 5.8}));
  EXPECT_EQ(c.total, 10.8);
  // fade, cut, fade: the last overlap never counts.
  EXPECT_EQ(chronologie(d, std::vector<double>{0.6, 0, 0.6}).total, 11.4);
  EXPECT_EQ(chronologie(d, std::vector<double>{0, 0, 0}).total, 12.0);
  // The overlap of the last scene may be left out.
  EXPECT_EQ(chronologie(d, std::vector<double>{0.6, 0}).total, 11.4);
}

TEST(VideoChronologie, une_scene_ou_aucune) {
  const Chronologie une = chronologie(std::vector<double>{7.5}, std::vector<double>{0.6});
  EXPECT_EQ(une.debuts, std::vector<double>{0});
  EXPECT_EQ(une.total, 7.5);
  EXPECT_EQ(chronologie(std::vector<double>{7.5}, std::vector<double>{}).total, 7.5);
  const Chronologie aucune = chronologie(std::vector<double>{}, std::vector<double>{});
  EXPECT_TRUE(aucune.debuts.empty());
  EXPECT_EQ(aucune.total, 0.0);
  EXPECT_THROW((void)chronologie(std::vector<double>{1, 2, 3}, std::vector<double>{0.6}), std::invalid_argument);
}

TEST(VideoChronologie, arrondit_a_six_decimales_au_plus_pres) {
  // 0.1 + 0.2 is 0.30000000000000004 in binary: the start reads 0.3.
  const Chronologie c = chronologie(std::vector<double>{0.1, 0.2, 1}, std::vector<double>{0, 0, 0});
  EXPECT_EQ(c.debuts[2], 0.3);
  EXPECT_EQ(arrondi(2.0000004, 6), 2.0);
  EXPECT_EQ(arrondi(2.0000006, 6), 2.000001);
  EXPECT_EQ(arrondi(0.125, 2), 0.12);
}

TEST(VideoZoneDeSecurite, les_six_cadres) {
  struct Cas {
    int w, h;
    Zone zone;
  };
  for (const Cas& c : {Cas{1280, 720, {64, 36, 1216, 684}}, Cas{1920, 1080, {96, 54, 1824, 1026}},
                       Cas{720, 1280, {36, 154, 684, 1088}}, Cas{1080, 1920, {54, 230, 1026, 1632}},
                       Cas{720, 720, {36, 36, 684, 684}}, Cas{1080, 1080, {54, 54, 1026, 1026}}}) {
    EXPECT_EQ(zone_de_securite(c.w, c.h), c.zone) << c.w << "x" << c.h;
  }
}

TEST(VideoZoneDeSecurite, les_moities_vont_au_pair) {
  // 50 x 0.05 = 2.5 and 70 x 0.05 = 3.5: halves go to the even neighbour.
  EXPECT_EQ(zone_de_securite(50, 30), (Zone{2, 2, 48, 28}));
  EXPECT_EQ(zone_de_securite(70, 70), (Zone{4, 4, 66, 66}));
}

TEST(VideoCouleur, lit_les_trois_canaux) {
  EXPECT_EQ(couleur("#FFB400"), (Rgb{255, 180, 0}));
  EXPECT_EQ(couleur("#ffb400"), (Rgb{255, 180, 0}));
  EXPECT_EQ(couleur("#14284B"), (Rgb{20, 40, 75}));
}

TEST(VideoCouleur, luminance_et_contraste_du_wcag) {
  const Rgb blanc{255, 255, 255};
  const Rgb noir{0, 0, 0};
  EXPECT_DOUBLE_EQ(luminance(blanc), 1.0);
  EXPECT_DOUBLE_EQ(luminance(noir), 0.0);
  // A low channel is on the linear part of the curve.
  EXPECT_DOUBLE_EQ(luminance(Rgb{10, 0, 0}), 0.2126 * (10 / 255.0) / 12.92);
  EXPECT_NEAR(luminance(Rgb{128, 128, 128}), 0.21586, 1e-5);
  EXPECT_DOUBLE_EQ(contraste(blanc, noir), 21.0);
  EXPECT_DOUBLE_EQ(contraste(noir, blanc), 21.0);
  const Rgb fond = couleur("#14284B");
  const Rgb clair = couleur("#F5EFE4");
  EXPECT_DOUBLE_EQ(contraste(fond, fond), 1.0);
  EXPECT_NEAR(contraste(fond, clair), 12.79, 0.01);
  EXPECT_DOUBLE_EQ(contraste(fond, clair), contraste(clair, fond));
  EXPECT_DOUBLE_EQ(contraste_des_luminances(0.2, 0.7), contraste_des_luminances(0.7, 0.2));
}

TEST(VideoNombres, arrondi_exact_les_egalites_au_pair) {
  struct Cas {
    double valeur;
    int decimales;
    const char* fr;
    const char* en;
  };
  for (const Cas& c : {Cas{2.5, 0, "2", "2"}, Cas{3.5, 0, "4", "4"}, Cas{0.125, 2, "0,12", "0.12"},
                       Cas{0.375, 2, "0,38", "0.38"}, Cas{1250.5, 1, "1\u202F250,5", "1,250.5"},
                       Cas{1234567.891, 2, "1\u202F234\u202F567,89", "1,234,567.89"},
                       Cas{-1234.5, 1, "-1\u202F234,5", "-1,234.5"}, Cas{999, 0, "999", "999"},
                       Cas{1000, 0, "1\u202F000", "1,000"}, Cas{48, 2, "48,00", "48.00"},
                       // 2.675 is stored just below: it rounds down.
                       Cas{2.675, 2, "2,67", "2.67"}, Cas{-0.3, 0, "0", "0"}, Cas{0, 0, "0", "0"}}) {
    EXPECT_EQ(nombre_fr(c.valeur, c.decimales), c.fr) << c.valeur;
    EXPECT_EQ(nombre(c.valeur, c.decimales, "fr"), c.fr) << c.valeur;
    EXPECT_EQ(nombre(c.valeur, c.decimales, "en"), c.en) << c.valeur;
  }
  // Any language but English writes the French way.
  EXPECT_EQ(nombre(1250.5, 1, "de"), "1\u202F250,5");
  EXPECT_EQ(nombre(1250.5, 1), "1\u202F250,5");
}

TEST(VideoSurlignage, trouve_la_suite_de_mots) {
  struct Cas {
    const char* texte;
    const char* surlignage;
    std::optional<std::pair<std::size_t, std::size_t>> attendu;
  };
  using P = std::pair<std::size_t, std::size_t>;
  for (const Cas& c : {
           Cas{"Livré en 3 jours !", "3 JOURS", P{2, 4}},
           Cas{"Livré en 3 jours !", "« 3 jours ! »", P{2, 4}},
           Cas{"Livré en 3 jours !", "!!", std::nullopt},
           Cas{"Livré en 3 jours !", "   ", std::nullopt},
           Cas{"Livré en 3 jours !", "jours 3", std::nullopt},
           Cas{"Livré en 3 jours !", "livré 3", std::nullopt},
           Cas{"Livré en 3 jours !", "semaines", std::nullopt},
           // A word of punctuation alone still counts as a position.
           Cas{"Bon ! Très bon", "très bon", P{2, 4}},
           // No-break spaces separate words; the first run wins.
           Cas{"3\u00A0jours, puis 3\u202Fjours", "3 jours", P{0, 2}},
           Cas{"(Qualité) garantie.", "qualité garantie", P{0, 2}},
           // Full case folding: ß folds to ss.
           Cas{"Grosse Straße", "STRASSE", P{1, 2}},
           Cas{"", "mot", std::nullopt},
       }) {
    EXPECT_EQ(mots_surlignes(c.texte, c.surlignage), c.attendu) << c.texte << " / " << c.surlignage;
  }
}

}  // namespace
