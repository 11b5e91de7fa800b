// The writing tools' costs that grow with the user's files: the test journal's
// walk of a project of 2,000 files (the most it walks), and one edit_file in a
// 5 MB file, plain text and a Python test module (parsed before and after).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tools/tools.hpp"

namespace {

namespace fs = std::filesystem;

class Dossier {
 public:
  Dossier() {
    std::string modele = (fs::temp_directory_path() / "orvalin-bench-XXXXXX").string();
    if (!::mkdtemp(modele.data())) throw std::runtime_error("mkdtemp");
    racine_ = modele;
  }
  ~Dossier() {
    std::error_code ec;
    fs::remove_all(racine_, ec);
  }
  const fs::path& racine() const { return racine_; }

 private:
  fs::path racine_;
};

std::string module_de_tests(int premier, int nombre) {
  std::string texte = "import pytest\n\n";
  for (int i = premier; i < premier + nombre; ++i)
    texte += "def test_lot_" + std::to_string(i) + "():\n    \"\"\"Vérifie le prix du lot " + std::to_string(i) +
             ".\"\"\"\n    assert prix(" + std::to_string(i) + ") == " + std::to_string(i * 3) + "\n\n";
  return texte;
}

// 20 folders of 100 files, one of them a test module of 30 tests.
void BM_photographier_2000_fichiers(benchmark::State& etat) {
  Dossier projet;
  for (int d = 0; d < 20; ++d) {
    const fs::path dossier = projet.racine() / ("module_" + std::to_string(d));
    fs::create_directories(dossier);
    std::ofstream(dossier / ("test_module_" + std::to_string(d) + ".py")) << module_de_tests(d * 30, 30);
    for (int f = 0; f < 99; ++f) std::ofstream(dossier / ("source_" + std::to_string(f) + ".py")) << "x = 1\n";
  }
  orvalin::tools::JournalDesTests journal;
  int conversation = 0;
  for (auto _ : etat) journal.photographier("conv-" + std::to_string(conversation++), projet.racine().string());
  etat.SetItemsProcessed(etat.iterations() * 2000);
}
BENCHMARK(BM_photographier_2000_fichiers)->Unit(benchmark::kMillisecond);

// Replaces one unique line of a 5 MB file, back and forth.
void editer_5_mo(benchmark::State& etat, const std::string& nom, const std::string& texte) {
  Dossier dossier;
  const std::string chemin = (dossier.racine() / nom).string();
  std::ofstream(chemin, std::ios::binary) << texte << "# repère A\n";
  orvalin::tools::EditerFichier editer;
  orvalin::kernel::ContexteOutil contexte;
  contexte.conversation_id = "conv";
  bool vers_b = true;
  for (auto _ : etat) {
    const auto r = editer.executer({{"path", chemin},
                                    {"old_string", vers_b ? "# repère A" : "# repère B"},
                                    {"new_string", vers_b ? "# repère B" : "# repère A"}},
                                   contexte);
    if (!r.ok) etat.SkipWithError(r.contenu.c_str());
    vers_b = !vers_b;
  }
  etat.SetBytesProcessed(etat.iterations() * static_cast<std::int64_t>(texte.size()));
}

void BM_edit_file_texte_5_mo(benchmark::State& etat) {
  std::string texte;
  for (int i = 0; texte.size() < 5'000'000; ++i)
    texte += "ligne " + std::to_string(i) + ";chantier;lot " + std::to_string(i % 40) + ";quantité 12,5 m²\n";
  editer_5_mo(etat, "metres.csv", texte);
}
BENCHMARK(BM_edit_file_texte_5_mo)->Unit(benchmark::kMillisecond);

void BM_edit_file_module_de_tests_5_mo(benchmark::State& etat) {
  std::string texte;
  for (int i = 0; texte.size() < 5'000'000; i += 1000) texte += module_de_tests(i, 1000);
  editer_5_mo(etat, "test_prix.py", texte);
}
BENCHMARK(BM_edit_file_module_de_tests_5_mo)->Unit(benchmark::kMillisecond);

}  // namespace
