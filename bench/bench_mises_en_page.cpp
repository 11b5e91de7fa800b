// The layout screen's pictures over the renderer linked in process: a
// template's thumbnail never rendered before (aim ≤ 60 ms), the template list
// of a first settings read with its nine thumbnails (≤ 300 ms), and the
// preview of a style, three pages at 70 dpi (≤ 150 ms). Each iteration starts
// from empty caches; the fonts and templates are warm after the first.
#include <benchmark/benchmark.h>

#include <exception>
#include <string>

#include "documents/adapters/moteur_en_processus.hpp"
#include "documents/documents.hpp"

namespace {

using namespace orvalin;

documents::Apercus nouveaux_apercus() {
  return documents::Apercus(documents::adapters::moteur_en_processus(), documents::dossier_des_modeles());
}

void vignette_d_un_modele_a_froid(benchmark::State& etat) {
  for (auto _ : etat) {
    etat.PauseTiming();
    auto apercus = nouveaux_apercus();
    etat.ResumeTiming();
    try {
      benchmark::DoNotOptimize(apercus.vignette_du_modele("standard"));
    } catch (const std::exception& e) {
      etat.SkipWithError(e.what());
      return;
    }
  }
}
BENCHMARK(vignette_d_un_modele_a_froid)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void catalogue_d_une_premiere_lecture(benchmark::State& etat) {
  for (auto _ : etat) {
    etat.PauseTiming();
    auto apercus = nouveaux_apercus();
    etat.ResumeTiming();
    const auto catalogue = documents::catalogue_des_modeles(apercus);
    for (const auto& entree : catalogue)
      if (!entree.contains("thumbnail")) {
        etat.SkipWithError(("vignette manquante : " + entree["id"].get<std::string>()).c_str());
        return;
      }
    benchmark::DoNotOptimize(catalogue);
  }
}
BENCHMARK(catalogue_d_une_premiere_lecture)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void apercu_d_un_style(benchmark::State& etat) {
  const auto apercus = nouveaux_apercus();
  documents::StyleDocument style;
  style.modele = "artisan";
  for (auto _ : etat) {
    try {
      benchmark::DoNotOptimize(apercus.apercu_du_style(style));
    } catch (const std::exception& e) {
      etat.SkipWithError(e.what());
      return;
    }
  }
}
BENCHMARK(apercu_d_un_style)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
