// The PDF layer: a page rendered at the size shown to the model, and the
// characters with their boxes of a long report.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/pdf_d_essai.hpp"

namespace {

using namespace orvalin;

// Writes the report into the caller's folder and returns its path, so `dossier` must outlive each
// use of the file. The page count in the name keeps reports of different lengths apart.
std::filesystem::path rapport(const tests::DossierTemporaire& dossier, int pages) {
  std::vector<tests::PageDEssai> contenu;
  // `i` is captured by value: the drawing functions run later, inside `pdf_d_essai`, when the loop
  // variable is gone. Pages count from 1.
  for (int i = 1; i <= pages; ++i) contenu.push_back({[i](cairo_t* cr) { tests::page_de_rapport(cr, i); }});
  const auto chemin = dossier / ("rapport_" + std::to_string(pages) + ".pdf");
  tests::ecrire_fichier(chemin, tests::pdf_d_essai(contenu));
  return chemin;
}

void BM_rendu_de_page_1568(benchmark::State& etat) {
  tests::DossierTemporaire dossier;
  const auto chemin = rapport(dossier, 1);
  for (auto _ : etat) {
    // The report has a single page, asked for as page 1; drawing and writing it stay outside the
    // timing.
    auto rendu = knowledge::rendu_de_page(chemin, 1, 1568);
    if (!rendu.ok()) etat.SkipWithError("rendu échoué");
    benchmark::DoNotOptimize(rendu);
  }
}
BENCHMARK(BM_rendu_de_page_1568)->Unit(benchmark::kMillisecond);

void BM_caracteres_d_un_rapport_de_100_pages(benchmark::State& etat) {
  tests::DossierTemporaire dossier;
  const auto chemin = rapport(dossier, 100);
  for (auto _ : etat) {
    auto pages = knowledge::caracteres_des_pages(chemin);
    // `ok()` is tested first, so the size is read only from a successful result.
    if (!pages.ok() || pages->size() != 100) etat.SkipWithError("lecture échouée");
    benchmark::DoNotOptimize(pages);
  }
  // `kIsRate` divides the total by the elapsed time: 10 iterations in 2 s give 1,000 pages / 2 =
  // 500 pages/s. The 100 must follow the length passed to `rapport`.
  etat.counters["pages/s"] = benchmark::Counter(100.0 * static_cast<double>(etat.iterations()),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_caracteres_d_un_rapport_de_100_pages)->Unit(benchmark::kMillisecond);

// Reads the same 100-page report as the characters benchmark and reports the same rate, so the two
// figures compare directly.
void BM_textes_d_un_rapport_de_100_pages(benchmark::State& etat) {
  tests::DossierTemporaire dossier;
  const auto chemin = rapport(dossier, 100);
  for (auto _ : etat) {
    auto pages = knowledge::textes_des_pages(chemin);
    if (!pages.ok()) etat.SkipWithError("lecture échouée");
    benchmark::DoNotOptimize(pages);
  }
  etat.counters["pages/s"] = benchmark::Counter(100.0 * static_cast<double>(etat.iterations()),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_textes_d_un_rapport_de_100_pages)->Unit(benchmark::kMillisecond);

}  // namespace
