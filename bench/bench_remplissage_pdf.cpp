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

// A report page: a band across the top, a title, 45 lines of body text and a
// table drawn with paths.
void page_de_rapport(cairo_t* cr, int numero) {
  cairo_rectangle(cr, 0, 0, 595, 34);
  cairo_fill(cr);
  tests::ecrire_texte(cr, 72, 90, "Rapport de chantier - page " + std::to_string(numero), 16);
  for (int ligne = 0; ligne < 45; ++ligne)
    tests::ecrire_texte(cr, 72, 118 + 13 * ligne,
                        "Ligne " + std::to_string(ligne) + " : le lot menuiseries extérieures est prévu au planning, "
                        "délai de 12 semaines.",
                        9);
  cairo_set_line_width(cr, 0.5);
  for (int i = 0; i < 6; ++i) {
    cairo_rectangle(cr, 72, 710 + 10 * i, 450, 10);
    cairo_stroke(cr);
  }
}

void BM_remplissage_de_100_pages(benchmark::State& etat) {
  tests::DossierTemporaire dossier;
  std::vector<tests::PageDEssai> contenu;
  for (int i = 1; i <= 100; ++i) contenu.push_back({[i](cairo_t* cr) { page_de_rapport(cr, i); }});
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
