// Element animation and drawing: states of the entrances and the exit, the
// paste of a sprite, each kind drawn at chosen instants onto a black frame,
// and caches that give the same frame whatever order (and thread) the frames
// are drawn in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "video/adapters/dessin/visuels.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
using namespace orvalin::video;
using namespace orvalin::video::adapters;

Json composition_des_elements(Json scenes, const std::string& qualite = "720p") {
  return {{"title", "Chantier"}, {"format", "landscape"}, {"quality", qualite}, {"scenes", std::move(scenes)}};
}

Composition lue_des_elements(const Json& valeurs) {
  auto lu = lire_composition(valeurs);
  if (!lu.ok()) throw std::runtime_error(lu.erreur().message);
  return *lu;
}

// An engine whose one scene is free HTML: nothing is laid out, the elements
// under test are made by hand or measured by the engine itself.
std::unique_ptr<Moteur> moteur_libre(const std::string& qualite = "720p") {
  return std::make_unique<Moteur>(lue_des_elements(
      composition_des_elements(Json::array({{{"duration", 3}, {"html", "<p>Bonjour</p>"}}}), qualite)));
}

Calque calque(const Json& valeurs) {
  auto r = lire_calque(valeurs);
  if (!r.ok()) throw std::runtime_error(r.erreur().message);
  return *r;
}

Lutin uni(int l, int h, Rgb couleur) { return Lutin::de(Image::unie(l, h, 3, avec_alpha(couleur))); }
Image noire(const Moteur& m) { return Image::unie(m.largeur, m.hauteur, 3, {0, 0, 0}); }

Rgb pixel_de_l_element(const Image& i, int x, int y) {
  const std::uint8_t* p = i.ligne(y) + 3 * x;
  return {p[0], p[1], p[2]};
}

// The smallest box holding every pixel that is not black, or none.
std::optional<Zone> peint(const Image& i) {
  std::optional<Zone> z;
  for (int y = 0; y < i.hauteur; ++y)
    for (int x = 0; x < i.largeur; ++x) {
      const std::uint8_t* p = i.ligne(y) + 3 * x;
      if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
      if (!z) z = Zone{x, y, x + 1, y + 1};
      z->x0 = std::min(z->x0, x);
      z->y0 = std::min(z->y0, y);
      z->x1 = std::max(z->x1, x + 1);
      z->y1 = std::max(z->y1, y + 1);
    }
  return z;
}

Image dessin(const Moteur& m, const Element& e, double tau) {
  Image i = noire(m);
  m.dessiner(i, e, tau);
  return i;
}

Element a_la_main(const std::string& genre, int x, int y, int l, int h) {
  Element e{genre, Calque{}, x, y};
  e.largeur = l;
  e.hauteur = h;
  return e;
}

// --- States and paste -------------------------------------------------------------------------

TEST(AnimationDesElements, etats_des_entrees_et_de_la_sortie) {
  auto m = moteur_libre("1080p");  // e = 1.5
  struct Cas {
    const char* entree;
    double t;  // after the start
    Etat attendu;
  };
  const std::vector<Cas> cas{
      {"fade", -0.01, {0, 0, 0, 1}},
      {"words", -0.01, {0, 0, 0, 1}},
      {"fade", 0, {0, 0, 0, 1}},
      {"fade", 0.3, {1 - std::exp2(-5), 0, 0, 1}},
      {"fade", 0.6, {1, 0, 0, 1}},
      {"slide_up", 0, {0, 0, 45, 1}},
      {"slide_left", 0, {0, 60, 0, 1}},
      {"slide_left", 0.6, {1, 0, 0, 1}},
      {"spring", 0, {0, 0, 0, 0.6}},
      {"reveal", 0, {0, 0, 0, 0.85}},
      {"none", 0, {1, 0, 0, 1}},
      {"typewriter", 0, {1, 0, 0, 1}},
      {"words", 0, {1, 0, 0, 1}},
      {"bandeau", 0, {0, 0, 0, 1}},
      {"visuel", 0.6, {1, 0, 0, 1}},
  };
  for (const Cas& c : cas) {
    Element e = a_la_main("texte", 0, 0, 10, 10);
    e.entree = c.entree;
    e.debut = 2.0;
    const Etat s = m->etat(e, 2.0 + c.t);
    SCOPED_TRACE(std::string(c.entree) + " t=" + std::to_string(c.t));
    EXPECT_NEAR(s.opacite, c.attendu.opacite, 1e-9);
    EXPECT_NEAR(s.dx, c.attendu.dx, 1e-9);
    EXPECT_NEAR(s.dy, c.attendu.dy, 1e-9);
    EXPECT_NEAR(s.echelle, c.attendu.echelle, 1e-9);
  }
  // Springs settle at scale 1.
  Element ressort = a_la_main("icone", 0, 0, 10, 10);
  ressort.entree = "spring";
  EXPECT_NEAR(m->etat(ressort, 5.0).echelle, 1.0, 1e-3);

  // The exit: fades out in 0.3 s while rising 16 e.
  Element e = a_la_main("texte", 0, 0, 10, 10);
  e.entree = "none";
  e.sortie = 2.0;
  for (const auto& [tau, attendu] : std::vector<std::pair<double, Etat>>{
           {2.0, {1, 0, 0, 1}}, {2.15, {0.5, 0, -12, 1}}, {2.3, {0, 0, -24, 1}}, {9.0, {0, 0, -24, 1}}}) {
    const Etat s = m->etat(e, tau);
    EXPECT_NEAR(s.opacite, attendu.opacite, 1e-9) << tau;
    EXPECT_NEAR(s.dy, attendu.dy, 1e-9) << tau;
  }

  // The first scene's hook: a start moved before 0 is part-way in at 0.
  Element accroche = a_la_main("texte", 0, 0, 10, 10);
  accroche.debut = -AVANCE_S;
  EXPECT_NEAR(m->etat(accroche, 0.0).opacite, 1 - std::exp2(-2), 1e-9);
}

TEST(AnimationDesElements, coller_opacite_echelle_et_position_arrondie) {
  auto m = moteur_libre();
  const Lutin rouge = uni(10, 10, {255, 0, 0});
  struct Cas {
    double x, opacite, echelle;
    std::optional<Zone> boite;
    int rouge;  // at the box's centre
  };
  const std::vector<Cas> cas{
      {20, 0.01, 1.0, std::nullopt, 0},
      {20, 0.5, 1.0, Zone{20, 20, 30, 30}, 128},
      {20, 0.995, 1.0, Zone{20, 20, 30, 30}, 255},  // from 0.99 the mask is used as it is
      {10.5, 1.0, 1.0, Zone{10, 20, 20, 30}, 255},  // halves round to even
      {11.5, 1.0, 1.0, Zone{12, 20, 22, 30}, 255},
      {20, 1.0, 2.0, Zone{15, 15, 35, 35}, 255},    // about its centre
      {20, 1.0, 1.004, Zone{20, 20, 30, 30}, 255},  // within 0.005: not resampled
      {20, 1.0, 0.01, Zone{24, 24, 25, 25}, 255},   // never under one pixel
  };
  for (const Cas& c : cas) {
    Image i = noire(*m);
    m->coller(i, rouge, c.x, 20, c.opacite, c.echelle);
    SCOPED_TRACE("x=" + std::to_string(c.x) + " opacite=" + std::to_string(c.opacite) +
                 " echelle=" + std::to_string(c.echelle));
    const auto b = peint(i);
    EXPECT_EQ(b, c.boite);
    if (b) {
      EXPECT_EQ(pixel_de_l_element(i, (b->x0 + b->x1) / 2, (b->y0 + b->y1) / 2).r, c.rouge);
    }
  }
}

// --- Texts ----------------------------------------------------------------------------------

TEST(DessinDesElements, machine_a_ecrire_lettre_a_lettre_depuis_la_gauche) {
  auto m = moteur_libre();
  const FontePartagee fonte = police(m->theme.font, false, 40);
  Element e = a_la_main("texte", 100, 50, 600, 120);
  e.entree = "typewriter";
  e.aligne = "center";
  e.fonte = fonte;
  e.teinte = {250, 250, 250};
  e.lignes = {"Été chaud", "ici"};  // 9 + 3 characters
  e.sortie = 2.0;
  const auto attendu = [&](const Lignes& lignes, int y, double opacite) {
    Image i = noire(*m);
    adapters::coller(i, lutin_texte(lignes, *fonte, e.teinte, Alignement::gauche, m->echelle), 100, y, opacite);
    return i;
  };
  const auto apres = [](int lettres) { return (lettres + 0.5) / LETTRES_PAR_S; };
  EXPECT_EQ(dessin(*m, e, 0.0), attendu({" ", " "}, 50, 1.0));
  // Characters, not bytes: "É" is two bytes.
  EXPECT_EQ(dessin(*m, e, apres(1)), attendu({"É", " "}, 50, 1.0));
  EXPECT_EQ(dessin(*m, e, apres(10)), attendu({"Été chaud", "i"}, 50, 1.0));
  EXPECT_EQ(dessin(*m, e, 1.9), attendu({"Été chaud", "ici"}, 50, 1.0));
  // The exit alone moves it: half-way, half opacity (as the engine computes
  // it, a hair off 0.5) and 8 px up.
  const double moitie = 1 - domain::adoucir((2.15 - 2.0) / SORTIE_S, domain::Courbe::entree_sortie);
  EXPECT_NEAR(moitie, 0.5, 1e-9);
  EXPECT_EQ(dessin(*m, e, 2.15), attendu({"Été chaud", "ici"}, 42, moitie));
  // Only the whole text is kept: the partial ones are shown once each.
  EXPECT_EQ(e.caches.size(), 1u);
}

TEST(DessinDesElements, mot_par_mot_puis_texte_entier_et_surlignage) {
  auto m = moteur_libre();
  auto mesure = m->mesurer(calque({{"type", "text"},
                                   {"text", "Nos chantiers livrés à temps"},
                                   {"entrance", "words"},
                                   {"highlight", "livrés à temps"}}),
                           1000, 1.0, "center");
  ASSERT_TRUE(mesure);
  Element e = *mesure;
  e.x = 100;
  e.y = 200;
  e.debut = 0.5;
  ASSERT_EQ(e.mots.size(), 5u);
  ASSERT_EQ(e.segments.size(), 1u);
  ASSERT_TRUE(e.repeint && e.lutin);

  EXPECT_FALSE(peint(dessin(*m, e, 0.49)));
  // The first word alone, rising into its place.
  const MotPose& premier = e.mots.front();
  const auto b = peint(dessin(*m, e, 0.5 + e.retard + 0.05));
  ASSERT_TRUE(b);
  EXPECT_GE(b->x0, e.x + premier.x);
  EXPECT_LE(b->x1, e.x + premier.x + premier.lutin.rgb.largeur);

  // From start + delay + 0.09 s a word + 0.45 s: the whole sprite.
  const double fin_des_mots = 0.5 + e.retard + MOT_S * 5 + MOT_DUREE;
  Image entier_ = noire(*m);
  adapters::coller(entier_, *e.lutin, e.x, e.y);
  EXPECT_EQ(dessin(*m, e, fin_des_mots), entier_);

  // The highlight starts 0.1 s after the words and grows left to right.
  const double debut = e.fin_d_entree() - SURLIGNE_S;
  EXPECT_NEAR(debut, fin_des_mots + 0.1, 1e-9);
  const Zone s = e.segments.front();
  const int milieu = e.y + (s.y0 + s.y1) / 2;
  const int gauche = e.x + s.x0 + 3;  // in the bar's margin, before the first letter
  const int droite = e.x + s.x1 - 3;
  // Nothing while k is 0.01 or less (k = 0.0069 here), though the bar would be 2 px wide.
  const Image naissant = dessin(*m, e, debut + 0.0005);
  for (int x = e.x + s.x0; x < e.x + s.x1; ++x) ASSERT_NE(pixel_de_l_element(naissant, x, milieu), m->accent) << x;
  const Image moitie = dessin(*m, e, debut + 0.1 * SURLIGNE_S);  // expo: half-way
  EXPECT_EQ(pixel_de_l_element(moitie, gauche, milieu), m->accent);
  EXPECT_NE(pixel_de_l_element(moitie, droite, milieu), m->accent);
  EXPECT_EQ(pixel_de_l_element(dessin(*m, e, debut + SURLIGNE_S), droite, milieu), m->accent);
}

TEST(DessinDesElements, liste_en_cascade_trace_revelee_et_logo_devoile) {
  auto m = moteur_libre();
  // Items start 0.3 s apart and slide in from the right.
  Element liste = a_la_main("liste", 100, 100, 100, 76);
  liste.entree = "slide_left";
  liste.sous_lutins = {uni(100, 20, {200, 0, 0}), uni(100, 20, {0, 200, 0}), uni(100, 20, {0, 0, 200})};
  const auto premier = peint(dessin(*m, liste, 0.3));
  ASSERT_TRUE(premier);
  EXPECT_EQ(premier->y0, 100);
  EXPECT_EQ(premier->y1, 120);  // the second item is only at its start
  EXPECT_GT(premier->x0, 100);  // still sliding
  EXPECT_EQ(peint(dessin(*m, liste, 5.0)), (Zone{100, 100, 200, 176}));  // 20 + 8 + 20 + 8 + 20

  // A title's trace is revealed left to right over 0.6 s at full opacity,
  // while the text fades in.
  constexpr Rgb TRACE{0, 120, 255};
  Element titre = a_la_main("texte", 300, 300, 200, 50);
  titre.lutin = uni(200, 50, {255, 255, 255});
  titre.trace = uni(240, 70, TRACE);
  titre.marge_trace = {20, 10};
  EXPECT_FALSE(peint(dessin(*m, titre, 0.0)));
  const Image moitie = dessin(*m, titre, 0.3);  // in-out: half its width
  EXPECT_EQ(pixel_de_l_element(moitie, 280 + 119, 292), TRACE);
  EXPECT_EQ(pixel_de_l_element(moitie, 280 + 121, 292), (Rgb{0, 0, 0}));
  EXPECT_EQ(peint(dessin(*m, titre, 2.0)), (Zone{280, 290, 520, 360}));

  // A logo opens from its centre as a growing disc, then shows whole.
  Element logo = a_la_main("image", 600, 100, 100, 100);
  logo.entree = "reveal";
  logo.lutin = uni(100, 100, {255, 200, 0});
  const auto ouvert = peint(dessin(*m, logo, 0.12));
  ASSERT_TRUE(ouvert);
  const Image en_cours = dessin(*m, logo, 0.12);
  EXPECT_EQ(pixel_de_l_element(en_cours, 650, 150), (Rgb{255, 200, 0}));
  // A disc, not the square shrunk by the entrance's scale: its box's corner is empty.
  EXPECT_EQ(pixel_de_l_element(en_cours, ouvert->x0 + 1, ouvert->y0 + 1), (Rgb{0, 0, 0}));
  const Image fini = dessin(*m, logo, 3.0);
  EXPECT_EQ(peint(fini), (Zone{600, 100, 700, 200}));
  EXPECT_EQ(pixel_de_l_element(fini, 600, 100), (Rgb{255, 200, 0}));  // the corners too
}

// --- Figures ---------------------------------------------------------------------------------

TEST(DessinDesElements, chiffre_compte_depuis_zero_puis_barre_d_accent) {
  auto m = moteur_libre();
  const Calque c = calque({{"type", "figure"}, {"value", 42.5}, {"unit", "%"}, {"decimals", 1}, {"label", "livrés"}});
  auto mesure = m->mesurer_chiffre(c, 600, 1.0, 1);
  ASSERT_TRUE(mesure);
  Element e = *mesure;
  e.x = 300;
  e.y = 100;
  // At its start (no fade here, to see it): "0,0 %" centred, the label under it.
  e.entree = "none";
  Image debut = noire(*m);
  const Lutin zero = lutin_texte({"0,0\u00A0%"}, *e.fonte, e.teinte, Alignement::centre, m->echelle);
  adapters::coller(debut, zero, static_cast<int>(std::nearbyint(e.x + (e.largeur - zero.rgb.largeur) / 2.0)), e.y);
  const Lutin& libelle = e.sous_lutins.at(0);
  adapters::coller(debut, libelle, static_cast<int>(std::nearbyint(e.x + (e.largeur - libelle.rgb.largeur) / 2.0)),
                   e.y + m->hauteur_valeur(e));
  EXPECT_EQ(dessin(*m, e, 0.0), debut);
  EXPECT_TRUE(e.caches.empty());  // a value on its way is not kept
  e.entree = "fade";

  const int s = e.fonte->taille();
  const int epaisseur = std::max(4, m->px(9));
  const int y_barre = e.y + static_cast<int>(std::nearbyint(s * 1.25)) + m->px(18) + epaisseur / 2;
  const int x_milieu = e.x + e.largeur / 2;
  EXPECT_NE(pixel_de_l_element(dessin(*m, e, COMPTEUR_S), x_milieu, y_barre), m->accent);
  const Image fini = dessin(*m, e, COMPTEUR_S + 1.0);
  EXPECT_EQ(pixel_de_l_element(fini, x_milieu, y_barre), m->accent);
  EXPECT_TRUE(e.caches.contains("42,5\u00A0%"));
  // The final value is drawn centred in the element's width, the label under it.
  const auto b = peint(fini);
  ASSERT_TRUE(b);
  EXPECT_LE(std::abs((b->x0 + b->x1) - (2 * e.x + e.largeur)), 2);
  EXPECT_GE(b->y1, e.y + m->hauteur_valeur(e));
}

// The settled visual is the picture of the instant it settles, whichever
// instant first asks for it.
TEST(CachesDesElements, visuel_pose_toujours_a_l_instant_ou_il_se_pose) {
  const Calque c = calque({{"type", "figure"}, {"value", 73}, {"unit", "%"}, {"visual", "ring"}});
  const double fin = visuels::fin_du_visuel("ring", 73);
  const auto image_apres = [&](std::vector<double> ordre) {
    auto m = moteur_libre();
    Element e = m->placer_visuel(c, Zone{640, 100, 1200, 620}, 0.0);
    Image derniere;
    for (double t : ordre) derniere = dessin(*m, e, t);
    return derniere;
  };
  const Image d_abord_tard = image_apres({fin + 0.7, fin + 0.04, fin + 0.7});
  const Image d_abord_tot = image_apres({fin + 0.04, fin + 0.7});
  EXPECT_EQ(d_abord_tard, d_abord_tot);

  auto m = moteur_libre();
  const Element e = m->placer_visuel(c, Zone{640, 100, 1200, 620}, 0.0);
  const visuels::Couleurs couleurs{m->fort, m->accent, couleur(m->theme.text)};
  Image attendue = noire(*m);
  adapters::coller(attendue, Lutin::de(visuels::dessiner_visuel("ring", 73, {e.largeur, e.hauteur}, fin, couleurs)),
                   e.x, e.y);
  EXPECT_EQ(d_abord_tard, attendue);
  // The ring still moves by a shade after it counts as settled: the order
  // would show without the fixed instant.
  EXPECT_NE(visuels::dessiner_visuel("ring", 73, {e.largeur, e.hauteur}, fin + 0.04, couleurs),
            visuels::dessiner_visuel("ring", 73, {e.largeur, e.hauteur}, fin + 0.7, couleurs));
  // Before it settles, every frame is drawn at its own instant.
  Image avant = noire(*m);
  adapters::coller(avant,
                   Lutin::de(visuels::dessiner_visuel("ring", 73, {e.largeur, e.hauteur}, fin - 0.5, couleurs)), e.x,
                   e.y);
  EXPECT_EQ(dessin(*m, e, fin - 0.5), avant);
  EXPECT_FALSE(e.caches.contains("fin"));
}

// --- Before/after, band, calls ---------------------------------------------------------------

TEST(DessinDesElements, avant_apres_sans_entree_ni_sortie) {
  auto m = moteur_libre();
  constexpr Rgb ROUGE{255, 0, 0}, BLEU{0, 0, 255};
  Element e = a_la_main("avant_apres", 50, 40, 200, 100);
  e.sous_lutins = {uni(200, 100, ROUGE), uni(200, 100, BLEU)};
  e.debut = 0.5;
  e.sortie = 1.0;  // ignored
  const auto partout = [&](const Image& i, Rgb c) {
    for (int y = 40; y < 140; y += 9)
      for (int x = 50; x < 250; x += 9)
        if (pixel_de_l_element(i, x, y) != c) return false;
    return true;
  };
  EXPECT_TRUE(partout(dessin(*m, e, 0.0), ROUGE));  // before its start
  EXPECT_TRUE(partout(dessin(*m, e, 0.5 + AVANT_S), ROUGE));
  // Half-way through the wipe: the after photo up to x + 100, the handle there.
  const Image moitie = dessin(*m, e, 0.5 + AVANT_S + BALAYAGE_S / 2);
  EXPECT_EQ(pixel_de_l_element(moitie, 70, 50), BLEU);
  EXPECT_EQ(pixel_de_l_element(moitie, 230, 50), ROUGE);
  EXPECT_EQ(pixel_de_l_element(moitie, 150, 45), BLANC);  // the line
  EXPECT_EQ(pixel_de_l_element(moitie, 150, 75), BLANC);  // the disc, over the line
  EXPECT_EQ(pixel_de_l_element(moitie, 145, 90), (Rgb{40, 40, 40}));  // left arrow
  EXPECT_EQ(pixel_de_l_element(moitie, 155, 90), (Rgb{40, 40, 40}));  // right arrow
  EXPECT_TRUE(partout(dessin(*m, e, 0.5 + AVANT_S + BALAYAGE_S), BLEU));
  EXPECT_TRUE(partout(dessin(*m, e, 9.0), BLEU));
}

TEST(DessinDesElements, bandeau_se_deroule_et_s_efface_sans_monter) {
  auto m = moteur_libre();
  Element e = a_la_main("bandeau", 100, 200, 308, 60);
  e.entree = "bandeau";
  e.sous_lutins = {uni(8, 60, {255, 0, 0}), uni(300, 60, {0, 0, 255})};
  e.sortie = 2.0;
  // The bar grows from its middle before the panel unrolls.
  const auto debut = peint(dessin(*m, e, 0.05));
  ASSERT_TRUE(debut);
  EXPECT_EQ(debut->x1, 108);
  EXPECT_NEAR((debut->y0 + debut->y1) / 2.0, 230, 1.0);
  EXPECT_LT(debut->y1 - debut->y0, 60);
  EXPECT_EQ(peint(dessin(*m, e, 1.9)), (Zone{100, 200, 408, 260}));
  const Image sortie = dessin(*m, e, 2.15);
  EXPECT_EQ(peint(sortie), (Zone{100, 200, 408, 260}));
  EXPECT_EQ(pixel_de_l_element(sortie, 104, 230), (Rgb{128, 0, 0}));
}

TEST(DessinDesElements, appel_rebondit_puis_bat_lentement) {
  auto m = moteur_libre();
  Element e = a_la_main("appel", 100, 100, 400, 100);
  e.entree = "appel";
  e.sous_lutins = {uni(200, 80, {255, 0, 0})};
  const auto largeur = [&](double t) {
    const auto b = peint(dessin(*m, e, t));
    return b ? b->x1 - b->x0 : 0;
  };
  EXPECT_EQ(largeur(0.0), 0);  // no opacity yet
  int plus_large = 0;
  for (double t = 0.3; t < 1.0; t += 1.0 / 30) plus_large = std::max(plus_large, largeur(t));
  EXPECT_GT(plus_large, 200);  // the bouncy landing overshoots
  // Then it beats by 4 % every 1.3 s: widest a quarter period after 1.3 s.
  EXPECT_EQ(largeur(1.0 + 1.3 / 4 + 1.3), 208);
  EXPECT_EQ(largeur(1.0 + 3 * 1.3 / 4 + 1.3), 192);
}

// --- Charts and icons ------------------------------------------------------------------------

TEST(DessinDesElements, barres_et_icone_depassent_au_plus_puis_se_posent) {
  auto m = moteur_libre();
  const Calque c = calque({{"type", "chart"},
                           {"style", "bar"},
                           {"items", Json::array({{{"label", "2023"}, {"value", 30}}, {{"label", "2024"}, {"value", 60}}})}});
  auto mesure = m->mesurer_graphique(c, 800, 500, 1.0);
  ASSERT_TRUE(mesure && mesure->graphique);
  Element e = *mesure;
  e.x = 200;
  e.y = 100;
  const Graphique& g = *e.graphique;
  const int colonne = e.x + static_cast<int>(std::nearbyint(1.5 * g.pas));  // the middle of the second bar
  const auto hauteur = [&](const Image& i) {
    int n = 0;
    for (int y = e.y; y < e.y + g.base; ++y) n += pixel_de_l_element(i, colonne, y) == m->accent;
    return n;
  };
  int la_plus_haute = 0;
  for (double t = 0.2; t < 1.2; t += 1.0 / 60) la_plus_haute = std::max(la_plus_haute, hauteur(dessin(*m, e, t)));
  EXPECT_NEAR(la_plus_haute, 1.04 * g.hauteur_barres, 1.5);
  EXPECT_NEAR(hauteur(dessin(*m, e, 4.0)), g.hauteur_barres, 1.0);
  // Every value written was at most the true one, and the true one was written.
  bool soixante = false;
  for (const auto& [texte, lutin] : e.caches) {
    if (!std::isdigit(static_cast<unsigned char>(texte.front()))) continue;  // the settled chart
    EXPECT_LE(std::stod(texte), 60.0) << texte;
    soixante = soixante || texte == "60";
  }
  EXPECT_TRUE(soixante);

  // An icon overshoots to 1.15 of its size at most and settles at 1.
  Element icone = a_la_main("icone", 300, 300, 40, 40);
  icone.entree = "spring";
  icone.lutin = uni(40, 40, {0, 200, 0});
  int la_plus_large = 0;
  for (double t = 0.2; t < 1.5; t += 1.0 / 60) {
    const auto b = peint(dessin(*m, icone, t));
    if (b) la_plus_large = std::max(la_plus_large, b->x1 - b->x0);
  }
  EXPECT_EQ(la_plus_large, 46);
  EXPECT_EQ(peint(dessin(*m, icone, 5.0)), (Zone{300, 300, 340, 340}));
}

TEST(DessinDesElements, element_incomplet_ne_dessine_rien) {
  auto m = moteur_libre();
  for (const char* genre : {"texte", "image", "liste", "chiffre", "visuel", "bandeau", "appel", "graphique", "motif",
                            "icone", "avant_apres", "inconnu"}) {
    Element e = a_la_main(genre, 10, 10, 100, 100);
    EXPECT_NO_THROW(EXPECT_FALSE(peint(dessin(*m, e, 2.0))) << genre) << genre;
  }
  // A figure element over a layer of another kind.
  Element e = a_la_main("chiffre", 10, 10, 100, 100);
  e.calque = calque({{"type", "text"}, {"text", "Bonjour"}});
  e.fonte = police(m->theme.font, true, 40);
  EXPECT_FALSE(peint(dessin(*m, e, 2.0)));
}

// --- Threads ---------------------------------------------------------------------------------

// Two threads drawing a laid-out scene's elements at shuffled instants give the
// frames one thread draws in order, with the caches filled on both sides.
TEST(CachesDesElements, dessin_sur_deux_fils_egal_au_dessin_en_ordre) {
  const Json couches = Json::array({
      {{"type", "text"}, {"text", "Rénovation de toiture"}, {"role", "title"}, {"entrance", "typewriter"}},
      {{"type", "icon"}, {"name", "house"}},
  });
  const Json couches1 = Json::array({
      {{"type", "figure"}, {"value", 1250}, {"unit", "m²"}, {"label", "posés cette année"}},
  });
  const Json couches1b = Json::array({
      {{"type", "figure"}, {"value", 64}, {"unit", "%"}, {"label", "de clients fidèles"}, {"visual", "ring"}},
  });
  const Json couches2 = Json::array({
      {{"type", "chart"},
       {"style", "progress"},
       {"items", Json::array({{{"label", "Isolation"}, {"value", 80}}, {{"label", "Charpente"}, {"value", 45}}})}},
      {{"type", "list"}, {"items", {"Devis en 48 h", "Garantie décennale"}}, {"position", "left"}},
  });
  const Json couches3 = Json::array({
      {{"type", "text"}, {"text", "Un chantier propre"}, {"role", "title"}, {"entrance", "words"},
       {"highlight", "propre"}},
      {{"type", "call_to_action"}, {"text", "Devis gratuit"}, {"contact", "05 55 12 34 56"}},
      {{"type", "lower_third"}, {"title", "Marc Delorme"}, {"subtitle", "Couvreur"}},
  });
  const Json valeurs = composition_des_elements(Json::array({{{"duration", 4}, {"layers", couches}},
                                                             {{"duration", 4}, {"layers", couches1}},
                                                             {{"duration", 4}, {"layers", couches1b}},
                                                             {{"duration", 4}, {"layers", couches2}},
                                                             {{"duration", 4}, {"layers", couches3}}}));
  struct Tache {
    int scene;
    double tau;
  };
  std::vector<Tache> taches;
  for (int s = 0; s < 5; ++s)
    for (int k = 0; k < 24; ++k) taches.push_back({s, k / 6.0});
  const auto dessiner_tache = [](const Moteur& m, const Tache& t) {
    Image i = noire(m);
    for (const Element& e : m.scenes[static_cast<std::size_t>(t.scene)].elements) m.dessiner(i, e, t.tau);
    return i;
  };

  const Moteur en_ordre(lue_des_elements(valeurs));
  ASSERT_EQ(en_ordre.scenes.size(), 5u);
  std::vector<std::string> genres;
  for (const auto& s : en_ordre.scenes) {
    EXPECT_EQ(s.erreurs, std::vector<std::string>{});
    std::string g;
    for (const Element& e : s.elements) g += e.genre + " ";
    genres.push_back(g);
  }
  EXPECT_EQ(genres, (std::vector<std::string>{"icone texte ", "chiffre ", "chiffre visuel ", "graphique liste ",
                                              "bandeau texte appel "}));
  std::vector<Image> attendues;
  for (const Tache& t : taches) attendues.push_back(dessiner_tache(en_ordre, t));

  const Moteur partage(lue_des_elements(valeurs));
  std::vector<std::size_t> ordre(taches.size());
  for (std::size_t i = 0; i < ordre.size(); ++i) ordre[i] = i;
  std::shuffle(ordre.begin(), ordre.end(), std::mt19937(42));
  std::vector<Image> obtenues(taches.size());
  {
    std::vector<std::jthread> fils;
    for (std::size_t f = 0; f < 2; ++f)
      fils.emplace_back([&, f] {
        for (std::size_t i = f; i < ordre.size(); i += 2) obtenues[ordre[i]] = dessiner_tache(partage, taches[ordre[i]]);
      });
  }
  for (std::size_t i = 0; i < taches.size(); ++i)
    EXPECT_TRUE(obtenues[i] == attendues[i]) << "scène " << taches[i].scene << " à " << taches[i].tau << " s";
  // Something was drawn, and caches were filled on the shared engine too.
  EXPECT_NE(attendues.back(), noire(en_ordre));
  std::size_t caches = 0;
  for (const auto& s : partage.scenes)
    for (const Element& e : s.elements) caches += e.caches.size();
  EXPECT_GT(caches, 0u);
}

}  // namespace
