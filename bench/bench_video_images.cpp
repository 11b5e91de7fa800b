// Drawing frames and checking a composition. Aims, on one core: a typical
// scene (a photo in slow motion under its veil, a title, a subtitle and a
// list entering) drawn at 90 frames/s or more at 720p and 40 or more at
// 1080p (counter images_par_s, every frame of the 5 s scene at 30 frames/s,
// the sprite caches filled by a first pass); `controler_les_images` over 20
// photo scenes at 1080p in 1 s or less (key frames drawn, PNG-encoded, the
// contrast frames drawn and measured, wall time on up to four threads).
//
// Run: taskset -c 2 ./bench_video_images --benchmark_filter=image (one core),
// then taskset -c 2-5 ./bench_video_images --benchmark_filter=controler

#include <benchmark/benchmark.h>

#include <string>
#include <vector>
#include <vips/vips8>

#include "video_commun.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
using namespace orvalin::video;
using namespace orvalin::video::adapters;
using namespace orvalin::bench_video;

constexpr int SCENES = 20;
constexpr double FPS = 30.0;

// A 3000 x 2000 JPEG with detail everywhere, written once.
const std::string& photo() {
  static orvalin::tests::DossierTemporaire dossier;
  static const std::string chemin = [] {
    un_seul_coeur();
    const std::string p = (dossier / "photo.jpg").string();
    ecrire_une_photo(p, 3000, 2000);
    return p;
  }();
  return chemin;
}

Composition composition(int scenes, const std::string& qualite) {
  Json liste = Json::array();
  for (int i = 0; i < scenes; ++i)
    liste.push_back({{"duration", 5}, {"background_image", photo()}, {"layers", calques_de_la_scene(i)}});
  auto lue = lire_composition({{"title", "Rénovation"}, {"quality", qualite}, {"scenes", liste}});
  if (!lue.ok()) throw std::runtime_error(lue.erreur().message);
  return *lue;
}

void bench_image(benchmark::State& etat, const std::string& qualite) {
  un_seul_coeur();
  const Moteur m(composition(1, qualite));
  const int images = static_cast<int>(m.duree * FPS);
  for (int k = 0; k < images; ++k) benchmark::DoNotOptimize(m.image(k / FPS).pixels.data());
  int k = 0;
  for (auto _ : etat) {
    Image frame = m.image(k / FPS);
    benchmark::DoNotOptimize(frame.pixels.data());
    k = (k + 1) % images;
  }
  etat.counters["images_par_s"] =
      benchmark::Counter(static_cast<double>(etat.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(bench_image, 720p, std::string("720p"))->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(bench_image, 1080p, std::string("1080p"))->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void bench_controler_les_images(benchmark::State& etat) {
  un_seul_coeur();
  Moteur m(composition(SCENES, "1080p"));
  std::size_t echecs = 0;
  for (auto _ : etat) {
    const std::vector<Controle> controles = m.controler_les_images();
    echecs = 0;
    for (const Controle& c : controles) echecs += c.ok ? 0 : 1;
    benchmark::DoNotOptimize(m.images_cles.data());
  }
  etat.counters["controles_echoues"] = static_cast<double>(echecs);
}
// Wall time: the scenes are checked on up to four threads.
BENCHMARK(bench_controler_les_images)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
