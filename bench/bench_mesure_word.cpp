// The Word layout measure of a 100-page document our own export wrote (cover,
// contents, headings, paragraphs, lists, tables, callouts): the package
// opened, its theme and styles read, its body walked one child at a time.
// Bound: 150 ms on the reference machine.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "documents/adapters/docx/export_docx.hpp"
#include "documents/documents.hpp"
#include "documents/documents_d_essai.hpp"
#include "support/dossier_temporaire.hpp"

namespace {

namespace w = orvalin::documents::adapters::docx;
namespace mw = orvalin::documents::mesure_word;

void BM_MesureWordDe100Pages(benchmark::State& state) {
  orvalin::tests::DossierTemporaire dossier;
  auto style = orvalin::tests::style_word();
  style.page_de_garde = true;
  style.sommaire = true;
  // About 1.5 pages a chapter of the sample report.
  const auto chemin = dossier / "rapport.docx";
  if (auto ecrit = w::exporter_docx(orvalin::tests::rapport_d_essai(67), chemin, style); !ecrit) {
    state.SkipWithError(ecrit.erreur().message.c_str());
    return;
  }
  std::size_t blocs = 0;
  for (auto _ : state) {
    auto m = mw::mesurer_le_word(chemin);
    if (!m) {
      state.SkipWithError(m.erreur().message.c_str());
      return;
    }
    blocs = m->blocs.size();
    benchmark::DoNotOptimize(m);
  }
  state.counters["octets"] = static_cast<double>(std::filesystem::file_size(chemin));
  state.counters["encadres"] = static_cast<double>(blocs);
}
BENCHMARK(BM_MesureWordDe100Pages)->Unit(benchmark::kMillisecond);

}  // namespace
