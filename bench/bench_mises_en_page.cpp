// The layout screen's pictures over the renderer linked in process: a
// template's thumbnail never rendered before (aim ≤ 60 ms), the template list
// of a first settings read with its nine thumbnails (≤ 300 ms), and the
// preview of a style, three pages at 70 dpi (≤ 150 ms). Each iteration starts
// from empty caches; the fonts and templates are warm after the first. Then
// the `layouts` event of a gallery of 30 saved layouts whose thumbnails are
// cached, read from the store and written as the contract's line (≤ 5 ms).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "api/api.hpp"
#include "documents/adapters/moteur_en_processus.hpp"
#include "documents/documents.hpp"

namespace {

using namespace orvalin;

documents::Apercus nouveaux_apercus() {
  return documents::Apercus(documents::adapters::moteur_en_processus(), documents::dossier_des_modeles());
}

void vignette_d_un_modele_a_froid(benchmark::State& etat) {
  for (auto _ : etat) {
    etat.PauseTiming();
    auto apercus = nouveaux_apercus();
    etat.ResumeTiming();
    try {
      benchmark::DoNotOptimize(apercus.vignette_du_modele("standard"));
    } catch (const std::exception& e) {
      etat.SkipWithError(e.what());
      return;
    }
  }
}
BENCHMARK(vignette_d_un_modele_a_froid)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void catalogue_d_une_premiere_lecture(benchmark::State& etat) {
  for (auto _ : etat) {
    etat.PauseTiming();
    auto apercus = nouveaux_apercus();
    etat.ResumeTiming();
    const auto catalogue = documents::catalogue_des_modeles(apercus);
    for (const auto& entree : catalogue)
      if (!entree.contains("thumbnail")) {
        etat.SkipWithError(("vignette manquante : " + entree["id"].get<std::string>()).c_str());
        return;
      }
    benchmark::DoNotOptimize(catalogue);
  }
}
BENCHMARK(catalogue_d_une_premiere_lecture)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void apercu_d_un_style(benchmark::State& etat) {
  const auto apercus = nouveaux_apercus();
  documents::StyleDocument style;
  style.modele = "artisan";
  for (auto _ : etat) {
    try {
      benchmark::DoNotOptimize(apercus.apercu_du_style(style));
    } catch (const std::exception& e) {
      etat.SkipWithError(e.what());
      return;
    }
  }
}
BENCHMARK(apercu_d_un_style)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void galerie_de_trente_mises_en_page(benchmark::State& etat) {
  namespace fs = std::filesystem;
  const fs::path dossier = fs::temp_directory_path() / ("orvalin-bench-galerie-" + std::to_string(::getpid()));
  fs::create_directories(dossier);
  auto depot = std::make_shared<documents::DepotDesMisesEnPage>(dossier / "mises_en_page.json",
                                                                [] { return std::nullopt; });
  for (int i = 0; i < 30; ++i) {
    char couleur[8];
    std::snprintf(couleur, sizeof couleur, "#%02X4E79", 8 * i);
    (void)depot->creer("Mise en page " + std::to_string(i),
                       documents::StyleDocument::depuis(commun::JsonOrdonne{{"couleur", couleur}}));
  }
  api::MisesEnPageDuPoste magasin(depot);
  const commun::Json liste{{"action", "list"}};
  try {
    (void)magasin.gerer(liste);  // every thumbnail rendered once, then cached
  } catch (const std::exception& e) {
    etat.SkipWithError(e.what());
  }
  for (auto _ : etat) {
    commun::Json evenement = magasin.gerer(liste);
    evenement["type"] = "layouts";
    evenement["command_id"] = "c-1";
    benchmark::DoNotOptimize(api::ecrire_evenement(evenement, 1));
  }
  fs::remove_all(dossier);
}
BENCHMARK(galerie_de_trente_mises_en_page)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
