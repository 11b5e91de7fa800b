// The web facility's guard of a query against the company's data, over a
// conversation of twenty 50-page PDFs whose text the file reader already holds.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "api/api.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/pdf_d_essai.hpp"

namespace {

namespace fs = std::filesystem;
using orvalin::commun::JsonOrdonne;

// Writes twenty files into `dossier` and returns their paths in creation order. Each file has 50
// pages of 40 lines, so the guard faces 20 × 50 × 40 = 40,000 lines, and the three numbers in each
// line keep them all different.
std::vector<std::string> pdfs_du_dossier(const fs::path& dossier) {
  std::vector<std::string> chemins;
  for (int f = 0; f < 20; ++f) {
    std::vector<orvalin::tests::PageDEssai> pages;
    for (int p = 0; p < 50; ++p) {
      std::vector<std::string> lignes;
      for (int l = 0; l < 40; ++l)
        lignes.push_back("Lot " + std::to_string(f) + " page " + std::to_string(p) + " ligne " + std::to_string(l) +
                         " : fourniture et pose de cloisons en plaques de plâtre sur ossature métallique.");
      pages.push_back({.dessin = orvalin::tests::texte_de_page(lignes)});
    }
    const fs::path chemin = dossier / ("piece-" + std::to_string(f) + ".pdf");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before its path is handed on.
    std::ofstream(chemin, std::ios::binary) << orvalin::tests::pdf_d_essai(pages);
    chemins.push_back(chemin.string());
  }
  return chemins;
}

void BM_donnee_sur_vingt_pdf(benchmark::State& etat) {
  orvalin::tests::DossierTemporaire dossier;
  const auto chemins = pdfs_du_dossier(dossier.chemin());
  orvalin::api::OptionsWebDuPoste o;
  o.adresses = std::make_shared<orvalin::tools::AdressesConnues>();
  // The fetch function throws for every request, so no network time can enter the measure.
  o.lecteur = std::make_shared<orvalin::tools::web::Lecteur>(
      [](const orvalin::tools::web::Demande&) -> orvalin::tools::web::Reponse {
        throw orvalin::tools::web::ErreurReseau("hors ligne");
      });
  o.moteur = std::make_shared<orvalin::tools::web::MoteurDuckDuckGo>();
  o.profil = [] {
    return JsonOrdonne{{"identite", {{"raison_sociale", "Maçonnerie Dubreuil"}, {"siret", "81234567800012"}}}};
  };
  o.court = [] { return std::shared_ptr<orvalin::kernel::PortLLM>(); };
  // The same twenty paths answer for any conversation id. The list is copied at each call, and
  // that copy is part of the measured time.
  o.pieces = [chemins](const std::string&) { return chemins; };
  o.lecteur_pieces = std::make_shared<orvalin::knowledge::LecteurDuPoste>(32);
  const orvalin::api::WebDuPoste web(std::move(o));
  benchmark::DoNotOptimize(web.donnee("classe feu plaque BA13", "conv"));  // warms the reader
  for (auto _ : etat) benchmark::DoNotOptimize(web.donnee("classe de réaction au feu de la plaque BA13", "conv"));
  // Where the time goes: the files' texts alone, as the guard gets them.
  const auto debut = std::chrono::steady_clock::now();
  // Timed by hand after the loop, so it adds nothing to the benchmark's own time. The counter is a
  // single sample, not a mean over the iterations.
  benchmark::DoNotOptimize(web.textes("conv"));
  etat.counters["textes_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut).count();
}
BENCHMARK(BM_donnee_sur_vingt_pdf)->Unit(benchmark::kMillisecond);

}  // namespace
