// Measuring the text-like layers on a real engine. The engine is built on a
// composition of one free scene, so nothing is laid out behind the tests'
// back; each test sets the scene flags it needs, as the layout does.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "video/adapters/moteur/moteur.hpp"

namespace {

using namespace orvalin::video::adapters;
using orvalin::commun::Json;
using orvalin::video::domain::Calque;
using orvalin::video::domain::contraste;
using orvalin::video::domain::couleur;
using orvalin::video::domain::lire_calque;
using orvalin::video::domain::lire_composition;

// Both no-break spaces are spelled as UTF-8 bytes because they look like plain spaces in an
// editor. NBSP is U+00A0, NNBSP is the narrower U+202F, and the expected strings below depend on
// which one is used.
const std::string NBSP = "\xC2\xA0";
const std::string NNBSP = "\xE2\x80\xAF";

// These three repeat the ink, accent and primary colours of the default theme in moteur_a_mesurer.
// Change them together, or the colour expectations fail for no real reason.
const Rgb INK = couleur("#202020");
const Rgb ACCENT = couleur("#FFB400");
const Rgb FORT = couleur("#C81E1E");

// Callers override single fields with designated initialisers, so the order of the fields matters.
// With the 720p default the layout scale is 1, and sizes in the tests read directly as pixels.
struct Options {
  std::string format = "landscape";
  std::string qualite = "720p";
  std::string langue = "fr";
  Json theme = Json::object();
};

// Builds the engine through the same parsing as a real composition, then puts it in a neutral
// state: dark plain background, no photo, centred, unsplit, title bar allowed. Each call gives a
// fresh engine, so flags changed by one test or case do not leak into the next.
std::unique_ptr<Moteur> moteur_a_mesurer(Options o = {}) {
  unsetenv("WINDIR");  // the free faces, whatever the machine
  Json theme = {{"text", "#FFFFFF"}, {"accent", "#FFB400"}, {"primary", "#C81E1E"}, {"ink", "#202020"}};
  // The caller's theme is merged key by key, so passing only title_style keeps the four default
  // colours, while passing primary replaces just that one.
  for (const auto& [k, v] : o.theme.items()) theme[k] = v;
  const Json c = {{"title", "Essai"},     {"format", o.format},
                  {"quality", o.qualite}, {"language", o.langue},
                  {"theme", theme},       {"scenes", Json::array({{{"duration", 3}, {"html", "<p>libre</p>"}}})}};
  auto lue = lire_composition(c);
  EXPECT_TRUE(lue.ok());
  auto m = std::make_unique<Moteur>(*lue);
  m->sur_photo = false;
  m->fond_uni = couleur("#14284B");
  m->partage = false;
  m->a_gauche = false;
  m->sans_trait = false;
  return m;
}

// A layer that fails to parse is reported with its JSON and error message, then replaced by a
// default one. ADD_FAILURE is used because gtest's ASSERT macros return without a value and cannot
// be used in a function that returns one.
Calque calque_mesure(const Json& j) {
  auto lu = lire_calque(j);
  if (!lu.ok()) ADD_FAILURE() << j.dump() << " : " << lu.erreur().message;
  return lu.ok() ? *lu : Calque();
}

// The extra keys are written last, so they add to the text, role and type set here and would also
// win over them.
Calque calque_de_texte(const std::string& t, const std::string& role, Json plus = Json::object()) {
  Json j = {{"type", "text"}, {"text", t}, {"role", role}};
  for (const auto& [k, v] : plus.items()) j[k] = v;
  return calque_mesure(j);
}

// The colour of the sprite's most opaque pixels (the ink of its strokes).
Rgb teinte_pleine(const Lutin& l) {
  // Returns the first pixel in reading order whose mask is exactly 255. Antialiased edges, with a
  // lower mask, are passed over.
  for (int y = 0; y < l.rgb.hauteur; ++y)
    for (int x = 0; x < l.rgb.largeur; ++x)
      if (l.masque.ligne(y)[x] == 255) {
        // The colour plane has three bytes per pixel and the mask one, hence the factor 3 here and
        // not in the mask lookup.
        const auto* p = l.rgb.ligne(y) + 3 * x;
        return {p[0], p[1], p[2]};
      }
  // The failure is not fatal, so a default colour still has to be returned to the caller's
  // comparison.
  ADD_FAILURE() << "no opaque pixel";
  return {};
}

// ---------------------------------------------------------------------------------------

TEST(CouleursLisibles, sur_un_fond_uni_et_sur_une_photo) {
  auto m = moteur_a_mesurer();
  const Rgb jaune = couleur("#FFE000");
  const Rgb jaune_clair = couleur("#FFF8C0");
  const Rgb gris = couleur("#777777");  // 4.48 on white: enough for a title, not for a body
  // An empty fond stands for a photo: there is no single colour to measure contrast against, so
  // the requested colour is kept as it is.
  struct Cas {
    std::optional<Rgb> fond;
    Rgb couleur;
    std::string role;
    Rgb attendu;
  };
  // The grey at 4.48 separates the roles: a title keeps it, while a body, which needs 4.5, falls
  // back. The last case shows that the fallback is chosen by contrast: on black, white beats the
  // dark ink.
  for (const auto& c : std::vector<Cas>{
           {jaune_clair, jaune, "body", INK},
           {std::nullopt, jaune, "body", jaune},
           {couleur("#14284B"), BLANC, "body", BLANC},
           {BLANC, gris, "title", gris},
           {BLANC, gris, "body", INK},
           {BLANC, gris, "lower_third", INK},  // outside the table: 4.5
           {couleur("#000000"), couleur("#101010"), "caption", BLANC},
       }) {
    // One engine serves all the cases, so the background must be set on each round, including back
    // to empty.
    m->fond_uni = c.fond;
    EXPECT_EQ(m->lisible(c.couleur, c.role), c.attendu) << c.role;
  }
  // White or the theme's ink, never the built-in ink.
  EXPECT_EQ(m->plus_lisible(BLANC), INK);
  EXPECT_EQ(m->plus_lisible(couleur("#000000")), BLANC);
}

// A kicker tries the accent first, then the strong colour, and takes whichever first reaches a
// contrast of 3.0 with the background. If both fail, it falls back to the more readable of white
// and the theme's ink.
TEST(MesureDesTextes, un_surtitre_prend_l_accent_la_forte_ou_sa_couleur) {
  struct Cas {
    std::string nom;
    std::optional<Rgb> fond;
    Rgb attendu;
  };
  const Rgb sombre = couleur("#14284B");
  const Rgb accent_pale = couleur("#FFF3C4");  // the accent is lost on it, the strong colour reads
  const Rgb rouge_pale = couleur("#F08080");   // neither accent nor strong colour reach 3.0
  for (const auto& c : std::vector<Cas>{{"photo", std::nullopt, ACCENT},
                                        {"sombre", sombre, ACCENT},
                                        {"accent pâle", accent_pale, FORT},
                                        {"rouge pâle", rouge_pale, INK}}) {
    auto m = moteur_a_mesurer();
    m->fond_uni = c.fond;
    // Checks the case itself before its result. The accent reaches about 1.5 on this red and the
    // strong colour about 2.2. If a palette change made one of them readable, the ink would no
    // longer be the right expectation.
    if (c.nom == "rouge pâle") {
      ASSERT_LT(contraste(ACCENT, rouge_pale), 3.0);
      ASSERT_LT(contraste(FORT, rouge_pale), 3.0);
    }
    const auto e = m->mesurer_texte(calque_de_texte("01 nos chantiers", "kicker"), 900, 1.0, "center");
    ASSERT_TRUE(e) << c.nom;
    EXPECT_EQ(e->teinte, c.attendu) << c.nom;
    ASSERT_EQ(e->lignes.size(), 1u);
    // The kicker is set in capitals with a hair space (U+200A) after each letter. The literal is
    // cut before the last A because a hex escape takes every hex digit that follows it, and \x8AA
    // would be one invalid escape.
    EXPECT_NE(e->lignes[0].find("C\xE2\x80\x8AH\xE2\x80\x8A"
                                "A"),
              std::string::npos)
        << e->lignes[0];
    EXPECT_EQ(e->entree, "slide_up");
  }
}

// The size is the role's size times the factor, the enlargement and the quality's scale, rounded.
// For a portrait title, 76 x 0.9 = 68.4 gives 68 and 76 x 0.8 = 60.8 gives 61. At 0.7 it would be
// about 53, which is refused for a title: the result is empty, not a smaller text.
TEST(MesureDesTextes, taille_du_titre_selon_le_format_et_le_facteur) {
  auto portrait = moteur_a_mesurer({.format = "portrait"});
  struct Cas {
    double facteur;
    std::optional<int> taille;
  };
  for (const auto& c : std::vector<Cas>{{1.0, 76}, {0.9, 68}, {0.8, 61}, {0.7, std::nullopt}}) {
    const auto e = portrait->mesurer_texte(calque_de_texte("Nos chantiers", "title"), 600, c.facteur, "center");
    ASSERT_EQ(e.has_value(), c.taille.has_value()) << c.facteur;
    if (e) {
      EXPECT_EQ(e->fonte->taille(), *c.taille) << c.facteur;
    }
  }
  // Lowered to a subtitle, it fits at 0.7.
  EXPECT_TRUE(portrait->mesurer_texte(calque_de_texte("Nos chantiers", "subtitle"), 600, 0.7, "center"));

  // 1080p scales by 1.5, so the 76 px title becomes 114. Enlarged by 1.3 it gives 148.2, hence 148
  // below. The body stays at 60 with or without the enlargement.
  auto hd = moteur_a_mesurer({.qualite = "1080p"});
  EXPECT_EQ(hd->mesurer_texte(calque_de_texte("Nos chantiers", "title"), 1500, 1.0, "center")->fonte->taille(), 114);
  EXPECT_EQ(hd->mesurer_texte(calque_de_texte("Nos chantiers", "body"), 1500, 1.0, "center")->fonte->taille(), 60);
  // Alone in its zone: a title 1.3 times, a subtitle 1.15 times larger.
  EXPECT_EQ(hd->mesurer_texte(calque_de_texte("Nos chantiers", "title"), 1500, 1.0, "center", 1.3)->fonte->taille(),
            148);
  EXPECT_EQ(hd->mesurer_texte(calque_de_texte("Nos chantiers", "subtitle"), 1500, 1.0, "center", 1.3)->fonte->taille(),
            76);
  EXPECT_EQ(hd->mesurer_texte(calque_de_texte("Nos chantiers", "body"), 1500, 1.0, "center", 1.3)->fonte->taille(), 60);
}

// Words of one width, a width that holds one of them per line: the text
// takes as many lines as words.
TEST(MesureDesTextes, lignes_permises_selon_le_role_et_la_zone) {
  // mots is both the number of words and the number of lines needed, so tient tells whether that
  // many lines are allowed for the role, format and alignment.
  struct Cas {
    std::string role;
    std::string format;
    std::string aligne;
    bool partage;
    std::size_t mots;
    bool tient;
  };
  // The pairs of cases bracket the limits. A landscape title gets two lines when centred, three
  // when left-aligned; a split scene also lets the centred one have three. A portrait title on the
  // left stops at four, a subtitle at three, a body at four, and a kicker cannot take two.
  for (const auto& c : std::vector<Cas>{
           {"title", "landscape", "center", false, 2, true},
           {"title", "landscape", "center", false, 3, false},
           {"title", "landscape", "left", false, 3, true},
           {"title", "landscape", "center", true, 3, true},
           {"title", "landscape", "left", false, 4, false},
           {"title", "portrait", "left", false, 4, true},
           {"title", "portrait", "left", false, 5, false},
           {"subtitle", "portrait", "center", false, 3, true},
           {"subtitle", "portrait", "left", true, 4, false},
           {"body", "portrait", "left", true, 4, true},
           {"body", "portrait", "left", true, 5, false},
           {"kicker", "landscape", "center", false, 2, false},
       }) {
    auto m = moteur_a_mesurer({.format = c.format});
    m->partage = c.partage;
    const RoleDeTexte& r = role_de_texte(c.role);
    // Must match the size the engine picks at factor 1.0 and 720p, because the width below is
    // computed from this face.
    const int taille = static_cast<int>(std::nearbyint(r.taille * 1.0));
    const auto fonte = police("segoe", r.gras, taille);
    // A kicker is drawn in spaced capitals, which are wider than the source text, so the word has
    // to be measured in its spaced form.
    const std::string mot = c.role == "kicker" ? espacer_surtitre("toit") : "toit";
    // Half a word of slack plus 24 px lets one word in but not two, since two would need twice the
    // advance and a space.
    const double largeur = 1.5 * fonte->avance(mot) + 24;
    std::string t;
    for (std::size_t i = 0; i < c.mots; ++i) t += (i ? " " : "") + std::string("toit");
    const auto e = m->mesurer_texte(calque_de_texte(t, c.role), largeur, 1.0, c.aligne);
    EXPECT_EQ(e.has_value(), c.tient) << c.role << " " << c.format << " " << c.aligne << " " << c.mots;
    if (e) {
      // Confirms the assumption about the width: if two words had shared a line, the case would
      // pass without reaching the line limit.
      EXPECT_EQ(e->lignes.size(), c.mots);
    }
  }
}

TEST(MesureDesTextes, traitements_du_titre_et_barre) {
  // style is the theme's title_style, fond_du_calque a backdrop set on the layer itself.
  // traitement is the drawing expected behind the text and barre the short bar counted in its
  // height.
  struct Cas {
    std::string nom;
    std::optional<std::string> style;
    std::string role;
    bool photo;
    bool fond_du_calque;
    std::optional<std::string> traitement;
    bool barre;
  };
  // The layer's own backdrop wins, on a photo and on a subtitle alike. The theme's style reaches
  // only titles, and only off a photo. The bar appears for underline and for a theme without a
  // style, again only off a photo; plain removes it.
  for (const auto& c : std::vector<Cas>{
           {"boîte", "box", "title", false, false, "box", false},
           {"boîte sur photo", "box", "title", true, false, std::nullopt, false},
           {"rouleau du calque sur photo", "box", "title", true, true, "stroke", false},
           {"rouleau du calque, sous-titre", std::nullopt, "subtitle", false, true, "stroke", false},
           {"boîte, sous-titre", "box", "subtitle", false, false, std::nullopt, false},
           {"filets", "rule", "title", false, false, "rule", false},
           {"souligné", "underline", "title", false, false, std::nullopt, true},
           {"sans style", std::nullopt, "title", false, false, std::nullopt, true},
           {"sans style sur photo", std::nullopt, "title", true, false, std::nullopt, false},
           {"sobre", "plain", "title", false, false, std::nullopt, false},
       }) {
    Options o;
    // The key is left out, not set to an empty string, because a theme without a style has its own
    // behaviour: it gives the bar.
    if (c.style) o.theme["title_style"] = *c.style;
    auto m = moteur_a_mesurer(o);
    m->sur_photo = c.photo;
    // The photo flag and the plain colour describe the same background, so they are changed
    // together.
    if (c.photo) m->fond_uni.reset();
    const Json plus = c.fond_du_calque ? Json{{"backdrop", "stroke"}} : Json::object();
    const Calque k = calque_de_texte("Salle de bains", c.role, plus);
    EXPECT_EQ(m->traitement(k), c.traitement) << c.nom;
    const auto e = m->mesurer_texte(k, 1000, 1.0, "center");
    ASSERT_TRUE(e) << c.nom;
    EXPECT_EQ(e->trace.has_value(), c.traitement.has_value()) << c.nom;
    const int s = e->fonte->taille();
    // At the 76 px title size one line is 1.25 x 76 = 95 px and the bar 0.4 x 76, rounded to 30.
    // With the fixed 20 px this gives 145 with the bar and 115 without.
    const int ligne = static_cast<int>(std::nearbyint(1.25 * s));
    const int barre = c.barre ? static_cast<int>(std::nearbyint(0.4 * s)) : 0;
    EXPECT_EQ(e->hauteur, ligne + 20 + barre) << c.nom;
    if (c.traitement) {
      // The drawing overflows the text by these margins on each side. At 76 px they are 32 and 15,
      // so the trace is 64 px wider and 30 px taller than the element. The element's own size
      // leaves them out.
      const int mx = static_cast<int>(std::nearbyint(0.42 * s));
      const int my = static_cast<int>(std::nearbyint(0.2 * s));
      EXPECT_EQ(e->marge_trace, std::make_pair(mx, my)) << c.nom;
      EXPECT_EQ(e->retard, 0.3) << c.nom;
      EXPECT_EQ(e->trace->taille(), std::make_pair(e->largeur + 2 * mx, e->hauteur + 2 * my)) << c.nom;
    } else {
      EXPECT_EQ(e->retard, 0.0) << c.nom;
    }
  }
  // The scene forbids the bar (a kicker above it, a split layout).
  auto m = moteur_a_mesurer();
  // The default theme has no title style, so this title would get its bar; with the flag its
  // height drops from 145 to 115.
  m->sans_trait = true;
  const auto e = m->mesurer_texte(calque_de_texte("Salle de bains", "title"), 1000, 1.0, "center");
  EXPECT_EQ(e->hauteur, static_cast<int>(std::nearbyint(1.25 * 76)) + 20);
}

TEST(MesureDesTextes, un_titre_sur_rouleau_prend_une_couleur_lisible_sur_la_forte) {
  struct Cas {
    std::string texte_du_theme;
    std::string forte;
    Rgb attendu;
  };
  // The band behind the text is the background that counts. The theme's text colour is kept if it
  // reads on the strong colour, otherwise the ink replaces it. The green asked for by the layer is
  // ignored, and white stays white although the scene is nearly white.
  for (const auto& c : std::vector<Cas>{
           {"#FFFFFF", "#C81E1E", BLANC}, {"#FFFFFF", "#FACC15", INK}, {"#111111", "#FACC15", couleur("#111111")}}) {
    auto m =
        moteur_a_mesurer({.theme = {{"text", c.texte_du_theme}, {"primary", c.forte}, {"title_style", "highlight"}}});
    m->fond_uni = couleur("#F5F5F5");
    const auto e = m->mesurer_texte(calque_de_texte("Toiture", "title", {{"color", "#00FF00"}}), 1000, 1.0, "center");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->teinte, c.attendu) << c.forte;
  }
}

TEST(MesureDesTextes, images_des_traitements) {
  auto m = moteur_a_mesurer();
  const int w = 400;
  const int h = 100;
  // Treatment images are RGBA with four bytes per pixel, unlike the sprites, which keep a
  // three-byte colour plane and a separate mask.
  const auto pixel = [](const Image& i, int x, int y) {
    const auto* p = i.ligne(y) + 4 * x;
    return Rgba{p[0], p[1], p[2], p[3]};
  };
  const Image bande = m->trace_du_titre("highlight", w, h);
  // The band is inset vertically: its middle is opaque, but rows 5 and 94 of 100 remain
  // transparent.
  EXPECT_EQ(pixel(bande, w / 2, 5).a, 0);
  EXPECT_EQ(pixel(bande, w / 2, h / 2), avec_alpha(FORT));
  EXPECT_EQ(pixel(bande, w / 2, h - 6).a, 0);
  const Image cadre = m->trace_du_titre("box", w, h);
  EXPECT_EQ(pixel(cadre, w / 2, 5), avec_alpha(ACCENT));  // t = 4 from the edge, 4 thick
  EXPECT_EQ(pixel(cadre, w / 2, h / 2).a, 0);
  EXPECT_EQ(pixel(cadre, w / 2, 1).a, 0);
  // The two rules lie at a tenth of the height from the top and bottom edges, here rows 10 and 90,
  // and leave the middle empty for the text.
  const Image filets = m->trace_du_titre("rule", w, h);
  EXPECT_EQ(pixel(filets, w / 2, 10), avec_alpha(ACCENT));
  EXPECT_EQ(pixel(filets, w / 2, 90), avec_alpha(ACCENT));
  EXPECT_EQ(pixel(filets, w / 2, h / 2).a, 0);
  // With a width of 400 the rules begin at x = 60, so x = 20 must still be empty.
  EXPECT_EQ(pixel(filets, 20, 10).a, 0);  // rules run from 0.15 w
  const Image rouleau = m->trace_du_titre("stroke", w, h);
  EXPECT_EQ(rouleau.largeur, w);
  EXPECT_EQ(rouleau.hauteur, h);
  // Only a lower bound on the alpha at the centre is checked here, unlike the exact colours
  // expected of the other treatments.
  EXPECT_GT(pixel(rouleau, w / 2, h / 2).a, 200);
}

// Each word's sprite, pasted at its offset, redraws the whole text.
TEST(MesureDesTextes, mot_a_mot_chaque_mot_tombe_sur_ses_lettres) {
  for (const std::string qualite : {"720p", "1080p"}) {
    auto m = moteur_a_mesurer({.qualite = qualite});
    m->fond_uni = BLANC;  // dark text, no shadow: masks compare exactly
    // The width is scaled with the quality, 950 px at 720p and 1425 at 1080p, so that the text
    // breaks into the same two lines in both.
    const auto e = m->mesurer_texte(calque_de_texte("Rénovation complète de votre salle de bains", "title",
                                                    {{"entrance", "words"}, {"color", "#111111"}}),
                                    950 * m->echelle, 1.0, "center");
    ASSERT_TRUE(e);
    ASSERT_EQ(e->lignes.size(), 2u);
    ASSERT_EQ(e->mots.size(), 7u);
    // A single-channel image the size of the element; only the masks are compared, not the
    // colours.
    Image refait = Image::vide(e->largeur, e->hauteur, 1);
    for (const auto& mot : e->mots) {
      for (int y = 0; y < mot.lutin.masque.hauteur; ++y)
        for (int x = 0; x < mot.lutin.masque.largeur; ++x) {
          const int X = mot.x + x;
          const int Y = mot.y + y;
          // A word's sprite may reach past the edge of the element, so what falls outside is
          // skipped instead of written out of bounds.
          if (X < 0 || Y < 0 || X >= refait.largeur || Y >= refait.hauteur) continue;
          auto& p = refait.ligne(Y)[X];
          // Taking the maximum lets neighbouring sprites overlap: a transparent margin pasted
          // later does not erase the letters already there, and nothing is added twice.
          p = std::max(p, mot.lutin.masque.ligne(y)[x]);
        }
    }
    // The difference is divided by the total ink of the full sprite, so the same 10% limit holds
    // for both sizes. A word shifted off its letters counts twice, once where it is missing and
    // once where it lands.
    double ecart = 0;
    double encre = 0;
    for (int y = 0; y < refait.hauteur; ++y)
      for (int x = 0; x < refait.largeur; ++x) {
        ecart += std::abs(refait.ligne(y)[x] - e->lutin->masque.ligne(y)[x]);
        encre += e->lutin->masque.ligne(y)[x];
      }
    EXPECT_LT(ecart / encre, 0.1) << qualite;
  }
}

// Blank text still yields an element, so callers get a value and not a refusal. With no lines its
// height is the fixed 20 px alone, without the bar an unstyled title would otherwise get, and the
// requested entrance is kept.
TEST(MesureDesTextes, un_texte_de_blancs_est_un_element_vide) {
  auto m = moteur_a_mesurer();
  for (const std::string entree : {"words", "typewriter", "fade"}) {
    const auto e = m->mesurer_texte(calque_de_texte("    ", "title", {{"entrance", entree}}), 900, 1.0, "center");
    ASSERT_TRUE(e) << entree;
    EXPECT_TRUE(e->lignes.empty());
    EXPECT_TRUE(e->mots.empty());
    EXPECT_TRUE(e->segments.empty());
    EXPECT_EQ(e->hauteur, 20) << entree;
    EXPECT_EQ(e->entree, entree);
  }
}

TEST(MesureDesTextes, surlignage_d_un_texte_a_espaces_insecables) {
  auto m = moteur_a_mesurer();
  // segments is the number of rectangles expected, one for each line the highlighted words touch.
  struct Cas {
    std::string texte;
    std::string surligne;
    double largeur;
    std::size_t segments;
  };
  // The highlight is typed with plain spaces while the text holds no-break ones, ordinary or
  // narrow, and the two must still match. In the last case the phrase is broken across two lines
  // and needs two rectangles.
  for (const auto& c : std::vector<Cas>{
           {"Livré en 3" + NBSP + "jours, clés en main", "3 jours", 1200, 1},
           {"3" + NBSP + "jours pour finir votre chantier", "votre chantier", 1200, 1},
           {"Une surface de 1" + NNBSP + "250" + NBSP + "m² rénovée", "1 250 m² rénovée", 1200, 1},
           {"Une maison rénovée en quatre-vingt-dix jours", "en quatre-vingt-dix", 1100, 2},
       }) {
    const auto e =
        m->mesurer_texte(calque_de_texte(c.texte, "title", {{"highlight", c.surligne}}), c.largeur, 1.0, "center");
    ASSERT_TRUE(e) << c.texte;
    ASSERT_EQ(e->segments.size(), c.segments) << c.texte;
    // The highlighted words are drawn again over their rectangle, in white or the ink, whichever
    // reads better on the accent, because the title's own colour may not.
    ASSERT_TRUE(e->repeint);
    EXPECT_EQ(teinte_pleine(*e->repeint), m->plus_lisible(ACCENT));
    for (const auto& s : e->segments) {
      EXPECT_LT(s.x0, s.x1);
      EXPECT_GE(s.x0, 0);
      EXPECT_LE(s.x1, e->largeur);
    }
    // Segments come in reading order, the upper line first.
    if (c.segments == 2) {
      EXPECT_LT(e->segments[0].y1, e->segments[1].y1);
    }
  }
  // The rectangle spans its words' places, 8 px wider on each side, from
  // 0.56 size above their middle down to the face's descender line at least.
  const auto e = m->mesurer_texte(
      calque_de_texte("Livré en 3" + NBSP + "jours chrono", "title", {{"highlight", "3 jours"}}), 1200, 1.0, "center");
  // Recomputes the word positions with the same lines, face and centring as the engine, so the
  // rectangle can be checked against them.
  const auto places = disposition(e->lignes, *e->fonte, Alignement::centre, 1.0);
  // The no-break space ties "3" and "jours" into one word, which makes four words and puts the
  // highlighted one at index 2.
  ASSERT_EQ(places.size(), 4u);
  const int s = e->fonte->taille();
  const Zone z = e->segments[0];
  EXPECT_EQ((std::array{z.x0, z.y0, z.x1}), (std::array{static_cast<int>(std::nearbyint(places[2].debut - 8)),
                                                        static_cast<int>(std::nearbyint(places[2].y - 0.56 * s)),
                                                        static_cast<int>(std::nearbyint(places[2].fin + 8))}));
  // y is the middle of the line, so the descender line lies half of the face's full height, ascent
  // plus descent, below it.
  const double descente = places[2].y + (e->fonte->ascendant() + e->fonte->descendant()) / 2;
  EXPECT_GE(z.y1, std::max(std::nearbyint(places[2].y + 0.62 * s), descente));
  // The bottom edge is held between two bounds and not to an exact value; the extra pixel allows
  // for rounding.
  EXPECT_LE(z.y1, std::ceil(descente + 0.05 * s) + 1);
}

TEST(MesureDesListes, items_et_hauteur) {
  auto m = moteur_a_mesurer();
  const Calque liste = calque_mesure({{"type", "list"},
                                      {"items", {"Devis gratuit", "Pose en 3" + NBSP + "jours", "Garantie décennale"}},
                                      {"marker", "check"}});
  // Centring and a 1.3 enlargement are asked for on purpose: a list ignores both, staying
  // left-aligned at 46 px.
  const auto e = m->mesurer(liste, 1000, 1.0, "center", 1.3);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->genre, "liste");
  EXPECT_EQ(e->aligne, "left");
  EXPECT_EQ(e->entree, "slide_left");
  EXPECT_EQ(e->fonte->taille(), 46);  // the enlargement does not apply
  ASSERT_EQ(e->sous_lutins.size(), 3u);
  // Three items take the sum of their sprites' heights plus 16 px, and the list is as wide as its
  // widest item.
  int hauteur = 16;
  int largeur = 0;
  for (const auto& l : e->sous_lutins) {
    hauteur += l.rgb.hauteur;
    largeur = std::max(largeur, l.rgb.largeur);
  }
  EXPECT_EQ(e->hauteur, hauteur);
  EXPECT_EQ(e->largeur, largeur);

  // An item of three lines does not fit; two lines do.
  const auto fonte = police("segoe", false, 46);
  // Besides the word itself this leaves 24 + 57.5 + 2 px, narrow enough to put each of the three
  // words on its own line. Adding the advance of "décennale " below lets the first two share a
  // line, which brings the item down to two.
  const double une_ligne = fonte->avance("Garantie") + 24 + 1.25 * 46 + 2;
  const Calque longue = calque_mesure({{"type", "list"}, {"items", Json::array({"Garantie décennale incluse"})}});
  EXPECT_FALSE(m->mesurer(longue, une_ligne, 1.0, "left"));
  EXPECT_EQ(m->mesurer(longue, une_ligne + fonte->avance("décennale "), 1.0, "left")->sous_lutins.size(), 1u);
  // Other layers are not measured here.
  EXPECT_FALSE(m->mesurer(calque_mesure({{"type", "call_to_action"}, {"text", "Devis"}}), 1000, 1.0, "center"));
}

// ---------------------------------------------------------------------------------------

Calque chiffre(Json plus) {
  Json j = {{"type", "figure"}, {"value", 1250}};
  for (const auto& [k, v] : plus.items()) j[k] = v;
  return calque_mesure(j);
}

TEST(MesureDesChiffres, textes_des_nombres_selon_la_langue) {
  auto fr = moteur_a_mesurer();
  auto en = moteur_a_mesurer({.langue = "en"});
  // The second argument of valeur is the share of the value to show, so 0.5 gives 625. French
  // groups thousands with the narrow space and uses a decimal comma, English a comma and a point.
  // Both tie the unit to the number with a no-break space.
  const Calque surface = chiffre({{"unit", "m²"}});
  EXPECT_EQ(fr->valeur(surface, 1.0), "1" + NNBSP + "250" + NBSP + "m²");
  EXPECT_EQ(en->valeur(surface, 1.0), "1,250" + NBSP + "m²");
  EXPECT_EQ(fr->valeur(surface, 0.5), "625" + NBSP + "m²");
  EXPECT_EQ(fr->valeur(chiffre({{"value", 12.5}, {"decimals", 1}}), 1.0), "12,5");
  const Calque barres = calque_mesure({{"type", "chart"},
                                       {"style", "progress"},
                                       {"items", Json::array({{{"label", "Toitures"}, {"value", 3}}})},
                                       {"unit", "%"},
                                       {"decimals", 1}});
  // nombre formats the number it is given and takes only the unit and decimals from the layer:
  // 1234.56 with one decimal rounds to 1234.6.
  EXPECT_EQ(fr->nombre(1234.56, barres), "1" + NNBSP + "234,6" + NBSP + "%");
  EXPECT_EQ(en->nombre(1234.56, barres), "1,234.6" + NBSP + "%");
}

TEST(MesureDesChiffres, taille_largeur_et_hauteur) {
  struct Cas {
    std::string format;
    int colonnes;
    int taille;
  };
  // A single column gives 180 px in both formats. More columns shrink the number, and portrait
  // shrinks it further than landscape: 81 against 130 for two.
  for (const auto& c : std::vector<Cas>{{"landscape", 1, 180},
                                        {"landscape", 2, 130},
                                        {"landscape", 3, 100},
                                        {"portrait", 1, 180},
                                        {"portrait", 2, 81},
                                        {"portrait", 3, 62}}) {
    auto m = moteur_a_mesurer({.format = c.format});
    const auto e =
        m->mesurer_chiffre(chiffre({{"unit", "m²"}, {"label", "de toiture refaite"}}), 2000, 1.0, c.colonnes);
    ASSERT_TRUE(e) << c.format << c.colonnes;
    EXPECT_EQ(e->fonte->taille(), c.taille) << c.format << c.colonnes;
    EXPECT_EQ(e->genre, "chiffre");
    EXPECT_EQ(e->aligne, "center");
    EXPECT_EQ(e->teinte, ACCENT);  // the accent reads on the dark plain colour
    ASSERT_EQ(e->sous_lutins.size(), 1u);
    // The text is adapted to the face before it is drawn, so the width must be measured on the
    // adapted string and not on the raw value.
    const std::string montre = adapter(m->valeur(e->calque, 1.0), *e->fonte);
    EXPECT_EQ(e->largeur, static_cast<int>(std::nearbyint(e->fonte->avance(montre))) + 20);
    // For the 180 px size this is 225 + 40 = 265. The label's sprite is then added below to give
    // the element's full height.
    EXPECT_EQ(m->hauteur_valeur(*e), static_cast<int>(std::nearbyint(1.25 * c.taille)) + 40);
    EXPECT_EQ(e->hauteur, m->hauteur_valeur(*e) + e->sous_lutins[0].rgb.hauteur);
  }
  auto m = moteur_a_mesurer();
  // The value does not fit its column: 1e15 with two decimals, or a narrow one.
  EXPECT_FALSE(m->mesurer_chiffre(chiffre({{"value", 1e15}, {"decimals", 2}}), 1100, 1.0, 1));
  EXPECT_FALSE(m->mesurer_chiffre(chiffre({}), 200, 1.0, 1));
  // The same number passes in the same 200 px once three columns and the 0.6 factor bring it down
  // to 60 px.
  EXPECT_TRUE(m->mesurer_chiffre(chiffre({}), 200, 0.6, 3));
  // A label of three lines does not fit; its two first lines do.
  EXPECT_TRUE(m->mesurer_chiffre(chiffre({{"label", "clients satisfaits par nos"}}), 180, 0.6, 3));
  EXPECT_FALSE(
      m->mesurer_chiffre(chiffre({{"label", "clients satisfaits par nos équipes depuis dix ans"}}), 180, 0.6, 3));
  // An element without a face has no value line, so its height is 0 and the missing face is not
  // read.
  Element sans_fonte{.genre = "", .calque = Calque()};
  EXPECT_EQ(m->hauteur_valeur(sans_fonte), 0);
}

TEST(MesureDesChiffres, a_cote_d_un_visuel_le_nombre_a_gauche_et_l_unite_a_part) {
  struct Cas {
    std::string nom;
    Rgb fond;
    Rgb texte;  // the number's colour
    Rgb unite;
  };
  // On this pale background white and the accent both fail, so the number turns to the ink and its
  // unit to the strong colour.
  const Rgb accent_pale = couleur("#FFF3C4");
  for (const auto& c :
       std::vector<Cas>{{"sombre", couleur("#14284B"), BLANC, ACCENT}, {"pâle", accent_pale, INK, FORT}}) {
    auto m = moteur_a_mesurer();
    m->fond_uni = c.fond;
    const auto e = m->mesurer_chiffre(
        chiffre({{"value", 98}, {"unit", "%"}, {"label", "de clients satisfaits"}, {"visual", "ring"}}), 500, 1.0, 1);
    ASSERT_TRUE(e) << c.nom;
    EXPECT_EQ(e->aligne, "left");
    EXPECT_EQ(e->teinte, c.texte) << c.nom;
    // Beside a visual the unit is a sprite of its own, kept under the key "unite", so that it can
    // have another size and colour than the number.
    ASSERT_TRUE(e->caches.contains("unite"));
    EXPECT_EQ(teinte_pleine(e->caches.at("unite")), c.unite) << c.nom;
    // 0.42 x 180 = 75.6, so the unit is set at 76 px.
    const auto unite = police("segoe", true, static_cast<int>(std::nearbyint(0.42 * 180)));
    // Number and unit stand side by side with their margins, 20 and 12 px, and a wider label sets
    // the width instead.
    EXPECT_EQ(e->largeur, std::max(static_cast<int>(std::nearbyint(e->fonte->avance("98"))) + 20 +
                                       static_cast<int>(std::nearbyint(unite->avance("%") + 12)),
                                   e->sous_lutins[0].rgb.largeur));
    // The line is tighter here than for a number alone: 1.2 x 180 = 216 px, against 265.
    EXPECT_EQ(e->hauteur, static_cast<int>(std::nearbyint(1.2 * 180)) + e->sous_lutins[0].rgb.hauteur);
  }
  // The number and its unit must fit the column together.
  auto m = moteur_a_mesurer();
  const auto fonte = police("segoe", true, 180);
  // With one pixel to spare the number alone fits, so the "%" is what causes the refusal. A blank
  // unit takes no room and the same width is then enough.
  const double juste = fonte->avance("98");
  EXPECT_FALSE(m->mesurer_chiffre(chiffre({{"value", 98}, {"unit", "%"}, {"visual", "ring"}}), juste + 1, 1.0, 1));
  EXPECT_TRUE(m->mesurer_chiffre(chiffre({{"value", 98}, {"unit", " "}, {"visual", "ring"}}), juste + 1, 1.0, 1));
}

TEST(MesureDesAppels, pilule_seule_ou_carte_de_contact) {
  auto m = moteur_a_mesurer();
  const auto pilule =
      m->mesurer_appel(calque_mesure({{"type", "call_to_action"}, {"text", "Devis gratuit"}}), 1000, 1.0);
  ASSERT_TRUE(pilule);
  EXPECT_EQ(pilule->genre, "appel");
  EXPECT_EQ(pilule->entree, "appel");
  EXPECT_EQ(pilule->role, "call_to_action");
  ASSERT_EQ(pilule->sous_lutins.size(), 1u);
  const auto fonte = police("segoe", true, 44);
  // The pill adds 64 px to the width of its text, and its height is 1.25 x 44 + 30 = 85 px.
  const int largeur = static_cast<int>(std::nearbyint(fonte->avance("Devis gratuit") + 64));
  const int hauteur = static_cast<int>(std::nearbyint(1.25 * 44 + 30));
  // Its box keeps 12 px around the pill; its shadow spills past it.
  EXPECT_EQ(pilule->sous_lutins[0].boite(), std::make_pair(largeur + 24, hauteur + 24));
  EXPECT_EQ(pilule->sous_lutins[0].debord, debord_d_ombre(8, 4));
  EXPECT_EQ(pilule->largeur, largeur + 24);
  // The pill in the accent, its text readable on it.
  const Lutin& l = pilule->sous_lutins[0];
  // The sprite starts with the shadow's overflow, then the 12 px margin, then the pill. The pixel
  // read is at mid-height, where the rounded end is widest, and 21 px in, before the text begins,
  // so it shows the bare fill.
  const int d = l.debord;
  const auto* bord = l.rgb.ligne(d + 12 + hauteur / 2) + 3 * (d + 12 + hauteur / 4);
  EXPECT_EQ((Rgb{bord[0], bord[1], bord[2]}), ACCENT);
  EXPECT_FALSE(
      m->mesurer_appel(calque_mesure({{"type", "call_to_action"}, {"text", "Devis gratuit"}}), largeur - 1, 1.0));
  // A blank contact is no contact.
  EXPECT_EQ(
      m->mesurer_appel(calque_mesure({{"type", "call_to_action"}, {"text", "Devis"}, {"contact", " "}}), 1000, 1.0)
          ->sous_lutins.size(),
      1u);

  const Calque appel =
      calque_mesure({{"type", "call_to_action"}, {"text", "Appelez-nous"}, {"contact", "06 12 34 56 78"}});
  const auto carte = m->mesurer_appel(appel, 1100, 1.0);
  ASSERT_TRUE(carte);
  ASSERT_EQ(carte->sous_lutins.size(), 2u);
  // The card counts by its box, which leaves out the shadow, and 18 px separate it from the line
  // above. Using its full image would make the element too tall.
  EXPECT_EQ(carte->hauteur, carte->sous_lutins[0].rgb.hauteur + carte->sous_lutins[1].boite().second + 18);
  EXPECT_EQ(carte->largeur, std::max(carte->sous_lutins[0].rgb.largeur, carte->sous_lutins[1].boite().first));
  EXPECT_EQ(police("segoe", true, 84)->taille(), 84);
  // The card: 2 x 30 + the disc + 18 + the number's advance.
  const auto chiffres = police("segoe", true, 74);
  // The number's line is 1.25 x 74 = 92.5 px high, and the disc's diameter is 0.95 of that, about
  // 88 px.
  const double hc = 1.25 * 74;
  const int largeur_carte = static_cast<int>(std::nearbyint(60 + 0.95 * hc + 18 + chiffres->avance("06 12 34 56 78")));
  // The computed width is the exact limit: it is accepted, and one pixel less is refused.
  EXPECT_TRUE(m->mesurer_appel(appel, largeur_carte, 1.0));
  EXPECT_FALSE(m->mesurer_appel(appel, largeur_carte - 1, 1.0));
  // The disc of the pictogram is the theme's ink.
  const Lutin& c = carte->sous_lutins[1];
  // The card is 92.5 + 32 px high, rounded to 124, so its middle is at 12 + 62 = 74. At that
  // height the disc reaches furthest left, and 3 px inside its edge is still clear of the
  // pictogram.
  const int cy = 12 + static_cast<int>(std::nearbyint(hc + 32)) / 2;
  const int bord_du_disque = 12 + 30 + 3;
  const auto* p = c.rgb.ligne(c.debord + cy) + 3 * (c.debord + bord_du_disque);
  EXPECT_EQ((Rgb{p[0], p[1], p[2]}), INK);
}

Calque graphique(const std::string& style, int n, Json plus = Json::object()) {
  // Items are labelled Lot A, Lot B and so on, with values 10, 20, 30, so each bar has a different
  // height.
  Json items = Json::array();
  for (int i = 0; i < n; ++i)
    items.push_back({{"label", "Lot " + std::string(1, static_cast<char>('A' + i))}, {"value", 10 * (i + 1)}});
  Json j = {{"type", "chart"}, {"style", style}, {"items", items}};
  for (const auto& [k, v] : plus.items()) j[k] = v;
  return calque_mesure(j);
}

TEST(MesureDesGraphiques, barres_et_progression) {
  auto m = moteur_a_mesurer();
  // Six bars in a 1,100 px zone: 1,100 px wide, not 6 x 250.
  const auto barres = m->mesurer_graphique(graphique("bar", 6), 1100, 500, 1.0);
  ASSERT_TRUE(barres);
  EXPECT_EQ(barres->genre, "graphique");
  EXPECT_EQ(barres->largeur, 1100);
  EXPECT_EQ(barres->hauteur, 500);
  const Graphique& g = *barres->graphique;
  // The pitch is the width shared among the bars, about 183.3 px here, and a bar fills 0.58 of it,
  // about 106.3 px.
  EXPECT_DOUBLE_EQ(g.pas, 1100.0 / 6);
  EXPECT_DOUBLE_EQ(g.largeur_barre, 0.58 * 1100.0 / 6);
  EXPECT_EQ(g.hauteur_valeur, static_cast<int>(std::nearbyint(1.25 * 36 + 20)));
  ASSERT_EQ(g.etiquettes.size(), 6u);
  // What the label, the 65 px value line and a 10 px gap leave of the 500 px goes to the bars. The
  // base is counted from the top, so it is the value line plus the bars.
  EXPECT_EQ(g.hauteur_barres, 500 - g.etiquettes[0].rgb.hauteur - g.hauteur_valeur - 10);
  EXPECT_EQ(g.base, g.hauteur_valeur + g.hauteur_barres);
  // Two bars keep 250 px each; the height is at most 0.7 of the frame.
  const auto deux = m->mesurer_graphique(graphique("bar", 2), 1100, 700, 1.0);
  // 2 x 250 gives 500 px although 1100 were offered, and 0.7 x 720 gives 504 although 700 were.
  EXPECT_EQ(deux->largeur, 500);
  EXPECT_EQ(deux->hauteur, 504);
  // Bars under 100 px, a value wider than its pitch, an overflowing span.
  EXPECT_FALSE(m->mesurer_graphique(graphique("bar", 3), 1100, 200, 1.0));
  EXPECT_FALSE(m->mesurer_graphique(
      calque_mesure({{"type", "chart"},
                     {"items", Json::array({{{"label", "a"}, {"value", 1e308}}, {{"label", "b"}, {"value", 0}}})}}),
      1100, 500, 1.0));

  // One progress row is drawn 1.5 times larger, its value 2.1 times.
  const auto un = m->mesurer_graphique(graphique("progress", 1), 1100, 500, 1.0);
  const auto trois = m->mesurer_graphique(graphique("progress", 3), 1100, 500, 1.0);
  ASSERT_TRUE(un);
  ASSERT_TRUE(trois);
  // 36 x 2.1 = 75.6 gives 76. The label goes from 36 to 54 px, so its line is 68 + 20 = 88 px high
  // instead of 65.
  EXPECT_EQ(un->graphique->fonte_valeur->taille(), 76);
  EXPECT_EQ(trois->graphique->fonte_valeur->taille(), 36);
  EXPECT_EQ(un->graphique->etiquettes[0].rgb.hauteur, static_cast<int>(std::nearbyint(1.25 * 54)) + 20);
  EXPECT_EQ(trois->graphique->etiquettes[0].rgb.hauteur, static_cast<int>(std::nearbyint(1.25 * 36)) + 20);
  // A lone row stops at 900 px even though the zone offers 1100.
  EXPECT_EQ(un->largeur, 900);
  const Graphique& p = *trois->graphique;
  EXPECT_EQ(p.piste, 26);
  EXPECT_EQ(p.hauteur_valeur, std::max(static_cast<int>(std::nearbyint(1.25 * 36 + 20)), p.etiquettes[0].rgb.hauteur));
  // A row is the value line, a 4 px gap and the 26 px track: 65 + 4 + 26 = 95. With 30 px between
  // rows the pitch is 125, and three rows take 3 x 95 + 60 = 345.
  EXPECT_EQ(p.hauteur_rangee, p.hauteur_valeur + 4 + 26);
  EXPECT_DOUBLE_EQ(p.pas, p.hauteur_rangee + 30);
  EXPECT_EQ(trois->hauteur, 3 * p.hauteur_rangee + 2 * 30);
  // A label that needs two lines beside its value does not fit.
  EXPECT_FALSE(m->mesurer_graphique(
      calque_mesure({{"type", "chart"},
                     {"style", "progress"},
                     {"items", Json::array({{{"label", "Chantiers livrés à temps"}, {"value", 90}}})}}),
      400, 500, 1.0));
}

// A group tries up to eleven sizes on sketches: a sketch takes exactly the
// room of its drawing, and draws nothing.
TEST(MesureDesEsquisses, une_esquisse_a_la_taille_du_dessin) {
  // Covers the branches where a sketch could drift from its drawing: wrapped and blank text,
  // highlight with word entrance and backdrop, lists with and without a marker, figures with and
  // without a visual, calls with and without a contact, and both chart styles.
  const std::vector<Json> calques{
      {{"type", "text"}, {"text", "Rénovation complète de votre salle de bains"}, {"role", "title"}},
      {{"type", "text"},
       {"text", "Livré en 3" + NBSP + "jours"},
       {"role", "title"},
       {"highlight", "3 jours"},
       {"entrance", "words"},
       {"backdrop", "stroke"}},
      {{"type", "text"}, {"text", "01 nos chantiers"}, {"role", "kicker"}},
      {{"type", "text"}, {"text", "   "}, {"role", "body"}},
      {{"type", "list"}, {"items", {"Devis gratuit", "Pose en 3 jours par nos équipes qualifiées"}}},
      {{"type", "list"}, {"items", {"Devis gratuit"}}, {"marker", "check"}},
      {{"type", "figure"}, {"value", 1250}, {"unit", "m²"}, {"label", "de toitures refaites depuis 2010"}},
      {{"type", "figure"}, {"value", 98}, {"unit", "%"}, {"label", "de clients satisfaits"}, {"visual", "ring"}},
      {{"type", "call_to_action"}, {"text", "Devis gratuit"}},
      {{"type", "call_to_action"}, {"text", "Appelez-nous dès aujourd'hui"}, {"contact", "06 12 34 56 78"}},
      {{"type", "chart"},
       {"items",
        Json::array({{{"label", "Toitures"}, {"value", 12}}, {{"label", "Façades rénovées"}, {"value", 30}}})}},
      {{"type", "chart"}, {"style", "progress"}, {"items", Json::array({{{"label", "Délais tenus"}, {"value", 96}}})}},
  };
  for (const std::string qualite : {"720p", "1080p"}) {
    // The box style gives the plain title a treatment as well, so its margins and delay are
    // compared too.
    auto m = moteur_a_mesurer({.qualite = qualite, .theme = {{"title_style", "box"}}});
    for (const auto& j : calques) {
      const Calque k = calque_mesure(j);
      // Measures the same layer in either mode on one engine. The flag is set on each call because
      // it stays on the engine, and the type is dispatched here because mesurer handles only text
      // and lists.
      const auto mesurer = [&](bool esquisse) {
        m->esquisse = esquisse;
        const std::string type = k.type();
        const double w = 1000 * m->echelle;
        if (type == "figure") return m->mesurer_chiffre(k, w, 1.0, 1);
        if (type == "call_to_action") return m->mesurer_appel(k, w, 1.0);
        if (type == "chart") return m->mesurer_graphique(k, w, 500 * m->echelle, 1.0);
        return m->mesurer(k, w, 1.0, "center");
      };
      const auto esquisse = mesurer(true);
      const auto dessin = mesurer(false);
      // Both must succeed before they are compared; a sketch that refused a layer its drawing
      // accepts would make a group settle on the wrong size.
      ASSERT_TRUE(esquisse && dessin) << j.dump();
      EXPECT_EQ(std::make_pair(esquisse->largeur, esquisse->hauteur), std::make_pair(dessin->largeur, dessin->hauteur))
          << qualite << " " << j.dump();
      EXPECT_EQ(esquisse->marge_trace, dessin->marge_trace);
      EXPECT_EQ(esquisse->retard, dessin->retard);
      // Equal sizes could hide a different line break, so the lines are compared as well.
      EXPECT_EQ(esquisse->lignes, dessin->lignes);
      EXPECT_FALSE(esquisse->lutin || esquisse->trace || esquisse->repeint) << j.dump();
      EXPECT_TRUE(esquisse->sous_lutins.empty() && esquisse->mots.empty() && esquisse->caches.empty()) << j.dump();
      // Only some kinds of layer have a main sprite. Where there is one, it must fill the element
      // exactly.
      if (dessin->lutin) {
        EXPECT_EQ(dessin->lutin->taille(), std::make_pair(dessin->largeur, dessin->hauteur));
      }
      if (dessin->graphique) {
        // The chart's geometry is filled in even on a sketch, while its label sprites are left
        // out. Label heights must therefore be worked out without drawing, as they enter the bars'
        // height and the rows' pitch.
        const Graphique& a = *esquisse->graphique;
        const Graphique& b = *dessin->graphique;
        EXPECT_TRUE(a.etiquettes.empty());
        EXPECT_EQ(
            std::tie(a.pas, a.largeur_barre, a.base, a.hauteur_barres, a.hauteur_valeur, a.hauteur_rangee, a.piste),
            std::tie(b.pas, b.largeur_barre, b.base, b.hauteur_barres, b.hauteur_valeur, b.hauteur_rangee, b.piste));
      }
    }
  }
}

}  // namespace
