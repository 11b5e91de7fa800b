// Soft shadows that fade out whole around pills, cards, photos and titles;
// a highlight bar that holds the letters' tails; a figure's number and its
// ring counting together; units that agree with the number shown. Frames of
// each are left in $ORVALIN_CAPTURES for review by eye.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "support/dossier_temporaire.hpp"
#include "video/adapters/dessin/visuels.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/domain/ecriture.hpp"
#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
using namespace orvalin::video;
using namespace orvalin::video::adapters;

Composition composition_d_ombres(Json scenes, const std::string& qualite) {
  auto lu = lire_composition(
      Json{{"title", "Chantier"}, {"format", "landscape"}, {"quality", qualite}, {"scenes", std::move(scenes)}});
  if (!lu.ok()) throw std::runtime_error(lu.erreur().message);
  return *lu;
}

std::unique_ptr<Moteur> moteur_d_ombres(const std::string& qualite = "1080p") {
  return std::make_unique<Moteur>(
      composition_d_ombres(Json::array({{{"duration", 2}, {"html", "<p>Bonjour</p>"}}}), qualite));
}

Calque calque_d_ombres(const Json& valeurs) {
  auto r = lire_calque(valeurs);
  if (!r.ok()) throw std::runtime_error(r.erreur().message);
  return *r;
}

Rgb pixel_d_ombres(const Image& i, int x, int y) {
  const std::uint8_t* p = i.ligne(y) + 3 * x;
  return {p[0], p[1], p[2]};
}

std::uint8_t masque_en(const Lutin& l, int x, int y) { return l.masque.ligne(y)[x]; }

// Every pixel of the sprite's outer rows and columns is transparent: its
// shadow stops inside the picture, it is not cut by it.
bool bords_transparents(const Lutin& l) {
  const auto [w, h] = l.taille();
  for (int x = 0; x < w; ++x)
    if (masque_en(l, x, 0) || masque_en(l, x, h - 1)) return false;
  for (int y = 0; y < h; ++y)
    if (masque_en(l, 0, y) || masque_en(l, w - 1, y)) return false;
  return true;
}

void capturer(const Image& image, const std::string& nom) {
  const char* captures = std::getenv("ORVALIN_CAPTURES");
  if (!captures) return;
  const auto octets = png(image);
  ASSERT_TRUE(octets.ok());
  orvalin::tests::ecrire_fichier(std::filesystem::path(captures) / "video" / nom, *octets);
}

// --- Shadows ---------------------------------------------------------------------------------

TEST(OmbresDouces, l_ombre_s_estompe_entiere_autour_de_son_image) {
  struct Cas {
    double rayon;
    int decalage;
  };
  for (const Cas c : {Cas{12, 6}, Cas{15, 8}, Cas{4.5, 3}, Cas{24, 12}}) {
    SCOPED_TRACE(std::to_string(c.rayon) + " / " + std::to_string(c.decalage));
    // A pill that fills its picture: before, its shadow had no room at all.
    constexpr int L = 200, H = 60;
    Surface toile(L, H);
    rectangle_arrondi(toile, 0, 0, L, H, H / 2, {255, 180, 0, 255});
    const Lutin l = lutin_ombre(toile.rgba(), c.rayon, c.decalage);
    const int d = l.debord;
    ASSERT_EQ(d, debord_d_ombre(c.rayon, c.decalage));
    EXPECT_EQ(l.taille(), (std::pair{L + 2 * d, H + 2 * d}));
    EXPECT_EQ(l.boite(), (std::pair{L, H}));
    EXPECT_TRUE(bords_transparents(l));
    // The picture is kept at its place, opaque.
    EXPECT_EQ(masque_en(l, d + L / 2, d + H / 2), 255);
    EXPECT_EQ(pixel_d_ombres(l.rgb, d + L / 2, d + H / 2), (Rgb{255, 180, 0}));
    // The shadow lies under it: darker below than above, present one radius
    // below the pill, and past the rounded corner.
    const int sous = d + H + static_cast<int>(c.rayon);
    EXPECT_GT(masque_en(l, d + L / 2, sous), 10);
    EXPECT_GT(masque_en(l, d + L / 2, sous), masque_en(l, d + L / 2, d - static_cast<int>(c.rayon)));
    EXPECT_GT(masque_en(l, d + 4, d + H + 2), 0);
    // Black: a shadow adds darkness, never colour.
    EXPECT_EQ(pixel_d_ombres(l.rgb, d + L / 2, sous), (Rgb{0, 0, 0}));
  }
}

TEST(OmbresDouces, pilule_carte_et_photo_gardent_leur_place_et_leur_ombre_entiere) {
  auto m = moteur_d_ombres();
  const auto appel =
      m->mesurer_appel(calque_d_ombres({{"type", "call_to_action"}, {"text", "Devis gratuit"}}), 1600, 1.0);
  ASSERT_TRUE(appel && appel->sous_lutins.size() == 1);
  const Lutin& pilule = appel->sous_lutins.front();
  EXPECT_GT(pilule.debord, 0);
  EXPECT_EQ(pilule.boite(), (std::pair{appel->largeur, appel->hauteur}));
  EXPECT_TRUE(bords_transparents(pilule));
  // The shadow is there past the pill's old canvas (12 e around the pill).
  const int d = pilule.debord;
  const int m12 = m->px(12);
  EXPECT_GT(masque_en(pilule, d + appel->largeur / 2, d + appel->hauteur + 2), 0);
  EXPECT_GT(masque_en(pilule, d + appel->largeur / 2, d + appel->hauteur - m12 + 6), 40);

  const auto contact = m->mesurer_appel(
      calque_d_ombres({{"type", "call_to_action"}, {"text", "Appelez-nous"}, {"contact", "06 12 34 56 78"}}), 1600,
      1.0);
  ASSERT_TRUE(contact && contact->sous_lutins.size() == 2);
  const Lutin& carte = contact->sous_lutins[1];
  EXPECT_GT(carte.debord, 0);
  EXPECT_TRUE(bords_transparents(carte));
  EXPECT_GT(masque_en(carte, carte.debord + carte.boite().first / 2, carte.debord + carte.boite().second + 4), 0);

  // Pasted on a light frame, the pill sits in its box and its shadow fades
  // below it, with no hard edge where its old canvas ended.
  Image frame = Image::unie(m->largeur, m->hauteur, 3, {235, 235, 235, 255});
  const int x = 300, y = 300;
  m->coller(frame, pilule, x, y, 1.0);
  EXPECT_EQ(pixel_d_ombres(frame, x + appel->largeur / 2, y + m12 + 2), m->accent);
  const int bas = y + appel->hauteur;  // where the old canvas stopped
  const int avant = pixel_d_ombres(frame, x + appel->largeur / 2, bas - 1).r;
  const int apres = pixel_d_ombres(frame, x + appel->largeur / 2, bas).r;
  EXPECT_LT(avant, 235);
  EXPECT_LE(std::abs(avant - apres), 4);  // a smooth fade, not a step
  EXPECT_EQ(pixel_d_ombres(frame, x - d - 1, y - d - 1), (Rgb{235, 235, 235}));
  m->coller(frame, carte, 300, 600, 1.0);
  capturer(frame, "ombres_pilule_et_carte.png");
}

TEST(OmbresDouces, l_ombre_d_un_titre_tient_dans_sa_marge) {
  for (const std::string qualite : {"720p", "1080p"}) {
    auto m = moteur_d_ombres(qualite);
    const auto fonte = police("segoe", true, m->px(84));
    const Lutin titre =
        lutin_texte({"Façade à l’identique", "en 3 jours"}, *fonte, BLANC, Alignement::centre, m->echelle);
    EXPECT_EQ(titre.debord, 0);
    EXPECT_TRUE(bords_transparents(titre)) << qualite;
  }
}

// --- Highlight ------------------------------------------------------------------------------

TEST(Surlignage, la_barre_tient_les_queues_des_lettres) {
  auto m = moteur_d_ombres();
  auto mesure = m->mesurer(calque_d_ombres({{"type", "text"},
                                             {"role", "subtitle"},
                                             {"text", "Votre façade en 3 jours"},
                                             {"highlight", "façade en 3 jours"}}),
                           1700, 1.0, "center");
  ASSERT_TRUE(mesure);
  Element e = *mesure;
  ASSERT_EQ(e.lignes.size(), 1u);
  ASSERT_EQ(e.segments.size(), 1u);
  e.x = 100;
  e.y = 300;
  e.debut = 0;
  const Fonte& fonte = *e.fonte;
  const std::vector<PlaceDuMot> places = disposition(e.lignes, fonte, Alignement::centre, m->echelle);
  ASSERT_EQ(places.size(), 5u);  // Votre façade en 3 jours
  const double base = (fonte.ascendant() - fonte.descendant()) / 2;
  const Zone s = e.segments.front();
  // The box reaches the face's descender line.
  EXPECT_GE(s.y1, places[1].y + base + fonte.descendant());

  Image frame = Image::unie(m->largeur, m->hauteur, 3, {0, 0, 0, 255});
  m->dessiner(frame, e, e.fin_d_entree() + 1.0);
  capturer(frame, "surlignage_facade_jours.png");

  struct Lettre {
    std::size_t mot;
    std::string avant;  // the letters of the word before it
    std::string lettre;
  };
  for (const Lettre& l : {Lettre{1, "fa", "ç"}, Lettre{4, "", "j"}}) {
    SCOPED_TRACE(l.lettre);
    const PlaceDuMot& p = places[l.mot];
    const double x0 = p.debut + fonte.avance(l.avant);
    const Encre encre = fonte.encre(l.lettre);
    const int gauche = e.x + static_cast<int>(std::floor(x0 + encre.x0));
    const int droite = e.x + static_cast<int>(std::ceil(x0 + encre.x1));
    const double ligne_de_base = e.y + p.y + base;
    const int queue = static_cast<int>(std::ceil(ligne_de_base + encre.y1));  // the tail's bottom
    ASSERT_GT(encre.y1, 0) << "a letter with a descender";
    // Under the tail's bottom, the box's colour all along the letter.
    for (int x = gauche; x < droite; ++x) EXPECT_EQ(pixel_d_ombres(frame, x, queue + 1), m->accent) << x;
    // The tail itself is in the colour that reads on the accent, never the
    // text's white: nothing whitish from the baseline down, box or not.
    for (int y = static_cast<int>(ligne_de_base); y < queue + 6; ++y)
      for (int x = gauche; x < droite; ++x) ASSERT_LT(pixel_d_ombres(frame, x, y).b, 100) << x << "," << y;
  }
}

// --- Counter and ring -----------------------------------------------------------------------

struct Chiffre {
  std::unique_ptr<Moteur> m;
  const Element* chiffre = nullptr;
  const Element* anneau = nullptr;
};

Chiffre chiffre_a_anneau(double valeur, const std::string& unite) {
  Chiffre c;
  c.m = std::make_unique<Moteur>(composition_d_ombres(
      Json::array({{{"duration", 2},
                    {"background_color", "#14284B"},
                    {"layers", Json::array({{{"type", "figure"},
                                             {"value", valeur},
                                             {"unit", unite},
                                             {"label", "chantiers à l’heure"},
                                             {"visual", "ring"}}})}}}),
      "720p"));
  for (const Element& e : c.m->scenes.at(0).elements) {
    if (e.genre == "chiffre") c.chiffre = &e;
    if (e.genre == "visuel") c.anneau = &e;
  }
  return c;
}

// The number the figure shows at tau: the one whose sprite, pasted where the
// figure pastes it, gives the same pixels as the figure drawn alone.
std::optional<int> nombre_montre(const Chiffre& c, double valeur, double tau) {
  const Moteur& m = *c.m;
  const Element& e = *c.chiffre;
  Image dessine = Image::unie(m.largeur, m.hauteur, 3, {0, 0, 0, 255});
  m.dessiner(dessine, e, tau);
  const Etat etat = m.etat(e, tau);
  const int hauteur = static_cast<int>(std::lround(e.fonte->taille() * 1.2));
  std::optional<int> trouve;
  int largeur_trouvee = 0;
  for (int n = 0; n <= static_cast<int>(valeur); ++n) {
    const Lutin l = lutin_texte({domain::nombre(n)}, *e.fonte, e.teinte, Alignement::centre, m.echelle);
    Image seul = Image::unie(m.largeur, m.hauteur, 3, {0, 0, 0, 255});
    m.coller(seul, l, e.x, e.y + etat.dy, etat.opacite);
    const int droite = e.x + l.rgb.largeur - m.px(6);  // where the unit starts
    bool pareil = true;
    for (int y = e.y; y < e.y + hauteur && pareil; ++y)
      for (int x = e.x; x < droite && pareil; ++x) pareil = pixel_d_ombres(seul, x, y) == pixel_d_ombres(dessine, x, y);
    // "5" also matches the left of "50": the widest match is the reading.
    if (pareil) {
      if (trouve && largeur_trouvee == l.rgb.largeur) return std::nullopt;  // not one reading
      if (!trouve || l.rgb.largeur > largeur_trouvee) {
        trouve = n;
        largeur_trouvee = l.rgb.largeur;
      }
    }
  }
  return trouve;
}

// The share of the full circle the ring's arc covers at tau, read on the
// visual drawn alone: the last angle, clockwise from twelve o'clock, where
// the stroke's middle is in the strong colour.
double arc_montre(const Chiffre& c, double tau) {
  const Moteur& m = *c.m;
  const Element& e = *c.anneau;
  Image dessine = Image::unie(m.largeur, m.hauteur, 3, {0, 0, 0, 255});
  m.dessiner(dessine, e, tau);
  // The ring's outer box: every pixel the visual painted (its track is
  // drawn whole from the start, its pictogram lies inside).
  int x0 = m.largeur, y0 = m.hauteur, x1 = 0, y1 = 0;
  for (int y = 0; y < m.hauteur; ++y)
    for (int x = 0; x < m.largeur; ++x)
      if (pixel_d_ombres(dessine, x, y) != Rgb{0, 0, 0}) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x + 1);
        y1 = std::max(y1, y + 1);
      }
  const double cote = std::min(x1 - x0, y1 - y0);
  const double rayon = (cote - 0.09 * cote) / 2;  // to the stroke's middle
  const double cx = (x0 + x1) / 2.0;
  const double cy = (y0 + y1) / 2.0;
  double dernier = 0;
  for (double degres = 0.5; degres < 360; degres += 0.5) {
    const double a = (degres - 90) * std::numbers::pi / 180;
    const Rgb p = pixel_d_ombres(dessine, static_cast<int>(cx + rayon * std::cos(a)),
                                 static_cast<int>(cy + rayon * std::sin(a)));
    if (std::abs(p.r - m.fort.r) + std::abs(p.g - m.fort.g) + std::abs(p.b - m.fort.b) < 40) dernier = degres;
  }
  return dernier / 360;
}

TEST(CompteDuChiffre, le_nombre_et_son_anneau_avancent_ensemble) {
  constexpr double VALEUR = 80;
  const Chiffre c = chiffre_a_anneau(VALEUR, "%");
  ASSERT_TRUE(c.chiffre && c.anneau);
  // Read while counting, early, midway and near the end, once the ring has
  // faded in.
  for (const double apres : {0.2, 0.45, 0.8}) {
    const double tau = c.anneau->debut + apres;
    SCOPED_TRACE(apres);
    const auto n = nombre_montre(c, VALEUR, tau);
    ASSERT_TRUE(n);
    ASSERT_GT(*n, 0);
    ASSERT_LT(*n, VALEUR);
    // The arc's share of the circle is the shown share of 100 %, within the
    // number's rounding and the reading's half degree.
    EXPECT_NEAR(arc_montre(c, tau), *n / 100.0, 0.5 / 100 + 1.0 / 360);
    capturer(c.m->image(tau), "compte_et_anneau_" + std::to_string(static_cast<int>(apres * 100)) + ".png");
  }
  // At rest: the whole value and its arc.
  EXPECT_EQ(nombre_montre(c, VALEUR, c.chiffre->debut + 3), 80);
  EXPECT_NEAR(arc_montre(c, c.chiffre->debut + 3), 0.8, 1.0 / 360);
}

TEST(CompteDuChiffre, l_unite_s_accorde_au_nombre_montre) {
  struct Cas {
    std::string unite;
    double valeur;
    int decimales;
    std::string langue;
    std::string attendue;
  };
  const std::vector<Cas> cas{
      {"semaines", 1, 0, "fr", "semaine"},
      {"semaines", 1.4, 0, "fr", "semaine"},
      {"semaines", 1.5, 0, "fr", "semaines"},  // written 2
      {"semaines", 2, 0, "fr", "semaines"},
      {"jours", 0, 0, "fr", "jour"},
      {"jours", 1.5, 1, "fr", "jour"},  // 1,5 jour
      {"ans", 1, 0, "fr", "an"},
      {"mois", 1, 0, "fr", "mois"},
      {"devis", 1, 0, "fr", "devis"},
      {"années d'expérience", 1, 0, "fr", "année d'expérience"},
      {"chantiers livrés", 1, 0, "fr", "chantier livré"},
      {"chantiers de façades", 1, 0, "fr", "chantier de façades"},
      {"m²", 1, 0, "fr", "m²"},
      {"%", 1, 0, "fr", "%"},
      {"niveaux", 1, 0, "fr", "niveau"},
      {"weeks", 1, 0, "en", "week"},
      {"weeks", 0, 0, "en", "weeks"},
      {"weeks", 1.5, 1, "en", "weeks"},
      {"companies", 1, 0, "en", "company"},
      {"boxes", 1, 0, "en", "box"},
  };
  for (const Cas& c : cas)
    EXPECT_EQ(domain::unite_accordee(c.unite, c.valeur, c.decimales, c.langue), c.attendue)
        << c.unite << " " << c.valeur << " " << c.langue;

  // On the way to 3 weeks, the figure reads « 1 semaine », then « 2 semaines ».
  const Chiffre ch = chiffre_a_anneau(3, "semaines");
  ASSERT_TRUE(ch.chiffre);
  EXPECT_EQ(ch.m->valeur(ch.chiffre->calque, 1.0 / 3), "1\u00A0semaine");
  EXPECT_EQ(ch.m->valeur(ch.chiffre->calque, 1.0), "3\u00A0semaines");
  // Drawn: find an instant that shows 1 and read the unit beside it.
  const Element& e = *ch.chiffre;
  std::optional<double> un;
  for (double t = 0; t < visuels::DUREE_DU_COMPTE && !un; t += 1.0 / 30)
    if (nombre_montre(ch, 3, e.debut + t) == 1) un = e.debut + t;
  ASSERT_TRUE(un);
  auto unite_montree = [&](double tau, const std::string& texte) {
    Image dessine = Image::unie(ch.m->largeur, ch.m->hauteur, 3, {0, 0, 0, 255});
    ch.m->dessiner(dessine, e, tau);
    const Etat etat = ch.m->etat(e, tau);
    const Lutin nombre = lutin_texte({domain::nombre(tau > e.debut + 2 ? 3 : 1)}, *e.fonte, e.teinte,
                                     Alignement::centre, ch.m->echelle);
    const Lutin& pose = e.caches.at(texte == "semaine" ? "unite au singulier" : "unite");
    Image attendu = Image::unie(ch.m->largeur, ch.m->hauteur, 3, {0, 0, 0, 255});
    ch.m->coller(attendu, nombre, e.x, e.y, etat.opacite);
    ch.m->coller(attendu, pose, e.x + nombre.rgb.largeur - ch.m->px(6),
                 e.y + static_cast<int>(std::lround(e.fonte->taille())) - pose.rgb.hauteur + ch.m->px(10),
                 etat.opacite);
    if (!e.sous_lutins.empty())
      ch.m->coller(attendu, e.sous_lutins.front(), e.x,
                   e.y + static_cast<int>(std::lround(e.fonte->taille() * 1.2)), etat.opacite);
    return attendu == dessine;
  };
  EXPECT_TRUE(unite_montree(*un, "semaine"));
  EXPECT_TRUE(unite_montree(e.debut + 3, "semaines"));
  capturer(ch.m->image(*un), "compte_une_semaine.png");
}

}  // namespace
