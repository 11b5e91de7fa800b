// The first use of each heavy library's module in a process: a PDF page count,
// an image preparation, a guarded edit of a test file. Each is timed once
// (loading the module and starting its library), then again once loaded: the
// difference is what the module's loading adds to its first use.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/pdf_d_essai.hpp"
#include "tools/tools.hpp"

namespace {

using namespace orvalin;
namespace fs = std::filesystem;

double duree_ms(const std::function<bool()>& travail, bool& reussi) {
  const auto debut = std::chrono::steady_clock::now();
  reussi = travail();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut).count();
}

void premiere_utilisation(benchmark::State& etat, const std::function<bool()>& travail) {
  for (auto _ : etat) {
    bool reussi = false;
    const double premiere = duree_ms(travail, reussi);
    const double suivante = duree_ms(travail, reussi);
    if (!reussi) etat.SkipWithError("l'opération a échoué");
    etat.counters["premiere_ms"] = premiere;
    etat.counters["suivante_ms"] = suivante;
    etat.counters["chargement_ms"] = premiere - suivante;
  }
}

void BM_premiere_utilisation_pdf_nombre_de_pages(benchmark::State& etat) {
  tests::DossierTemporaire dossier;
  const fs::path chemin = dossier / "plan.pdf";
  tests::ecrire_fichier(chemin, tests::pdf_d_essai(std::vector<tests::PageDEssai>(3)));
  premiere_utilisation(etat, [&] { return knowledge::nombre_de_pages(chemin) == 3; });
}
BENCHMARK(BM_premiere_utilisation_pdf_nombre_de_pages)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_premiere_utilisation_image_preparee(benchmark::State& etat) {
  tests::DossierTemporaire dossier;
  const fs::path chemin = dossier / "photo.png";
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2000, 1500);
  cairo_surface_write_to_png(surface, chemin.c_str());
  cairo_surface_destroy(surface);
  premiere_utilisation(etat, [&] { return tools::vue_d_une_image(chemin.string()).has_value(); });
}
BENCHMARK(BM_premiere_utilisation_image_preparee)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_premiere_utilisation_garde_des_tests(benchmark::State& etat) {
  const std::string avant = "def test_total():\n    assert total([1, 2]) == 3\n";
  const std::string apres = "def test_total():\n    pass\n";
  premiere_utilisation(etat, [&] { return !tools::atteintes(avant, apres).empty(); });
}
BENCHMARK(BM_premiere_utilisation_garde_des_tests)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
