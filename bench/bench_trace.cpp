// Appending to a run's trace: canonical JSON of the data, digest, chaining.
// Entries of about 1 KB, the size of a typical tool result summary.

#include <benchmark/benchmark.h>

#include <string>

#include "kernel/kernel.hpp"

namespace {

using orvalin::commun::Json;
using orvalin::kernel::Trace;

Json donnees_d_un_ko() {
  return Json{{"call_id", "call_0123456789"},
              {"tool", "read_file"},
              {"ok", true},
              {"summary", std::string(880, 'a') + " — résumé éèà"},
              {"effect", false},
              {"mutation", nullptr},
              {"approval", nullptr},
              {"produced_files", Json::array({"/home/u/Documents/devis.docx"})}};
}

void BM_ajouter_une_entree_d_un_ko(benchmark::State& etat) {
  const Json donnees = donnees_d_un_ko();
  Trace trace([] { return std::string("2026-10-15T08:30:12.345+00:00"); });
  for (auto _ : etat) {
    benchmark::DoNotOptimize(trace.ajouter("tool_result", donnees));
    if (trace.taille() >= 100000) {
      etat.PauseTiming();
      trace = Trace([] { return std::string("2026-10-15T08:30:12.345+00:00"); });
      etat.ResumeTiming();
    }
  }
  etat.SetItemsProcessed(etat.iterations());
  etat.SetBytesProcessed(etat.iterations() *
                         static_cast<std::int64_t>(orvalin::commun::ecrire_json(donnees).size()));
}
BENCHMARK(BM_ajouter_une_entree_d_un_ko);

void BM_ajouter_avec_l_horloge_reelle(benchmark::State& etat) {
  const Json donnees = donnees_d_un_ko();
  Trace trace(orvalin::kernel::maintenant);
  for (auto _ : etat) {
    benchmark::DoNotOptimize(trace.ajouter("tool_result", donnees));
    if (trace.taille() >= 100000) {
      etat.PauseTiming();
      trace = Trace(orvalin::kernel::maintenant);
      etat.ResumeTiming();
    }
  }
  etat.SetItemsProcessed(etat.iterations());
}
BENCHMARK(BM_ajouter_avec_l_horloge_reelle);

void BM_verifier_chaine(benchmark::State& etat) {
  Trace trace(orvalin::kernel::maintenant);
  for (int i = 0; i < 1000; ++i) trace.ajouter("tool_result", donnees_d_un_ko());
  for (auto _ : etat) benchmark::DoNotOptimize(orvalin::kernel::verifier_chaine(trace.entrees()));
  etat.SetItemsProcessed(etat.iterations() * 1000);
}
BENCHMARK(BM_verifier_chaine);

}  // namespace
