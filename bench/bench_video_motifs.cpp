// Every drawn motif is redrawn for every frame in which it shows: a canvas
// twice the place's size drawn with Cairo, then one Lanczos reduction. The
// place is the square a motif gets beside the text, 0.9 of the smaller side
// of half the safe zone (780 pixels at 1080p, 520 at 720p), and the square of
// half the frame's height (540 and 360). Aims, on one core: 8 ms a frame at
// 1080p, 4 ms at 720p.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "video/adapters/dessin/motifs.hpp"

namespace {

using namespace orvalin::video::adapters;

const CouleursDeMotif COULEURS{{20, 60, 140}, {240, 160, 30}, {30, 30, 40}, {250, 248, 240}};
const std::vector<std::string> ETAPES{"Lyon", "Dijon", "Metz"};

void bench_motif(benchmark::State& etat) {
  const Motif& motif = MOTIFS[static_cast<std::size_t>(etat.range(0))];
  const int cote = static_cast<int>(etat.range(1));
  etat.SetLabel(std::string(motif.nom) + " " + std::to_string(cote) + " px");
  // Frames at 30 per second through the entrance and the motion after it.
  // The first frame of the process starts libvips and the fonts: left out.
  benchmark::DoNotOptimize(dessiner_motif(motif.nom, {cote, cote}, 0.5, COULEURS, 3, ETAPES));
  int image = 0;
  for (auto _ : etat) {
    const double t = (image++ % 120) / 30.0;
    benchmark::DoNotOptimize(dessiner_motif(motif.nom, {cote, cote}, t, COULEURS, 3, ETAPES));
  }
  etat.counters["ms_par_image"] =
      benchmark::Counter(static_cast<double>(etat.iterations()) * 1e-3,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void arguments(benchmark::internal::Benchmark* b) {
  for (int cote : {780, 540, 520, 360})
    for (std::size_t i = 0; i < MOTIFS.size(); ++i) b->Args({static_cast<long>(i), cote});
}
// libvips reduces on its own worker threads: the CPU column is the whole
// process's (the cost on one core), the time column the wall clock.
BENCHMARK(bench_motif)->Apply(arguments)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The drawing alone on its canvas, without the reduction.
void bench_dessin_seul(benchmark::State& etat) {
  const auto& [nom, dessin] = DESSINS[static_cast<std::size_t>(etat.range(0))];
  const int cote = static_cast<int>(etat.range(1));
  etat.SetLabel(std::string(nom) + " " + std::to_string(cote) + " px");
  int image = 0;
  for (auto _ : etat) {
    Surface surface(cote * SUR, cote * SUR);
    dessin(motifs::Toile(surface, COULEURS), (image++ % 120) / 30.0);
    benchmark::DoNotOptimize(surface.surface());
  }
}
BENCHMARK(bench_dessin_seul)->Apply(arguments)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The part of a frame that is not drawing: a blank canvas and its reduction.
void bench_toile_et_reduction(benchmark::State& etat) {
  const int cote = static_cast<int>(etat.range(0));
  benchmark::DoNotOptimize(Surface(cote * SUR, cote * SUR).reduite(cote, cote));
  for (auto _ : etat) {
    const Surface toile(cote * SUR, cote * SUR);
    benchmark::DoNotOptimize(toile.reduite(cote, cote));
  }
}
BENCHMARK(bench_toile_et_reduction)
    ->Arg(780)
    ->Arg(540)
    ->Arg(520)
    ->Arg(360)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
