// The citation of a web page at the sizes a long page gives: the page cut into
// numbered sentences (a 100-page text, aim 10 ms), then the window the model
// reads chosen around the question's words (for information).

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kernel/kernel.hpp"
#include "knowledge/knowledge.hpp"

namespace {

// About 3,000 characters a page, in sentences and lines as a page of a
// technical notice reads once extracted.
std::string texte_de_pages(int pages) {
  std::string texte;
  for (int p = 0; p < pages; ++p) {
    for (int l = 0; l < 12; ++l) {
      const std::string n = std::to_string(p * 12 + l);
      texte += "Article " + n + ". La plaque de plâtre hydrofuge de type H1 mesure 12,5 mm d'épaisseur et pèse " +
               std::to_string(8 + l % 4) + " kg/m². Selon le DTU 25.41, l'entraxe des montants est de 60 cm. " +
               "Voir la fiche n° " + n + " (édition 2023) pour les détails.\n";
    }
    texte += "Page " + std::to_string(p + 1) + " sur 100\n\f";
  }
  return texte;
}

void BM_phrases_numerotees_de_100_pages(benchmark::State& etat) {
  const std::string texte = texte_de_pages(100);
  for (auto _ : etat) {
    auto phrases = orvalin::knowledge::phrases_numerotees(texte);
    benchmark::DoNotOptimize(phrases);
  }
  etat.counters["octets"] = static_cast<double>(texte.size());
}
BENCHMARK(BM_phrases_numerotees_de_100_pages)->Unit(benchmark::kMillisecond);

void BM_fenetre_pertinente_d_une_longue_page(benchmark::State& etat) {
  std::vector<orvalin::kernel::PhraseNumerotee> page;
  for (const auto& p : orvalin::knowledge::phrases_numerotees(texte_de_pages(100)))
    page.emplace_back(p.numero, p.texte);
  for (auto _ : etat) {
    auto fenetre = orvalin::kernel::fenetre_pertinente(page, "Quel entraxe pour une plaque hydrofuge H1 ?", 8000);
    benchmark::DoNotOptimize(fenetre);
  }
  etat.counters["phrases"] = static_cast<double>(page.size());
}
BENCHMARK(BM_fenetre_pertinente_d_une_longue_page)->Unit(benchmark::kMillisecond);

}  // namespace
