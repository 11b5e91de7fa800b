// A diagram through `create_document`: from the tool call to its result, a
// one-page note holding an organisation chart never rendered before, the warm
// browser already running (aim: 500 ms or less). Then the diagram alone: a
// browser started for it (cold, 1.5 s or less) and a new diagram in the
// running browser (warm, 100 ms or less).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "api/api.hpp"
#include "appels_de_creer_document.hpp"
#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/moteur_en_processus.hpp"
#include "documents/adapters/navigateur_chaud.hpp"
#include "documents/adapters/schemas.hpp"
#include "documents/documents.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/theme.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"

namespace {

using namespace orvalin;
namespace fs = std::filesystem;
namespace a = documents::adapters;

// A name of letters for the n-th diagram: each run draws one never seen.
std::string nom(long n) {
  // Base 26 with A as zero, built from the last letter back: 0 gives "A", 25 "Z", 26 "BA". The
  // number must not be negative, or the remainder would fall below 'A'.
  std::string s;
  // The body runs before the test so that 0 still yields one letter instead of an empty name.
  do {
    s.insert(s.begin(), static_cast<char>('A' + n % 26));
    n /= 26;
  } while (n > 0);
  return s;
}

commun::Json organigramme(long n) {
  // Only the label of node "d" changes with the number. That is enough to make the chart new,
  // while the links keep pointing at the fixed ids "d", "c" and "b".
  return {{"type", "diagram"},
          {"kind", "org_chart"},
          {"caption", "Organisation du chantier"},
          {"nodes",
           commun::Json::array({{{"id", "d"}, {"label", "Direction " + nom(n)}},
                                {{"id", "c"}, {"label", "Conducteur de travaux"}},
                                {{"id", "b"}, {"label", "Bureau d'études"}}})},
          {"links", commun::Json::array({{{"from", "d"}, {"to", "c"}}, {{"from", "d"}, {"to", "b"}}})}};
}

void BM_CreerDocumentAvecUnSchema(benchmark::State& state) {
  if (!tools::navigateur()) {
    state.SkipWithError("aucun navigateur");
    return;
  }
  tests::DossierTemporaire dossier;
  auto assemblage = api::assembler(dossier.chemin());
  // A copy of the options: the changes below reach the calls only through the new workshop built
  // from them, which keeps the data of the first.
  auto options = assemblage->atelier->options();
  options.moteur = a::moteur_en_processus();
  options.docx = nullptr;
  assemblage->atelier = std::make_shared<documents::Atelier>(assemblage->atelier->donnees(), options);
  // Created after the workshop has been replaced, so the tool gets the one with the in-process
  // engine and no docx setting.
  documents::CreerDocument creer(assemblage->atelier);
  kernel::ContexteOutil contexte;
  contexte.conversation_id = "conv-1";
  contexte.run_id = "run-1";
  long n = 0;
  const auto appeler = [&] {
    // The file and the chart share one number: the first call writes "Note A.pdf" around
    // "Direction A", the next "Note B.pdf" around "Direction B". No call rewrites an earlier file.
    const fs::path pdf = dossier / "Orvalin" / ("Note " + nom(n) + ".pdf");
    const commun::Json blocs = commun::Json::array(
        {{{"type", "paragraph"}, {"text", "L'organisation du chantier suit la figure 1."}}, organigramme(n)});
    // Advanced before the tool runs, so even a call that fails uses up its name.
    ++n;
    return creer.executer(
        commun::Json{{"path", pdf.string()}, {"title", "Organisation"}, {"genre", "note"}, {"blocks", blocs}},
        contexte);
  };
  bench::mesurer_les_appels(state, appeler);
}
BENCHMARK(BM_CreerDocumentAvecUnSchema)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

documents::domain::Theme theme() {
  documents::domain::Theme t;
  t.police_corps = "Source Sans 3";
  return t;
}

documents::domain::Schema schema(long n) {
  // The same three-node chart as `organigramme`, built directly as the domain type because the
  // cases below bypass the tool and its JSON.
  documents::domain::Schema s;
  s.nature = "org_chart";
  s.noeuds = {{"d", "Direction " + nom(n)}, {"c", "Conducteur de travaux"}, {"b", "Bureau d'études"}};
  s.liens = {{"d", "c", ""}, {"d", "b", ""}};
  return s;
}

// The workstation's browser; none ends the benchmark.
std::optional<std::string> navigateur_du_banc(benchmark::State& state) {
  auto programme = tools::navigateur();
  // SkipWithError records the message but does not leave the caller, which must itself return on
  // an empty result.
  if (!programme) state.SkipWithError("aucun navigateur");
  return programme;
}

// A browser started for each diagram, and the diagram rendered in it.
void BM_SchemaNavigateurFroid(benchmark::State& state) {
  const auto programme = navigateur_du_banc(state);
  if (!programme) return;
  // The faces are looked up once, before the loop, so that this cost stays out of every measured
  // render.
  const a::AppelDuRendu appel{.faces = a::faces_du_schema(theme().police_corps)};
  long n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The lambda holds `programme` by reference, so these passes must not outlive this function.
    auto chaudes = std::make_shared<a::PassesChaudes>(
        a::OptionsDesPassesChaudes{.trouver_le_navigateur = [&] { return programme; }});
    a::utiliser_les_passes(std::make_shared<a::PassesChaudesPuisFroides>(chaudes));
    state.ResumeTiming();
    const auto r = a::rendu_du_schema(schema(n++), theme(), 453.5, appel);
    state.PauseTiming();
    // Both references are dropped, the installed one and the local one, so the next round starts
    // from a new object. The teardown stays outside the timing.
    a::utiliser_les_passes(nullptr);
    chaudes.reset();
    state.ResumeTiming();
    // Tested after the teardown, so that leaving on a failed render leaves no passes installed.
    if (!r.png) {
      state.SkipWithError(r.erreur.c_str());
      return;
    }
  }
}
BENCHMARK(BM_SchemaNavigateurFroid)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A diagram never rendered, in the browser already running.
void BM_SchemaNavigateurChaud(benchmark::State& state) {
  const auto programme = navigateur_du_banc(state);
  if (!programme) return;
  const a::AppelDuRendu appel{.faces = a::faces_du_schema(theme().police_corps)};
  auto chaudes = std::make_shared<a::PassesChaudes>(
      a::OptionsDesPassesChaudes{.trouver_le_navigateur = [&] { return programme; }});
  a::utiliser_les_passes(std::make_shared<a::PassesChaudesPuisFroides>(chaudes));
  // Starts at 1000, "BMM" in letters, far from the low numbers the other cases draw in the same
  // process.
  long n = 1000;
  // The untimed first render takes number 1000 and brings the browser up; the loop then measures
  // from 1001 on.
  if (!a::rendu_du_schema(schema(n++), theme(), 453.5, appel).png) {
    state.SkipWithError("le navigateur chaud n'a pas rendu le schéma");
    return;
  }
  for (auto _ : state) {
    const auto r = a::rendu_du_schema(schema(n++), theme(), 453.5, appel);
    if (!r.png) {
      state.SkipWithError(r.erreur.c_str());
      // Breaks out instead of returning, so the counter is still filled and the passes are still
      // uninstalled below.
      break;
    }
  }
  state.counters["demarrages"] = chaudes->demarrages();
  a::utiliser_les_passes(nullptr);
}
BENCHMARK(BM_SchemaNavigateurChaud)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
