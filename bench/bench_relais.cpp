// Sub-agents and their parent: how fast a stop reaches every sub-agent that
// waits at the parent's approval counter, and how many entries four
// sub-agents relay into the parent's journal per second.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "kernel/kernel.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/outils_d_essai.hpp"

namespace {

using namespace orvalin::kernel;
using orvalin::commun::Json;
using Horloge = std::chrono::steady_clock;

// Sets the number of delegations, the parallel capacity given to the kernel and the count the stop
// benchmark waits for. These must agree: with fewer parallel places than tasks, that wait could
// not count on every sub-agent having started.
constexpr int SOUS_AGENTS = 4;

AppelOutil appel(std::string id, std::string nom, Json arguments) {
  return AppelOutil{.id = std::move(id), .nom = std::move(nom), .arguments = std::move(arguments)};
}

// Tells the two kinds of caller apart by the tools they are offered: the parent has "agent", while
// a sub-agent's list, set in options(), names only write_file or noter.
bool du_parent(const RequeteLLM& requete) {
  return std::any_of(requete.outils.begin(), requete.outils.end(), [](const SpecOutil& s) { return s.nom == "agent"; });
}

// The parent delegates one task to each of the four sub-agents, then ends;
// a sub-agent plays `tour_d_enfant` until it has a tool result, then reports.
class ModeleDuRelais final : public PortLLM {
 public:
  using TourDEnfant = std::function<ReponseLLM(const RequeteLLM&)>;
  explicit ModeleDuRelais(TourDEnfant tour_d_enfant) : tour_d_enfant_(std::move(tour_d_enfant)) {}

  // No turn counter is kept: the role of the last message alone decides the answer, so one
  // instance can serve the parent, its sub-agents and run after run. A last message of role OUTIL
  // means the tools have answered and it is time to conclude.
  ReponseLLM completer(const RequeteLLM& requete, const EvenementArret&, const SurTexte&,
                       const SurEffacement&) override {
    if (du_parent(requete)) {
      if (requete.messages.back().role == Role::OUTIL) return ReponseLLM{.texte = "Fini."};
      std::vector<AppelOutil> appels;
      // All the delegations leave in one reply, which lets them run side by side. Ids go from a1
      // to a4 and prompts from "Tâche 1" to "Tâche 4"; subagent_type must match the name declared
      // in options().
      for (int i = 1; i <= SOUS_AGENTS; ++i)
        appels.push_back(appel("a" + std::to_string(i), "agent",
                               Json{{"description", "Relever"},
                                    {"prompt", "Tâche " + std::to_string(i)},
                                    {"subagent_type", "releveur"}}));
      return ReponseLLM{.texte = {}, .appels = std::move(appels)};
    }
    if (requete.messages.back().role == Role::OUTIL) return ReponseLLM{.texte = "Rapport."};
    return tour_d_enfant_(requete);
  }

 private:
  TourDEnfant tour_d_enfant_;
};

// Builds a new object at each call, so a run does not start with what an earlier run was granted.
std::shared_ptr<Permissions> permissions() {
  return std::make_shared<Permissions>([](const std::filesystem::path& p) { return resoudre(p); });
}

// `outils` holds the tool names the sub-agent may use and `reserve` the tools themselves, so each
// name needs its counterpart there.
OptionsDuNoyau options(std::vector<std::string> outils, std::vector<std::shared_ptr<Outil>> reserve) {
  return OptionsDuNoyau{.sous_agents = {domain::SousAgent{.nom = "releveur",
                                                          .description = "Relève.",
                                                          .consignes = "Relève.",
                                                          .outils = std::move(outils)}},
                        .reserve = std::move(reserve),
                        .capacites = [] { return domain::Capacites{.paralleles = SOUS_AGENTS}; }};
}

double centile(std::vector<double> valeurs, double rang) {
  // Must come first: on an empty list size() - 1 would wrap around to a huge unsigned value.
  if (valeurs.empty()) return 0;
  std::sort(valeurs.begin(), valeurs.end());
  const auto i = static_cast<std::size_t>(rang * static_cast<double>(valeurs.size() - 1) + 0.5);
  return valeurs[std::min(i, valeurs.size() - 1)];
}

// Four sub-agents each ask to write outside every granted folder: one request
// is shown, three wait their turn. Measured: from the stop to the parent's end.
void BM_arret_des_sous_agents_en_attente(benchmark::State& etat) {
  orvalin::tests::DossierTemporaire ailleurs;
  const std::string dossier = resoudre(ailleurs.chemin()).string();
  // Guards enfants_partis and montree, which the run's threads write and the benchmark thread
  // reads. These locals are declared before the kernel whose callbacks refer to them, so they
  // outlive it.
  std::mutex verrou;
  std::condition_variable signal;
  int enfants_partis = 0;
  ModeleDuRelais::TourDEnfant tour = [&](const RequeteLLM& requete) {
    // The task text becomes part of the file name, so different tasks ask for different paths.
    const std::string tache = requete.messages.back().texte;
    {
      std::lock_guard garde(verrou);
      ++enfants_partis;
    }
    signal.notify_all();
    return ReponseLLM{.texte = {},
                      .appels = {appel("w", "write_file", {{"path", dossier + "/" + tache + ".md"}, {"content", "x"}})}};
  };
  auto ecrire = std::make_shared<orvalin::soutien::EcrireFichierEssai>();
  Noyau noyau(std::make_shared<ModeleDuRelais>(tour), {}, options({"write_file"}, {ecrire}));
  std::vector<double> durees;
  for (auto _ : etat) {
    etat.PauseTiming();
    {
      std::lock_guard garde(verrou);
      // The count belongs to one run: left at four, it would let the next iteration raise its stop
      // before its own sub-agents had started.
      enfants_partis = 0;
    }
    bool montree = false;
    auto run = noyau.nouvelle_run("conv", "Relève tout", {.permissions = permissions()});
    // Called for each journal entry; only a confirmation request matters here, as the sign that
    // one sub-agent has reached the approval counter. Nobody answers it, so the run stays blocked
    // until the stop.
    run->sur_entree = [&](Run&, const EntreeTrace& e) {
      if (e.type != "confirmation_request") return;
      {
        std::lock_guard garde(verrou);
        montree = true;
      }
      signal.notify_all();
    };
    EvenementArret arret;
    Fin fin;
    // executer blocks until the run ends, so it needs its own thread while this one raises the
    // stop. `fin` is read only after join, which makes the write visible.
    std::thread parent([&] { fin = noyau.executer(*run, arret); });
    {
      std::unique_lock garde(verrou);
      // Both conditions are needed: the shown request proves that one sub-agent is waiting, the
      // count that all four have made their model call. The predicate also covers a signal sent
      // before the wait began.
      signal.wait(garde, [&] { return montree && enfants_partis == SOUS_AGENTS; });
    }
    // The three others are past their model call and at the counter's door.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    etat.ResumeTiming();
    // A separate clock keeps each duration for the percentiles, since the library itself reports
    // only a time averaged over the iterations.
    const auto debut = Horloge::now();
    arret.lever();
    parent.join();
    durees.push_back(std::chrono::duration<double, std::milli>(Horloge::now() - debut).count());
    // Any other ending means the duration did not measure a stop, so the result is marked as an
    // error.
    if (fin.raison != RaisonDeFin::ARRETEE) etat.SkipWithError("la run n'a pas fini arrêtée");
  }
  etat.counters["p50_ms"] = centile(durees, 0.50);
  etat.counters["p99_ms"] = centile(durees, 0.99);
  etat.counters["max_ms"] = centile(durees, 1.0);
}
// Real time, because this thread spends the measure blocked in join and its CPU time would be
// close to nothing. The fixed 200 iterations give the percentiles 200 samples.
BENCHMARK(BM_arret_des_sous_agents_en_attente)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

// Four sub-agents, each with one turn of `appels` cheap calls: every call gives
// a tool_call and a tool_result, relayed into the parent's journal.
void BM_relais_de_quatre_sous_agents(benchmark::State& etat) {
  const int appels = static_cast<int>(etat.range(0));
  // The task and the index go into the argument, so no two calls of a run carry the same one. With
  // 250 calls each, four sub-agents make 1,000 calls, hence about 2,000 relayed entries a run.
  ModeleDuRelais::TourDEnfant tour = [appels](const RequeteLLM& requete) {
    std::vector<AppelOutil> lot;
    const std::string tache = requete.messages.back().texte;
    for (int i = 0; i < appels; ++i)
      lot.push_back(appel("n" + std::to_string(i), "noter", {{"x", tache + " " + std::to_string(i)}}));
    return ReponseLLM{.texte = {}, .appels = std::move(lot)};
  };
  auto noter = std::make_shared<orvalin::soutien::OutilLibre>(
      "noter", Effet::LECTURE, [](const orvalin::kernel::application::Arguments&, const ContexteOutil&) {
        return ResultatOutil{.ok = true, .contenu = "noté", .mutation = false};
      });
  Noyau noyau(std::make_shared<ModeleDuRelais>(tour), {}, options({"noter"}, {noter}));
  std::int64_t relayees = 0;
  for (auto _ : etat) {
    etat.PauseTiming();
    auto run = noyau.nouvelle_run("conv", "Relève tout", {.permissions = permissions()});
    etat.ResumeTiming();
    benchmark::DoNotOptimize(noyau.executer(*run, EvenementArret{}));
    // Counting walks the whole journal, so it stays off the clock. Entries with a "subagent" field
    // are the relayed ones; the parent's own are left out.
    etat.PauseTiming();
    for (const auto& e : run->entrees())
      if (e.donnees().contains("subagent")) ++relayees;
    // The next iteration opens with PauseTiming, which expects a running timer.
    etat.ResumeTiming();
  }
  etat.counters["entrees_relayees/s"] = benchmark::Counter(static_cast<double>(relayees), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_relais_de_quatre_sous_agents)->Arg(250)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
