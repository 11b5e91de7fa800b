// How full the pages of a rendered report are, as the document checks measure
// it after each render: every page's objects read, nothing drawn. Also the
// fill the engine reaches on a fifty-page site report of 45 tables and 132
// headings, and on sections whose heading, introduction and 31-row table meet
// the foot of a page: the least filled page before the last, and the pages
// left more than 15 % empty.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "documents/adapters/mise_en_page/fichier_pdf.hpp"
#include "documents/adapters/mise_en_page/rendu_pdf.hpp"
#include "documents/rapport_volumineux.hpp"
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

void remplissage_rendu(benchmark::State& etat, const documents::domain::Composition& composition) {
  tests::DossierTemporaire dossier;
  const auto chemin = dossier / "rendu.pdf";
  if (!documents::adapters::rendre_pdf(composition, chemin)) {
    etat.SkipWithError("rendu échoué");
    return;
  }
  std::vector<double> parts;
  for (auto _ : etat) {
    auto mesure = documents::adapters::remplissage_des_pages(chemin);
    if (!mesure.ok() || mesure->empty()) {
      etat.SkipWithError("mesure échouée");
      return;
    }
    parts = std::move(*mesure);
  }
  // The last page ends the document wherever it ends: it does not count.
  const std::vector<double> pleines(parts.begin(), parts.end() - 1);
  etat.counters["pages"] = static_cast<double>(parts.size());
  if (pleines.empty()) return;
  etat.counters["remplissage_moyen"] = std::accumulate(pleines.begin(), pleines.end(), 0.0) / static_cast<double>(pleines.size());
  etat.counters["remplissage_min"] = *std::min_element(pleines.begin(), pleines.end());
  etat.counters["pages_a_plus_de_15_pc_vides"] =
      static_cast<double>(std::count_if(pleines.begin(), pleines.end(), [](double p) { return p < 0.85; }));
}

void BM_remplissage_du_rapport_de_50_pages(benchmark::State& etat) { remplissage_rendu(etat, tests::rapport_volumineux()); }
BENCHMARK(BM_remplissage_du_rapport_de_50_pages)->Unit(benchmark::kMillisecond);

void BM_remplissage_des_sections_de_31_lignes(benchmark::State& etat) { remplissage_rendu(etat, tests::sections_de_31_lignes()); }
BENCHMARK(BM_remplissage_des_sections_de_31_lignes)->Unit(benchmark::kMillisecond);

}  // namespace
