// Values of a long text and the notes served from a large notebook: both run
// at the head of a document check or of a run.

#include <benchmark/benchmark.h>

#include <string>

#include "memory/memory.hpp"
#include "provenance/provenance.hpp"
#include "support/dossier_temporaire.hpp"

namespace {

using namespace orvalin;

// About 3 KB a page, 50 pages: amounts, dates, rates, identifiers among prose.
std::string cinquante_pages() {
  std::string texte;
  // The bound counts bytes, not pages: `page` numbers articles of a few hundred bytes each, so it
  // climbs well past 50 before the text reaches 150,000 bytes, overshooting by less than one
  // article. Only the article number changes; the amounts, dates and identifiers come back
  // identical in each.
  for (int page = 1; texte.size() < 150'000; ++page) {
    texte += "Article " + std::to_string(page) +
             " — Le titulaire réalise les travaux de maçonnerie du lot 02 pour un montant de 1 250,00 € HT, "
             "soit 1 500,00 € TTC avec une TVA de 20 %. Les travaux commencent le 3 mars 2025 et durent 12 semaines. "
             "SIRET : 123 456 789 00012, contact devis@macon-martin.fr, IBAN FR76 3000 6000 0112 3456 7890 189. "
             "La surface de la dalle est de 245,5 m² pour 38 logements, livraison au 2025-06-30.\n";
  }
  return texte;
}

void BM_valeurs_de_cinquante_pages(benchmark::State& state) {
  const std::string texte = cinquante_pages();
  std::size_t n = 0;
  // The text is built before the loop, so only the extraction is timed. Storing the count in `n`,
  // read after the loop, keeps the result in use.
  for (auto _ : state) n = provenance::valeurs_de(texte).size();
  state.counters["valeurs"] = static_cast<double>(n);
  state.counters["octets"] = static_cast<double>(texte.size());
}
BENCHMARK(BM_valeurs_de_cinquante_pages)->Unit(benchmark::kMillisecond);

void BM_a_servir_dix_mille_notes(benchmark::State& state) {
  tests::DossierTemporaire dossier;
  memory::Carnet carnet(dossier / "carnet.jsonl");
  std::vector<memory::EntreeMemoire> notes;
  // The texts differ by their number, so no two notes are equal. Every seventh, from 0, has the
  // red tiles (1,429 of 10,000) and every fiftieth carries a key (200).
  for (int i = 0; i < 10'000; ++i)
    notes.push_back({.id = "n" + std::to_string(i),
                     .date = "2026-03-05T10:00:00+01:00",
                     .texte = "Chantier " + std::to_string(i) + " : le client préfère les tuiles " +
                              (i % 7 == 0 ? "mécaniques rouges" : "plates") + ", relance prévue la semaine " +
                              std::to_string(i % 52),
                     .cle = i % 50 == 0 ? std::optional<std::string>("cle_" + std::to_string(i)) : std::nullopt,
                     .provenance = "run-" + std::to_string(i)});
  carnet.reprendre(notes);
  std::size_t n = 0;
  // "tuiles" and "chantier" occur in every note, "rouges" only in one of seven and "Dupont" in
  // none, so the question mixes common, rarer and absent words.
  for (auto _ : state) n = carnet.a_servir("Quelles tuiles rouges pour le chantier Dupont ?").size();
  state.counters["servies"] = static_cast<double>(n);
}
BENCHMARK(BM_a_servir_dix_mille_notes)->Unit(benchmark::kMillisecond);

}  // namespace
