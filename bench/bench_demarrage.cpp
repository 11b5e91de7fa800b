// Start-up of the runtime up to the session (aim: 20 ms at most), and the
// atomic write of a 1 MB JSON file.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commun/commun.hpp"

namespace {
namespace fs = std::filesystem;

fs::path dossier_temporaire() {
  std::string modele = (fs::temp_directory_path() / "orvalin-bench-XXXXXX").string();
  if (!::mkdtemp(modele.data())) throw std::runtime_error("mkdtemp");
  return modele;
}

// The whole process: locations, logging, legacy move, up to the session.
void BM_demarrage_du_runtime(benchmark::State& etat) {
  const fs::path maison = dossier_temporaire();
  const std::string home = "HOME=" + maison.string();
  std::vector<char*> envp{const_cast<char*>(home.c_str()), nullptr};
  std::string programme = ORVALIN_RUNTIME_CHEMIN;
  std::vector<char*> argv{programme.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  for (auto _ : etat) {
    pid_t pid = 0;
    if (::posix_spawn(&pid, programme.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
      etat.SkipWithError("lancement impossible");
      break;
    }
    int statut = 0;
    ::waitpid(pid, &statut, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  fs::remove_all(maison);
}
BENCHMARK(BM_demarrage_du_runtime)->Unit(benchmark::kMillisecond);

void BM_ecriture_atomique_json_1_mo(benchmark::State& etat) {
  const fs::path dossier = dossier_temporaire();
  orvalin::commun::JsonOrdonne v = orvalin::commun::JsonOrdonne::array();
  while (orvalin::commun::ecrire_json(v, orvalin::commun::FormeJson::stockee()).size() < 1'000'000) {
    for (int i = 0; i < 500; ++i)
      v.push_back({{"numero", i}, {"libelle", "Réfection de la toiture, lot n°" + std::to_string(i)}, {"montant", 1234.56}});
  }
  for (auto _ : etat) {
    auto r = orvalin::commun::enregistrer_json(dossier / "registre.json", v);
    if (!r) etat.SkipWithError("écriture impossible");
  }
  etat.SetBytesProcessed(static_cast<int64_t>(etat.iterations()) * static_cast<int64_t>(fs::file_size(dossier / "registre.json")));
  fs::remove_all(dossier);
}
BENCHMARK(BM_ecriture_atomique_json_1_mo)->Unit(benchmark::kMillisecond);

}  // namespace
