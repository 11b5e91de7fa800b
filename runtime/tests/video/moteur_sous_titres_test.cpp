// The engine's captions: the pill, the accent bar under the word being said
// and the words drawn in the zone, the page of each instant, the zones kept
// clear of the scenes' texts, the caption check, and no caption at all
// without captions asked or voice lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/dossier_temporaire.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/video.hpp"
#include "video/wav_d_essai.hpp"

namespace {

using orvalin::commun::Json;
using orvalin::tests::DossierTemporaire;
using namespace orvalin::video;
using namespace orvalin::video::adapters;
namespace wav = orvalin::tests::wav;
using orvalin::video::domain::PlaceDeVoix;

constexpr int GRIS_DU_TEST = 200;

Composition sous_titree(Json scenes, bool sous_titres = true) {
  auto r = lire_composition({{"title", "Chantier"},
                             {"format", "landscape"},
                             {"quality", "720p"},
                             {"captions", sous_titres},
                             {"theme", {{"accent", "#1D3557"}}},
                             {"scenes", scenes}});
  if (!r.ok()) throw std::runtime_error(r.erreur().message);
  return *r;
}

Json texte_place(const std::string& t, const std::string& position, const std::string& role = "title") {
  return {{"type", "text"}, {"text", t}, {"role", role}, {"position", position}};
}

Json scene_claire(Json calques, Json en_plus = Json::object()) {
  Json s{{"duration", 4}, {"background_color", "#DDDDDD"}, {"layers", calques}};
  s.update(en_plus);
  return s;
}

Rgb pixel_st(const Image& image, int x, int y) {
  const std::uint8_t* p = image.ligne(y) + static_cast<std::size_t>(x) * 3;
  return {p[0], p[1], p[2]};
}

bool proche(Rgb a, Rgb b, int ecart) {
  return std::abs(a.r - b.r) <= ecart && std::abs(a.g - b.g) <= ecart && std::abs(a.b - b.b) <= ecart;
}

// Pixels of the rectangle within `ecart` of the colour.
int pixels_de(const Image& image, int x0, int y0, int x1, int y1, Rgb couleur, int ecart = 25) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += proche(pixel_st(image, x, y), couleur, ecart) ? 1 : 0;
  return n;
}

// The first and last x of the row that differ from the test's grey.
std::pair<int, int> etendue_peinte(const Image& image, int y) {
  int premier = -1, dernier = -1;
  for (int x = 0; x < image.largeur; ++x) {
    if (pixel_st(image, x, y) == Rgb{GRIS_DU_TEST, GRIS_DU_TEST, GRIS_DU_TEST}) continue;
    if (premier < 0) premier = x;
    dernier = x;
  }
  return {premier, dernier};
}

Image toile_grise(const Moteur& m) { return Image::unie(m.largeur, m.hauteur, 3, {GRIS_DU_TEST, GRIS_DU_TEST, GRIS_DU_TEST, 255}); }

class MoteurSousTitres : public ::testing::Test {
 protected:
  // Speech over the whole of its 2 s: the words fill [instant, instant + 2].
  PlaceDeVoix ligne_dite(double instant, const std::string& texte) {
    const auto chemin = dossier / ("voix-" + std::to_string(++lignes) + ".wav");
    wav::ecrire_parole(chemin, 2.0, 0.0, 2.0);
    return {instant, chemin, texte};
  }
  DossierTemporaire dossier;
  int lignes = 0;
};

TEST_F(MoteurSousTitres, pilule_barre_du_mot_dit_et_mots_dans_la_bande_du_bas) {
  Moteur m(sous_titree(Json::array({scene_claire({texte_place("Nos chantiers", "top")})})));
  const Image avant = m.image(0.5);
  m.poser_les_sous_titres({ligne_dite(0.3, "Bonjour à tous.")});
  ASSERT_TRUE(m.a_des_sous_titres());
  // 720p: a 40 px font, a band of 76 px at the foot of the safe zone.
  ASSERT_EQ(m.police_des_sous_titres()->taille(), 40);
  EXPECT_EQ(m.zones_des_sous_titres(), (std::map<int, Zone>{{0, Zone{64, 608, 1216, 684}}}));
  // Bonjour weighs 2, à 1, tous. 3: Bonjour is said from 0.3 s to 0.967 s.
  ASSERT_EQ(m.pages_sous_titrees.size(), 1u);
  EXPECT_NEAR(m.pages_sous_titrees[0].second.fin, 2.7, 1e-9);

  const FontePartagee f = m.police_des_sous_titres();
  const double espace = f->avance(" ");
  const double bonjour = f->avance("Bonjour");
  const double ligne_entiere = bonjour + f->avance("à") + f->avance("tous.") + 2 * espace;
  const int gauche = entier((64 + 1216 - ligne_entiere) / 2.0);
  const int milieu = 646;
  const Rgb pilule{63, 63, 66};  // (16, 16, 20) at alpha 190 over grey 200
  const Rgb sur_l_accent = m.plus_lisible(m.accent);
  ASSERT_EQ(sur_l_accent, BLANC) << "a dark accent carries white";

  Image toile = toile_grise(m);
  m.dessiner_le_sous_titre(toile, 0.5);
  EXPECT_TRUE(proche(pixel_st(toile, gauche - 14, milieu), pilule, 2));
  EXPECT_TRUE(proche(pixel_st(toile, entier(gauche + ligne_entiere) + 14, milieu), pilule, 2));
  EXPECT_EQ(pixel_st(toile, gauche - 30, milieu), (Rgb{200, 200, 200})) << "left of the pill";
  EXPECT_EQ(pixel_st(toile, 640, 612), (Rgb{200, 200, 200})) << "above the pill";
  EXPECT_EQ(pixel_st(toile, gauche - 3, milieu), m.accent) << "the bar behind the word said";
  // The word said in white on its bar, the others in white on the pill.
  EXPECT_GT(pixels_de(toile, gauche, milieu - 20, entier(gauche + bonjour), milieu + 20, BLANC), 60);
  EXPECT_GT(pixels_de(toile, entier(gauche + bonjour + espace), milieu - 20, entier(gauche + ligne_entiere), milieu + 20,
                      BLANC),
            60);
  EXPECT_EQ(pixels_de(toile, entier(gauche + bonjour) + 8, milieu - 20, entier(gauche + ligne_entiere), milieu + 20,
                      m.accent, 0),
            0)
      << "no bar behind the words not said yet";

  // Later the bar is under the last word; before the page and after it,
  // nothing is drawn.
  Image plus_tard = toile_grise(m);
  m.dessiner_le_sous_titre(plus_tard, 2.0);
  EXPECT_TRUE(proche(pixel_st(plus_tard, gauche - 3, milieu), pilule, 2));
  EXPECT_GT(pixels_de(plus_tard, entier(gauche + ligne_entiere) - 20, milieu - 20, entier(gauche + ligne_entiere) + 6,
                      milieu + 20, m.accent, 0),
            0);
  for (double t : {0.29, 2.71, 3.5}) {
    Image rien = toile_grise(m);
    m.dessiner_le_sous_titre(rien, t);
    EXPECT_EQ(rien, toile_grise(m)) << t;
  }

  // On the frame, not on the background of the contrast check.
  EXPECT_FALSE(proche(pixel_st(avant, gauche - 14, milieu), {68, 68, 70}, 10));
  EXPECT_TRUE(proche(pixel_st(m.image(0.5), gauche - 14, milieu), {68, 68, 70}, 3));
  EXPECT_EQ(pixel_st(m.image(0.5, true), gauche - 14, milieu), pixel_st(avant, gauche - 14, milieu));
  // For review by eye, the frame is kept where ORVALIN_CAPTURES says.
  if (const char* captures = std::getenv("ORVALIN_CAPTURES")) {
    const auto octets = png(m.image(0.5));
    ASSERT_TRUE(octets.ok());
    orvalin::tests::ecrire_fichier(std::filesystem::path(captures) / "video" / "sous_titre.png", *octets);
  }
}

TEST_F(MoteurSousTitres, page_longue_reduite_page_courte_centree) {
  Moteur m(sous_titree(Json::array({scene_claire({texte_place("Nos chantiers", "top")})})));
  struct Cas {
    std::string dit, page;
    bool reduite;
  };
  // The long line's first page holds its three long words: the fourth comes
  // once they span more than 1.2 s.
  for (const Cas& c : std::vector<Cas>{{"Anticonstitutionnellement extraordinairement incompréhensible, voilà.",
                                        "Anticonstitutionnellement extraordinairement incompréhensible,", true},
                                       {"Bonjour.", "Bonjour.", false}}) {
    m.poser_les_sous_titres({ligne_dite(0.3, c.dit)});
    ASSERT_FALSE(m.pages_sous_titrees.empty());
    ASSERT_EQ(m.pages_sous_titrees[0].second.texte(), c.page);
    Image toile = toile_grise(m);
    m.dessiner_le_sous_titre(toile, 0.5);
    const auto [x0, x1] = etendue_peinte(toile, 646);
    ASSERT_GE(x0, 0) << c.page;
    EXPECT_NEAR((x0 + x1 + 1) / 2.0, 640.0, 1.5) << c.page << ": centred in the zone";
    const int pilule = x1 - x0 + 1;
    // The line at the caption font, or at the font of 90 % of the 1,152 px
    // zone's width over it, with the pill's margins of 22 px.
    const double largeur = m.police_des_sous_titres()->avance(c.page);
    ASSERT_EQ(largeur > 0.9 * 1152, c.reduite) << c.page;
    const double montree = c.reduite ? m.police_des_sous_titres(0.9 * 1152 / largeur)->avance(c.page) : largeur;
    EXPECT_NEAR(pilule, montree + 44, 2.0) << c.page;
    EXPECT_LT(pilule, 1152) << c.page;
  }
}

TEST_F(MoteurSousTitres, zones_hors_des_textes_et_controle_des_sous_titres) {
  const Json haut_et_bas = Json::array({texte_place("Nos chantiers livrés", "top"),
                                        texte_place("Devis gratuit sous 48 heures", "bottom", "subtitle")});
  const Json scenes = Json::array({
      scene_claire({texte_place("Nos chantiers", "bottom")}),      // the bottom band taken: the top one
      scene_claire({texte_place("Une façade rénovée", "center")}),  // the bottom band
      scene_claire(haut_et_bas, {{"layout", "split"}}),             // both bands taken: the photo's bottom band
      scene_claire(haut_et_bas),                                    // no free band, no photo
  });
  Moteur m(sous_titree(scenes));
  ASSERT_EQ(m.scenes.size(), 4u);
  const std::vector<Boite> textes = m.boites_de_texte();
  auto de_la_scene = [&](int n) {
    std::vector<Boite> b;
    for (const Boite& x : textes)
      if (x.scene == n) b.push_back(x);
    return b;
  };
  const Zone bas{64, 608, 1216, 684}, haut{64, 36, 1216, 112};
  for (int n : {2, 3}) {
    ASSERT_TRUE(recouvre(bas, de_la_scene(n)) && recouvre(haut, de_la_scene(n))) << "scene " << n + 1;
  }
  ASSERT_TRUE(m.scenes[2].boite_photo.has_value());
  ASSERT_EQ(*m.scenes[2].boite_photo, (Zone{640, 0, 1280, 720}));

  // The second line starts a hair before scene 2 does: it belongs to scene 2.
  m.poser_les_sous_titres({ligne_dite(m.debuts[0] + 0.3, "Bonjour."), ligne_dite(m.debuts[1] - 0.0000005, "Une façade."),
                           ligne_dite(m.debuts[2] + 0.3, "Le devis."), ligne_dite(m.debuts[3] + 0.3, "Appelez-nous.")});
  std::vector<int> scenes_des_pages;
  for (const auto& [n, page] : m.pages_sous_titrees) scenes_des_pages.push_back(n);
  EXPECT_EQ(scenes_des_pages, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(m.zones_des_sous_titres(),
            (std::map<int, Zone>{{0, haut}, {1, bas}, {2, Zone{640, 608, 1216, 684}}, {3, bas}}));

  const Controle attendu{"sous-titres", false, "scène 4 : les sous-titres recouvrent un texte"};
  EXPECT_EQ(m.controle_des_sous_titres(), attendu);
  const std::vector<Controle> controles = m.controler_les_images();
  ASSERT_FALSE(controles.empty());
  EXPECT_EQ(controles.back(), attendu) << "the last of the image checks";
  EXPECT_EQ(std::count_if(controles.begin(), controles.end(), [](const Controle& c) { return c.nom == "sous-titres"; }),
            1);

  // The first three scenes alone: every caption clear of the texts.
  Moteur sans_la_derniere(sous_titree(Json::array({scenes[0], scenes[1], scenes[2]})));
  sans_la_derniere.poser_les_sous_titres({ligne_dite(sans_la_derniere.debuts[2] + 0.3, "Le devis.")});
  EXPECT_EQ(sans_la_derniere.controle_des_sous_titres(), (Controle{"sous-titres", true, ""}));
}

TEST_F(MoteurSousTitres, ni_page_ni_controle_sans_sous_titres_ou_sans_voix) {
  const Json scenes = Json::array({scene_claire({texte_place("Nos chantiers", "top")})});
  struct Cas {
    std::string nom;
    bool sous_titres;
    bool avec_voix;
  };
  for (const Cas& c : std::vector<Cas>{{"captions not asked", false, true}, {"no voice line", true, false}}) {
    Moteur m(sous_titree(scenes, c.sous_titres));
    (void)m.controler_les_images();
    ASSERT_FALSE(m.images_cles.empty());
    std::vector<PlaceDeVoix> voix;
    if (c.avec_voix) voix.push_back(ligne_dite(0.3, "Bonjour à tous."));
    m.poser_les_sous_titres(voix);
    EXPECT_TRUE(m.images_cles.empty()) << c.nom << ": the kept frames are drawn again";
    EXPECT_FALSE(m.a_des_sous_titres()) << c.nom;
    EXPECT_TRUE(m.zones_des_sous_titres().empty()) << c.nom;
    Image toile = toile_grise(m);
    m.dessiner_le_sous_titre(toile, 0.5);
    EXPECT_EQ(toile, toile_grise(m)) << c.nom;
    const std::vector<Controle> controles = m.controler_les_images();
    EXPECT_TRUE(std::none_of(controles.begin(), controles.end(),
                             [](const Controle& k) { return k.nom == "sous-titres"; }))
        << c.nom;
  }
}

}  // namespace
