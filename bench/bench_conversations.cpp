// Journal appends of the conversation store: each entry is flushed to the
// system at once, only a run's last entry pays for a synchronous disk flush.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "conversations/conversations.hpp"
#include "kernel/kernel.hpp"

namespace {
namespace fs = std::filesystem;

void BM_ajouts_au_journal_une_synchronisation_par_run(benchmark::State& etat) {
  std::string modele = (fs::temp_directory_path() / "orvalin-bench-XXXXXX").string();
  if (!::mkdtemp(modele.data())) {
    etat.SkipWithError("mkdtemp");
    return;
  }
  const fs::path dossier = modele;
  orvalin::conversations::DepotConversations depot(dossier);
  const int entrees_par_run = static_cast<int>(etat.range(0));
  const orvalin::commun::Json donnees{{"turn", 1}, {"text", std::string(400, 'x')}};
  int runs = 0;
  for (auto _ : etat) {
    const std::string run_id = "run-" + std::to_string(runs++);
    orvalin::kernel::Trace trace([] { return std::string("2026-12-14T10:00:00.000+00:00"); });
    for (int i = 0; i + 1 < entrees_par_run; ++i) depot.ajouter("c1", run_id, trace.ajouter("text", donnees));
    depot.ajouter("c1", run_id, trace.ajouter("run_finished", orvalin::commun::Json{{"reason", "done"}}));
  }
  etat.SetItemsProcessed(etat.iterations() * entrees_par_run);
  fs::remove_all(dossier);
}
BENCHMARK(BM_ajouts_au_journal_une_synchronisation_par_run)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
