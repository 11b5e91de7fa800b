// The engine of one run of a team member, as the composed runtime builds it
// at each message (aim: 2 ms at most): the member and its card, its trade,
// its languages, its tools, its sub-agents and its reserve. The team-less
// engine beside it for comparison.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "bootstrap/bootstrap.hpp"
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

// A runtime composed over a scratch home, with a team of two kept on disk;
// no service outside the machine is ever reached.
struct Poste {
  Poste() {
    // The cards are the runtime's own, beside its program.
    ::setenv("ORVALIN_DONNEES", (fs::path(ORVALIN_RUNTIME_CHEMIN).parent_path() / "data").c_str(), 0);
    const auto emplacements = commun::Emplacements::sous(racine.chemin(), racine.chemin() / "Documents");
    fs::create_directories(emplacements.equipe().parent_path());
    std::ofstream(emplacements.equipe())
        << R"({"version": 1, "members": [{"id": "agt-ao", "template": "memoire-technique", "name": "Mémo"},)"
           R"( {"id": "agt-dev", "template": "developpeur", "name": "Dev"}]})";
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

void BM_noyau_sans_equipe(benchmark::State& etat) {
  Poste poste;
  const auto& fabrique = poste.composition.service->dependances().fabrique_du_membre;
  for (auto _ : etat) benchmark::DoNotOptimize(fabrique(std::string(), std::nullopt));
}
BENCHMARK(BM_noyau_sans_equipe)->Unit(benchmark::kMicrosecond);

}  // namespace
