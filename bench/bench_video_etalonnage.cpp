// The calibration of a user's video project, beyond its render: `mesurer` of
// one 1920 × 1080 frame (bicubic reduction to 480 × 270, then the measure),
// aim ≤ 4 ms; `etalonner` of 24 frames (backgrounds, layers with their
// ground line, elements, a screenshot) with its contact sheet, aim ≤ 150 ms;
// the contact sheet of 24 labelled blocks, aim ≤ 60 ms, from the 480 × 270
// reductions the calibration keeps (and, for comparison, from full frames).
// `mesurer_reduite` alone shows what the resampling leaves. The engine is
// linked in; libvips as the runtime starts it.
//
// Run: taskset -c 2 ./bench_video_etalonnage

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "video_commun.hpp"
#include "video/adapters/moteur/moteur_en_processus.hpp"
#include "video/adapters/projet/mesure.hpp"

namespace {

using orvalin::knowledge::ImageRgb;
using namespace orvalin::video::adapters;
using namespace orvalin::video::adapters::projet;

constexpr int BLOCS = 24;

void peindre(ImageRgb& image, int x, int y, int largeur, int hauteur, std::uint8_t r, std::uint8_t g,
             std::uint8_t b) {
  for (int j = y; j < y + hauteur; ++j)
    for (int i = x; i < x + largeur; ++i) {
      std::uint8_t* p = image.pixels.data() + (static_cast<std::size_t>(j) * image.largeur + i) * 3;
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
}

// Frame k: a gradient background, a ground band with a hill, an element with
// stripes, or a screenshot, by k mod 4.
ImageRgb frame(int k) {
  ImageRgb image{LARGEUR, HAUTEUR, std::vector<std::uint8_t>(static_cast<std::size_t>(LARGEUR) * HAUTEUR * 3)};
  peindre(image, 0, 0, LARGEUR, HAUTEUR, 255, 0, 255);
  switch (k % 4) {
    case 0:
      for (int y = 0; y < HAUTEUR; ++y)
        peindre(image, 0, y, LARGEUR, 1, static_cast<std::uint8_t>(20 + y / 8), 90, static_cast<std::uint8_t>(200 - y / 8));
      break;
    case 1:
      peindre(image, 300, 640, 900, 200, 40, 160, 60);
      peindre(image, 0, 780 + k, LARGEUR, HAUTEUR - 780 - k, 120, 80, 40);
      break;
    case 2:
      for (int s = 0; s < 10; ++s) peindre(image, 700 + 4 * k, 300 + s * 50, 400, 25, static_cast<std::uint8_t>(s * 25), 200, 40);
      break;
    default:
      peindre(image, 360, 200, 1200, 680, 235, 235, 240);
      peindre(image, 360, 200, 1200, 48, 50, 50, 60);
      break;
  }
  return image;
}

MoteurVideo& moteur() {
  orvalin::bench_video::un_seul_coeur();
  return *moteur_video_en_processus();
}

void BM_mesurer_1080p(benchmark::State& etat) {
  MoteurVideo& m = moteur();
  const ImageRgb image = frame(1);
  for (auto _ : etat) {
    auto mesure = mesurer(image, m);
    if (!mesure.ok()) throw std::runtime_error(mesure.erreur().message);
    benchmark::DoNotOptimize(mesure->sommets.data());
  }
}
BENCHMARK(BM_mesurer_1080p)->Unit(benchmark::kMillisecond);

// The measure alone, on a frame already reduced: what the engine's resampling leaves.
void BM_mesurer_reduite(benchmark::State& etat) {
  MoteurVideo& m = moteur();
  auto reduite = m.redimensionner(frame(1), LARGEUR_MESUREE, HAUTEUR_MESUREE, Reechantillonnage::bicubique);
  if (!reduite.ok()) throw std::runtime_error(reduite.erreur().message);
  for (auto _ : etat) {
    Mesure mesure = mesurer_reduite(*reduite);
    benchmark::DoNotOptimize(mesure.sommets.data());
  }
}
BENCHMARK(BM_mesurer_reduite)->Unit(benchmark::kMicrosecond);

void BM_etalonner_24(benchmark::State& etat) {
  MoteurVideo& m = moteur();
  std::vector<Bloc> blocs;
  std::vector<std::optional<ImageRgb>> frames;
  for (int k = 0; k < BLOCS; ++k) {
    Bloc b;
    b.nom = "Bloc" + std::to_string(k);
    b.jsx = "<" + b.nom + " />";
    if (k % 4 == 3) b.fichier = "capture-" + std::to_string(k) + ".png";
    blocs.push_back(std::move(b));
    frames.emplace_back(frame(k));
  }
  for (auto _ : etat) {
    auto e = etalonner(blocs, frames, m);
    if (!e.ok() || e->blocs.size() != static_cast<std::size_t>(BLOCS)) throw std::runtime_error("etalonner");
    benchmark::DoNotOptimize(e->planche->pixels.data());
  }
}
BENCHMARK(BM_etalonner_24)->Unit(benchmark::kMillisecond);

void bench_planche(benchmark::State& etat, bool reduites) {
  MoteurVideo& m = moteur();
  std::vector<ImageRgb> frames;
  std::vector<std::string> legendes;
  for (int k = 0; k < BLOCS; ++k) {
    ImageRgb f = frame(k);
    if (reduites) {
      auto r = m.redimensionner(f, LARGEUR_MESUREE, HAUTEUR_MESUREE, Reechantillonnage::bicubique);
      if (!r.ok()) throw std::runtime_error(r.erreur().message);
      f = std::move(*r);
    }
    frames.push_back(std::move(f));
    legendes.push_back("B" + std::to_string(k + 1) + " Bloc" + std::to_string(k) + " [element]");
  }
  for (auto _ : etat) {
    auto planche = planche_des_blocs(frames, legendes, m);
    if (!planche.ok()) throw std::runtime_error(planche.erreur().message);
    benchmark::DoNotOptimize(planche->pixels.data());
  }
}
BENCHMARK_CAPTURE(bench_planche, reductions_480x270, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bench_planche, frames_1080p, false)->Unit(benchmark::kMillisecond);

}  // namespace
