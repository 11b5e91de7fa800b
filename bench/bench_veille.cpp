// The tender watch's rules at scale. The departments whose communes a notice
// title names, over about 35,000 names (the index is built once, when the
// table is read): aim 20 µs or less a title, whatever the coverage. The
// de-duplication of a store of 100,000 notices with the newly collected ones,
// a tenth of them from buyer platforms: within the pass's store step (2 s).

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

std::vector<orvalin::tenders::Avis> avis_en_nombre(std::size_t n) {
  using namespace std::chrono;
  const std::vector<std::string> sources = {"boamp", "boamp", "boamp", "boamp", "ted", "ted", "approch", "approch", "atexo", "safetender"};
  const std::vector<std::string> mots = {"refection", "toiture", "gymnase", "ecole", "peinture", "voirie", "mairie",
                                         "chauffage", "piscine", "extension", "entretien", "college", "reseaux"};
  std::vector<orvalin::tenders::Avis> liste;
  liste.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    orvalin::tenders::Avis a;
    a.source = sources[i % sources.size()];
    a.id = a.source + ":" + std::to_string(i);
    for (std::size_t k = 0; k < 6; ++k) a.objet += mots[(i * 7 + k * 3) % mots.size()] + std::to_string((i + k) % 50) + " ";
    a.departements = {std::string(DEPARTEMENTS[i % DEPARTEMENTS.size()].code)};
    a.publie = year_month_day{sys_days(year(2026) / 1 / 1) + days(static_cast<int>(i % 300))};
    a.echeance = year_month_day{sys_days(year(2026) / 2 / 1) + days(static_cast<int>(i % 330))};
    a.url_dossier = "https://plateforme" + std::to_string(i % 40) + ".example.fr/entreprise/consultation/" +
                    std::to_string(i) + "?orgAcronyme=o" + std::to_string(i % 97);
    if (i % 5 == 0) a.procedure = "proc-" + std::to_string(i / 2);
    liste.push_back(std::move(a));
  }
  return liste;
}

void BM_dedoublonner_100000(benchmark::State& etat) {
  const auto avis = avis_en_nombre(100'000);
  std::size_t gardes = 0;
  for (auto _ : etat) {
    auto sortie = orvalin::tenders::dedoublonner(avis);
    gardes = sortie.size();
    benchmark::DoNotOptimize(sortie);
  }
  etat.counters["gardes"] = static_cast<double>(gardes);
}
BENCHMARK(BM_dedoublonner_100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
