// Rules on tender documents: natures from file names, lot numbers, other
// lots' clauses and the actor a sentence names.

#include <gtest/gtest.h>

#include "kernel/redaction/redaction.hpp"

namespace orvalin::kernel::redaction {
namespace {

// "arc.pdf" ends in the letters of "rc" and must still give "autre", so a bare substring match
// would break this table. Underscores, digits and hyphens around the word must not hide it:
// "Lot_03-CCTP.pdf" and "2_CCAP.pdf" are both recognised.
TEST(NatureDeLaPiece, lue_dans_le_nom_du_fichier) {
  const struct {
    std::string nom, nature;
  } cas[] = {
      {"Lot_03-CCTP.pdf", "cctp"},          {"RC.pdf", "rc"},
      {"Règlement intérieur.pdf", "reglement_interieur"}, {"DPGF.xlsx", "autre"},
      {"DQE lot 5.xlsx", "bpu"},            {"2_CCAP.pdf", "ccap"},
      {"Règlement de la consultation.docx", "rc"}, {"PGC_v2.pdf", "prevention"},
      {"Bordereau des prix unitaires.xlsx", "bpu"}, {"arc.pdf", "autre"},
  };
  for (const auto& c : cas) EXPECT_EQ(nature_de_la_piece(c.nom), c.nature) << c.nom;
}

// "à" opens a range, so 06 à 08 gives 6, 7 and 8, while a hyphen gives only the two ends. A
// reversed range keeps its ends too: 99 à 1 gives {1, 99}. A number followed by a unit of time is
// no lot, and "pilote" holds "lot" without citing one.
TEST(NumerosDeLots, listes_plages_et_unites_de_temps) {
  using Lots = std::set<std::int64_t>;
  const struct {
    std::string texte;
    Lots lots;
  } cas[] = {
      {"lots 06 à 08", {6, 7, 8}},
      {"lots 06, 10, 11 et 12", {6, 10, 11, 12}},
      {"lots 06-08", {6, 8}},
      {"lot 03 sous 48 heures", {3}},
      {"Lot n° 5 : plomberie", {5}},
      {"LOTS 2 ET 4", {2, 4}},
      {"lots 99 à 1", {1, 99}},
      {"le pilote du chantier", {}},
  };
  for (const auto& c : cas) EXPECT_EQ(numeros_de_lots(c.texte), c.lots) << c.texte;
}

// Our lot number is read from its title, here 5. The range 04 à 06 includes it, so that sentence
// stays ours. The coordination sentence cites only 6 and 7 and must still give false: the absence
// of our number is not enough. A title without a number excludes nothing.
TEST(DUnAutreLot, les_lots_cites_sans_le_notre) {
  const std::string lot = "Lot 05 : A - Plomberie";
  EXPECT_TRUE(d_un_autre_lot("délai de 1 jour (voir bordereau des lots 06, 10, 11 et 12)", lot));
  EXPECT_FALSE(d_un_autre_lot("en coordination avec les lots 06 et 07", lot));
  EXPECT_FALSE(d_un_autre_lot("lots 04 à 06 : réseaux", lot));
  EXPECT_FALSE(d_un_autre_lot("lot 06 : menuiseries", "Marché de travaux"));
  EXPECT_FALSE(d_un_autre_lot("sans numéro", lot));
}

TEST(ActeurDe, le_premier_acteur_nomme) {
  EXPECT_EQ(acteur_de("Le Maître d’Œuvre valide le planning."), "maître d'œuvre");
  EXPECT_EQ(acteur_de("La maîtrise d'oeuvre et l'exploitant."), "maître d'œuvre");
  EXPECT_EQ(acteur_de("Le coordonnateur et l'exploitant"), "exploitant");
  EXPECT_EQ(acteur_de("Visa du maître d'ouvrage"), "maître d'ouvrage");
  EXPECT_EQ(acteur_de("Rien"), "");
  // The flattened form has lower case, a straight apostrophe, single spaces and ligatures written
  // as two letters.
  EXPECT_EQ(aplatir("L’ŒUVRE  Ætat"), "l'oeuvre aetat");
}

// Only the last extension goes, so ".v2" survives in the planning's name. A name made of a number
// alone leaves an empty text.
TEST(PieceEnClair, le_nom_que_lit_un_lecteur) {
  const std::vector<std::pair<std::string, std::string>> cas = {
      {"Lot_05-CCTP.pdf", "CCTP"},
      {"RC.pdf", "RC"},
      {"PGC chantier.pdf", "plan de prévention"},
      {"Reglement interieur.pdf", "règlement intérieur"},
      {"DQE lot 5.xlsx", "bordereau des prix"},
      {"03_- Planning travaux.v2.pdf", "Planning travaux.v2"},
      {"2024.pdf", ""},
  };
  for (const auto& [nom, attendu] : cas) EXPECT_EQ(piece_en_clair(nom), attendu) << nom;
}

}  // namespace
}  // namespace orvalin::kernel::redaction
