// The motion maths and colours a frame calls many times for each element it
// draws. Aims: `adoucir`, `ressort_nomme` and `contraste` at 50 million calls
// a second or more each.

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "video/video.hpp"

namespace {

using namespace orvalin::video;

constexpr std::size_t N = 1024;

std::vector<double> instants() {
  std::vector<double> t(N);
  for (std::size_t i = 0; i < N; ++i) t[i] = static_cast<double>(i) / (N / 2) - 0.25;  // -0.25 s to 1.75 s
  return t;
}

void par_seconde(benchmark::State& etat) {
  etat.counters["appels_par_s"] = benchmark::Counter(static_cast<double>(etat.iterations()), benchmark::Counter::kIsRate);
}

void bench_adoucir(benchmark::State& etat) {
  const std::vector<double> t = instants();
  const std::array<Courbe, 4> courbes{Courbe::lineaire, Courbe::sortie, Courbe::entree_sortie, Courbe::expo};
  std::size_t i = 0;
  for (auto _ : etat) {
    benchmark::DoNotOptimize(adoucir(t[i % N], courbes[i % 4]));
    ++i;
  }
  par_seconde(etat);
}
BENCHMARK(bench_adoucir);

void bench_ressort_nomme(benchmark::State& etat) {
  const std::vector<double> t = instants();
  std::size_t i = 0;
  for (auto _ : etat) {
    benchmark::DoNotOptimize(ressort_nomme(t[i % N], RESSORTS[i % RESSORTS.size()].nom));
    ++i;
  }
  par_seconde(etat);
}
BENCHMARK(bench_ressort_nomme);

void bench_contraste(benchmark::State& etat) {
  std::vector<Rgb> couleurs;
  for (const Charte& c : CHARTES)
    for (std::string_view v : {c.fond, c.accent, c.forte, c.clair}) couleurs.push_back(couleur(v));
  // 32 colours: the index is masked, not divided.
  if (couleurs.size() != 32) etat.SkipWithError("32 couleurs attendues");
  std::size_t i = 0;
  for (auto _ : etat) {
    benchmark::DoNotOptimize(contraste(couleurs[i & 31], couleurs[(i * 7 + 3) & 31]));
    ++i;
  }
  par_seconde(etat);
}
BENCHMARK(bench_contraste);

}  // namespace
