// The data tools on tables at their size bound: a CSV of just under 20 MiB and
// 20 columns (about 250,000 rows) profiled (aim: 400 ms or less) and summed per
// group (aim: 200 ms or less; the computation needs the columns, not the
// alerts); and the search for columns that hold the same information without
// agreeing, over 200 columns of 100,000 rows (aim: 1 s or less); and a wide
// table, 10,000 columns of 10 rows, profiled (aim: 200 ms or less, and 100 MB
// or less of memory above what the process held before).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"

namespace {

using orvalin::commun::Json;
namespace tools = orvalin::tools;
namespace kernel = orvalin::kernel;

const char* const VILLES[] = {"Rennes", "Brest", "Nantes", "Quimper", "Vannes", "Lorient", "Saint-Malo", "Laval",
                              "Angers", "Le Mans", "PARIS", "paris", "Paris", "Lyon", "Lille", "Caen"};

// A CSV of 20 columns a little under the 20 MiB bound, made once.
const std::string& tableau_de_20_mio() {
  static orvalin::tests::DossierTemporaire dossier;
  static const std::string chemin = [] {
    const std::string c = (dossier / "ventes.csv").string();
    std::string texte = "id,ville,mois";
    for (int k = 1; k <= 17; ++k) texte += ",m" + std::to_string(k);
    texte += "\n";
    std::uint32_t graine = 42;
    const auto suivant = [&] { return graine = graine * 1664525u + 1013904223u; };
    for (std::size_t i = 1; texte.size() < tools::OCTETS_DE_TABLEAU_MAX - 200; ++i) {
      std::string ligne = "R" + std::to_string(i) + "," + VILLES[suivant() >> 28] + ",2026-" +
                          std::to_string(1 + (suivant() >> 28) % 12);
      for (int k = 0; k < 17; ++k) ligne += "," + std::to_string((suivant() >> 20) % 1000);
      texte += ligne + "\n";
    }
    std::ofstream(c, std::ios::binary) << texte;
    return c;
  }();
  return chemin;
}

void BM_profile_data_sur_20_mio(benchmark::State& etat) {
  const std::string& chemin = tableau_de_20_mio();
  tools::ProfilerDonnees outil;
  std::size_t taille = 0;
  for (auto _ : etat) {
    const auto r = outil.executer({{"path", chemin}}, kernel::ContexteOutil{});
    if (!r.ok) etat.SkipWithError(r.contenu.c_str());
    taille = r.contenu.size();
  }
  etat.counters["caracteres"] = static_cast<double>(taille);
}
BENCHMARK(BM_profile_data_sur_20_mio)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_somme_groupee_sur_20_mio(benchmark::State& etat) {
  const std::string& chemin = tableau_de_20_mio();
  tools::CalculerDonnees outil;
  const Json arguments{{"path", chemin}, {"operation", "sum"}, {"column", "m3"}, {"group_by", "ville"}};
  for (auto _ : etat) {
    const auto r = outil.executer(arguments, kernel::ContexteOutil{});
    if (!r.ok) etat.SkipWithError(r.contenu.c_str());
    benchmark::DoNotOptimize(r.contenu);
  }
}
BENCHMARK(BM_somme_groupee_sur_20_mio)->Unit(benchmark::kMillisecond)->Iterations(5);

// 200 columns of five-digit codes; each column after the first shares its
// first three digits with the previous one on 90 % of the rows.
void BM_desaccords_200_colonnes_100000_lignes(benchmark::State& etat) {
  constexpr std::size_t COLONNES = 200, LIGNES = 100'000;
  std::vector<std::vector<std::string>> lignes(LIGNES + 1, std::vector<std::string>(COLONNES));
  for (std::size_t c = 0; c < COLONNES; ++c) lignes[0][c] = "code" + std::to_string(c);
  std::uint32_t graine = 7;
  for (std::size_t r = 1; r <= LIGNES; ++r)
    for (std::size_t c = 0; c < COLONNES; ++c) {
      graine = graine * 1664525u + 1013904223u;
      const std::uint32_t v = 10000 + (graine >> 8) % 90000;
      lignes[r][c] = (c > 0 && (graine >> 4) % 10 != 0) ? lignes[r][c - 1].substr(0, 3) + std::to_string(v % 100)
                                                        : std::to_string(v);
    }
  const tools::Profil profil = tools::adapters::profil_des_lignes("codes", std::move(lignes));
  // The columns are read at their first question: read them before the check is timed.
  for (const auto& c : profil.colonnes()) benchmark::DoNotOptimize(c.nombres());
  std::size_t alertes = 0;
  for (auto _ : etat) {
    const auto a = profil.alertes();
    alertes = a.size();
    benchmark::DoNotOptimize(a);
  }
  etat.counters["alertes"] = static_cast<double>(alertes);
}
BENCHMARK(BM_desaccords_200_colonnes_100000_lignes)->Unit(benchmark::kMillisecond)->Iterations(2);

// A line of /proc/self/status in MB ("VmRSS", "VmHWM").
double statut_en_mo(const std::string& champ) {
  std::ifstream statut("/proc/self/status");
  for (std::string ligne; std::getline(statut, ligne);)
    if (ligne.rfind(champ + ":", 0) == 0) {
      std::istringstream valeur(ligne.substr(champ.size() + 1));
      double ko = 0;
      valeur >> ko;
      return ko / 1024.0;
    }
  return 0;
}

void BM_profile_data_10000_colonnes_10_lignes(benchmark::State& etat) {
  static orvalin::tests::DossierTemporaire dossier;
  const std::string chemin = (dossier / "large.csv").string();
  {
    std::string texte;
    for (int c = 1; c <= 10'000; ++c) texte += (c > 1 ? ",mesure " : "mesure ") + std::to_string(c);
    texte += "\n";
    std::uint32_t graine = 3;
    for (int r = 0; r < 10; ++r) {
      for (int c = 0; c < 10'000; ++c) {
        graine = graine * 1664525u + 1013904223u;
        texte += (c > 0 ? "," : "") + std::to_string((graine >> 12) % 100'000);
      }
      texte += "\n";
    }
    std::ofstream(chemin, std::ios::binary) << texte;
  }
  tools::ProfilerDonnees outil;
  double pic_mo = 0;
  for (auto _ : etat) {
    // The peak is brought back to what is resident now (clear_refs 5), so
    // what the profile adds shows alone.
    std::ofstream("/proc/self/clear_refs") << "5";
    const double avant = statut_en_mo("VmRSS");
    const auto r = outil.executer({{"path", chemin}}, kernel::ContexteOutil{});
    if (!r.ok) etat.SkipWithError(r.contenu.c_str());
    pic_mo = std::max(pic_mo, statut_en_mo("VmHWM") - avant);
  }
  etat.counters["pic_Mo"] = pic_mo;
}
BENCHMARK(BM_profile_data_10000_colonnes_10_lignes)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
