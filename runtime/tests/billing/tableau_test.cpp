// The tracking workbook: one sheet, its title, headings and one row per
// document, amounts and dates as the spreadsheet's own values; a failed save
// leaves the former workbook whole.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "billing/adapters/tableau.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::billing::adapters {
namespace {

using namespace std::chrono;
using domain::Decimal;

// Writes the tracking workbook to a temporary folder with ecrire_tableau, then reads it back
// through knowledge::Classeur and compares the cells as text. The statuses are filled in by hand
// instead of being computed, so these tests depend on the writing alone. The last test makes a
// second save fail and compares the file byte for byte with what it was. The helper d dereferences
// the parse result unchecked and needs a readable number.
Decimal d(const char* texte) { return *Decimal::lire(texte); }

std::vector<std::vector<std::string>> lignes_du_classeur(const std::filesystem::path& chemin) {
  knowledge::Classeur classeur(chemin, knowledge::FormeDesNombres::TABLEAU);
  EXPECT_EQ(classeur.titres(), std::vector<std::string>{"Suivi"});
  std::vector<std::vector<std::string>> lignes;
  // The callback returns true to go on to the next row, and each row is copied into the result, so
  // the caller can check both the number of rows and their cells.
  classeur.parcourir(0, [&](std::vector<std::string>& ligne) {
    lignes.push_back(ligne);
    return true;
  });
  return lignes;
}

// The first invoice totals 12.5 × 38.40 = 480.00, plus 10 % VAT = 528.00; with 100 and 28 paid,
// 400.00 remains. Its payments are listed latest first, so a writer that took the last entry as
// the payment date would show 10 March instead of the expected 20 March.
std::vector<domain::Piece> deux_pieces() {
  domain::Piece facture{.numero = "F-2026-0001",
                        .genre = domain::Genre::invoice,
                        .jour = 2026y / March / 2,
                        .client = {.nom = "Atelier Exemple"},
                        .lignes = {{.description = "Carrelage", .quantite = d("12.5"), .prix_unitaire = d("38.40"),
                                    .taux_tva = d("10")}},
                        .echeance = 2026y / April / 1,
                        .paiements = {{2026y / March / 20, d("100")}, {2026y / March / 10, d("28")}}};
  domain::Piece importee{.numero = "F-2025-0042",
                         .genre = domain::Genre::invoice,
                         .jour = 2025y / December / 1,
                         .client = {.nom = "Client Ailleurs"},
                         .echeance = 2025y / December / 31,
                         .importee = true,
                         .ttc_importe = d("1234.56"),
                         .paye_importe = d("234.56")};
  return {facture, importee};
}

// The statuses of `deux_pieces()`, which they refer to.
std::vector<domain::Etat> deux_etats(const std::vector<domain::Piece>& pieces) {
  // Each entry holds a pointer into pieces, so the caller must keep that vector alive and
  // unchanged while the statuses are used; the tests store it in a local variable first. The
  // second entry leaves ht unset, as an imported invoice has no net total.
  return {
      {.piece = &pieces[0], .ht = d("480.00"), .ttc = d("528.00"), .statut = "à échoir (partiellement payée)",
       .reste = d("400.00")},
      {.piece = &pieces[1], .ttc = d("1234.56"), .statut = "en retard", .reste = d("1000.00"), .jours_de_retard = 80,
       .penalites = d("27.18"), .indemnite = 40},
  };
}

TEST(TableauDeSuivi, ecrit_une_ligne_par_piece_avec_ses_montants_et_ses_dates) {
  tests::DossierTemporaire dossier;
  // The "Facturation" subfolder is not created by the test, so ecrire_tableau has to make it.
  const auto chemin = dossier.chemin() / "Facturation" / TABLEAU;
  const auto pieces = deux_pieces();
  ecrire_tableau(deux_etats(pieces), 2026y / March / 21, chemin);

  const auto lignes = lignes_du_classeur(chemin);
  // The title, the headings and two documents. The exact count is required before the rows are
  // indexed.
  ASSERT_EQ(lignes.size(), 4u);
  EXPECT_EQ(lignes[0], std::vector<std::string>{"Suivi de facturation au 21/03/2026"});
  // Fourteen headings, but a row read back stops at its last filled cell: the invoice that is not
  // late gives eleven cells, while the late one gives all fourteen, with empty strings for the
  // gaps in the middle.
  EXPECT_EQ(lignes[1], (std::vector<std::string>{"N°", "Genre", "Date", "Client", "Total HT", "Total TTC", "Échéance",
                                                 "Payé", "Payé le", "Reste dû", "Statut", "Jours de retard",
                                                 "Pénalités", "Indemnité"}));
  // Dates are date cells (read back as dates), amounts numbers.
  EXPECT_EQ(lignes[2], (std::vector<std::string>{"F-2026-0001", "Facture", "2026-03-02 00:00:00", "Atelier Exemple",
                                                 "480", "528", "2026-04-01 00:00:00", "128", "2026-03-20 00:00:00",
                                                 "400", "à échoir (partiellement payée)"}));
  // An imported invoice has no total excluding VAT; late figures fill the last columns.
  EXPECT_EQ(lignes[3], (std::vector<std::string>{"F-2025-0042", "Facture", "2025-12-01 00:00:00", "Client Ailleurs", "",
                                                 "1234.56", "2025-12-31 00:00:00", "234.56", "", "1000", "en retard",
                                                 "80", "27.18", "40"}));
}

TEST(TableauDeSuivi, un_registre_vide_donne_le_titre_et_les_en_tetes_seuls) {
  tests::DossierTemporaire dossier;
  const auto chemin = dossier.chemin() / TABLEAU;
  ecrire_tableau({}, 2026y / March / 21, chemin);
  EXPECT_EQ(lignes_du_classeur(chemin).size(), 2u);
}

TEST(TableauDeSuivi, un_enregistrement_impossible_laisse_l_ancien_classeur_entier) {
  tests::DossierTemporaire dossier;
  const auto chemin = dossier.chemin() / TABLEAU;
  const auto pieces = deux_pieces();
  ecrire_tableau(deux_etats(pieces), 2026y / March / 21, chemin);
  std::ifstream avant_flux(chemin, std::ios::binary);
  // The file is kept as raw bytes, because comparing cells alone would miss a rewrite that gave
  // the same content. The extra parentheses keep the line from being parsed as a function
  // declaration.
  const std::string avant((std::istreambuf_iterator<char>(avant_flux)), {});
  // A folder holding a file where the new workbook is written first: the save
  // fails, whoever runs it.
  std::filesystem::create_directories(dossier.chemin() / ("." + std::string(TABLEAU) + ".tmp") / "occupe");
  // This save has no rows and another day, so if it reached the file the result would differ: two
  // rows instead of four.
  EXPECT_THROW(ecrire_tableau({}, 2026y / March / 22, chemin), std::exception);
  std::ifstream apres_flux(chemin, std::ios::binary);
  const std::string apres((std::istreambuf_iterator<char>(apres_flux)), {});
  EXPECT_EQ(apres, avant);
  // Beyond the identical bytes, the workbook must still open and give its title, headings and two
  // documents.
  EXPECT_EQ(lignes_du_classeur(chemin).size(), 4u);
}

}  // namespace
}  // namespace orvalin::billing::adapters
