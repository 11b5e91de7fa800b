// Reading a workbook page by page: 200,000 cells over two sheets, the most a
// workbook gives, streamed from the package and written out as page texts.

#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/fichiers_de_lecture.hpp"

namespace {

using orvalin::soutien::CelluleXlsx;
using orvalin::soutien::FeuilleXlsx;

FeuilleXlsx feuille(const std::string& titre, int rangees, int colonnes) {
  // The first column is text and the others are numbers, so both kinds of cell are read. Row 2,
  // column 3 holds 2 × 0.25 + 3 = 3.5, written "3.500000" by std::to_string.
  FeuilleXlsx f{titre, {}};
  for (int r = 0; r < rangees; ++r) {
    std::vector<CelluleXlsx> rangee;
    rangee.push_back(CelluleXlsx::texte("Poste " + std::to_string(r)));
    for (int c = 1; c < colonnes; ++c) rangee.push_back(CelluleXlsx::nombre(std::to_string(r * 0.25 + c)));
    f.rangees.push_back(std::move(rangee));
  }
  return f;
}

void BM_classeur_de_200000_cellules(benchmark::State& etat) {
  orvalin::tests::DossierTemporaire dossier;
  const auto chemin = dossier / "metre.xlsx";
  // Two sheets of 10,000 rows by 10 columns give the 200,000 cells; the rate counter below repeats
  // that number and must change with these sizes.
  orvalin::soutien::ecrire_xlsx(chemin, {feuille("Lots", 10'000, 10), feuille("Détail", 10'000, 10)});
  std::size_t caracteres = 0;
  for (auto _ : etat) {
    const auto pages = orvalin::knowledge::lire_pages(chemin.string());
    caracteres = pages[0].size() + pages[1].size();
    benchmark::DoNotOptimize(caracteres);
  }
  // The flag multiplies the cells of one turn by the number of turns and divides by the elapsed
  // time, which gives cells per second.
  etat.counters["cellules/s"] = benchmark::Counter(200'000.0, benchmark::Counter::kIsIterationInvariantRate);
  etat.counters["octets_de_texte"] = static_cast<double>(caracteres);
}
BENCHMARK(BM_classeur_de_200000_cellules)->Unit(benchmark::kMillisecond);

}  // namespace
