// Preparing pictures for the model: a camera photo brought to the long side
// shown to the model, from memory and from its JPEG file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include <vips/vips8>

#include "tools/tools.hpp"

namespace {

using namespace orvalin;

// A 4000 × 3000 photo-like image: noise, so that resampling and encoding work
// as hard as on a real picture.
vips::VImage photo() {
  tools::initialiser_les_images();
  auto bruit = vips::VImage::gaussnoise(4000, 3000, vips::VImage::option()->set("mean", 128.0)->set("sigma", 40.0));
  auto couleurs = vips::VImage::bandjoin(std::vector<vips::VImage>{bruit, bruit.rot180(), bruit.fliphor()});
  return couleurs.cast(VIPS_FORMAT_UCHAR)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
      .copy_memory();
}

void BM_image_vue_photo_4000x3000(benchmark::State& etat) {
  // Decoded once by the images module, as the tools hold it.
  VipsBlob* blob = photo().jpegsave_buffer(vips::VImage::option()->set("Q", 90));
  std::size_t taille = 0;
  const void* octets = vips_blob_get(blob, &taille);
  auto image = tools::ouvrir_image_en_memoire(std::string_view(static_cast<const char*>(octets), taille));
  vips_area_unref(VIPS_AREA(blob));
  if (!image.ok()) {
    etat.SkipWithError(image.erreur().message.c_str());
    return;
  }
  for (auto _ : etat) {
    auto vue = tools::image_vue(**image, "photo.jpg");
    if (!vue.ok() || vue->largeur != 1568) etat.SkipWithError("préparation échouée");
    benchmark::DoNotOptimize(vue);
  }
}
BENCHMARK(BM_image_vue_photo_4000x3000)->Unit(benchmark::kMillisecond);

void BM_vue_d_une_image_jpeg_4000x3000(benchmark::State& etat) {
  const auto chemin = std::filesystem::temp_directory_path() / "orvalin_bench_photo.jpg";
  photo().jpegsave(chemin.c_str(), vips::VImage::option()->set("Q", 90));
  for (auto _ : etat) {
    auto vue = tools::vue_d_une_image(chemin.string());
    if (!vue) etat.SkipWithError("ouverture échouée");
    benchmark::DoNotOptimize(vue);
  }
  std::filesystem::remove(chemin);
}
BENCHMARK(BM_vue_d_une_image_jpeg_4000x3000)->Unit(benchmark::kMillisecond);

}  // namespace
