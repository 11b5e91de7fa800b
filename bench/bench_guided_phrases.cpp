// Fact sentences and automatic figures of a guided document's computations:
// 50 outputs written by the real computation on small tables (groups, years,
// rankings, evolutions, single values, means by two groups), read back.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "guided/guided.hpp"
#include "tools/tools.hpp"

namespace {

using namespace orvalin;
namespace fs = std::filesystem;

// Owns a temporary folder for the tables and removes it when it goes out of scope. The process
// number in the name keeps two simultaneous runs from sharing files.
class Dossier {
 public:
  Dossier() : chemin_(fs::temp_directory_path() / ("bench_guided_phrases_" + std::to_string(::getpid()))) {
    fs::create_directories(chemin_);
  }
  ~Dossier() {
    std::error_code ignore;
    // The overload with an error code reports a failed removal there instead of throwing a
    // filesystem error out of the destructor.
    fs::remove_all(chemin_, ignore);
  }
  std::string ecrire(const std::string& nom, const std::string& contenu) const {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed to a computation.
    std::ofstream(chemin_ / nom) << contenu;
    return (chemin_ / nom).string();
  }

 private:
  fs::path chemin_;
};

// The arguments must be ones that `args_calcul` accepts, since the result of reading them is
// dereferenced directly.
std::string calcul(commun::Json arguments) { return tools::calculer(*tools::args_calcul().lire(arguments)); }

std::vector<std::string> sorties_de(const Dossier& d) {
  std::string ventes = "date,region,lot,annee,montant,marge,taux_a,taux_b,nom\n";
  const char* regions[] = {"Nord", "Sud", "Est", "Ouest", "Centre", "Bretagne", "Alsace", "Corse", "Savoie"};
  // Row 1 reads 2026-02-11,Sud,Lot 1,2016,137.1,1,81,71,Client 1. Month and region both follow i %
  // 9, so each region has a single month: Nord is always January, Sud always February. Days stay
  // between 10 and 19.
  for (int i = 0; i < 400; ++i)
    ventes += "2026-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + "," + regions[i % 9] + ",Lot " +
              std::to_string(i % 7) + "," + std::to_string(2015 + i % 10) + "," + std::to_string(100 + (i * 37) % 900) +
              "." + std::to_string(i % 100) + "," + std::to_string(i % 13) + "," + std::to_string(80 + i % 20) + "," +
              std::to_string(70 + i % 25) + ",Client " + std::to_string(i) + "\n";
  const std::string chemin = d.ecrire("ventes-2026.csv", ventes);
  // Same contents under another name, so the "change" computations compare equal values for every
  // region.
  const std::string avant = d.ecrire("ventes-2025.csv", ventes);
  std::string deux = "secteur,taux_a,taux_b\n";
  for (int i = 0; i < 40; ++i) deux += std::string(i % 2 ? "Nord" : "Sud") + "," + std::to_string(85 + i % 9) + "," + std::to_string(80 + i % 7) + "\n";
  const std::string secteurs = d.ecrire("secteurs.csv", deux);

  std::vector<std::string> sorties;
  const char* operations[] = {"sum", "mean", "median", "max", "count"};
  const char* colonnes[] = {"montant", "marge", "taux_a", "taux_b"};
  // Each turn adds exactly one output, so i runs from 0 to 49: the first two cases occur nine
  // times, the other four eight times.
  for (int i = 0; sorties.size() < 50; ++i) {
    switch (i % 6) {
      case 0:
        // Here i is a multiple of 6, so i % 12 is 0 or 6 and the grouping alternates between lot
        // and region. For the same reason i % 4 is 0 or 2, which leaves only montant and taux_a as
        // columns.
        sorties.push_back(calcul({{"path", chemin}, {"operation", operations[i % 5]}, {"column", colonnes[i % 4]},
                                  {"group_by", i % 12 ? "region" : "lot"}}));
        break;
      case 1:
        // Years run from 2015 to 2024, giving ten groups; i is odd here, so the column is marge or
        // taux_b.
        sorties.push_back(calcul({{"path", chemin}, {"operation", "mean"}, {"column", colonnes[i % 4]}, {"group_by", "annee"}}));
        break;
      case 2:
        // Client names are unique to a row, so the ranking shows five distinct names.
        sorties.push_back(calcul({{"path", chemin}, {"operation", "top"}, {"column", "montant"}, {"show", {"nom", "region"}},
                                  {"n", 5}}));
        break;
      case 3:
        sorties.push_back(calcul({{"path", chemin}, {"operation", "change"}, {"column", colonnes[i % 4]},
                                  {"compare_path", avant}, {"group_by", "region"}, {"n", 3}}));
        break;
      case 4:
        // No grouping, hence a single value. The bounds, a month alone and a full day, keep March
        // to June, which by the way the rows are built means only Est, Ouest, Centre and Bretagne.
        sorties.push_back(calcul({{"path", chemin}, {"operation", "mean"}, {"column", colonnes[i % 4]},
                                  {"where", commun::Json::array({{{"column", "date"}, {"op", ">="}, {"value", "2026-03"}},
                                                                 {{"column", "date"}, {"op", "<="}, {"value", "2026-06-30"}}})}}));
        break;
      default:
        // i is 5, 11, 17 and so on, so i % 12 alternates between 5 and 11 and the two rates take
        // turns.
        sorties.push_back(calcul({{"path", secteurs}, {"operation", "mean"}, {"column", i % 12 < 6 ? "taux_a" : "taux_b"},
                                  {"group_by", "secteur"}}));
    }
  }
  return sorties;
}

// Names only some of the columns: marge, taux_b, lot and annee have no entry, so both kinds of
// column are exercised.
const guided::NomsLisibles NOMS{{"montant", "Montant hors taxes"}, {"region", "Région"}, {"taux_a", "Taux de marge"}};

void BM_faits_du_calcul(benchmark::State& state) {
  const Dossier d;
  const auto sorties = sorties_de(d);
  std::size_t phrases = 0;
  // Counted before the timed loop, so that the counter adds nothing to the measurement.
  for (const auto& s : sorties) phrases += guided::faits_du_calcul(s, NOMS, langues::Langue::FR).size();
  // One iteration reads all fifty outputs, so the reported time is for the whole set and not for
  // one output.
  for (auto _ : state)
    for (const auto& s : sorties) benchmark::DoNotOptimize(guided::faits_du_calcul(s, NOMS, langues::Langue::FR));
  state.counters["phrases"] = static_cast<double>(phrases);
}
BENCHMARK(BM_faits_du_calcul)->Unit(benchmark::kMicrosecond);

void BM_figures_d_office(benchmark::State& state) {
  const Dossier d;
  const auto sorties = sorties_de(d);
  // Unlike the sentences, read output by output, the figures are chosen from the whole list in one
  // call.
  for (auto _ : state) benchmark::DoNotOptimize(guided::figures_d_office(sorties, NOMS, langues::Langue::FR));
  state.counters["figures"] = static_cast<double>(guided::figures_d_office(sorties, NOMS, langues::Langue::FR).size());
}
BENCHMARK(BM_figures_d_office)->Unit(benchmark::kMicrosecond);

}  // namespace
