// The fifty-page site report through `create_document`, from the tool call
// to its result, PDF and Word twin written (aim: 400 ms or less on a quiet
// machine): 485 blocks, 132 headings, 45 tables (one of 31 rows), 4 charts,
// with the run's thread that read every number before the model wrote them,
// so that the number check passes as in a real run. Beside it, what the
// call's checks read back of the PDF it wrote, alone: the pages' fill and
// their texts, each through the PDF engine under its one lock.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "api/api.hpp"
#include "appels_de_creer_document.hpp"
#include "documents/adapters/moteur_en_processus.hpp"
#include "documents/documents.hpp"
#include "documents/rapport_volumineux.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"

namespace {

using namespace orvalin;
namespace fs = std::filesystem;

void BM_CreerLeRapportDe50Pages(benchmark::State& state) {
  tests::DossierTemporaire dossier;
  auto assemblage = api::assembler(dossier.chemin());
  auto options = assemblage->atelier->options();
  options.moteur = documents::adapters::moteur_en_processus();
  assemblage->atelier = std::make_shared<documents::Atelier>(assemblage->atelier->donnees(), options);
  documents::CreerDocument creer(assemblage->atelier);
  const auto rapport = tests::rapport_volumineux();
  const auto fil = tests::fil_du_rapport(rapport);
  const commun::Json blocs = commun::Json::parse(documents::composition_vers_dict(rapport).dump())["blocks"];
  kernel::ContexteOutil contexte;
  contexte.conversation_id = "conv-1";
  contexte.run_id = "run-1";
  contexte.fil = [&fil] { return fil; };
  long n = 0;
  const auto appeler = [&] {
    const fs::path pdf = dossier / "Orvalin" / ("Diagnostic " + std::to_string(n++) + ".pdf");
    return creer.executer(commun::Json{{"path", pdf.string()}, {"title", rapport.titre}, {"blocks", blocs}}, contexte);
  };
  if (!bench::mesurer_les_appels(state, appeler)) return;
  state.counters["blocs"] = static_cast<double>(rapport.blocs.size());
}
BENCHMARK(BM_CreerLeRapportDe50Pages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_RelectureDuRapport(benchmark::State& state) {
  tests::DossierTemporaire dossier;
  const fs::path pdf = dossier / "rapport.pdf";
  auto moteur = documents::adapters::moteur_en_processus();
  if (auto rendu = moteur->rendre(tests::rapport_volumineux(), pdf, {}, langues::Langue::FR, {}); !rendu) {
    state.SkipWithError(rendu.erreur().message.c_str());
    return;
  }
  std::size_t pages = 0;
  for (auto _ : state) {
    auto parts = moteur->remplissage_des_pages(pdf);
    if (!parts) {
      state.SkipWithError(parts.erreur().message.c_str());
      return;
    }
    const std::lock_guard verrou(knowledge::VERROU_PDFIUM);
    pages = knowledge::lire_pages(pdf.string()).size();
    benchmark::DoNotOptimize(parts);
  }
  state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_RelectureDuRapport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
