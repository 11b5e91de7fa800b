// The tender watch's rules at the scale of a full commune table: the
// departments whose communes a notice title names, over about 35,000 names
// (the index is built once, when the table is read). Aim: 20 µs or less a
// title, whatever the coverage.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tenders/tenders.hpp"

namespace {

using orvalin::tenders::DEPARTEMENTS;
using orvalin::tenders::TableDesCommunes;

// About 35,000 names shaped like French commune names (many share their first
// words: "saint", "le", "la"), spread over the 101 departments.
const TableDesCommunes& table() {
  static const TableDesCommunes lue = [] {
    const std::vector<std::string> debuts = {"saint", "sainte", "le", "la", "les", "villeneuve", "mont", "bourg", "font", "val"};
    const std::vector<std::string> milieux = {"martin", "germain", "pierre", "jean", "laurent", "andre", "marie", "bois", "pont", "vallee"};
    const std::vector<std::string> fins = {"", " sur loire", " de la foret", " les bains", " en vercors", " d azergues", " sur mer"};
    nlohmann::json deps = nlohmann::json::object();
    std::size_t n = 0;
    for (std::size_t d = 0; d < DEPARTEMENTS.size(); ++d) {
      auto& noms = deps[std::string(DEPARTEMENTS[d].code)] = nlohmann::json::array();
      for (std::size_t k = 0; k < 347; ++k, ++n) {
        const std::string nom = debuts[n % debuts.size()] + " " + milieux[(n / 10) % milieux.size()] +
                                std::to_string(n / 100) + fins[n % fins.size()];
        noms.push_back(nom);
      }
    }
    return *TableDesCommunes::depuis_json(nlohmann::json{{"departements", deps}}.dump());
  }();
  return lue;
}

const std::vector<std::string>& titres() {
  static const std::vector<std::string> t = {
      "Réfection de la toiture du gymnase de Saint-Martin12-sur-Loire (lot 3 : couverture zinguerie)",
      "Travaux de peinture intérieure – école maternelle Jean Moulin, Le Pont345",
      "MARCHE_2026_017_Entretien_des_espaces_verts_de_la_commune_de_Val_Bois99_les_Bains",
      "Accord-cadre de maintenance des installations de chauffage, ventilation et climatisation des bâtiments communaux",
      "Construction d'une salle polyvalente à Villeneuve-Pierre200 d'Azergues",
  };
  return t;
}

// Time per iteration is the time of one title; the argument is the number of
// departments in the coverage.
void BM_communes_citees(benchmark::State& etat) {
  const auto& t = table();
  std::vector<std::string> couverture;
  for (std::size_t d = 0; d < static_cast<std::size_t>(etat.range(0)) && d < DEPARTEMENTS.size(); ++d)
    couverture.emplace_back(DEPARTEMENTS[d].code);
  std::size_t i = 0, trouves = 0;
  for (auto _ : etat) {
    const auto deps = t.communes_citees(titres()[i++ % titres().size()], couverture);
    trouves += deps.size();
    benchmark::DoNotOptimize(deps);
  }
  etat.counters["noms"] = static_cast<double>(t.taille());
  benchmark::DoNotOptimize(trouves);
}
BENCHMARK(BM_communes_citees)->Arg(1)->Arg(12)->Arg(101);

}  // namespace
