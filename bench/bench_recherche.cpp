// The folder search and the fact guard at the sizes a case file gives:
// find_files over a tree of 20,000 files, and the fact guard of a 50 KB page
// against a 200 KB thread, the same thread as the last check's or one that grew.

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "kernel/kernel.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"

namespace {

namespace fs = std::filesystem;

void BM_find_files_sur_20000_fichiers(benchmark::State& etat) {
  orvalin::tests::DossierTemporaire dossier;
  for (int d = 0; d < 200; ++d) {
    const fs::path sous = dossier / ("lot" + std::to_string(d)) / "pieces";
    fs::create_directories(sous);
    for (int f = 0; f < 100; ++f)
      std::ofstream(sous / ((f % 10 == 0 ? "cctp" : "note") + std::to_string(f) + (f % 2 ? ".txt" : ".pdf")));
  }
  orvalin::tools::TrouverDesFichiers outil;
  const orvalin::commun::Json arguments{{"path", dossier.chemin().string()}, {"pattern", "**/cctp*.pdf"}};
  for (auto _ : etat) {
    auto r = outil.executer(arguments, {});
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_find_files_sur_20000_fichiers)->Unit(benchmark::kMillisecond);

std::string texte_de(std::size_t octets, int graine) {
  std::string s;
  for (int i = 0; s.size() < octets; ++i)
    s += "Lot " + std::to_string(i % 40) + " : pose de menuiseries près de la Mairie, " + std::to_string(graine + i) +
         " € HT, tél. 05 40 11 " + std::to_string(10 + i % 90) + " " + std::to_string(10 + (graine + i) % 90) +
         ", contact@atelier" + std::to_string(i % 7) + ".fr.\n";
  return s;
}

void BM_faits_absents_du_fil_50_ko_contre_200_ko(benchmark::State& etat) {
  const std::string page = texte_de(50'000, 3);
  const std::string fil = texte_de(200'000, 1);
  orvalin::kernel::ContexteOutil contexte;
  contexte.fil = [&] { return orvalin::kernel::Fil{{false, fil}}; };
  for (auto _ : etat) {
    auto faits = orvalin::tools::faits_absents_du_fil(page, contexte);
    benchmark::DoNotOptimize(faits);
  }
}
BENCHMARK(BM_faits_absents_du_fil_50_ko_contre_200_ko)->Unit(benchmark::kMillisecond);

// The same check against a thread that grew since the last: read anew each time.
void BM_faits_absents_d_un_fil_qui_a_change(benchmark::State& etat) {
  const std::string page = texte_de(50'000, 3);
  const std::string fil = texte_de(200'000, 1);
  int tour = 0;
  orvalin::kernel::ContexteOutil contexte;
  contexte.fil = [&] { return orvalin::kernel::Fil{{false, fil}, {false, "message " + std::to_string(tour)}}; };
  for (auto _ : etat) {
    ++tour;
    auto faits = orvalin::tools::faits_absents_du_fil(page, contexte);
    benchmark::DoNotOptimize(faits);
  }
}
BENCHMARK(BM_faits_absents_d_un_fil_qui_a_change)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Its two halves: the facts of the page alone, and the reading of the thread.
void BM_faits_d_une_page_de_50_ko(benchmark::State& etat) {
  const std::string page = texte_de(50'000, 3);
  for (auto _ : etat) benchmark::DoNotOptimize(orvalin::tools::faits_absents(page, ""));
}
BENCHMARK(BM_faits_d_une_page_de_50_ko)->Unit(benchmark::kMillisecond);

void BM_lecture_d_un_fil_de_200_ko(benchmark::State& etat) {
  const std::string fil = texte_de(200'000, 1);
  for (auto _ : etat) benchmark::DoNotOptimize(orvalin::tools::faits_absents("", fil));
}
BENCHMARK(BM_lecture_d_un_fil_de_200_ko)->Unit(benchmark::kMillisecond);

}  // namespace
