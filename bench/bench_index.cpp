// The full-text index of a case file and the citation links of an answer:
// a cold index of 2,000 text files (text read per second), the update when
// nothing changed, searches over 100,000 passages (p95), and the links of a
// 20 KB answer over 2,000 candidate files.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"

namespace {

namespace fs = std::filesystem;
using orvalin::knowledge::IndexDeDossier;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;

// Words made of French syllables: a vocabulary large enough for bm25 to rank.
std::vector<std::string> vocabulaire() {
  // Twenty syllables paired with each other and given four endings make 20 × 20 × 4 = 1,600
  // entries. The endings of one pair stay side by side: indexes 0 to 3 are "caca", "cacament",
  // "cacation" and "cacage".
  const std::vector<std::string> syllabes{"ca", "re", "lo", "mi", "tu", "pé", "ran", "chè", "vo", "ti",
                                          "ma", "son", "né", "gu", "fa", "bli", "dé", "cor", "pa", "su"};
  std::vector<std::string> mots;
  for (const auto& a : syllabes)
    for (const auto& b : syllabes)
      for (const auto& c : {"", "ment", "tion", "ge"}) mots.push_back(a + b + c);
  return mots;
}

// A paragraph of about `taille` bytes.
std::string paragraphe(std::mt19937& alea, const std::vector<std::string>& mots, std::size_t taille) {
  // Whole words are added until the size is reached, so the text runs over by at most one word and
  // ends with a space. Sizes are in bytes, where an accented letter takes two in UTF-8.
  std::string p;
  while (p.size() < taille) p += mots[alea() % mots.size()] + ' ';
  return p;
}

// 2,000 files of `paragraphes` paragraphs each; with paragraphs of 1,000
// bytes, each is one passage.
void dossier_de_pieces(const fs::path& racine, int paragraphes, std::size_t taille, std::size_t& octets) {
  // The seed is fixed and the words are drawn with a plain modulo, so every run writes the same
  // text. One generator serves all the files, so it is not restarted from one file to the next.
  std::mt19937 alea(42);
  const auto mots = vocabulaire();
  octets = 0;
  for (int f = 0; f < 2000; ++f) {
    std::string texte;
    for (int p = 0; p < paragraphes; ++p) texte += paragraphe(alea, mots, taille) + "\n\n";
    octets += texte.size();
    // Files go by hundreds into twenty folders, lot-0 to lot-19: file 1234 becomes
    // lot-12/piece-1234.txt.
    ecrire_fichier(racine / ("lot-" + std::to_string(f / 100)) / ("piece-" + std::to_string(f) + ".txt"), texte);
  }
}

void BM_index_froid_de_2000_fichiers(benchmark::State& etat) {
  DossierTemporaire dossier;
  std::size_t octets = 0;
  dossier_de_pieces(dossier / "affaire", 5, 1000, octets);
  int tour = 0;
  for (auto _ : etat) {
    // Each turn opens its own folder (index-0, index-1, and so on), so that no turn finds the
    // index left by the one before. These folders lie beside "affaire", outside the tree being
    // indexed.
    IndexDeDossier index(dossier / ("index-" + std::to_string(tour++)), (dossier / "affaire").string());
    const auto bilan = index.mettre_a_jour();
    benchmark::DoNotOptimize(bilan.lus);
  }
  etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations()) * static_cast<std::int64_t>(octets));
}
BENCHMARK(BM_index_froid_de_2000_fichiers)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_mise_a_jour_sans_changement(benchmark::State& etat) {
  DossierTemporaire dossier;
  std::size_t octets = 0;
  dossier_de_pieces(dossier / "affaire", 2, 1000, octets);
  IndexDeDossier index(dossier / "index", (dossier / "affaire").string());
  // This first update fills the index before the clock starts; without it the first timed turn
  // would read all the files.
  index.mettre_a_jour();
  for (auto _ : etat) benchmark::DoNotOptimize(index.mettre_a_jour().gardes);
}
BENCHMARK(BM_mise_a_jour_sans_changement)->Unit(benchmark::kMillisecond);

void BM_chercher_parmi_100000_passages(benchmark::State& etat) {
  // Kept static so that 2,000 files of 50 paragraphs, about 100 MB, are written and indexed once
  // even if the function is entered again. The folder is declared before the index so that it is
  // destroyed after it.
  static DossierTemporaire dossier;
  static std::unique_ptr<IndexDeDossier> index;
  if (!index) {
    std::size_t octets = 0;
    dossier_de_pieces(dossier / "affaire", 50, 1000, octets);
    index = std::make_unique<IndexDeDossier>(dossier / "index", (dossier / "affaire").string());
    index->mettre_a_jour();
  }
  const auto mots = vocabulaire();
  std::mt19937 alea(7);
  std::vector<double> durees;
  for (auto _ : etat) {
    const std::string requete = mots[alea() % mots.size()] + " " + mots[alea() % mots.size()] + " " +
                                mots[alea() % mots.size()];
    // Each search is timed separately because the benchmark's own figure is a mean, which cannot
    // give a percentile. The query is built before this clock starts.
    const auto debut = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(index->chercher(requete, 8).size());
    durees.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut).count());
  }
  std::sort(durees.begin(), durees.end());
  // With 200 searches the rank is 200 × 95 / 100 = 190, the 191st shortest time. The integer
  // division stays below the size for any non-empty list.
  etat.counters["p95_ms"] = durees.empty() ? 0.0 : durees[durees.size() * 95 / 100];
}
BENCHMARK(BM_chercher_parmi_100000_passages)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_liens_d_une_reponse_de_20_ko(benchmark::State& etat) {
  DossierTemporaire dossier;
  const auto mots = vocabulaire();
  // There are 2,000 files but 1,600 words, so the words start again at file 1600: "0_caca.pdf" and
  // "1600_caca.pdf" share theirs, and 400 words each name two files.
  for (int i = 0; i < 2000; ++i)
    ecrire_fichier(dossier / "affaire" / ("lot " + std::to_string(i / 200)) /
                       (std::to_string(i) + "_" + mots[static_cast<std::size_t>(i) % mots.size()] + ".pdf"),
                   "");
  std::mt19937 alea(3);
  std::string reponse;
  while (reponse.size() < 20'000) {
    reponse += paragraphe(alea, mots, 300);
    const auto& m = mots[alea() % mots.size()];
    // Each turn cites the same word twice, once with a drawn page from 1 to 12 and once with page
    // 3.
    reponse += "(voir " + m + ", p. " + std::to_string(alea() % 12 + 1) + ", puis p. 3 du " + m + ")\n";
  }
  const std::vector<std::string> pieces{(dossier / "affaire").string()};
  std::size_t n = 0;
  for (auto _ : etat) {
    // Both callbacks answer at once with constants, so the empty PDF files need not be opened by
    // them. The 12 agrees with the highest page drawn above.
    n = orvalin::knowledge::liens_du_texte(
            reponse, pieces, {}, [](const std::string&) { return true; },
            [](const std::string&) -> std::optional<int> { return 12; })
            .size();
    benchmark::DoNotOptimize(n);
  }
  etat.counters["liens"] = static_cast<double>(n);
}
BENCHMARK(BM_liens_d_une_reponse_de_20_ko)->Unit(benchmark::kMillisecond);

}  // namespace
