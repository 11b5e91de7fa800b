// The full-date reader of the code-built blocks on 100 KB of notes: the worst
// case, where the only date closes the text and every number before it looks
// like the start of one, and the dated notes picked out of 200 notes.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "guided/guided.hpp"

namespace {

using namespace orvalin;

// About 120 bytes: numbers followed by words, a month and year without a day,
// an impossible date and an ISO-like piece number, none of them a full date.
std::string phrase_sans_date(int i) {
  return "Le lot " + std::to_string(i % 40) + " compte " + std::to_string(12 + i % 80) + " compagnons en " +
         std::to_string(2000 + i % 25) + ", " + std::to_string(1 + i % 28) + " mars sans année, le 31/02/2024 et la pièce D-2025-" +
         std::to_string(1000 + i) + ". ";
}

std::string texte_de(std::size_t octets) {
  std::string texte;
  for (int i = 0; texte.size() < octets; ++i) texte += phrase_sans_date(i);
  return texte;
}

void BM_date_lue_a_la_fin(benchmark::State& state) {
  const std::string texte = texte_de(100'000) + "Réception le 3 septembre 2024.";
  for (auto _ : state) benchmark::DoNotOptimize(guided::date_lue(texte));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texte.size()));
}
BENCHMARK(BM_date_lue_a_la_fin)->Unit(benchmark::kMicrosecond);

// 200 notes of 500 bytes, one in four dated at its end.
void BM_notes_datees(benchmark::State& state) {
  std::vector<std::string> textes;
  for (int n = 0; n < 200; ++n) {
    std::string note = texte_de(500);
    if (n % 4 == 0) note += " Visite du 12/03/2024.";
    textes.push_back(std::move(note));
  }
  std::vector<guided::VueDeNote> notes;
  for (std::size_t n = 0; n < textes.size(); ++n) notes.push_back({static_cast<std::int64_t>(n + 1), textes[n]});
  for (auto _ : state) benchmark::DoNotOptimize(guided::notes_datees(notes));
}
BENCHMARK(BM_notes_datees)->Unit(benchmark::kMicrosecond);

}  // namespace
