// The engine of one run of a team member, as the composed runtime builds it
// at each message (aim: 2 ms at most): the member and its card, its trade,
// its languages, its tools, its sub-agents and its reserve. The team-less
// engine beside it for comparison. The cards are the runtime's own, the
// tender card given a drafting plan of twenty trades (frames and libraries
// written here): its plan is read once, its `rediger` built at each run.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "bootstrap/bootstrap.hpp"
#include "support/donnees_de_redaction.hpp"
#include "support/dossier_temporaire.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvalin;

// No run is played here: the engine is only built.
class SansModele final : public kernel::PortLLM {
 public:
  kernel::ReponseLLM completer(const kernel::RequeteLLM&, const kernel::EvenementArret&, const kernel::SurTexte&,
                               const kernel::SurEffacement&) override {
    return kernel::ReponseLLM{.texte = "Fini."};
  }
};

constexpr int METIERS_DU_PLAN = 20;

// The data folder of the process (its catalogue is read once): the shipped
// data beside the program, the tender card with its twenty-trade plan.
const fs::path& donnees_du_banc() {
  static const tests::DossierTemporaire dossier;
  static const bool ecrites = [] {
    tests::ecrire_les_donnees_de_redaction(fs::path(ORVALIN_RUNTIME_CHEMIN).parent_path() / "data",
                                           dossier / "donnees", METIERS_DU_PLAN);
    return true;
  }();
  (void)ecrites;
  static const fs::path chemin = dossier / "donnees";
  return chemin;
}

// A runtime composed over a scratch home, with a team of three kept on disk;
// no service outside the machine is ever reached.
struct Poste {
  Poste() {
    ::setenv("ORVALIN_DONNEES", donnees_du_banc().c_str(), 0);
    const auto emplacements = commun::Emplacements::sous(racine.chemin(), racine.chemin() / "Documents");
    fs::create_directories(emplacements.equipe().parent_path());
    std::ofstream(emplacements.equipe())
        << R"({"version": 1, "members": [{"id": "agt-ao", "template": "memoire-technique", "name": "Mémo"},)"
           R"( {"id": "agt-dev", "template": "developpeur", "name": "Dev"},)"
           R"( {"id": "agt-plombier", "template": "memoire-technique", "name": "Plombier"}]})";
    std::ofstream(emplacements.reglages()) << R"({"agents": {"agt-plombier": {"trade": "plomberie"}}})";
    bootstrap::OptionsDeComposition options;
    options.emplacements = emplacements;
    options.llm = std::make_shared<SansModele>();
    options.trousseau = [d = racine.chemin() / "trousseau"] { return platform::trousseau_fichier(d); };
    options.langue_du_systeme = [] { return std::optional(langues::Langue::FR); };
    options.services = bootstrap::AdressesDesServices{.authentification = "http://127.0.0.1:9/api/v1/auth",
                                                      .hub = "http://127.0.0.1:9",
                                                      .conditions = "http://127.0.0.1:9/cgu",
                                                      .hote_google = "accounts.google.test"};
    composition = bootstrap::composer(std::move(options));
  }
  ~Poste() { composition.arreter(std::chrono::steady_clock::now() + std::chrono::seconds(4)); }

  tests::DossierTemporaire racine;
  bootstrap::Composition composition;
};

// The tender member: a card with a sub-agent, so the reserve and the
// sub-agent's card are built too.
void BM_noyau_du_membre(benchmark::State& etat) {
  Poste poste;
  const auto& fabrique = poste.composition.service->dependances().fabrique_du_membre;
  if (fabrique("agt-ao", std::nullopt)->specs().empty()) etat.SkipWithError("noyau sans outils");
  for (auto _ : etat) benchmark::DoNotOptimize(fabrique("agt-ao", std::nullopt));
}
BENCHMARK(BM_noyau_du_membre)->Unit(benchmark::kMicrosecond);

// A tender member of a chosen trade, its card's plan of twenty trades: the
// plan is the one read at the first run, `rediger` is built anew.
void BM_noyau_du_membre_a_plan(benchmark::State& etat) {
  Poste poste;
  const auto& fabrique = poste.composition.service->dependances().fabrique_du_membre;
  const auto specs = fabrique("agt-plombier", std::nullopt)->specs();
  if (std::none_of(specs.begin(), specs.end(), [](const kernel::SpecOutil& s) { return s.nom == "rediger"; }))
    etat.SkipWithError("noyau sans rediger");
  for (auto _ : etat) benchmark::DoNotOptimize(fabrique("agt-plombier", std::nullopt));
}
BENCHMARK(BM_noyau_du_membre_a_plan)->Unit(benchmark::kMicrosecond);

void BM_noyau_sans_equipe(benchmark::State& etat) {
  Poste poste;
  const auto& fabrique = poste.composition.service->dependances().fabrique_du_membre;
  for (auto _ : etat) benchmark::DoNotOptimize(fabrique(std::string(), std::nullopt));
}
BENCHMARK(BM_noyau_sans_equipe)->Unit(benchmark::kMicrosecond);

}  // namespace
