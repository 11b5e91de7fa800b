// The project tools start the user's `node` for each still: the launcher
// (environment, job, merged pipe, the stop looked at every 50 ms) should cost
// 5 ms or less beyond `node -e 0` started and waited for alone (median). A
// run's stop should end a still that never returns within 250 ms.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "kernel/kernel.hpp"
#include "platform/platform.hpp"
#include "support/dossier_temporaire.hpp"
#include "video/video.hpp"

namespace {

namespace fs = std::filesystem;
namespace projet = orvalin::video::adapters::projet;
using orvalin::commun::Json;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;
using Horloge = std::chrono::steady_clock;

const std::vector<std::string> NODE_VIDE{"/usr/bin/node", "-e", "0"};

void BM_node_seul(benchmark::State& etat) {
  for (auto _ : etat) {
    const auto r = orvalin::platform::executer_avec_delai(NODE_VIDE, std::chrono::seconds(30));
    if (r.code != 0) etat.SkipWithError("node -e 0 a échoué");
  }
}
BENCHMARK(BM_node_seul)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly();

void BM_lanceur_de_node(benchmark::State& etat) {
  DossierTemporaire d;
  projet::LanceurDeNode lanceur;
  int n = 0;
  for (auto _ : etat) {
    // One run per call, ended as the engine ends it.
    const std::string run = "r" + std::to_string(++n);
    const auto r = lanceur.lancer(NODE_VIDE, d.chemin(), 30, run, [] { return false; });
    if (r.code != 0) etat.SkipWithError("node -e 0 a échoué");
    lanceur.finir(run);
  }
}
BENCHMARK(BM_lanceur_de_node)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly();

// A project whose command line never returns.
fs::path projet_qui_bloque(const DossierTemporaire& d) {
  const fs::path p = d / "p";
  ecrire_fichier(p / "package.json", R"({"dependencies": {"remotion": "4.0.200"}})");
  ecrire_fichier(p / "src" / "index.ts", "import {registerRoot} from 'remotion';\nimport {Racine} from './Root';\n"
                                         "registerRoot(Racine);\n");
  ecrire_fichier(p / "src" / "Root.tsx", "export const Racine = () => <Composition id=\"Demo\" component={Demo} "
                                         "durationInFrames={90} fps={30} />;\n");
  ecrire_fichier(p / "node_modules" / "@remotion" / "cli" / "remotion-cli.js", "setInterval(() => {}, 1 << 30);\n");
  return p;
}

void BM_arret_d_un_still_qui_bloque(benchmark::State& etat) {
  DossierTemporaire d;
  const fs::path p = projet_qui_bloque(d);
  const auto lanceur = std::make_shared<projet::LanceurDeNode>();
  orvalin::video::StillDuProjetVideo outil(lanceur);
  const Json arguments{{"project", p.string()}, {"composition", "Demo"}};
  int n = 0;
  for (auto _ : etat) {
    orvalin::kernel::ContexteOutil contexte;
    contexte.run_id = "r" + std::to_string(++n);
    auto appel = std::async(std::launch::async, [&] { return outil.executer(arguments, contexte); });
    // The still is running once its process is in the run's job.
    while (lanceur->processus(contexte.run_id) == 0) std::this_thread::yield();
    const auto debut = Horloge::now();
    contexte.arret.lever();
    const auto r = appel.get();
    etat.SetIterationTime(std::chrono::duration<double>(Horloge::now() - debut).count());
    if (r.contenu.find("exit code 130") == std::string::npos) etat.SkipWithError(r.contenu.c_str());
    outil.fin_de_run(contexte.run_id);
  }
}
BENCHMARK(BM_arret_d_un_still_qui_bloque)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10)->Repetitions(3);

}  // namespace
