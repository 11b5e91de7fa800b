// How full the pages of a rendered report are, as the document checks measure
// it after each render: every page's objects read, nothing drawn.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "documents/adapters/mise_en_page/fichier_pdf.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/pdf_d_essai.hpp"

namespace {

using namespace orvalin;

// A report page under a band across the full width (which never counts).
void page_de_rapport_sous_un_bandeau(cairo_t* cr, int numero) {
  cairo_rectangle(cr, 0, 0, tests::A4_LARGEUR, 34);
  cairo_fill(cr);
  tests::page_de_rapport(cr, numero);
}

void BM_remplissage_de_100_pages(benchmark::State& etat) {
  tests::DossierTemporaire dossier;
  std::vector<tests::PageDEssai> contenu;
  for (int i = 1; i <= 100; ++i) contenu.push_back({[i](cairo_t* cr) { page_de_rapport_sous_un_bandeau(cr, i); }});
  const auto chemin = dossier / "rapport_100.pdf";
  tests::ecrire_fichier(chemin, tests::pdf_d_essai(contenu));
  for (auto _ : etat) {
    auto parts = documents::adapters::remplissage_des_pages(chemin);
    if (!parts.ok() || parts->size() != 100) etat.SkipWithError("mesure échouée");
    benchmark::DoNotOptimize(parts);
  }
  etat.counters["pages/s"] =
      benchmark::Counter(100.0 * static_cast<double>(etat.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_remplissage_de_100_pages)->Unit(benchmark::kMillisecond);

}  // namespace
