// What the agent's commands and scripts cost: `echo ok` through the terminal
// (sandbox, reaper, bash and its prelude; aim at 30 ms p50), `print("ok")`
// through the isolated script runner (aim at 120 ms p50), the stop of a
// sleeping command or script until its answer (250 ms p99), the end of a run
// whose job holds a tree of 16 processes (50 ms), and a 1 GB output flood
// drained while resident memory grows by 2 MiB at most.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernel/kernel.hpp"
#include "platform/platform.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using orvalin::commun::Json;
using Horloge = std::chrono::steady_clock;

double millisecondes(Horloge::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// p50, p99 and maximum of the measured durations, in milliseconds.
void rapporter(benchmark::State& etat, std::vector<double> durees) {
  if (durees.empty()) return;
  std::sort(durees.begin(), durees.end());
  const auto rang = [&](double q) { return durees[static_cast<std::size_t>(q * static_cast<double>(durees.size() - 1))]; };
  etat.counters["p50_ms"] = rang(0.5);
  etat.counters["p99_ms"] = rang(0.99);
  etat.counters["max_ms"] = durees.back();
}

// The bench's own home, Trash and work folder; the terminal's sandboxes start
// with the runtime built beside the bench.
struct Poste {
  Poste() {
    ::setenv("HOME", maison.chemin().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (maison / ".local/share").c_str(), 1);
    fs::create_directories(travail());
  }
  fs::path travail() const { return maison / "travail"; }
  orvalin::kernel::ContexteOutil contexte(const orvalin::kernel::EvenementArret& arret = {}) const {
    orvalin::kernel::ContexteOutil c;
    c.conversation_id = "banc";
    c.run_id = "run-banc";
    c.arret = arret;
    return c;
  }
  Json commande(const std::string& texte, std::int64_t delai = 60) const {
    return Json{{"command", texte}, {"cwd", travail().string()}, {"timeout_s", delai}};
  }

  orvalin::tests::DossierTemporaire maison;
  orvalin::tools::Terminal terminal{nullptr, {.faucheur = fs::path(ORVALIN_RUNTIME_CHEMIN).parent_path() / "orvalin-faucheur"}};
  orvalin::tools::PythonIsole python{
      maison / "executions",
      {.interprete = std::vector<std::string>{ORVALIN_RUNTIME_CHEMIN, "--executer-script"}}};
};

void BM_terminal_echo_ok(benchmark::State& etat) {
  Poste poste;
  std::vector<double> durees;
  for (auto _ : etat) {
    const auto debut = Horloge::now();
    const auto r = poste.terminal.executer(poste.commande("echo ok"), poste.contexte());
    durees.push_back(millisecondes(Horloge::now() - debut));
    if (r.contenu != "code de sortie 0\nok") etat.SkipWithError(r.contenu.c_str());
  }
  rapporter(etat, durees);
}
BENCHMARK(BM_terminal_echo_ok)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_python_print_ok(benchmark::State& etat) {
  Poste poste;
  std::vector<double> durees;
  for (auto _ : etat) {
    const auto debut = Horloge::now();
    const auto r = poste.python.executer(Json{{"code", "print('ok')"}}, poste.contexte());
    durees.push_back(millisecondes(Horloge::now() - debut));
    if (!r.ok) etat.SkipWithError(r.contenu.c_str());
  }
  rapporter(etat, durees);
}
BENCHMARK(BM_python_print_ok)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the stop raised to the answer, the command or script asleep meanwhile.
template <typename Appel>
void mesurer_l_arret(benchmark::State& etat, Appel&& appel) {
  std::vector<double> durees;
  for (auto _ : etat) {
    orvalin::kernel::EvenementArret arret;
    auto reponse = std::async(std::launch::async, [&] { return appel(arret); });
    std::this_thread::sleep_for(400ms);  // well into its sleep
    const auto debut = Horloge::now();
    arret.lever();
    const auto r = reponse.get();
    durees.push_back(millisecondes(Horloge::now() - debut));
    if (r.ok) etat.SkipWithError("la commande n'a pas été arrêtée");
  }
  rapporter(etat, durees);
}

void BM_arret_d_une_commande(benchmark::State& etat) {
  Poste poste;
  mesurer_l_arret(etat, [&](const orvalin::kernel::EvenementArret& arret) {
    return poste.terminal.executer(poste.commande("sleep 600", 600), poste.contexte(arret));
  });
}
BENCHMARK(BM_arret_d_une_commande)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_arret_d_un_script(benchmark::State& etat) {
  Poste poste;
  mesurer_l_arret(etat, [&](const orvalin::kernel::EvenementArret& arret) {
    return poste.python.executer(Json{{"code", "import time\ntime.sleep(600)"}, {"timeout_s", 120}},
                                 poste.contexte(arret));
  });
}
BENCHMARK(BM_arret_d_un_script)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

// Members of a process group, read from /proc.
std::size_t membres_du_groupe(pid_t groupe) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    std::ifstream flux(e.path() / "stat");
    std::string ligne;
    if (!std::getline(flux, ligne)) continue;
    const auto fin_du_nom = ligne.rfind(')');
    if (fin_du_nom == std::string::npos) continue;
    // After the name: state, parent, group.
    char etat_du_processus = 0;
    long parent = 0, pgrp = 0;
    if (std::sscanf(ligne.c_str() + fin_du_nom + 1, " %c %ld %ld", &etat_du_processus, &parent, &pgrp) == 3 &&
        pgrp == groupe && etat_du_processus != 'Z')
      ++n;
  }
  return n;
}

void BM_finir_un_arbre_de_16_processus(benchmark::State& etat) {
  std::vector<double> durees;
  for (auto _ : etat) {
    orvalin::platform::TravauxDesRuns travaux;
    auto arbre = std::make_shared<orvalin::platform::ProcessusEnfant>(orvalin::platform::ProcessusEnfant::demarrer(
        {"/bin/bash", "-c", "for i in $(seq 15); do sleep 600 & done; wait"}));
    const pid_t groupe = arbre->pid();
    travaux.rattacher("run-banc", arbre);
    while (membres_du_groupe(groupe) < 16) std::this_thread::sleep_for(5ms);
    const auto debut = Horloge::now();
    travaux.finir("run-banc");
    durees.push_back(millisecondes(Horloge::now() - debut));
    if (membres_du_groupe(groupe) != 0) etat.SkipWithError("un processus de l'arbre survit");
  }
  rapporter(etat, durees);
}
BENCHMARK(BM_finir_un_arbre_de_16_processus)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

std::int64_t memoire_residente_kio() {
  std::ifstream flux("/proc/self/status");
  std::string ligne;
  while (std::getline(flux, ligne))
    if (ligne.rfind("VmRSS:", 0) == 0) return std::stoll(ligne.substr(6));
  return 0;
}

// The runtime's resident memory, sampled every 5 ms while a command writes 1 GB.
void BM_flot_d_un_go(benchmark::State& etat) {
  Poste poste;
  poste.terminal.executer(poste.commande("true"), poste.contexte());  // first call's one-time costs
  // The largest growth over the rounds: a later round may reuse what the
  // allocator kept from an earlier one.
  double croissance_max = 0;
  for (auto _ : etat) {
    const std::int64_t avant = memoire_residente_kio();
    std::atomic<bool> fini{false};
    std::atomic<std::int64_t> crete{avant};
    std::thread releve([&] {
      while (!fini.load()) {
        crete.store(std::max(crete.load(), memoire_residente_kio()));
        std::this_thread::sleep_for(5ms);
      }
    });
    const auto r = poste.terminal.executer(poste.commande("head -c 1073741824 /dev/zero | tr '\\0' x", 120),
                                           poste.contexte());
    fini.store(true);
    releve.join();
    if (!r.ok) etat.SkipWithError(r.contenu.substr(0, 200).c_str());
    croissance_max = std::max(croissance_max, static_cast<double>(crete.load() - avant) / 1024.0);
  }
  etat.counters["croissance_rss_mio"] = croissance_max;
}
BENCHMARK(BM_flot_d_un_go)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
