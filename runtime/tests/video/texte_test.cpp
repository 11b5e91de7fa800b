#include "video/adapters/dessin/texte.hpp"
#include "video/instantanes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace orvalin::video::adapters;
using orvalin::tests::video::comparer_a_la_reference;
using orvalin::video::domain::Rgb;

const std::string HS(ESPACE_FINE);
const std::string NBSP = "\xC2\xA0";

// The fonts of these tests are the free faces, whatever the machine's WINDIR.
FontePartagee fonte(std::string_view nom, bool gras, int taille) {
  unsetenv("WINDIR");
  return police(nom, gras, taille);
}

std::string joindre(const std::vector<std::string>& v, std::string_view sep = " ") {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? std::string(sep) : "") + v[i];
  return s;
}

TEST(TexteVideo, unites_insecables_a_la_francaise) {
  struct Cas {
    std::string texte;
    std::optional<std::string> separateur;
    std::vector<std::string> attendu;
  };
  const std::vector<Cas> cas{
      {"Vous venez ?", " ", {"Vous", "venez ?"}},
      {"Prêt ?! Partez", " ", {"Prêt ?!", "Partez"}},
      {"Note : voir ; puis !", " ", {"Note :", "voir ;", "puis !"}},
      {"« Bonjour » dit-il", " ", {"« Bonjour »", "dit-il"}},
      {"« un deux trois »", " ", {"« un", "deux", "trois »"}},
      {"Fin ».", " ", {"Fin", "»."}},    // a piece with more than the set does not join
      {"? début", " ", {"?", "début"}},  // nothing before to join
      {"  a   b  ", " ", {"a", "b"}},
      {"", " ", {}},
      {"a" + NBSP + "b c", " ", {"a" + NBSP + "b", "c"}},
      {"a" + NBSP + "b\tc\n?", std::nullopt, {"a", "b", "c ?"}},
      {"x\xE2\x80\xAF:", std::nullopt, {"x :"}},  // narrow no-break space is white space
  };
  for (const auto& c : cas) {
    const auto vu = c.separateur ? mots_insecables(c.texte, *c.separateur) : mots_insecables(c.texte);
    EXPECT_EQ(vu, c.attendu) << c.texte;
  }
}

TEST(TexteVideo, coupure_gloutonne_et_equilibree) {
  const auto f = fonte("calibri", false, 40);
  const auto l = [&](std::string_view t) { return f->avance(t); };

  // Nothing to set, and a unit wider than the width, even first: none.
  EXPECT_EQ(couper_glouton("", *f, 100), Lignes{});
  EXPECT_EQ(couper("   ", *f, 100), Lignes{});
  for (const auto& texte :
       {std::string("Anticonstitutionnellement court"), std::string("court Anticonstitutionnellement")}) {
    EXPECT_EQ(couper_glouton(texte, *f, l("Anticonstitutionnel")), std::nullopt) << texte;
    EXPECT_EQ(couper(texte, *f, l("Anticonstitutionnel")), std::nullopt) << texte;
  }

  // A question mark never alone on a line.
  const std::string question = "Voulez-vous un devis gratuit ?";
  const auto q = couper_glouton(question, *f, l("Voulez-vous un devis gratuit") + 1);
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(*q, (Lignes{"Voulez-vous un devis", "gratuit ?"}));

  // What fits on one line is that line, unchanged.
  EXPECT_EQ(couper("Pose du carrelage", *f, 2000), Lignes{"Pose du carrelage"});

  // A lone last word is avoided, lines come out of similar lengths.
  const std::string texte = "un deux trois quatre cinq six sept huit neuf";
  const double w = l("un deux trois quatre cinq six sept huit") + 0.5;
  const auto g = couper_glouton(texte, *f, w);
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->back(), "neuf");
  const auto e = couper(texte, *f, w);
  ASSERT_TRUE(e.has_value());
  ASSERT_EQ(e->size(), 2u);
  EXPECT_NE(e->back().find(' '), std::string::npos);
  EXPECT_EQ(joindre(*e), texte);
  EXPECT_LT(std::abs(l((*e)[0]) - l((*e)[1])), std::abs(l((*g)[0]) - l((*g)[1])));

  // Whatever the width, no unit is cut, no line is wider, the count is greedy's.
  const std::string corps =
      "Nous intervenons sous 48 h pour la rénovation de votre salle de bains : dépose, plomberie, "
      "carrelage et peinture « clé en main » avec un seul interlocuteur ?!";
  for (double largeur : {260.0, 400.0, 555.5, 700.0, 1200.0}) {
    const auto glouton = couper_glouton(corps, *f, largeur);
    const auto equilibre = couper(corps, *f, largeur);
    ASSERT_TRUE(glouton && equilibre) << largeur;
    EXPECT_EQ(equilibre->size(), glouton->size()) << largeur;
    EXPECT_EQ(joindre(*equilibre), joindre(mots_insecables(corps, " "))) << largeur;
    // The narrowest width that keeps the count, to a 4096th of the width:
    // a 4096th narrower than the widest line gives more lines.
    double plus_large = 0;
    for (const auto& ligne : *equilibre) plus_large = std::max(plus_large, l(ligne));
    const auto plus_etroit = couper_glouton(corps, *f, plus_large - largeur / 4096);
    EXPECT_TRUE(!plus_etroit || plus_etroit->size() > equilibre->size()) << largeur;
    for (const auto& ligne : *equilibre) {
      EXPECT_LE(l(ligne), largeur) << ligne;
      EXPECT_NE(ligne.rfind("?!", 0), 0u) << ligne;
      EXPECT_NE(ligne.rfind("»", 0), 0u) << ligne;
      EXPECT_NE(ligne.substr(ligne.size() - 2), "\xC2\xAB") << ligne;  // never ends on an opening guillemet
    }
  }
  // Three lines stay three lines no wider than the width.
  const double trois = l("Nous intervenons sous 48 h pour la");
  const auto t = couper(corps.substr(0, 80), *f, trois);
  const auto tg = couper_glouton(corps.substr(0, 80), *f, trois);
  ASSERT_TRUE(t && tg);
  EXPECT_EQ(tg->size(), 3u);
  EXPECT_EQ(t->size(), 3u);
  for (const auto& ligne : *t) EXPECT_LE(l(ligne), trois);
}

TEST(TexteVideo, surtitre_espace_et_espaces_remplacees) {
  EXPECT_EQ(espacer_surtitre("01 / 04"), "0" + HS + "1" + HS + " " + HS + "/" + HS + " " + HS + "0" + HS + "4");
  EXPECT_EQ(espacer_surtitre("  été" + NBSP + "ok "), "É" + HS + "T" + HS + "É" + HS + " " + HS + "O" + HS + "K");
  EXPECT_EQ(espacer_surtitre("straße"), "S" + HS + "T" + HS + "R" + HS + "A" + HS + "S" + HS + "S" + HS + "E");
  EXPECT_EQ(espacer_surtitre(""), "");
  // An accent written as a combining mark stays on its letter.
  EXPECT_EQ(espacer_surtitre("e\xCC\x81te\r\nok"), "E\xCC\x81" + HS + "T" + HS + "E" + HS + " " + HS + "O" + HS + "K");

  const std::string espaces =
      "a\xE2\x80\xAF"
      "b\xE2\x80\x89"
      "c" +
      HS + "d";
  const auto consolas = fonte("consolas", false, 30);  // has none of the three
  const auto carlito = fonte("calibri", false, 30);    // has all three
  EXPECT_TRUE(glyphe_absent(*consolas, U'\u200A'));
  EXPECT_FALSE(glyphe_absent(*carlito, U'\u200A'));
  EXPECT_EQ(adapter(espaces, *consolas), "a" + NBSP + "b" + NBSP + "cd");
  EXPECT_EQ(adapter(espaces, *carlito), espaces);
  EXPECT_EQ(adapter("sans espace fine", *consolas), "sans espace fine");
}

TEST(TexteVideo, melange_et_couleur_lisible) {
  struct Melange {
    Rgb a;
    Rgb b;
    double k;
    Rgb attendu;
  };
  const std::vector<Melange> melanges{
      {{0, 0, 0}, {255, 255, 255}, 0.5, {128, 128, 128}},  // 127.5 to even
      {{0, 0, 0}, {1, 3, 5}, 0.5, {0, 2, 2}},              // 0.5, 1.5, 2.5 to even
      {{10, 20, 30}, {200, 100, 0}, -1, {10, 20, 30}},
      {{10, 20, 30}, {200, 100, 0}, 2, {200, 100, 0}},
      {{10, 20, 30}, {200, 100, 0}, 0.25, {58, 40, 22}},  // 57.5, 40, 22.5
  };
  for (const auto& m : melanges) EXPECT_EQ(melange(m.a, m.b, m.k), m.attendu) << m.k;

  struct Lisible {
    Rgb fond;
    Rgb attendu;
  };
  for (const auto& c : std::vector<Lisible>{{{255, 255, 255}, ENCRE},
                                            {{0, 0, 0}, BLANC},
                                            {{255, 180, 0}, ENCRE},
                                            {{20, 40, 75}, BLANC},
                                            {{245, 239, 228}, ENCRE},
                                            {{29, 78, 216}, BLANC}})
    EXPECT_EQ(plus_lisible(c.fond), c.attendu) << c.fond.r << "," << c.fond.g << "," << c.fond.b;
}

int alpha_de(const Image& rgba, int x, int y) { return rgba.ligne(y)[4 * x + 3]; }

TEST(TexteVideo, ombre_douce_vers_le_bas_seulement) {
  Image carre = Image::vide(30, 30, 4);
  for (int y = 6; y < 12; ++y)
    for (int x = 12; x < 18; ++x) {
      std::uint8_t* p = carre.ligne(y) + 4 * x;
      p[0] = p[1] = p[2] = p[3] = 255;
    }
  const Image o = ombre(carre, 2, 4);
  // The canvas grows by the blur's reach and the offset on every side.
  const int m = debord_d_ombre(2, 4);
  EXPECT_GE(m, 3 * 2 + 4);
  ASSERT_EQ(o.largeur, 30 + 2 * m);
  ASSERT_EQ(o.hauteur, 30 + 2 * m);
  // The picture stays on top, unchanged, at its place in the grown canvas.
  EXPECT_EQ(o.ligne(m + 8)[4 * (m + 14)], 255);
  EXPECT_EQ(alpha_de(o, m + 14, m + 8), 255);
  // Below it, a black shadow, never stronger than 0.6; above it, about nothing.
  const std::uint8_t* dessous = o.ligne(m + 14) + 4 * (m + 14);
  EXPECT_EQ(dessous[0], 0);
  EXPECT_GT(dessous[3], 60);
  EXPECT_LE(dessous[3], 153);
  EXPECT_LT(alpha_de(o, m + 14, m + 3), alpha_de(o, m + 14, m + 15) / 4);
  // Moved down, never sideways: the shadow is symmetric left and right.
  for (int y = m + 8; y < m + 20; ++y)
    for (int d = 1; d < 6; ++d)
      EXPECT_EQ(alpha_de(o, m + 12 - d, y), alpha_de(o, m + 17 + d, y)) << y << " " << d;
  // A square at the picture's very edge keeps its whole shadow: it fades
  // out inside the grown canvas, whose outer pixels stay transparent.
  const Image plein = ombre(Image::unie(30, 30, 4, {255, 255, 255, 255}), 2, 4);
  for (int i = 0; i < plein.largeur; ++i) {
    EXPECT_EQ(alpha_de(plein, i, 0), 0);
    EXPECT_EQ(alpha_de(plein, i, plein.hauteur - 1), 0);
    EXPECT_EQ(alpha_de(plein, 0, i), 0);
    EXPECT_EQ(alpha_de(plein, plein.largeur - 1, i), 0);
  }
  EXPECT_GT(alpha_de(plein, m + 15, m + 30 + 4), 60);  // under the bottom edge
}

int somme_du_masque(const Lutin& l) { return std::accumulate(l.masque.pixels.begin(), l.masque.pixels.end(), 0); }

TEST(LutinDeTexteVideo, tailles_puce_coche_et_barre) {
  const auto f = fonte("calibri", true, 40);
  const Lignes lignes{"Devis signé", "Chantier"};
  const int contenu = static_cast<int>(std::nearbyint(f->avance("Devis signé")));
  struct Cas {
    OptionsDuLutin options;
    double echelle;
    int largeur;
    int hauteur;
  };
  const Rgb accent{255, 180, 0};
  const std::vector<Cas> cas{
      {{}, 1.0, contenu + 20, 2 * 50 + 20},
      {{}, 1.5, contenu + 30, 2 * 50 + 30},
      {{.barre = accent}, 1.0, contenu + 20, 2 * 50 + 20 + 16},
      {{.puce = accent}, 1.0, contenu + 36 + 20, 2 * 50 + 20},
      {{.puce = accent, .coche = true}, 1.0, contenu + 50 + 20, 2 * 50 + 20},
      {{.coche = true}, 1.0, contenu + 20, 2 * 50 + 20},  // no bullet colour: no check mark
  };
  for (const auto& c : cas) {
    const Lutin l = lutin_texte(lignes, *f, BLANC, Alignement::gauche, c.echelle, c.options);
    EXPECT_EQ(l.taille(), std::make_pair(c.largeur, c.hauteur)) << c.echelle;
    EXPECT_EQ(l.masque.largeur, c.largeur);
  }
  // An empty line still gives a sprite one pixel wide of content.
  EXPECT_EQ(lutin_texte({""}, *f, BLANC, Alignement::centre, 1.0).taille(), std::make_pair(21, 70));

  // The bar sits under the last line, in its colour, left or centred.
  for (const auto a : {Alignement::gauche, Alignement::centre}) {
    const Lutin l = lutin_texte(lignes, *f, ENCRE, a, 1.0, {.barre = accent});
    const int y = 20 / 2 + 100 + 8;  // margin + two lines + half the bar room
    const int x = a == Alignement::gauche ? 10 + 24 : l.rgb.largeur / 2;
    const std::uint8_t* p = l.rgb.ligne(y) + 3 * x;
    EXPECT_EQ(l.masque.ligne(y)[x], 255);
    EXPECT_EQ((Rgb{p[0], p[1], p[2]}), accent);
    EXPECT_EQ(l.masque.ligne(y)[a == Alignement::gauche ? 10 + 48 + 2 : 5], 0);
  }
  // The check mark: a square of the bullet colour with a readable tick inside.
  const Lutin coche = lutin_texte(lignes, *f, ENCRE, Alignement::gauche, 1.0, {.puce = Rgb{20, 40, 75}, .coche = true});
  const std::uint8_t* coin = coche.rgb.ligne(10 + 25 - 12) + 3 * (10 + 4);
  EXPECT_EQ((Rgb{coin[0], coin[1], coin[2]}), (Rgb{20, 40, 75}));
  bool blanc_vu = false;
  for (int y = 20; y < 50; ++y)
    for (int x = 12; x < 40; ++x) blanc_vu = blanc_vu || coche.rgb.ligne(y)[3 * x] == 255;
  EXPECT_TRUE(blanc_vu);
}

TEST(LutinDeTexteVideo, ombre_pour_le_texte_clair_seulement) {
  const auto f = fonte("segoe", true, 40);
  struct Cas {
    Rgb couleur;
    bool ombre;
  };
  const std::vector<Cas> cas{{ENCRE, false}, {BLANC, true}, {{149, 149, 149}, true}, {{148, 148, 148}, false}};
  for (const auto& c : cas) {
    const Lutin avec = lutin_texte({"Devis"}, *f, c.couleur, Alignement::centre, 1.0);
    const Lutin sans = lutin_texte({"Devis"}, *f, c.couleur, Alignement::centre, 1.0, {.ombre = false});
    EXPECT_EQ(somme_du_masque(avec) > somme_du_masque(sans), c.ombre) << c.couleur.r;
    if (!c.ombre) {
      EXPECT_EQ(avec.masque, sans.masque);
      EXPECT_EQ(avec.rgb, sans.rgb);
      continue;
    }
    // The shadow is `ombre` of radius 3 e, 2 e down, under the same text,
    // held in the sprite's margin.
    for (double e : {1.0, 1.5}) {
      const Lutin a = lutin_texte({"Devis"}, *f, c.couleur, Alignement::gauche, e);
      const Lutin s = lutin_texte({"Devis"}, *f, c.couleur, Alignement::gauche, e, {.ombre = false});
      const int d = debord_d_ombre(3 * e, e == 1.0 ? 2 : 3, AMPLITUDE_DU_TEXTE);
      const auto [w, h] = s.taille();
      const Image o = ombre(s.rgba(), 3 * e, e == 1.0 ? 2 : 3, AMPLITUDE_DU_TEXTE);
      const Lutin attendu = Lutin::de(recadrer(o, d, d, w, h));
      // Nothing of it lay outside the sprite: the margin does not cut it.
      EXPECT_EQ(somme_du_masque(attendu), somme_du_masque(Lutin::de(o))) << e;
      const Image ecart = difference(a.rgba(), attendu.rgba());
      EXPECT_LE(*std::max_element(ecart.pixels.begin(), ecart.pixels.end()), 2) << e;
    }
  }
}

TEST(LutinDeTexteVideo, surtitre_sans_espace_fine_dessine_sans_espacement) {
  const std::string surtitre = espacer_surtitre("01 / 04");
  // Consolas' face lacks the hair space: drawn as "01 / 04".
  const auto consolas = fonte("consolas", true, 27);
  const Lutin espace = lutin_texte({surtitre}, *consolas, BLANC, Alignement::gauche, 1.0);
  const Lutin simple = lutin_texte({"01 / 04"}, *consolas, BLANC, Alignement::gauche, 1.0);
  EXPECT_EQ(espace.rgb, simple.rgb);
  EXPECT_EQ(espace.masque, simple.masque);
  // A face that has it draws the kicker wider.
  const auto calibri = fonte("calibri", true, 27);
  EXPECT_GT(lutin_texte({surtitre}, *calibri, BLANC, Alignement::gauche, 1.0).rgb.largeur,
            lutin_texte({"01 / 04"}, *calibri, BLANC, Alignement::gauche, 1.0).rgb.largeur);
}

TEST(LutinDeTexteVideo, places_des_mots) {
  const auto f = fonte("calibri", false, 40);
  const Lignes lignes{"Pose du carrelage", "en 48 h"};
  const double m = 10;
  const double contenu = std::nearbyint(f->avance(lignes[0]));
  const auto gauche = disposition(lignes, *f, Alignement::gauche, 1.0);
  ASSERT_EQ(gauche.size(), 6u);
  EXPECT_EQ(gauche[0], (PlaceDuMot{0, m, m + f->avance("Pose"), 10 + 25}));
  EXPECT_EQ(gauche[1], (PlaceDuMot{0, m + f->avance("Pose "), m + f->avance("Pose ") + f->avance("du"), 35}));
  EXPECT_EQ(gauche[2].debut, m + f->avance("Pose du "));
  EXPECT_EQ(gauche[3], (PlaceDuMot{1, m, m + f->avance("en"), 10 + 50 + 25}));
  const auto centre = disposition(lignes, *f, Alignement::centre, 1.5);
  const double x = 15 + (contenu - f->avance(lignes[1])) / 2;
  EXPECT_EQ(centre[3], (PlaceDuMot{1, x, x + f->avance("en"), 15 + 50 + 25}));
  EXPECT_EQ(centre[5].fin, x + f->avance("en 48 ") + f->avance("h"));
  // The words lie where the sprite has ink.
  const Lutin l = lutin_texte(lignes, *f, ENCRE, Alignement::centre, 1.5);
  for (const auto& p : centre) {
    int encre = 0;
    for (int xx = static_cast<int>(p.debut); xx < static_cast<int>(p.fin); ++xx)
      encre += l.masque.ligne(static_cast<int>(p.y))[xx] > 0;
    EXPECT_GT(encre, 0) << p.ligne << " " << p.debut;
  }
}

TEST(LutinDeTexteVideo, images_de_reference) {
  const auto f = fonte("segoe", true, 22);
  const Rgb nuit{20, 40, 75};
  struct Cas {
    std::string nom;
    Lignes lignes;
    Rgb couleur;
    Alignement alignement;
    OptionsDuLutin options;
  };
  const std::vector<Cas> cas{
      {"texte_blanc_barre_centre",
       {"Devis signé", "en 48 h ?"},
       BLANC,
       Alignement::centre,
       {.barre = Rgb{255, 180, 0}}},
      {"texte_encre_coche", {"Chantier livré"}, ENCRE, Alignement::gauche, {.puce = Rgb{255, 180, 0}, .coche = true}},
      {"texte_blanc_puce", {"Plomberie"}, BLANC, Alignement::gauche, {.puce = Rgb{96, 165, 250}}},
  };
  for (const auto& c : cas) {
    const Lutin l = lutin_texte(c.lignes, *f, c.couleur, c.alignement, 1.0, c.options);
    // Laid on a plain background, as a frame shows it.
    Image fond =
        Image::unie(l.rgb.largeur, l.rgb.hauteur, 3, avec_alpha(c.couleur == ENCRE ? Rgb{245, 239, 228} : nuit));
    coller(fond, l, 0, 0);
    comparer_a_la_reference(fond, c.nom + ".png", {.moyenne = 1.5, .seuil = 48, .part = 0.005});
  }
}

TEST(LutinDeTexteVideo, coupures_et_lutins_sur_quatre_fils) {
  const std::string corps = "Rénovation de votre salle de bains : dépose, plomberie et carrelage « clé en main » ?";
  unsetenv("WINDIR");  // before the threads: they only read the environment
  auto travail = [&](int k) {
    const auto f = police(k % 2 ? "calibri" : "segoe", k % 3 == 0, 30 + k % 4);
    const auto lignes = couper(corps, *f, 300 + 20 * (k % 5));
    const Lutin l = lutin_texte(*lignes, *f, BLANC, Alignement::centre, 1.0, {.barre = Rgb{255, 180, 0}});
    return std::pair(*lignes, l.masque);
  };
  std::vector<std::vector<std::pair<Lignes, Image>>> vus(4);
  std::vector<std::thread> fils;
  for (int t = 0; t < 4; ++t)
    fils.emplace_back([&, t] {
      for (int k = 0; k < 12; ++k) vus[std::size_t(t)].push_back(travail(k));
    });
  for (auto& f : fils) f.join();
  for (int k = 0; k < 12; ++k) {
    const auto attendu = travail(k);
    for (int t = 0; t < 4; ++t) {
      EXPECT_EQ(vus[std::size_t(t)][std::size_t(k)].first, attendu.first) << k;
      EXPECT_TRUE(vus[std::size_t(t)][std::size_t(k)].second == attendu.second) << k;
    }
  }
}

}  // namespace
