// Engine overhead per turn: a model that answers at once and one trivial tool,
// so that what is measured is the loop, the dispatch and the trace.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "kernel/kernel.hpp"

namespace {

using namespace orvalin::kernel;

// Calls the trivial tool on every turn but the last, then answers.
class ModeleImmediat final : public PortLLM {
 public:
  explicit ModeleImmediat(std::int64_t tours_d_outil) : tours_d_outil_(tours_d_outil) {}

  ReponseLLM completer(const RequeteLLM&, const EvenementArret&, const SurTexte& sur_texte,
                       const SurEffacement&) override {
    const std::int64_t n = ++appels_;
    if (n > tours_d_outil_) {
      sur_texte("Fini.");
      return ReponseLLM{.texte = "Fini.", .jetons_entree = 1000, .jetons_sortie = 10};
    }
    const std::string id = "c" + std::to_string(n);
    return ReponseLLM{.texte = {},
                      .appels = {AppelOutil{.id = id, .nom = "compter", .arguments = {{"x", id}}}},
                      .jetons_entree = 1000,
                      .jetons_sortie = 10};
  }

 private:
  std::int64_t tours_d_outil_;
  std::int64_t appels_ = 0;
};

// Gives a new short text each call, so the stagnation guard never fires.
class Compter final : public application::OutilGenerique {
 public:
  Compter()
      : OutilGenerique("compter", "Counts.", Effet::LECTURE,
                       application::modele("Compter").champ("x", application::texte())) {}

 protected:
  ResultatOutil executer_avec(const application::Arguments& a, const ContexteOutil&) override {
    return ResultatOutil{.ok = true, .contenu = "vu " + a.texte("x"), .mutation = false};
  }
};

void BM_surcout_par_tour(benchmark::State& etat) {
  const std::int64_t tours_d_outil = etat.range(0);
  auto permissions = std::make_shared<Permissions>([](const std::filesystem::path& p) { return resoudre(p); });
  auto outil = std::make_shared<Compter>();
  std::int64_t tours = 0;
  for (auto _ : etat) {
    Noyau noyau(std::make_shared<ModeleImmediat>(tours_d_outil), {outil});
    auto run = noyau.nouvelle_run("conv", "Compte.", {.permissions = permissions});
    run->sur_entree = [](Run&, const EntreeTrace& e) { benchmark::DoNotOptimize(e.empreinte); };
    const Fin fin = noyau.executer(*run, EvenementArret{});
    if (fin.raison != RaisonDeFin::TERMINEE) etat.SkipWithError("la run n'a pas fini");
    tours += fin.tours;
  }
  etat.counters["tours"] = benchmark::Counter(static_cast<double>(tours));
  // Seconds per turn (the target is at most 1 ms).
  etat.counters["par_tour"] =
      benchmark::Counter(static_cast<double>(tours), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_surcout_par_tour)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);

// What dispatch adds to each call for the nesting bound: the depth of the
// call's arguments, measured before any rule walks them. Set against
// `par_tour` above, it is the share of a turn the bound costs.
void BM_imbrication_des_arguments(benchmark::State& etat) {
  const orvalin::commun::Json arguments{{"x", "c1"}};
  for (auto _ : etat) benchmark::DoNotOptimize(orvalin::commun::imbrication(arguments));
}
BENCHMARK(BM_imbrication_des_arguments)->Unit(benchmark::kNanosecond);

}  // namespace
