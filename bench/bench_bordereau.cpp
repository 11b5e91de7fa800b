// The filled copy of a bill of 5,000 priced lines: the workbook read, its
// sheet, styles, comments and drawing patched, every other entry copied as
// stored, the archive written (aim, with the costing: 150 ms or less).

#include <benchmark/benchmark.h>

#include <string>

#include <xlsxwriter.h>

#include "support/dossier_temporaire.hpp"
#include "tenders/tenders.hpp"

namespace {

namespace fs = std::filesystem;
namespace ch = orvalin::tenders::chiffrage;
using orvalin::commun::Decimal;

constexpr int LIGNES = 5000;

// A bill as buyers send them: header on row 3, one line a row with its amount
// formula, a total row; a tenth of the lines have no price in the grid.
ch::Chiffrage bordereau(const fs::path& chemin) {
  lxw_workbook* wb = workbook_new(chemin.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "BPU");
  const char* entete[] = {"N°", "Désignation", "U", "Quantité", "Prix unitaire", "Montant"};
  for (int c = 0; c < 6; ++c) worksheet_write_string(ws, 2, static_cast<lxw_col_t>(c), entete[c], nullptr);
  ch::Chiffrage chiffrage;
  chiffrage.bordereau.feuille = "BPU";
  chiffrage.bordereau.colonne_prix = 5;
  chiffrage.bordereau.colonne_montant = 6;
  for (int i = 0; i < LIGNES; ++i) {
    const auto r = static_cast<lxw_row_t>(3 + i);
    const std::string code = std::to_string(1 + i / 50) + "." + std::to_string(1 + i % 50);
    worksheet_write_string(ws, r, 0, code.c_str(), nullptr);
    worksheet_write_string(ws, r, 1, ("Fourniture et pose, ouvrage n° " + std::to_string(i)).c_str(), nullptr);
    worksheet_write_string(ws, r, 2, "m2", nullptr);
    worksheet_write_number(ws, r, 3, 1 + i % 37, nullptr);
    const std::string formule = "=D" + std::to_string(r + 1) + "*E" + std::to_string(r + 1);
    worksheet_write_formula_num(ws, r, 5, formule.c_str(), nullptr, 0);
    ch::LigneChiffree l{{code, "", "m2", Decimal(1 + i % 37), static_cast<int>(r) + 1}};
    if (i % 10 == 9) {
      l.motif = "absent de la grille de prix de l'entreprise";
    } else {
      l.statut = ch::Statut::chiffree;
      l.prix_unitaire = *Decimal::lire(std::to_string(12 + i % 90) + ".40");
      l.montant = (*l.ligne.quantite * *l.prix_unitaire).arrondi(2);
      chiffrage.total_ht += *l.montant;
    }
    chiffrage.lignes.push_back(l);
  }
  worksheet_write_string(ws, 3 + LIGNES, 1, "TOTAL HT", nullptr);
  worksheet_write_formula_num(ws, 3 + LIGNES, 5, ("=SUM(F4:F" + std::to_string(3 + LIGNES) + ")").c_str(), nullptr, 0);
  chiffrage.bordereau.rangee_total = 4 + LIGNES;
  workbook_close(wb);
  return chiffrage;
}

void BM_RemplirUnBordereauDe5000Lignes(benchmark::State& etat) {
  orvalin::tests::DossierTemporaire dossier;
  const auto chiffrage = bordereau(dossier / "BPU.xlsx");
  for (auto _ : etat)
    benchmark::DoNotOptimize(
        orvalin::tenders::remplir_bordereau(dossier / "BPU.xlsx", chiffrage, dossier / "Devis - BPU.xlsx"));
}
BENCHMARK(BM_RemplirUnBordereauDe5000Lignes)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
