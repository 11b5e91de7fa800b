// The text rules of guided documents on texts of a real document's size: the
// sentence splitter's rate, the betrayed-sentence filter of a whole section
// against its notes, and the dates of 100 KB of facts.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "guided/guided.hpp"

namespace {

using namespace orvalin;

// About 100 characters a sentence, with figures, labels, names and quotations.
std::string phrase_numero(int i) {
  return "Le lot " + std::to_string(i % 40) + " de la SARL Martin compte " + std::to_string(1000 + i) +
         " heures de travail, soit " + std::to_string(i % 97) + ",5 % des chantiers de l’année 2023. ";
}

std::string section_de(std::size_t octets) {
  std::string texte;
  for (int i = 0; texte.size() < octets; ++i) {
    texte += phrase_numero(i);
    if (i % 7 == 0) texte += "\n- point " + std::to_string(i) + " : « nous livrons vite et bien »\n";
  }
  return texte;
}

std::vector<std::string> notes_de(std::size_t nombre, std::size_t octets) {
  std::vector<std::string> notes;
  for (std::size_t n = 0; n < nombre; ++n) {
    std::string note;
    for (int i = static_cast<int>(n) * 5; note.size() < octets; ++i) note += phrase_numero(i);
    notes.push_back(note);
  }
  return notes;
}

void BM_phrases(benchmark::State& state) {
  const std::string texte = section_de(4 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(guided::phrases(texte));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texte.size()));
}
BENCHMARK(BM_phrases)->Unit(benchmark::kMillisecond);

// A 150 KB section (about 1,500 sentences) against 300 notes of 500 bytes.
void BM_phrases_trahies(benchmark::State& state) {
  const std::string section = section_de(150'000);
  const auto notes = notes_de(300, 500);
  for (auto _ : state) benchmark::DoNotOptimize(guided::phrases_trahies(section, notes));
  state.counters["phrases"] = static_cast<double>(guided::phrases(section).size());
}
BENCHMARK(BM_phrases_trahies)->Unit(benchmark::kMillisecond);

void BM_dates_lues(benchmark::State& state) {
  std::string faits;
  for (int i = 0; faits.size() < 100'000; ++i)
    faits += "Réunion du " + std::to_string(1 + i % 28) + " mars 2024, relance le " + std::to_string(10 + i % 18) +
             "/04/2024 puis le 2024-05-0" + std::to_string(1 + i % 9) + ". ";
  guided::dates_lues(faits, langues::Langue::FR, 2024);  // the patterns compiled once
  for (auto _ : state) benchmark::DoNotOptimize(guided::dates_lues(faits, langues::Langue::FR, 2024));
}
BENCHMARK(BM_dates_lues)->Unit(benchmark::kMillisecond);

}  // namespace
