// The invoicing ledger at 10,000 documents, through `billing_ledger` as the
// engine calls it: `status` with its workbook (aim: 250 ms or less), `record`
// read, appended and written with its flush (100 ms or less), `chase`
// (150 ms or less). The workbook is written on a thread of its own beside the
// reply: `status` and `chase` give the wall time of a call and the CPU time of
// the whole process.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "billing/adapters/registre.hpp"
#include "billing/billing.hpp"
#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "support/dossier_temporaire.hpp"

namespace {

using namespace std::chrono;
using orvalin::commun::Decimal;
using orvalin::commun::Json;
namespace domain = orvalin::billing::domain;

constexpr int PIECES = 10000;

// A ledger of quotes and invoices over 2026, a third paid, some late.
struct Registre {
  orvalin::tests::DossierTemporaire dossier;
  std::unique_ptr<orvalin::billing::SuiviDeFacturation> outil;

  Registre() {
    std::vector<domain::Piece> pieces;
    for (int i = 0; i < PIECES; ++i) {
      const bool devis = i % 5 == 0;
      const auto jour = domain::echeance(2026y / January / 2, i % 300);
      domain::Piece p{.numero = std::string(devis ? "D" : "F") + "-2026-" + std::to_string(10000 + i).substr(1),
                      .genre = devis ? domain::Genre::quote : domain::Genre::invoice,
                      .jour = jour,
                      .client = {.nom = "Client " + std::to_string(i % 400)},
                      .lignes = {{.description = "Pose", .quantite = *Decimal::lire("12.5"),
                                  .prix_unitaire = *Decimal::lire("38.40"), .taux_tva = Decimal(10)},
                                 {.description = "Fourniture", .quantite = Decimal(1), .prix_unitaire = Decimal(250),
                                  .taux_tva = Decimal(20)}}};
      if (!devis) {
        p.echeance = domain::echeance(jour, 30);
        p.date_prestation = jour;
        if (i % 3 == 0) p.paiements.push_back({domain::echeance(jour, 20), *Decimal::lire("828.00")});
      }
      pieces.push_back(std::move(p));
    }
    const orvalin::billing::adapters::Registre registre([this] { return dossier.chemin() / "facturation"; });
    if (!registre.ecrire(pieces)) throw std::runtime_error("registre non écrit");
    outil = std::make_unique<orvalin::billing::SuiviDeFacturation>(
        [] { return Json{{"identite", {{"raison_sociale", "Maçonnerie Durand"}}}}; }, [] { return Json::array(); },
        [this] { return dossier.chemin() / "facturation"; }, dossier.chemin() / "Documents",
        [] { return 2026y / December / 16; });
  }
};

void appeler(benchmark::State& state, const Json& arguments) {
  Registre registre;
  orvalin::kernel::ContexteOutil contexte;
  for (auto _ : state) {
    const auto r = registre.outil->executer(arguments, contexte);
    if (!r.ok) {
      state.SkipWithError(r.contenu.c_str());
      return;
    }
  }
}

void BM_EtatEtClasseur(benchmark::State& state) { appeler(state, {{"action", "status"}}); }
BENCHMARK(BM_EtatEtClasseur)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime()->UseRealTime();

void BM_EnregistrerUneFacture(benchmark::State& state) {
  appeler(state, {{"action", "record"},
                  {"document",
                   {{"client", {{"name", "Atelier Exemple"}, {"professional", true}}},
                    {"lines", Json::array({{{"description", "Pose"}, {"quantity", 2}, {"unit_price", 40}}})}}}});
}
BENCHMARK(BM_EnregistrerUneFacture)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Relances(benchmark::State& state) { appeler(state, {{"action", "chase"}}); }
BENCHMARK(BM_Relances)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
