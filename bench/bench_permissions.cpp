// The search for nearby granted files walks the disk: measured over a granted
// tree of 20,000 files (200 folders of 100), for a misspelt name (every indexed
// name is compared) and for a name that exists elsewhere in the tree; and one
// decision on a file of that tree.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "kernel/kernel.hpp"

namespace {

namespace fs = std::filesystem;

class Arbre {
 public:
  Arbre() {
    std::string modele = (fs::temp_directory_path() / "orvalin-bench-XXXXXX").string();
    if (!::mkdtemp(modele.data())) throw std::runtime_error("mkdtemp");
    racine_ = orvalin::kernel::resoudre(modele);
    for (int d = 0; d < 200; ++d) {
      const fs::path dossier = racine_ / ("chantier-" + std::to_string(d)) / "pieces";
      fs::create_directories(dossier);
      for (int f = 0; f < 100; ++f)
        std::ofstream(dossier / ("devis-" + std::to_string(d) + "-" + std::to_string(f) + ".pdf"));
    }
  }
  ~Arbre() {
    std::error_code ec;
    fs::remove_all(racine_, ec);
  }
  const fs::path& racine() const { return racine_; }

 private:
  fs::path racine_;
};

const Arbre& arbre() {
  static const Arbre a;
  return a;
}

void proches(benchmark::State& etat, const std::string& relatif) {
  orvalin::kernel::CadreDesPermissions cadre;
  orvalin::kernel::Permissions permissions(&orvalin::kernel::resoudre, cadre);
  if (!permissions.autoriser(arbre().racine().string(), orvalin::kernel::Niveau::LECTURE).ok())
    throw std::runtime_error("grant refused");
  const std::string chemin = (arbre().racine() / relatif).string();
  for (auto _ : etat) benchmark::DoNotOptimize(permissions.proches(chemin));
  etat.SetItemsProcessed(etat.iterations() * 20000);
}

void BM_proches_nom_mal_ecrit(benchmark::State& etat) { proches(etat, "devsi-17-42.pdf"); }
void BM_proches_nom_connu(benchmark::State& etat) { proches(etat, "chantier-3/devis-17-42.pdf"); }

// One decision, as dispatch takes it for every target of a call: the path is
// resolved and weighed against the grants and the places never opened.
void BM_decision(benchmark::State& etat) {
  orvalin::kernel::Permissions permissions(&orvalin::kernel::resoudre);
  if (!permissions.autoriser(arbre().racine().string(), orvalin::kernel::Niveau::ECRITURE).ok())
    throw std::runtime_error("grant refused");
  const std::string chemin = (arbre().racine() / "chantier-3" / "pieces" / "devis-3-42.pdf").string();
  for (auto _ : etat) benchmark::DoNotOptimize(permissions.verifier(chemin, orvalin::kernel::Niveau::ECRITURE));
}

BENCHMARK(BM_decision);
BENCHMARK(BM_proches_nom_mal_ecrit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_proches_nom_connu)->Unit(benchmark::kMillisecond);

}  // namespace
