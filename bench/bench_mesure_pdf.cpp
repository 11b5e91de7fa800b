// The PDF layout measure: a 200-page report our own renderer drew (cover,
// headings, paragraphs, lists, tables, callouts), and a document of 10,000
// pages that all play one report-like content stream. Thirteen pages are read
// and rendered whatever the length, so the second costs about the first plus
// the opening of its page tree. Bounds: 400 ms and 600 ms on the reference machine.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "documents/adapters/moteur_en_processus.hpp"
#include "documents/documents.hpp"
#include "documents/documents_d_essai.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/pdf_en_texte.hpp"

namespace {

namespace mp = orvalin::documents::mesure_pdf;

void mesurer(benchmark::State& state, const std::filesystem::path& chemin) {
  for (auto _ : state) {
    auto m = mp::mesurer_le_pdf(chemin);
    if (!m) {
      state.SkipWithError(m.erreur().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(m);
  }
  state.counters["octets"] = static_cast<double>(std::filesystem::file_size(chemin));
}

void BM_MesurePdfDe200Pages(benchmark::State& state) {
  orvalin::tests::DossierTemporaire dossier;
  auto style = orvalin::tests::style_word();
  style.page_de_garde = true;
  const auto chemin = dossier / "rapport.pdf";
  // About 1.1 pages a chapter of the sample report.
  const auto rendu = orvalin::documents::adapters::moteur_en_processus()->rendre(
      orvalin::tests::rapport_d_essai(180), chemin, style, orvalin::langues::Langue::FR, {});
  if (!rendu) {
    state.SkipWithError(rendu.erreur().message.c_str());
    return;
  }
  const auto pages = orvalin::knowledge::nombre_de_pages(chemin);
  state.counters["pages"] = pages.value_or(0);
  mesurer(state, chemin);
}
BENCHMARK(BM_MesurePdfDe200Pages)->Unit(benchmark::kMillisecond);

void BM_MesurePdfDe10000Pages(benchmark::State& state) {
  orvalin::tests::DossierTemporaire dossier;
  std::string contenu = "0.12 0.31 0.47 rg 0 780 595 62 re f 0.9 0.94 0.98 rg 72 100 450 80 re f BT /F1 10 Tf ";
  for (int ligne = 0; ligne < 45; ++ligne)
    contenu += "1 0 0 1 72 " + std::to_string(740 - 14 * ligne) +
               " Tm (Le lot menuiseries exterieures est prevu au planning, ligne " + std::to_string(ligne) + ") Tj ";
  contenu += "ET";
  const auto chemin = dossier / "long.pdf";
  orvalin::tests::ecrire_fichier(chemin, orvalin::tests::pages_partagees(10'000, contenu));
  mesurer(state, chemin);
}
BENCHMARK(BM_MesurePdfDe10000Pages)->Unit(benchmark::kMillisecond);

}  // namespace
