// Contract v1: reading the largest usual command, writing the most frequent
// event and the largest reply.
#include <benchmark/benchmark.h>

#include <string>

#include "api/api.hpp"

namespace {

using orvalin::commun::JsonOrdonne;

std::string texte_de(std::size_t points_de_code) {
  // French prose: one code point in ten takes two bytes.
  const std::string motif = "Le béton du ";  // 12 code points
  std::string t;
  while (orvalin::commun::longueur_utf8(t) + 12 <= points_de_code) t += motif;
  while (orvalin::commun::longueur_utf8(t) < points_de_code) t += 'x';
  return t;
}

void validation_send_message_100k(benchmark::State& etat) {
  const std::string ligne = R"({"type":"send_message","command_id":"c-1","conversation_id":"conv-1","text":")" +
                            texte_de(100000) +
                            R"(","folders":[{"path":"C:/chantiers/2025","level":"ecriture"}],"effort":"high"})";
  for (auto _ : etat) {
    auto r = orvalin::api::valider_commande(ligne);
    if (!r.ok()) etat.SkipWithError("commande refusée");
    benchmark::DoNotOptimize(r);
  }
  etat.SetBytesProcessed(static_cast<int64_t>(etat.iterations() * ligne.size()));
}
BENCHMARK(validation_send_message_100k)->Unit(benchmark::kMicrosecond);

void ecriture_text_delta(benchmark::State& etat) {
  const JsonOrdonne morceau = {{"type", "text_delta"}, {"run_id", "run-0123456789abcdef"}, {"text", "le devis été "}};
  std::int64_t seq = 0;
  for (auto _ : etat) {
    auto r = orvalin::api::ecrire_evenement(morceau, seq++);
    if (!r.ok()) etat.SkipWithError("événement refusé");
    benchmark::DoNotOptimize(r);
  }
  etat.SetItemsProcessed(etat.iterations());
}
BENCHMARK(ecriture_text_delta)->Threads(1)->Threads(8)->UseRealTime();

void ecriture_document_40_mo(benchmark::State& etat) {
  // 40 pages of 1 MB of base64 each, and a few hundred traced zones.
  JsonOrdonne pages = JsonOrdonne::array();
  for (int i = 0; i < 40; ++i)
    pages.push_back({{"width", 595.0}, {"height", 842.0}, {"png", std::string(1000000, 'A' + (i % 26))}});
  JsonOrdonne zones = JsonOrdonne::array();
  for (int i = 0; i < 400; ++i)
    zones.push_back({{"page", 1 + i % 40}, {"left", 10.5}, {"top", 20.25}, {"width", 30}, {"height", 2},
                     {"value", "12 500,00 €"}, {"kind", "montant"}, {"state", "bleu"}, {"reason", "trouvé"},
                     {"source", {{"piece", "devis.pdf"}, {"page", 2}, {"excerpt", "12 500,00 €"}, {"fingerprint", "ab12"}}}});
  const JsonOrdonne document = {{"type", "document"}, {"command_id", "c-9"}, {"path", "C:/docs/memoire.pdf"},
                                {"pages", pages}, {"zones", zones}};
  std::size_t octets = 0;
  for (auto _ : etat) {
    auto r = orvalin::api::ecrire_evenement(document, 1);
    if (!r.ok()) etat.SkipWithError("événement refusé");
    octets = r->size();
    benchmark::DoNotOptimize(r);
  }
  etat.SetBytesProcessed(static_cast<int64_t>(etat.iterations() * octets));
}
BENCHMARK(ecriture_document_40_mo)->Unit(benchmark::kMillisecond);

}  // namespace
