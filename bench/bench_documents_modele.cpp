// The document model's pure rules, run on every cell and every delay a document
// shows: displayed values must keep up with big tables (aim at a million cells
// per second or more) and a deadline must cost the same whatever its count
// (1 µs or less, a billion working days included).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "documents/documents.hpp"

namespace {

using namespace std::chrono;
using orvalin::documents::Delai;
using orvalin::documents::echeance;
using orvalin::documents::Unite;
using orvalin::documents::valeur_affichable;

// Cells as a priced table holds them: mostly ordinary, some numbers, a few
// placeholders, sample phones and addresses.
std::vector<std::string> cellules() {
  return {"Gros œuvre",
          "Maçonnerie des murs de refend, y compris chaînages",
          "m²",
          "125,50",
          "18 450,00",
          "à préciser",
          "04 72 11 22 33",
          "Atelier de menuiserie — 06 00 00 00 00 — Lyon",
          "contact@atelier-dupont.fr",
          "Courriel : contact@atelier.example",
          "000 000 000 00000",
          "2026-11-05",
          "Lot 02 - Charpente",
          "XX",
          "Réfection de la toiture en tuiles canal",
          "1 200,00"};
}

void BM_valeur_affichable(benchmark::State& etat) {
  const auto valeurs = cellules();
  for (auto _ : etat)
    for (const auto& v : valeurs) benchmark::DoNotOptimize(valeur_affichable(v));
  etat.SetItemsProcessed(static_cast<std::int64_t>(etat.iterations() * valeurs.size()));
}
BENCHMARK(BM_valeur_affichable);

void BM_echeance(benchmark::State& etat) {
  const Delai delai{etat.range(0), static_cast<Unite>(etat.range(1))};
  for (auto _ : etat) benchmark::DoNotOptimize(echeance(2026y / December / 4, delai));
}
BENCHMARK(BM_echeance)
    ->ArgNames({"n", "unite"})
    ->Args({5, static_cast<int>(Unite::ouvres)})
    ->Args({1'000'000, static_cast<int>(Unite::ouvres)})
    ->Args({1'000'000'000, static_cast<int>(Unite::ouvres)})
    ->Args({1'000'000, static_cast<int>(Unite::ouvrables)})
    ->Args({30, static_cast<int>(Unite::mois)})
    ->Args({1'000'000, static_cast<int>(Unite::jours)})
    ->Unit(benchmark::kNanosecond);

}  // namespace
