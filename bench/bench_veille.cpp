// The tender watch's rules at scale. The departments whose communes a notice
// title names, over the shipped table's 37,500 names (the index is built once,
// when the table is read): aim 20 µs or less a title, whatever the coverage. The
// de-duplication of a store of 100,000 notices with the newly collected ones,
// a tenth of them from buyer platforms: within the pass's store step (2 s).
// On a store of 100,000 notices (SQLite, in a temporary folder): the listing
// the page asks for (aim 300 ms, with the store's parsed rows cached and from a
// fresh store object that parses them all), and the pass's store step (aim
// 2 s: read the store, de-duplicate with the collected notices, store them).

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/dossier_temporaire.hpp"
#include "tenders/tenders.hpp"

namespace {

using orvalin::tenders::DEPARTEMENTS;
using orvalin::tenders::TableDesCommunes;

// The shipped table (about 37,500 names in the 101 departments, many sharing
// their first words: "saint", "le", "la"), read once beside the program.
const TableDesCommunes& table() {
  const auto& lue = orvalin::tenders::table_des_communes();
  if (!lue.ok()) throw std::runtime_error(lue.erreur().message);
  return lue.valeur();
}

const std::vector<std::string>& titres() {
  static const std::vector<std::string> t = {
      "Réfection de la toiture du gymnase de Saint-Martin-d'Hères (lot 3 : couverture zinguerie)",
      "Travaux de peinture intérieure – école maternelle Jean Moulin, Le Pont-de-Claix",
      "MARCHE_2026_017_Entretien_des_espaces_verts_de_la_commune_de_Villeneuve_d_Ascq",
      "Accord-cadre de maintenance des installations de chauffage, ventilation et climatisation des bâtiments communaux",
      "Construction d'une salle polyvalente à Saint-Denis (La Réunion)",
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
    a.acheteur = "Commune " + std::to_string(i % 997);
    a.cpv = {i % 3 == 0 ? "45261210" : "45442100"};
    if (i % 4 == 0) a.montant = 50'000.0 + static_cast<double>(i % 40) * 10'000.0;
    a.texte = std::string(1500, static_cast<char>('a' + i % 26));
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

using namespace std::chrono;
constexpr year_month_day AUJOURD_HUI{year(2026), month(6), day(1)};

// A store holding 100,000 notices, written once for the benchmarks below.
struct MagasinRempli {
  orvalin::tests::DossierTemporaire dossier;
  std::filesystem::path chemin = dossier / "veille.sqlite";
  MagasinRempli() {
    orvalin::tenders::MagasinVeille m(chemin);
    m.enregistrer(avis_en_nombre(100'000), system_clock::now());
  }
};
MagasinRempli& rempli() {
  static MagasinRempli m;
  return m;
}

orvalin::tenders::Criteres criteres() {
  orvalin::tenders::Criteres c;
  c.departements = {"38", "73", "74", "69", "01", "26"};
  c.familles = {"couverture", "peinture"};
  return c;
}

// The listing of the view to sort, its rows parsed once by the store object.
void BM_liste_100000(benchmark::State& etat) {
  orvalin::tenders::MagasinVeille m(rempli().chemin);
  const auto c = criteres();
  (void)orvalin::tenders::liste(m, c, AUJOURD_HUI);
  std::size_t lignes = 0;
  for (auto _ : etat) {
    const auto l = orvalin::tenders::liste(m, c, AUJOURD_HUI);
    lignes = l.lignes.size();
    benchmark::DoNotOptimize(l);
  }
  etat.counters["lignes"] = static_cast<double>(lignes);
}
BENCHMARK(BM_liste_100000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same from a store object just made: every row parsed (the first listing after a start).
void BM_liste_100000_a_froid(benchmark::State& etat) {
  const auto c = criteres();
  for (auto _ : etat) {
    orvalin::tenders::MagasinVeille m(rempli().chemin);
    benchmark::DoNotOptimize(orvalin::tenders::liste(m, c, AUJOURD_HUI));
  }
}
BENCHMARK(BM_liste_100000_a_froid)->Unit(benchmark::kMillisecond)->Iterations(3);

// A source that brings back 1,000 notices: half already stored, half new.
class SourceFixe final : public orvalin::tenders::SourceAvis {
 public:
  explicit SourceFixe(std::vector<orvalin::tenders::Avis> avis) : avis_(std::move(avis)) {}
  std::string nom() const override { return "boamp"; }
  orvalin::tenders::Lot interroger(const orvalin::tenders::Criteres&, orvalin::tenders::Jour,
                                   orvalin::tenders::Jour) override {
    orvalin::tenders::Lot lot;
    lot.source = "boamp";
    lot.statut = orvalin::tenders::StatutSource::ok;
    lot.avis = avis_;
    lot.lus = static_cast<int>(avis_.size());
    return lot;
  }

 private:
  std::vector<orvalin::tenders::Avis> avis_;
};

// The pass past its sources: read the 100,000 stored, de-duplicate, store.
void BM_passe_magasin_100000(benchmark::State& etat) {
  orvalin::tenders::MagasinVeille m(rempli().chemin);
  const auto c = criteres();
  (void)orvalin::tenders::liste(m, c, AUJOURD_HUI);
  int tour = 0;
  for (auto _ : etat) {
    etat.PauseTiming();
    auto recus = avis_en_nombre(1000);
    for (std::size_t i = 500; i < recus.size(); ++i) {
      auto& a = recus[i];
      a.id = "boamp:n" + std::to_string(tour) + "-" + std::to_string(i);
      a.url_dossier += "&tour=" + std::to_string(tour);
      a.procedure.reset();
    }
    std::vector<std::shared_ptr<orvalin::tenders::SourceAvis>> sources{std::make_shared<SourceFixe>(std::move(recus))};
    ++tour;
    etat.ResumeTiming();
    const auto bilan = orvalin::tenders::passer(sources, m, c, AUJOURD_HUI, system_clock::now());
    benchmark::DoNotOptimize(bilan);
  }
}
BENCHMARK(BM_passe_magasin_100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
