/*
 * Checks how decoupe breaks a text into lines no wider than a limit, for a given face and size.
 * The limits are mostly measured from sample words by the same Mesureur and face, so the cases sit
 * right at the edge of fitting without relying on fixed font widths. Exact results are compared
 * first, then general properties on a long sentence.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/decoupe.hpp"
#include "documents/adapters/mesureur.hpp"

namespace {
using namespace orvalin::documents::adapters;

constexpr double TAILLE = 12.0;

double largeur(std::string_view texte) {
  // The face is the regular Helvetica at TAILLE, so a limit built from this width is valid for
  // calls to decoupe with those same two values.
  return Mesureur{}.largeur(*face_ou_helvetica(HELVETICA.normale), texte, TAILLE);
}

TEST(Decoupe, LignesRempliesMotAMot) {
  struct Cas {
    std::string nom;
    std::string texte;
    double largeur;
    std::vector<std::string> attendues;
  };
  const std::string nbsp = "\u00A0";
  // A width equal to the limit still fits, and 0.01 less sends the second word down. A word too
  // wide for the line is neither cut nor dropped. Newlines always break, empty lines survive, and
  // an empty text gives one empty line, not zero lines.
  const std::vector<Cas> cas{
      {"exactement la largeur de deux mots", "Lot peinture tenture", largeur("Lot peinture"),
       {"Lot peinture", "tenture"}},
      {"un point de moins", "Lot peinture tenture", largeur("Lot peinture") - 0.01, {"Lot", "peinture", "tenture"}},
      {"tout tient", "Lot peinture tenture", 1000.0, {"Lot peinture tenture"}},
      {"espaces multiples ramenés à un", "  Lot   peinture  ", 1000.0, {"Lot peinture"}},
      {"mot plus large que la ligne, seul et entier", "a anticonstitutionnellement b", largeur("a b"),
       {"a", "anticonstitutionnellement", "b"}},
      {"les sauts de ligne coupent", "Lot 03\nPeinture", 1000.0, {"Lot 03", "Peinture"}},
      {"une ligne vide reste", "Lot\n\nPeinture", 1000.0, {"Lot", "", "Peinture"}},
      {"l'espace insécable tient au mot", "Lot" + nbsp + "03 peinture", largeur("Lot" + nbsp + "03"),
       {"Lot" + nbsp + "03", "peinture"}},
      {"texte vide", "", 100.0, {""}},
  };
  for (const Cas& c : cas)
    EXPECT_EQ(decoupe(c.texte, HELVETICA.normale, TAILLE, c.largeur), c.attendues) << c.nom;
}

TEST(Decoupe, ChaqueLigneTientEtNePouvaitPrendreLeMotSuivant) {
  const std::string texte =
      "Les travaux de reprise des façades commencent après la dépose des échafaudages du lot 02, "
      "sous réserve de l'accord du maître d'ouvrage sur les teintes proposées.";
  for (double l : {60.0, 120.0, 200.0, 333.3}) {
    const auto lignes = decoupe(texte, HELVETICA.normale, TAILLE, l);
    // At least two lines are needed, or the check against the next word would test nothing.
    ASSERT_GT(lignes.size(), 1u) << l;
    std::string relu;
    for (std::size_t i = 0; i < lignes.size(); ++i) {
      const std::string& ligne = lignes[i];
      relu += (i ? " " : "") + ligne;
      // A word standing alone may exceed the limit, so the width is checked only on lines holding
      // a space. The small margin absorbs rounding.
      if (ligne.find(' ') != std::string::npos) { EXPECT_LE(largeur(ligne), l + 1e-9) << ligne; }
      if (i + 1 < lignes.size()) {
        // When the next line is a single word, find returns npos and substr takes the whole line.
        const std::string suivant = lignes[i + 1].substr(0, lignes[i + 1].find(' '));
        EXPECT_GT(largeur(ligne + " " + suivant), l) << ligne << " | " << suivant;
      }
    }
    // Joined with single spaces, the lines must give back the text, which proves that no word was
    // lost, repeated or moved.
    EXPECT_EQ(relu, texte) << l;
  }
}

TEST(Decoupe, LaFaceEtLaTailleComptent) {
  const std::string texte = "Rénovation énergétique du groupe scolaire";
  // The limit is the exact width in the regular face at 12, so bold or a size of 18 must overflow
  // it.
  const double l = largeur(texte);
  EXPECT_EQ(decoupe(texte, HELVETICA.normale, TAILLE, l).size(), 1u);
  EXPECT_GT(decoupe(texte, HELVETICA.grasse, TAILLE, l).size(), 1u);
  EXPECT_GT(decoupe(texte, HELVETICA.normale, TAILLE * 1.5, l).size(), 1u);
}

}  // namespace
