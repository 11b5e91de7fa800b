// The reading of a guided document's files: the passages of a 187-page PDF
// (the file read, then cut; and the cutting alone), the bm25 ranking of 2 MB
// of passages and of 200 notes in memory, and the inventory of a folder of
// 50,000 files.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "guided/guided.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/pdf_d_essai.hpp"
#include "rapport_d_essai.hpp"

namespace {

using namespace orvalin;
namespace fs = std::filesystem;

using banc::PAGES;
using banc::phrase_du_rapport;

const fs::path& rapport() {
  static tests::DossierTemporaire dossier;
  static const fs::path chemin = [] {
    const auto p = dossier / "rapport.pdf";
    banc::ecrire_le_rapport(p);
    return p;
  }();
  return chemin;
}

void BM_plages_du_pdf_de_187_pages(benchmark::State& state) {
  const std::string chemin = rapport().string();
  std::size_t n = 0;
  for (auto _ : state) {
    const auto plages = guided::plages(chemin);
    n = plages.size();
    benchmark::DoNotOptimize(plages);
  }
  state.counters["plages"] = static_cast<double>(n);
}
BENCHMARK(BM_plages_du_pdf_de_187_pages)->Unit(benchmark::kMillisecond)->UseRealTime();

// The cutting alone, on the pages already read.
void BM_decoupe_des_187_pages(benchmark::State& state) {
  const std::string chemin = rapport().string();
  const knowledge::Pages pages = knowledge::lire_pages(chemin);
  for (auto _ : state) benchmark::DoNotOptimize(guided::plages_des_pages(pages, chemin));
}
BENCHMARK(BM_decoupe_des_187_pages)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: the file's page texts read, nothing cut.
void BM_lecture_seule_des_187_pages(benchmark::State& state) {
  const std::string chemin = rapport().string();
  for (auto _ : state) benchmark::DoNotOptimize(knowledge::lire_pages(chemin));
}
BENCHMARK(BM_lecture_seule_des_187_pages)->Unit(benchmark::kMillisecond)->UseRealTime();

// 2 MB of passages of 5,000 characters in six files.
std::vector<std::vector<guided::Plage>> deux_mega_de_plages() {
  std::vector<std::vector<guided::Plage>> par_fichier(6);
  std::size_t taille = 0;
  for (int i = 0; taille < 2'000'000; ++i) {
    guided::Plage plage{.fichier = "/dossier/piece-" + std::to_string(i % 6) + ".pdf", .page = i + 1};
    std::size_t t = 0;
    for (int l = 0; t < 4900; ++l) {
      plage.phrases.push_back(phrase_du_rapport(i, l) + ".");
      t += plage.phrases.back().size() + 1;
    }
    plage.pages = {i + 1};
    plage.fils.resize(plage.phrases.size());
    taille += t;
    par_fichier[static_cast<std::size_t>(i % 6)].push_back(std::move(plage));
  }
  return par_fichier;
}

void BM_classement_de_2_mo_de_plages(benchmark::State& state) {
  const auto par_fichier = deux_mega_de_plages();
  const std::string requete =
      "Fais le rapport sur l'étanchéité de la toiture. Quelles pénalités de retard ? Quelle garantie décennale ?";
  for (auto _ : state)
    benchmark::DoNotOptimize(guided::plages_pertinentes(par_fichier, requete, guided::PLAGES_MAX, 0.5));
}
BENCHMARK(BM_classement_de_2_mo_de_plages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_classement_de_200_notes(benchmark::State& state) {
  std::vector<std::vector<guided::Note>> par_plage(24);
  for (int i = 0; i < 200; ++i)
    par_plage[static_cast<std::size_t>(i % 24)].push_back(
        guided::Note{.texte = phrase_du_rapport(i, i % 13) + ".", .fichier = "rapport.pdf", .page = i / 8 + 1});
  const std::string requete = "Le rapport sur la toiture : quels délais, quelles pénalités, quelle garantie ?";
  for (auto _ : state) benchmark::DoNotOptimize(guided::notes_triees(par_plage, guided::NOTES_MAX, requete));
}
BENCHMARK(BM_classement_de_200_notes)->Unit(benchmark::kMillisecond)->UseRealTime();

// 50,000 files in 50 folders of two levels, a tenth of them tables, a tenth
// of unreadable kinds; a tool folder and a hidden one beside them.
const fs::path& dossier_de_50000_fichiers() {
  static tests::DossierTemporaire dossier;
  static const fs::path racine = [] {
    const char* const extensions[] = {".pdf", ".docx", ".md", ".txt", ".eml", ".html", ".csv", ".xlsx", ".png", ".txt"};
    for (int f = 0; f < 50; ++f) {
      const fs::path sous = dossier / ("lot-" + std::to_string(f)) / "pieces";
      fs::create_directories(sous);
      for (int i = 0; i < 1000; ++i) std::ofstream(sous / ("piece-" + std::to_string(i) + extensions[i % 10]));
    }
    fs::create_directories(dossier / "node_modules" / "a");
    fs::create_directories(dossier / ".git" / "objects");
    return dossier.chemin();
  }();
  return racine;
}

void BM_inventaire_de_50000_fichiers(benchmark::State& state) {
  const fs::path& racine = dossier_de_50000_fichiers();
  const auto lisible = [](const std::string&) { return true; };
  for (auto _ : state) benchmark::DoNotOptimize(guided::inventaire(racine, {}, lisible));
}
BENCHMARK(BM_inventaire_de_50000_fichiers)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: the folders' listings alone, as the inventory walks them.
std::size_t entrees_sous(const std::string& dossier, int profondeur) {
  std::size_t n = 0;
  knowledge::entrees_sans_liens(dossier, [&](std::string_view nom, bool est_un_dossier) {
    ++n;
    if (est_un_dossier && profondeur < 3) n += entrees_sous(dossier + "/" + std::string(nom), profondeur + 1);
  });
  return n;
}

void BM_listes_seules_des_50000_fichiers(benchmark::State& state) {
  const std::string racine = dossier_de_50000_fichiers().string();
  for (auto _ : state) benchmark::DoNotOptimize(entrees_sous(racine, 1));
}
BENCHMARK(BM_listes_seules_des_50000_fichiers)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
