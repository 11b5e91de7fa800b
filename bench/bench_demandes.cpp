// Classifying a user's request before the model's first turn: the table-bound
// factual-question rule, on a question and on a follow-up of a factual one
// (aim at 50 µs or less; the patterns are compiled once per language).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/tools.hpp"

namespace {

const std::string QUESTION = "Quelle est la classe de réaction au feu d'une plaque de plâtre BA13 hydrofuge posée "
                             "sur ossature métallique, selon la norme NF EN 13501-1 ?";
const std::string DEVIS = "Rédige un devis pour la pose de 40 m² de plaques BA13 sur ossature dans le séjour.";

// The language tables are the runtime's own, beside its program.
void tables_du_runtime() {
  ::setenv("ORVALIN_DONNEES", (std::filesystem::path(ORVALIN_RUNTIME_CHEMIN).parent_path() / "data").c_str(), 0);
}

void classer(benchmark::State& etat, const std::string& demande) {
  tables_du_runtime();
  benchmark::DoNotOptimize(orvalin::tools::question_de_fait(demande));  // tables read before the measure
  for (auto _ : etat) benchmark::DoNotOptimize(orvalin::tools::question_de_fait(demande));
}

void BM_question_de_fait(benchmark::State& etat) { classer(etat, QUESTION); }
BENCHMARK(BM_question_de_fait)->Unit(benchmark::kMicrosecond);

void BM_question_de_fait_d_une_consigne(benchmark::State& etat) { classer(etat, DEVIS); }
BENCHMARK(BM_question_de_fait_d_une_consigne)->Unit(benchmark::kMicrosecond);

void BM_recherche_imposee_d_une_relance(benchmark::State& etat) {
  tables_du_runtime();
  orvalin::tools::RechercheImposee amorce("web_search", "query",
                                         [](const std::string& t) { return orvalin::tools::question_de_fait(t); });
  const std::vector<std::string> precedentes{DEVIS, QUESTION};
  benchmark::DoNotOptimize(amorce.appels("Et pour le BA18 ?", "conv-1", precedentes));
  for (auto _ : etat) benchmark::DoNotOptimize(amorce.appels("Et pour le BA18 ?", "conv-1", precedentes));
}
BENCHMARK(BM_recherche_imposee_d_une_relance)->Unit(benchmark::kMicrosecond);

}  // namespace
