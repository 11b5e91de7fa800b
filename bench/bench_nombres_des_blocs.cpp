// The check of a document's numbers before layout, on a fifty-page site
// report: 45 tables (one of 31 rows), 4 charts, 132 headings, with the run's
// thread that read every number from a file before the model wrote the
// document. Each table's and chart's values are looked for in the sources
// before the model first wrote them.
#include <benchmark/benchmark.h>

#include <optional>

#include "documents/application/refus.hpp"
#include "documents/rapport_volumineux.hpp"

namespace {

using namespace orvalin;

void BM_nombres_d_un_rapport_de_50_pages(benchmark::State& etat) {
  const auto rapport = tests::rapport_volumineux();
  const auto fil = tests::fil_du_rapport(rapport);
  kernel::ContexteOutil contexte;
  contexte.fil = [&fil] { return fil; };
  for (auto _ : etat) {
    auto refus = documents::application::nombres_sans_source_des_blocs(rapport, contexte, std::nullopt);
    if (!refus.empty()) etat.SkipWithError("un nombre du relevé est jugé sans source");
    benchmark::DoNotOptimize(refus);
  }
  etat.counters["blocs"] = static_cast<double>(rapport.blocs.size());
}
BENCHMARK(BM_nombres_d_un_rapport_de_50_pages)->Unit(benchmark::kMillisecond);

}  // namespace
