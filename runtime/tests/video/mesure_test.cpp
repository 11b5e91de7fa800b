// The tables of the text roles and the highlight's word places, without an
// engine.
#include "video/adapters/moteur/mesure.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "video/adapters/dessin/texte.hpp"

namespace {

using namespace orvalin::video::adapters;

const std::string NBSP = "\xC2\xA0";
const std::string NNBSP = "\xE2\x80\xAF";

TEST(RolesDuMoteur, un_role_inconnu_se_lit_comme_le_corps) {
  EXPECT_EQ(role_de_texte("title").taille, 76);
  EXPECT_EQ(role_de_texte("kicker").lignes, 1);
  EXPECT_EQ(role_de_texte("lower_third").role, "body");
  EXPECT_EQ(role_de_texte("").role, "body");

  struct Cas {
    std::string role;
    double minimum;
    bool dans_la_table;
    std::string entree;
  };
  for (const auto& c : std::vector<Cas>{{"title", 3.0, true, "spring"},
                                        {"kicker", 3.0, true, "slide_up"},
                                        {"caption", 4.5, true, "fade"},
                                        {"subtitle", 4.5, true, "slide_up"},
                                        {"figure", 3.0, true, "slide_up"},
                                        {"call_to_action", 3.0, true, "slide_up"},
                                        {"chart", 4.5, true, "slide_up"},
                                        {"lower_third", 4.5, false, "slide_up"}}) {
    EXPECT_EQ(contraste_min(c.role), c.minimum) << c.role;
    EXPECT_EQ(a_un_contraste_min(c.role), c.dans_la_table) << c.role;
    EXPECT_EQ(entree_par_role(c.role), c.entree) << c.role;
  }
  EXPECT_EQ(chiffre_par_colonnes(1), 1.8);
  EXPECT_EQ(chiffre_par_colonnes(2), 1.3);
  EXPECT_EQ(chiffre_par_colonnes(5), 1.0);
  EXPECT_EQ(libelle_par_colonnes(1), 48);
  EXPECT_EQ(libelle_par_colonnes(2), 42);
  EXPECT_EQ(libelle_par_colonnes(3), LIBELLE);
}

// The places are the lines' pieces between ordinary spaces; the highlight
// counts words between any white space. A highlight after a no-break space
// used to index past the places.
TEST(RolesDuMoteur, le_surlignage_suit_les_mots_par_leur_position) {
  struct Cas {
    std::string lignes;
    std::string texte;
    std::string surligne;
    std::vector<bool> attendu;
  };
  const std::vector<Cas> cas{
      {"Livré en 3" + NBSP + "jours chrono", "", "3 jours", {false, false, true, false}},
      {"Livré en 3" + NBSP + "jours chrono", "", "jours", {false, false, true, false}},
      {"3" + NBSP + "jours pour finir", "", "pour finir", {false, true, true}},
      {"Une surface de 1" + NNBSP + "250" + NBSP + "m² rénovée", "", "1 250 m²", {false, false, false, true, false}},
      {"Une surface de 1" + NNBSP + "250" + NBSP + "m² rénovée", "", "rénovée", {false, false, false, false, true}},
      {"en trois jours", "", "Trois jours.", {false, true, true}},
      {"en trois jours", "", "quatre", {false, false, false}},
      // A kicker: its lines are its text spaced out; found in the text, word k
      // is place k.
      {espacer_surtitre("01 nos chantiers"), "01 nos chantiers", "chantiers", {false, false, true}},
      {espacer_surtitre("3" + NBSP + "jours"), "3" + NBSP + "jours", "jours", {false, true}},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(places_surlignees(c.lignes, c.texte.empty() ? c.lignes : c.texte, c.surligne, c.attendu.size()),
              c.attendu)
        << c.lignes << " / " << c.surligne;
  }
  // Fewer places than pieces (a text of spaces has none): nothing past them.
  EXPECT_EQ(places_surlignees("", "   ", "a", 0), std::vector<bool>{});
  EXPECT_EQ(places_surlignees("un deux trois", "un deux trois", "trois", 2), (std::vector<bool>{false, false}));
}

}  // namespace
