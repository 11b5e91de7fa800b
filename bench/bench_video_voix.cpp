// A render voices every scene before its first frame: placing the voice of
// the largest composition (20 scenes, each showing a title, the firm's name,
// a figure in m², a list and a call to action, the last three said once in
// the video) over a synthesis of known length should take 2 ms or less
// beyond the synthesis itself.

#include <benchmark/benchmark.h>

#include <string>

#include "commun/commun.hpp"
#include "support/dossier_temporaire.hpp"
#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
using namespace orvalin::video;

Composition vingt_scenes_parlees() {
  Json scenes = Json::array();
  for (int i = 0; i < 20; ++i) {
    const std::string n = std::to_string(i + 1);
    scenes.push_back(
        {{"duration", 3},
         {"transition", i % 3 == 0 ? "cut" : "fade"},
         {"layers",
          Json::array({{{"type", "text"}, {"text", "Chantier " + n + " : isolation des combles"}, {"role", "title"}},
                       {{"type", "text"}, {"text", "Martin Rénovation"}, {"role", "body"}},
                       {{"type", "figure"}, {"value", 1250.5 + i}, {"unit", "m²"}, {"label", "Isolés cette année"},
                        {"decimals", 1}},
                       {{"type", "list"}, {"items", Json::array({"Isolation", "Toiture", "PAC"})}},
                       {{"type", "call_to_action"}, {"text", "Devis gratuit"}, {"contact", "06 12 34 56 78"}}})}});
  }
  auto lue = lire_composition(Json{{"title", "Chantiers"}, {"voice", "narrator"}, {"scenes", scenes}});
  if (!lue.ok()) throw std::runtime_error(lue.erreur().message);
  return *lue;
}

void BM_caler_sur_la_voix(benchmark::State& etat) {
  static orvalin::tests::DossierTemporaire dossier;
  const Composition composition = vingt_scenes_parlees();
  // 2 to 8 s a line, written nowhere: the synthesis itself is Piper's time.
  const Synthese connue = [](const std::string& texte, const std::filesystem::path&) {
    return 2.0 + static_cast<double>(texte.size() % 7);
  };
  std::size_t lignes = 0;
  for (auto _ : etat) {
    const VoixCalee calee = caler_sur_la_voix(composition, dossier.chemin(), connue);
    lignes = calee.voix.size();
    benchmark::DoNotOptimize(calee.composition);
  }
  etat.counters["lignes"] = static_cast<double>(lignes);
}
BENCHMARK(BM_caler_sur_la_voix)->Unit(benchmark::kMicrosecond);

}  // namespace
