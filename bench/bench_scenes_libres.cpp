// Free HTML scenes in Debian's chromium over the debugging pipe: a 720p frame
// (the scene shown and frozen at its instant, captured, decoded to RGB), aim
// ≥ 10 frames/s; and the browser's start up to the page loaded and a first
// frame drawn, aim ≤ 1.2 s. Skipped without a browser.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "tools/tools.hpp"
#include "video/adapters/moteur/scenes_libres.hpp"

namespace {

using namespace orvalin;

// A scene with some matter: a gradient, a sliding box and a text.
const std::map<int, std::string> SCENE_DU_BANC{
    {0,
     "<style>@keyframes glisse { from { transform: translateX(0) } to { transform: translateX(900px) } }"
     " .b { position: absolute; left: 40px; top: 200px; width: 200px; height: 200px; border-radius: 24px;"
     " background: linear-gradient(135deg, #f0a020, #c03060); animation: glisse 4s ease-in-out infinite }"
     " h1 { position: absolute; left: 60px; top: 460px; margin: 0; font: 700 72px sans-serif; color: #fff }</style>"
     "<div style=\"position:absolute;inset:0;background:radial-gradient(circle at 30% 30%, #345, #012)\"></div>"
     "<div class=\"b\"></div><h1>Toiture refaite en 3 jours</h1>"}};

void BM_ScenesLibres_image_720p(benchmark::State& etat) {
  if (!tools::navigateur()) {
    etat.SkipWithError("aucun navigateur");
    return;
  }
  auto libres = video::adapters::scenes_du_navigateur(SCENE_DU_BANC, 1280, 720);
  (void)libres->image(0, 0.0);  // the start is not counted here
  if (libres->erreur()) {
    etat.SkipWithError(libres->erreur()->c_str());
    return;
  }
  double t = 0.0;
  for (auto _ : etat) {
    benchmark::DoNotOptimize(libres->image(0, t));
    t += 1.0 / 30;
  }
  etat.SetItemsProcessed(etat.iterations());
  libres->fermer();
}
BENCHMARK(BM_ScenesLibres_image_720p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_ScenesLibres_demarrage_jusqu_a_la_premiere_image(benchmark::State& etat) {
  if (!tools::navigateur()) {
    etat.SkipWithError("aucun navigateur");
    return;
  }
  for (auto _ : etat) {
    auto libres = video::adapters::scenes_du_navigateur(SCENE_DU_BANC, 1280, 720);
    benchmark::DoNotOptimize(libres->image(0, 0.0));
    etat.PauseTiming();
    if (libres->erreur()) etat.SkipWithError(libres->erreur()->c_str());
    libres->fermer();
    etat.ResumeTiming();
  }
}
BENCHMARK(BM_ScenesLibres_demarrage_jusqu_a_la_premiere_image)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(8);

}  // namespace
