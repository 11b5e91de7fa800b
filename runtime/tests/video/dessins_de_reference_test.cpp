/*
 * Renders drawings from fixed inputs and passes each result to comparer_a_la_reference with a PNG
 * name built from what was drawn. The tests share no mutable state, so their order does not
 * matter. Changing a size, colour or time here changes the picture being compared.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "video/adapters/dessin/pictogrammes.hpp"
#include "video/adapters/dessin/visuels.hpp"
#include "video/instantanes.hpp"

// What the pictograms, figure visuals and paint stroke draw, compared with the
// reviewed pictures kept beside the tests. ORVALIN_REECRIRE_INSTANTANES=1
// rewrites them after a deliberate change; each drawing is also left in
// $ORVALIN_CAPTURES for review by eye.

namespace {

using namespace orvalin::video::adapters;
using orvalin::video::domain::Rgb;
using orvalin::tests::video::comparer_a_la_reference;

constexpr Rgb ENCRE_DES_REFERENCES{28, 32, 44};

TEST(DessinsDeReference, chaque_pictogramme) {
  // Walks the table itself, so a pictogram added there is compared too, under a file name taken
  // from its nom.
  for (const Pictogramme& p : orvalin::video::adapters::ICONES()) {
    comparer_a_la_reference(*dessiner_icone(p.nom, 64, ENCRE_DES_REFERENCES), "icone_" + std::string(p.nom) + ".png");
  }
}

TEST(DessinsDeReference, chaque_visuel_en_cours_et_pose) {
  const visuels::Couleurs couleurs{Rgb{22, 78, 160}, Rgb{236, 150, 20}, Rgb{40, 40, 48}};
  struct Cas {
    const char* nom;
    double valeur;
    const char* icone;
  };
  // The file name carries nom but not valeur, so a second row with the same nom would reuse the
  // first one's pictures.
  for (const Cas& c : std::vector<Cas>{{"grid", 48, "star"},
                                       {"people", 7, "star"},
                                       {"ring", 70, "clock"},
                                       {"area", 1, "star"},
                                       {"bar", 1, "star"},
                                       {"progress", 65, "star"},
                                       {"icon", 0, "house"}}) {
    // The end time is computed per case from its name and value.
    for (double t : {0.6, visuels::fin_du_visuel(c.nom, c.valeur)}) {
      // Exact equality holds because t is copied from the same 0.6 literal: grid gives
      // visuel_grid_0_6s.png, then visuel_grid_pose.png.
      const std::string instant = t == 0.6 ? "_0_6s" : "_pose";
      comparer_a_la_reference(visuels::dessiner_visuel(c.nom, c.valeur, {128, 96}, t, couleurs, c.icone),
                              "visuel_" + std::string(c.nom) + instant + ".png");
    }
  }
}

TEST(DessinsDeReference, trace_de_peinture) {
  comparer_a_la_reference(*trace_de_peinture(160, 40, Rgb{214, 64, 52}), "trace_de_peinture.png");
}

}  // namespace
