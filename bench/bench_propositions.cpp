// Computations proposed over the tables of one request: ten CSV tables of
// 10,000 rows with the same eight columns (dated sales of agencies), so each
// is the others' twin and every one of them is profiled to compare columns.
// The proposals for one table of the request (its own profile and the nine
// others') aim at 150 ms or less; the second figure proposes for all ten; the
// third is the yardstick: the ten profiles alone, which the first one needs.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"

namespace {

using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;

constexpr int TABLES = 10;
constexpr int LIGNES = 10'000;

std::vector<std::string> ecrire_les_tables(const DossierTemporaire& dossier) {
  const char* agences[] = {"Nord", "Sud", "Est", "Ouest", "Centre"};
  std::vector<std::string> chemins;
  for (int t = 0; t < TABLES; ++t) {
    std::string texte = "date,agence,client,ref,quantite,montant,prix_unitaire,taux_remise\n";
    char ligne[256];
    for (int i = 0; i < LIGNES; ++i) {
      std::snprintf(ligne, sizeof ligne, "%d-%02d-%02d,%s,Client %d,R%06d,%d,%d.%02d,%d.5,0.%02d\n", 2015 + t,
                    i % 12 + 1, i % 28 + 1, agences[i % 5], i % 200, i, i % 40 + 1, 100 + (i * 37) % 9000, i % 100,
                    10 + i % 90, i % 30);
      texte += ligne;
    }
    const auto chemin = (dossier / ("ventes-" + std::to_string(2015 + t) + ".csv")).string();
    ecrire_fichier(chemin, texte);
    chemins.push_back(chemin);
  }
  return chemins;
}

void BM_propositions_d_une_table_parmi_dix(benchmark::State& etat) {
  DossierTemporaire dossier;
  const auto chemins = ecrire_les_tables(dossier);
  std::size_t n = 0;
  for (auto _ : etat) {
    const auto propositions =
        orvalin::tools::calculs_proposes(chemins.front(), chemins, "Ventes du troisième trimestre 2015 par agence");
    n = propositions.size();
    benchmark::DoNotOptimize(propositions);
  }
  etat.counters["propositions"] = static_cast<double>(n);
}
BENCHMARK(BM_propositions_d_une_table_parmi_dix)->Unit(benchmark::kMillisecond);

void BM_propositions_des_dix_tables(benchmark::State& etat) {
  DossierTemporaire dossier;
  const auto chemins = ecrire_les_tables(dossier);
  for (auto _ : etat)
    for (const auto& chemin : chemins)
      benchmark::DoNotOptimize(orvalin::tools::calculs_proposes(chemin, chemins, "évolution des ventes par agence"));
}
BENCHMARK(BM_propositions_des_dix_tables)->Unit(benchmark::kMillisecond);

void BM_profils_des_dix_tables(benchmark::State& etat) {
  DossierTemporaire dossier;
  const auto chemins = ecrire_les_tables(dossier);
  for (auto _ : etat)
    for (const auto& chemin : chemins) benchmark::DoNotOptimize(orvalin::tools::profiler(chemin));
}
BENCHMARK(BM_profils_des_dix_tables)->Unit(benchmark::kMillisecond);

}  // namespace
