// Pictograms, the paint stroke and the figure visuals, drawn as the video
// draws them: a pictogram and a stroke once each (cold, nothing memorised),
// a figure visual on every frame of its entrance. The CPU column is the whole
// process's (libvips reduces on its worker thread): run it on one core with
// taskset -c 1 ./bench_video_pictogrammes.

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "video/adapters/dessin/pictogrammes.hpp"
#include "video/adapters/dessin/visuels.hpp"

namespace {

using namespace orvalin::video::adapters;
using orvalin::video::domain::Rgb;

// A 300-px pictogram drawn from nothing: supersampled 4x, reduced once.
void BM_PictogrammeFroid300(benchmark::State& state) {
  plafonner_le_cache_des_icones(0);
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& p = ICONES()[i++ % ICONES().size()];
    benchmark::DoNotOptimize(dessiner_icone(p.nom, 300, Rgb{30, 30, 30}));
  }
  plafonner_le_cache_des_icones(PLAFOND_DES_ICONES);
}
BENCHMARK(BM_PictogrammeFroid300)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// A 1,200 x 200 paint stroke drawn from nothing.
void BM_TraceDePeinture1200x200(benchmark::State& state) {
  plafonner_le_cache_des_traces(0);
  for (auto _ : state) benchmark::DoNotOptimize(trace_de_peinture(1200, 200, Rgb{214, 64, 52}));
  plafonner_le_cache_des_traces(PLAFOND_DES_TRACES);
}
BENCHMARK(BM_TraceDePeinture1200x200)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

constexpr std::array<std::pair<std::string_view, double>, 7> VISUELS{{
    {"grid", 48}, {"people", 20}, {"ring", 70}, {"area", 1}, {"bar", 1}, {"progress", 65}, {"icon", 0}}};

// One frame of a figure visual during its entrance, at the place a key figure
// gives it: half the frame's width and half its height (range(0): 1080 or 720
// lines). The pictograms it pastes are memorised as in a render.
void BM_VisuelParImage(benchmark::State& state) {
  const auto [nom, valeur] = VISUELS[static_cast<std::size_t>(state.range(1))];
  const int hauteur = static_cast<int>(state.range(0));
  const std::pair taille{hauteur * 16 / 9 / 2, hauteur / 2};
  const visuels::Couleurs couleurs{Rgb{22, 78, 160}, Rgb{236, 150, 20}, Rgb{40, 40, 48}};
  const double fin = visuels::fin_du_visuel(nom, valeur);
  int image = 0;
  for (auto _ : state) {
    const double t = 0.3 + (fin - 0.3) * (image++ % 25) / 25.0;
    benchmark::DoNotOptimize(visuels::dessiner_visuel(nom, valeur, taille, t, couleurs, "star"));
  }
  state.SetLabel(std::string(nom));
}
BENCHMARK(BM_VisuelParImage)
    ->ArgsProduct({{1080, 720}, {0, 1, 2, 3, 4, 5, 6}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
