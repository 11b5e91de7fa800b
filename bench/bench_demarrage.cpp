// Start-up of the runtime up to its handshake (aim: 20 ms at most) and its idle
// memory (aim: 40 MB at most, the drafting references read), and the atomic
// write of a 1 MB JSON file.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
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

struct Lancement {
  double handshake_ms = 0;  // from the spawn to the first line read
  long rss_ko = 0;          // resident memory right after it
  // The peak resident memory of the whole life: the drafting references are
  // read after the handshake, and the shutdown waits for that reading.
  long rss_max_ko = 0;
};

long rss_ko(pid_t pid) {
  std::ifstream statut("/proc/" + std::to_string(pid) + "/status");
  std::string ligne;
  while (std::getline(statut, ligne))
    if (ligne.rfind("VmRSS:", 0) == 0) return std::stol(ligne.substr(6));
  return 0;
}

// Starts the program with pipes on its input and output, reads its first
// line, notes the time and the memory, then closes its input and waits.
Lancement lancer(const std::string& programme, char** envp) {
  int entree[2];
  int sortie[2];
  if (::pipe2(entree, O_CLOEXEC) != 0 || ::pipe2(sortie, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, entree[0], 0);
  posix_spawn_file_actions_adddup2(&actions, sortie[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{const_cast<char*>(programme.c_str()), nullptr};
  const auto debut = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int r = ::posix_spawn(&pid, programme.c_str(), &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  ::close(entree[0]);
  ::close(sortie[1]);
  if (r != 0) throw std::runtime_error("lancement impossible");
  Lancement mesure;
  char c = 0;
  while (::read(sortie[0], &c, 1) == 1 && c != '\n') {
  }
  mesure.handshake_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut).count();
  mesure.rss_ko = rss_ko(pid);
  ::close(entree[1]);
  while (::read(sortie[0], &c, 1) > 0) {
  }
  ::close(sortie[0]);
  int statut = 0;
  struct rusage usage {};
  ::wait4(pid, &statut, 0, &usage);
  mesure.rss_max_ko = usage.ru_maxrss;
  return mesure;
}

double mediane(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Start to handshake (aim: 20 ms at most, median of 20 runs), as a ratio to a
// C++ program linked to the standard library alone, so that it reads the same
// on any machine; and the resident memory once idle (aim: under 40 MB).
void BM_demarrage_jusqu_a_la_poignee_de_main(benchmark::State& etat) {
  constexpr int LANCEMENTS = 20;
  const fs::path maison = dossier_temporaire();
  const std::string home = "HOME=" + maison.string();
  std::vector<char*> envp{const_cast<char*>(home.c_str()), nullptr};
  std::vector<double> runtime, minimal, memoire, pic;
  for (auto _ : etat) {
    for (int i = 0; i < LANCEMENTS; ++i) {
      const auto m = lancer(ORVALIN_RUNTIME_CHEMIN, envp.data());
      runtime.push_back(m.handshake_ms);
      memoire.push_back(static_cast<double>(m.rss_ko));
      pic.push_back(static_cast<double>(m.rss_max_ko));
      minimal.push_back(lancer(ORVALIN_PROGRAMME_MINIMAL, envp.data()).handshake_ms);
    }
  }
  fs::remove_all(maison);
  etat.counters["mediane_ms"] = mediane(runtime);
  etat.counters["minimal_ms"] = mediane(minimal);
  etat.counters["rapport"] = mediane(runtime) / std::max(mediane(minimal), 1e-6);
  etat.counters["rss_mo"] = mediane(memoire) / 1024.0;
  etat.counters["rss_max_mo"] = mediane(pic) / 1024.0;
}
BENCHMARK(BM_demarrage_jusqu_a_la_poignee_de_main)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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
