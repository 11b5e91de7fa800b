// Key figures as a model or a template writes them: several figures with
// their visuals in one scene, in landscape and portrait, the refusals that
// name a figure by its value, and the figures scene of a vertical video. The
// frames are left in $ORVALIN_CAPTURES/chiffres for review by eye.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
using namespace orvalin::video;
using namespace orvalin::video::adapters;
namespace fs = std::filesystem;

Composition composition_de_chiffres(Json scenes, const std::string& format, int fps = 30) {
  auto r = lire_composition({{"title", "Chiffres"}, {"format", format}, {"fps", fps}, {"scenes", scenes}});
  if (!r.ok()) throw std::runtime_error(r.erreur().message);
  return *r;
}

Json chiffre(double valeur, const std::string& unite, const std::string& libelle, const std::string& visuel,
             const std::string& icone = "") {
  Json k{{"type", "figure"}, {"value", valeur}, {"unit", unite}, {"label", libelle}, {"visual", visuel}};
  if (!icone.empty()) k["icon"] = icone;
  return k;
}

// The frame of scene n late in its life, before its elements leave, for review.
void capturer_les_chiffres(const Moteur& m, int n, const std::string& nom) {
  const char* captures = std::getenv("ORVALIN_CAPTURES");
  if (captures == nullptr) return;
  double dans_la_scene = 0.85 * scene_de(m.c, n).duree();
  for (const Element& e : m.scenes.at(static_cast<std::size_t>(n)).elements)
    if (e.sortie) dans_la_scene = std::min(dans_la_scene, *e.sortie - 0.05);
  const double t = m.debuts.at(static_cast<std::size_t>(n)) + dans_la_scene;
  const auto octets = png(m.image(t));
  ASSERT_TRUE(octets.ok());
  const fs::path chemin = fs::path(captures) / "chiffres" / (nom + ".png");
  fs::create_directories(chemin.parent_path());
  orvalin::tests::ecrire_fichier(chemin, *octets);
}

std::vector<const Element*> elements_du_genre(const ScenePlacee& s, const std::string& genre) {
  std::vector<const Element*> sortie;
  for (const Element& e : s.elements)
    if (e.genre == genre) sortie.push_back(&e);
  return sortie;
}

bool dedans(const Element& e, int largeur, int hauteur) {
  return e.x >= 0 && e.y >= 0 && e.x + e.largeur <= largeur && e.y + e.hauteur <= hauteur;
}

class ChiffresEtVisuels : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(orvalin::tools::adapters::initialiser_les_images()); }

  // Three rings, an area with a ring, three pictograms: the scenes a model
  // writes for a firm's key figures.
  static Json scenes_a_visuels() {
    return Json::array(
        {{{"duration", 4},
          {"layers",
           {chiffre(98, "%", "de clients satisfaits", "ring"), chiffre(75, "%", "de chantiers en avance", "ring"),
            chiffre(40, "%", "d'économies d'énergie", "ring")}}},
         {{"duration", 4},
          {"layers", {chiffre(1250, "m²", "de façades rénovées", "area"), chiffre(98, "%", "de clients ravis", "ring")}}},
         {{"duration", 4},
          {"layers",
           {chiffre(25, "ans", "d'expérience", "icon", "calendar"), chiffre(3, "", "équipes", "icon", "person"),
            chiffre(48, "h", "pour un devis", "icon", "clock")}}}});
  }
};

// Each figure takes a row with its visual on the same row, right of its
// number: nothing overlaps, nothing leaves the frame, and the engine reports
// no layout error for a placement the model could not set.
TEST_F(ChiffresEtVisuels, plusieurs_chiffres_a_visuel_se_posent_en_rangs) {
  for (const char* format : {"landscape", "portrait", "square"}) {
    SCOPED_TRACE(format);
    const Moteur m(composition_de_chiffres(scenes_a_visuels(), format));
    ASSERT_EQ(m.scenes.size(), 3u);
    EXPECT_EQ(m.erreurs_de_mise_en_page(), std::vector<std::string>{});
    for (std::size_t n = 0; n < m.scenes.size(); ++n) {
      SCOPED_TRACE("scène " + std::to_string(n + 1));
      const auto chiffres = elements_du_genre(m.scenes[n], "chiffre");
      const auto visuels = elements_du_genre(m.scenes[n], "visuel");
      const std::size_t attendus = m.c.scenes()[n].calques().size();
      ASSERT_EQ(chiffres.size(), attendus);
      ASSERT_EQ(visuels.size(), attendus);
      for (std::size_t k = 0; k < attendus; ++k) {
        const Element& c = *chiffres[k];
        const Element& v = *visuels[k];
        EXPECT_TRUE(dedans(c, m.largeur, m.hauteur));
        EXPECT_TRUE(dedans(v, m.largeur, m.hauteur));
        // The visual sits to the right of its own number, its middle within the number's row.
        EXPECT_GE(v.x, c.x + c.largeur);
        const int milieu = v.y + v.hauteur / 2;
        EXPECT_GE(milieu, c.y);
        EXPECT_LE(milieu, c.y + c.hauteur);
        // Rows follow the layer order, from the top.
        if (k > 0) {
          EXPECT_GE(c.y, chiffres[k - 1]->y + chiffres[k - 1]->hauteur);
        }
        // A visual large enough to read: half its figure's row at least.
        EXPECT_GE(v.hauteur, c.hauteur / 2);
      }
      capturer_les_chiffres(m, static_cast<int>(n), std::string(format) + "_scene" + std::to_string(n + 1));
    }
  }
}

// The same scenes go through the whole render: every check passes, so the
// model is never asked to move what it cannot place.
TEST_F(ChiffresEtVisuels, un_rendu_de_chiffres_a_visuels_passe_ses_controles) {
  const auto ffmpeg = trouver_ffmpeg();
  ASSERT_TRUE(ffmpeg) << "ffmpeg is part of the workstation's setup";
  Json scenes = scenes_a_visuels();
  scenes.erase(2);
  for (auto& s : scenes) s["duration"] = 1.5;
  Moteur m(composition_de_chiffres(scenes, "landscape", 24));
  orvalin::tests::DossierTemporaire d;
  OptionsDeRendu options;
  options.ffmpeg = *ffmpeg;
  const Rapport rapport = m.rendre(d / "chiffres.mp4", options);
  for (const Controle& c : rapport.controles) EXPECT_TRUE(c.ok) << c.nom << " : " << c.detail;
  EXPECT_TRUE(rapport.ok());
  EXPECT_TRUE(fs::is_regular_file(d / "chiffres.mp4"));
}

// A figure that fits nowhere is named by its kind and value, with what to
// change; figures that cannot share the scene are named together, and no
// visual of a figure left out is piled onto the others. A list the engine
// moved to the bottom band is named as a layer, not by a zone it never chose.
TEST_F(ChiffresEtVisuels, un_refus_nomme_la_scene_le_chiffre_et_ce_qu_il_faut_changer) {
  const std::string fine = "\u202F";
  struct Cas {
    Json calques;
    std::string attendu;
    std::size_t visuels = 0;
  };
  Json six = Json::array();
  for (int i = 1; i <= 6; ++i) six.push_back(chiffre(10 * i, "%", "de clients qui reviennent nous voir", "ring"));
  const std::vector<Cas> cas{
      {Json::array({chiffre(1250000000, "m²", "de façades", "area")}),
       "scène 1, calque 1 : « figure 1" + fine + "250" + fine + "000" + fine +
           "000 m² » trop large pour sa place : raccourcis son libellé ou son unité, arrondis sa valeur ou répartis "
           "les chiffres sur deux scènes."},
      {six,
       "scène 1 : les chiffres « figure 10 % », « figure 20 % », « figure 30 % », « figure 40 % », « figure 50 % » "
       "et « figure 60 % » ne tiennent pas ensemble dans la scène : raccourcis leurs libellés ou répartis-les sur "
       "deux scènes."},
      {Json::array({chiffre(98, "%", "de clients satisfaits", "ring"),
                    {{"type", "list"},
                     {"items", {"Diagnostic de la façade", "Devis", "Échafaudage", "Nettoyage", "Enduit", "Peinture"}}}}),
       "scène 1, calque 2 : texte trop long pour sa zone (« Diagnostic de la façade… ») : raccourcis-le, répartis-le "
       "sur deux scènes ou donne-lui un rôle plus petit.",
       1},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.attendu);
    const Moteur m(composition_de_chiffres(Json::array({{{"duration", 3}, {"layers", c.calques}}}), "landscape"));
    EXPECT_EQ(m.erreurs_de_mise_en_page(), std::vector<std::string>{c.attendu});
    EXPECT_EQ(elements_du_genre(m.scenes.at(0), "visuel").size(), c.visuels);
  }
}

// The company template's figures scene in its social, vertical form: the
// figures are stacked one per row and fill the card rather than sitting
// small side by side.
TEST_F(ChiffresEtVisuels, en_9_16_la_scene_des_chiffres_empile_ses_chiffres_et_remplit_sa_carte) {
  auto lu = lire_contenu({{"title", "Rénovation de façade"},
                          {"company", "Bati Ouest"},
                          {"destination", "social"},
                          {"figures",
                           {{{"value", 1250}, {"unit", "m²"}, {"label", "de façades rénovées"}},
                            {{"value", 98}, {"unit", "%"}, {"label", "de clients satisfaits"}},
                            {{"value", 25}, {"unit", "ans"}, {"label", "d'expérience"}}}}});
  ASSERT_TRUE(lu.ok()) << lu.erreur().message;
  auto c = depuis_gabarit("company", *lu, photos_du_poste());
  ASSERT_TRUE(c.ok()) << c.erreur().message;
  for (const char* qualite : {"720p", "1080p"}) {
    SCOPED_TRACE(qualite);
    const Moteur m(c->avec("quality", qualite));
    ASSERT_TRUE(m.portrait);
    EXPECT_EQ(m.erreurs_de_mise_en_page(), std::vector<std::string>{});
    int n = -1;
    for (std::size_t i = 0; i < m.scenes.size(); ++i)
      if (!elements_du_genre(m.scenes[i], "chiffre").empty()) n = static_cast<int>(i);
    ASSERT_GE(n, 0);
    const ScenePlacee& s = m.scenes[static_cast<std::size_t>(n)];
    ASSERT_TRUE(s.carte);
    const auto chiffres = elements_du_genre(s, "chiffre");
    ASSERT_EQ(chiffres.size(), 3u);
    for (std::size_t k = 1; k < chiffres.size(); ++k)
      EXPECT_GE(chiffres[k]->y, chiffres[k - 1]->y + chiffres[k - 1]->hauteur) << "one figure per row";
    const int hauteur_des_chiffres = chiffres.back()->y + chiffres.back()->hauteur - chiffres.front()->y;
    EXPECT_GE(hauteur_des_chiffres, (s.carte->y1 - s.carte->y0) / 2);
    for (const Element* e : chiffres) {
      EXPECT_GE(e->x, s.carte->x0);
      EXPECT_LE(e->x + e->largeur, s.carte->x1);
      // Numbers worth reading on a phone: a tenth of the frame's width at least.
      ASSERT_TRUE(e->fonte);
      EXPECT_GE(e->fonte->taille(), m.largeur / 10);
    }
    capturer_les_chiffres(m, n, std::string("social_") + qualite);
  }
}

}  // namespace
