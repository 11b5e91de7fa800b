// The picture work a video frame does, on one core (rates over the process's
// CPU time, libvips held to one worker). Aims: Lanczos 2:1
// reduction at 150 Mpx/s of source or more, Gaussian blur at 100 Mpx/s or
// more, pasting a sprite through its mask with an opacity at 500 Mpx/s or more.

#include <benchmark/benchmark.h>

#include <vips/vips8>

#include "video/adapters/dessin/image.hpp"
#include "video/adapters/dessin/surface.hpp"

namespace {

using namespace orvalin::video::adapters;

constexpr int L = 1920;
constexpr int H = 1080;

// A picture with detail everywhere (no flat runs a filter could shortcut).
Image motif(int canaux) {
  Image image = Image::vide(L, H, canaux);
  for (int y = 0; y < H; ++y) {
    std::uint8_t* p = image.ligne(y);
    for (std::size_t i = 0; i < image.pas(); ++i) p[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(y) * 13) ^ (i >> 3));
  }
  return image;
}

void un_seul_coeur() {
  static const bool fait = [] {
    (void)redimensionner(Image::unie(4, 4, 3, {}), 2, 2);  // starts the library, one worker a pipeline
    return true;
  }();
  (void)fait;
}

void mpx_de_source(benchmark::State& etat, double pixels) {
  etat.counters["Mpx_par_s"] =
      benchmark::Counter(pixels * static_cast<double>(etat.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void bench_lanczos_2_pour_1(benchmark::State& etat) {
  un_seul_coeur();
  const Image source = motif(static_cast<int>(etat.range(0)));
  for (auto _ : etat) benchmark::DoNotOptimize(redimensionner(source, L / 2, H / 2, Filtre::lanczos));
  mpx_de_source(etat, static_cast<double>(L) * H);
}
BENCHMARK(bench_lanczos_2_pour_1)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// A 2x drawing canvas reduced to its place, as the motifs and visuals do.
void bench_toile_reduite(benchmark::State& etat) {
  un_seul_coeur();
  Surface s(L, H);
  for (int i = 0; i < 40; ++i) disque(s, 50.0 + 45 * i, 540, 40, {255, 100, static_cast<int>(i * 6), 200});
  for (auto _ : etat) benchmark::DoNotOptimize(s.reduite(L / 2, H / 2));
  mpx_de_source(etat, static_cast<double>(L) * H);
}
BENCHMARK(bench_toile_reduite)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void bench_flou_gaussien(benchmark::State& etat) {
  un_seul_coeur();
  const Image source = motif(static_cast<int>(etat.range(0)));
  const double rayon = static_cast<double>(etat.range(1)) / 10;
  for (auto _ : etat) benchmark::DoNotOptimize(flou_gaussien(source, rayon));
  mpx_de_source(etat, static_cast<double>(L) * H);
}
// Channels, then the radius in tenths: a text shadow's alpha at 1080p (4.5),
// an RGB and an RGBA picture.
BENCHMARK(bench_flou_gaussien)->Args({1, 45})->Args({3, 40})->Args({4, 40})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void bench_coller_avec_opacite(benchmark::State& etat) {
  Image fond = motif(static_cast<int>(etat.range(0)));
  Lutin lutin{motif(3), motif(1)};
  for (auto _ : etat) {
    coller(fond, lutin, 0, 0, 0.7);
    benchmark::DoNotOptimize(fond.pixels.data());
    benchmark::ClobberMemory();
  }
  mpx_de_source(etat, static_cast<double>(L) * H);
}
BENCHMARK(bench_coller_avec_opacite)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
