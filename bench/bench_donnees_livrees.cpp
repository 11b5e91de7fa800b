// The check of the shipped drafting data over the whole data folder: every
// file parsed, its keys and rules checked, the card loaded through the
// catalogue and its plan built (`BM_verification`); the spell check of every
// French text through hunspell (`BM_orthographe`). Aim: both within 5 s on two
// cores, as the test run takes them.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "agents/verification_des_donnees.hpp"
#include "platform/platform.hpp"

namespace {

namespace dl = orvalin::tests::donnees_livrees;

void BM_verification(benchmark::State& etat) {
  const auto donnees = orvalin::platform::dossier_des_donnees();
  std::size_t fautes = 0;
  for (auto _ : etat) {
    const auto lignes = dl::fautes(donnees);
    fautes = lignes.size();
    benchmark::DoNotOptimize(lignes.data());
  }
  etat.counters["fautes"] = static_cast<double>(fautes);
}
BENCHMARK(BM_verification)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_orthographe(benchmark::State& etat) {
  const auto donnees = orvalin::platform::dossier_des_donnees();
  // The data beside the bench links to the checkout's runtime/data, whose
  // runtime/tests holds the word lists.
  const auto lexiques =
      std::filesystem::canonical(donnees / "agents").parent_path().parent_path() / "tests" / "agents" / "lexique";
  std::size_t textes = 0;
  std::size_t inconnus = 0;
  for (auto _ : etat) {
    const auto t = dl::textes_francais(donnees);
    const auto mots = dl::mots_inconnus(t, dl::mots_des_lexiques(lexiques));
    textes = t.size();
    inconnus = mots.size();
    benchmark::DoNotOptimize(mots.data());
  }
  etat.counters["textes"] = static_cast<double>(textes);
  etat.counters["inconnus"] = static_cast<double>(inconnus);
}
BENCHMARK(BM_orthographe)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
