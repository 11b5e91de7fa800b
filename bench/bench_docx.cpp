// The Word export of a 30-page document (cover, table of contents, headings,
// paragraphs, lists, tables, callouts, key figures; no chart): the package
// built in memory, the XML and the zip timed apart, then written to its file.
// Bound: 80 ms for the whole export on the reference machine.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "documents/adapters/docx/export_docx.hpp"
#include "documents/documents_d_essai.hpp"
#include "support/dossier_temporaire.hpp"

namespace {

namespace w = orvalin::documents::adapters::docx;

orvalin::documents::domain::StyleDocument style_de_banc() {
  auto s = orvalin::tests::style_word();
  s.page_de_garde = true;
  s.sommaire = true;
  s.destinataire = "Ville de Lyon";
  s.emetteur = "Bâti Rhône SARL";
  return s;
}

// About 30 A4 pages: twenty chapters of the sample report.
const orvalin::documents::domain::Composition& document_de_banc() {
  static const auto composition = orvalin::tests::rapport_d_essai(20);
  return composition;
}

void BM_PaquetWordDe30Pages(benchmark::State& state) {
  const auto style = style_de_banc();
  double xml = 0.0;
  double zip = 0.0;
  std::size_t octets = 0;
  for (auto _ : state) {
    auto paquet = w::paquet_docx(document_de_banc(), style);
    if (!paquet) {
      state.SkipWithError(paquet.erreur().message.c_str());
      return;
    }
    xml += paquet->ms_xml;
    zip += paquet->ms_zip;
    octets = paquet->octets.size();
  }
  state.counters["ms_xml"] = benchmark::Counter(xml, benchmark::Counter::kAvgIterations);
  state.counters["ms_zip"] = benchmark::Counter(zip, benchmark::Counter::kAvgIterations);
  state.counters["octets"] = static_cast<double>(octets);
}
BENCHMARK(BM_PaquetWordDe30Pages)->Unit(benchmark::kMillisecond);

void BM_ExportWordDe30PagesJusquAuFichier(benchmark::State& state) {
  orvalin::tests::DossierTemporaire dossier;
  const auto style = style_de_banc();
  for (auto _ : state) {
    auto ecrit = w::exporter_docx(document_de_banc(), dossier / "rapport.docx", style);
    if (!ecrit) {
      state.SkipWithError(ecrit.erreur().message.c_str());
      return;
    }
  }
}
BENCHMARK(BM_ExportWordDe30PagesJusquAuFichier)->Unit(benchmark::kMillisecond);

}  // namespace
