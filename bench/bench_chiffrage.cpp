// A bill of 5,000 priced lines costed with a grid of 500 articles: the bill
// read from its workbook, the grid from its TOML, every line costed, then the
// filled copy written (aim: 150 ms or less for the whole).

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include <xlsxwriter.h>

#include "support/dossier_temporaire.hpp"
#include "tenders/tenders.hpp"

namespace {

namespace fs = std::filesystem;
namespace ch = orvalin::tenders::chiffrage;

// Shared by the workbook and the grid's correspondences, which must generate the same codes.
constexpr int LIGNES = 5000;
constexpr int ARTICLES = 500;

void ecrire_le_bordereau(const fs::path& chemin) {
  lxw_workbook* wb = workbook_new(chemin.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "BPU");
  worksheet_write_string(ws, 0, 0, "Lot unique — Tous corps d'état", nullptr);
  const char* entete[] = {"N°", "Désignation", "U", "Quantité", "Prix unitaire", "Montant"};
  for (int c = 0; c < 6; ++c) worksheet_write_string(ws, 2, static_cast<lxw_col_t>(c), entete[c], nullptr);
  // Rows are 0-based for the library and 1-based in formulas: i = 0 goes to index 3, which is row
  // 4, with the formula =D4*E4. Codes run fifty to a chapter: i = 49 gives 1.50, i = 50 gives 2.1.
  // Column E, the unit price, stays empty for the filled copy.
  for (int i = 0; i < LIGNES; ++i) {
    const auto r = static_cast<lxw_row_t>(3 + i);
    const std::string code = std::to_string(1 + i / 50) + "." + std::to_string(1 + i % 50);
    worksheet_write_string(ws, r, 0, code.c_str(), nullptr);
    worksheet_write_string(ws, r, 1, ("Fourniture et pose, ouvrage n° " + std::to_string(i)).c_str(), nullptr);
    worksheet_write_string(ws, r, 2, i % 7 == 0 ? "M²" : "m2", nullptr);
    // Quantities are text with a decimal comma, "1,5" for the first line, so reading the bill
    // includes parsing them.
    worksheet_write_string(ws, r, 3, (std::to_string(1 + i % 37) + ",5").c_str(), nullptr);
    const std::string formule = "=D" + std::to_string(r + 1) + "*E" + std::to_string(r + 1);
    worksheet_write_formula_num(ws, r, 5, formule.c_str(), nullptr, 0);
  }
  worksheet_write_string(ws, 3 + LIGNES, 1, "TOTAL HT", nullptr);
  // The last line sits on row 5003, so the sum covers F4:F5003 and the total takes row 5004.
  worksheet_write_formula_num(ws, 3 + LIGNES, 5, ("=SUM(F4:F" + std::to_string(3 + LIGNES) + ")").c_str(), nullptr, 0);
  // The library writes the .xlsx file on closing; before this there is nothing to read back.
  workbook_close(wb);
}

// Articles priced or costed by labour; nine bill codes in ten map to one.
void ecrire_la_grille(const fs::path& chemin) {
  std::ofstream grille(chemin);
  grille << "[grille]\nnom = \"Grille de banc\"\ntaux_horaire_ht = 42.5\ncoefficient_frais_marge = 1.35\n";
  for (int a = 0; a < ARTICLES; ++a) {
    grille << "[[articles]]\ncode = \"A" << a << "\"\nunite = \"m2\"\n";
    // Odd articles carry a price (a = 1 gives 11.40), even ones hours and supplies (a = 0 gives
    // 0.1 h and 2.15).
    if (a % 2) grille << "prix_ht = " << 10 + a % 90 << ".40\n";
    else grille << "temps_h = 0." << 1 + a % 9 << "\nfournitures_ht = " << 2 + a % 13 << ".15\n";
  }
  grille << "[correspondances]\n";
  // Line i = 9, code 1.10, is the first left without an article; i = 500 wraps round to A0. The
  // codes are quoted because TOML would read a bare 1.1 as a dotted key.
  for (int i = 0; i < LIGNES; ++i)
    if (i % 10 != 9)
      grille << '"' << 1 + i / 50 << '.' << 1 + i % 50 << "\" = \"A" << i % ARTICLES << "\"\n";
}

void BM_ChiffrerEtRemplirUnBordereauDe5000Lignes(benchmark::State& etat) {
  orvalin::tests::DossierTemporaire dossier;
  ecrire_le_bordereau(dossier / "BPU.xlsx");
  ecrire_la_grille(dossier / "grille-de-prix.toml");
  // Both files are read again on each iteration, so parsing counts in the time; the copy goes to
  // another name, leaving the source bill the same for the next pass.
  for (auto _ : etat) {
    const auto chiffrage = ch::chiffrer(orvalin::tenders::lire_bordereau(dossier / "BPU.xlsx"),
                                        orvalin::tenders::lire_grille(dossier / "grille-de-prix.toml"));
    benchmark::DoNotOptimize(
        orvalin::tenders::remplir_bordereau(dossier / "BPU.xlsx", chiffrage, dossier / "Devis - BPU.xlsx"));
  }
}
BENCHMARK(BM_ChiffrerEtRemplirUnBordereauDe5000Lignes)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Costing alone: both inputs are parsed once before the loop, so the gap with the previous
// benchmark is the cost of reading and writing the files.
void BM_ChiffrerUnBordereauDe5000Lignes(benchmark::State& etat) {
  orvalin::tests::DossierTemporaire dossier;
  ecrire_le_bordereau(dossier / "BPU.xlsx");
  ecrire_la_grille(dossier / "grille-de-prix.toml");
  const auto bordereau = orvalin::tenders::lire_bordereau(dossier / "BPU.xlsx");
  const auto grille = orvalin::tenders::lire_grille(dossier / "grille-de-prix.toml");
  for (auto _ : etat) benchmark::DoNotOptimize(ch::chiffrer(bordereau, grille));
}
BENCHMARK(BM_ChiffrerUnBordereauDe5000Lignes)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
