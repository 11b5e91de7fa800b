#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "video/adapters/dessin/pictogrammes.hpp"
#include "video/adapters/dessin/visuels.hpp"

// What the pictograms, figure visuals and paint stroke draw, compared with the
// reviewed pictures kept beside the tests. ORVALIN_REECRIRE_INSTANTANES=1
// rewrites them after a deliberate change; each drawing is also left in
// $ORVALIN_CAPTURES for review by eye.

namespace {

using namespace orvalin::video::adapters;
using orvalin::video::domain::Rgb;

namespace fs = std::filesystem;

fs::path dossier_des_references() {
  return fs::path(ORVALIN_DOSSIER_DES_TESTS) / "video" / "donnees" / "references";
}

// Premultiplied samples, so that the colour of a nearly transparent pixel
// (which resampling leaves unsteady) weighs nothing.
std::vector<int> premultiplies(const Image& im) {
  std::vector<int> v(im.pixels.size());
  for (std::size_t i = 0; i < im.pixels.size(); i += 4) {
    const int a = im.pixels[i + 3];
    for (std::size_t k = 0; k < 3; ++k) v[i + k] = (im.pixels[i + k] * a + 127) / 255;
    v[i + 3] = a;
  }
  return v;
}

void comparer_a_la_reference(const std::string& nom, const Image& dessin) {
  const auto octets = png(dessin);
  ASSERT_TRUE(octets.ok()) << nom;
  if (const char* captures = std::getenv("ORVALIN_CAPTURES")) {
    const fs::path dossier = fs::path(captures) / "dessins";
    fs::create_directories(dossier);
    std::ofstream(dossier / (nom + ".png"), std::ios::binary) << *octets;
  }
  const fs::path chemin = dossier_des_references() / (nom + ".png");
  if (std::getenv("ORVALIN_REECRIRE_INSTANTANES")) {
    fs::create_directories(chemin.parent_path());
    std::ofstream(chemin, std::ios::binary) << *octets;
  }
  std::ifstream fichier(chemin, std::ios::binary);
  ASSERT_TRUE(fichier) << chemin << " manque (ORVALIN_REECRIRE_INSTANTANES=1 l'écrit)";
  std::stringstream lu;
  lu << fichier.rdbuf();
  const auto reference = lire_png(lu.str());
  ASSERT_TRUE(reference.ok()) << chemin;
  const Image attendue = en_rgba(*reference);
  ASSERT_EQ(attendue.largeur, dessin.largeur) << nom;
  ASSERT_EQ(attendue.hauteur, dessin.hauteur) << nom;
  const auto a = premultiplies(dessin);
  const auto b = premultiplies(attendue);
  double somme = 0;
  std::size_t eloignes = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int d = std::abs(a[i] - b[i]);
    somme += d;
    if (d > 8) ++eloignes;
  }
  EXPECT_LE(somme / static_cast<double>(a.size()), 1.0) << nom;
  EXPECT_LE(static_cast<double>(eloignes), 0.005 * static_cast<double>(a.size())) << nom;
}

constexpr Rgb ENCRE{28, 32, 44};

TEST(DessinsDeReference, chaque_pictogramme) {
  for (const Pictogramme& p : ICONES()) {
    comparer_a_la_reference("icone_" + std::string(p.nom), *dessiner_icone(p.nom, 64, ENCRE));
  }
}

TEST(DessinsDeReference, chaque_visuel_en_cours_et_pose) {
  const visuels::Couleurs couleurs{Rgb{22, 78, 160}, Rgb{236, 150, 20}, Rgb{40, 40, 48}};
  struct Cas {
    const char* nom;
    double valeur;
    const char* icone;
  };
  for (const Cas& c : std::vector<Cas>{{"grid", 48, "star"},
                                       {"people", 7, "star"},
                                       {"ring", 70, "clock"},
                                       {"area", 1, "star"},
                                       {"bar", 1, "star"},
                                       {"progress", 65, "star"},
                                       {"icon", 0, "house"}}) {
    for (double t : {0.6, visuels::fin_du_visuel(c.nom, c.valeur)}) {
      const std::string instant = t == 0.6 ? "_0_6s" : "_pose";
      comparer_a_la_reference("visuel_" + std::string(c.nom) + instant,
                              visuels::dessiner_visuel(c.nom, c.valeur, {128, 96}, t, couleurs, c.icone));
    }
  }
}

TEST(DessinsDeReference, trace_de_peinture) {
  comparer_a_la_reference("trace_de_peinture", *trace_de_peinture(160, 40, Rgb{214, 64, 52}));
}

}  // namespace
