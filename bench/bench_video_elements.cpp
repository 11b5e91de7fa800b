// The elements of one scene drawn onto a frame, on one core: the share of a
// frame's budget (90 frames/s at 720p, 40 at 1080p, for the whole frame) that
// the texts, figures, charts and calls take. Each iteration draws the scene's
// every element at 30 instants of its first 4 s (entrances, then rest), on a
// fresh copy of a black frame; the counter `images_par_s` is the frame rate
// of the elements alone. The engine is built once, so its caches fill as in a
// render; `Mo_en_cache` is what they hold after the scene's first 4 s.
//
// Measured on the shared two-core machine under load (one core, Release):
// 350 to 2,000 element frames/s at 720p and 175 to 980 at 1080p; the least
// is the growing chart (its canvas drawn anew each frame until it rests, then
// kept), which fell to 50 frames/s at 720p in runs where the machine's page
// faults were slow. Before the states in between were dropped, a count-up
// held 17 MB and two typed texts 26 MB at 1080p after 30 instants; now
// 0.2 to 3.5 MB per scene.

#include <benchmark/benchmark.h>

#include <vips/vips8>

#include <memory>
#include <string>
#include <vector>

#include "tools/tools.hpp"
#include "video_commun.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
using namespace orvalin::video;
using namespace orvalin::video::adapters;
using namespace orvalin::bench_video;

// Scenes: a title, a body and a list; a figure; a chart and a call to action;
// a title with highlighted words and a lower third; a title and a body typed
// letter by letter.
const Json& scenes() {
  static const Json s = Json::array({
      {{"duration", 4},
       {"layers", Json::array({{{"type", "text"}, {"text", "Rénovation de toiture"}, {"role", "title"}},
                               {{"type", "text"}, {"text", "Trois jours de chantier, zéro surprise"}},
                               {{"type", "list"}, {"items", {"Devis en 48 h", "Garantie décennale"}}}})}},
      {{"duration", 4},
       {"layers", Json::array({{{"type", "figure"}, {"value", 1250}, {"unit", "m²"}, {"label", "posés en 2025"}}})}},
      {{"duration", 4},
       {"layers", Json::array({{{"type", "chart"},
                                {"style", "bar"},
                                {"items", Json::array({{{"label", "2023"}, {"value", 30}},
                                                       {{"label", "2024"}, {"value", 45}},
                                                       {{"label", "2025"}, {"value", 60}}})}},
                               {{"type", "call_to_action"}, {"text", "Devis gratuit"}}})}},
      {{"duration", 4},
       {"layers", Json::array({{{"type", "text"},
                                {"text", "Un chantier propre et rangé"},
                                {"role", "title"},
                                {"entrance", "words"},
                                {"highlight", "propre"}},
                               {{"type", "lower_third"}, {"title", "Marc Delorme"}, {"subtitle", "Couvreur"}}})}},
      {{"duration", 4},
       {"layers", Json::array({{{"type", "text"},
                                {"text", "Rénovation de toiture en trois jours"},
                                {"role", "title"},
                                {"entrance", "typewriter"}},
                               {{"type", "text"},
                                {"text", "Dépose, isolation, pose des tuiles : une équipe, un interlocuteur."},
                                {"entrance", "typewriter"}}})}},
  });
  return s;
}

std::unique_ptr<Moteur> moteur(const std::string& qualite) {
  const Json valeurs{{"title", "Chantier"}, {"format", "landscape"}, {"quality", qualite}, {"scenes", scenes()}};
  auto lu = lire_composition(valeurs);
  if (!lu.ok()) throw std::runtime_error(lu.erreur().message);
  return std::make_unique<Moteur>(*lu);
}

void elements(benchmark::State& state, const std::string& qualite) {
  un_seul_coeur();
  const auto m = moteur(qualite);
  const auto n = static_cast<std::size_t>(state.range(0));
  const Image noire = Image::unie(m->largeur, m->hauteur, 3, {0, 0, 0});
  constexpr int INSTANTS = 30;
  for (auto _ : state) {
    for (int k = 0; k < INSTANTS; ++k) {
      Image image = noire;
      for (const Element& e : m->scenes.at(n).elements) m->dessiner(image, e, k * 4.0 / INSTANTS);
      benchmark::DoNotOptimize(image.pixels.data());
    }
  }
  state.counters["images_par_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * INSTANTS, benchmark::Counter::kIsRate);
  // What the scene's element caches hold once its first 4 s are drawn.
  double octets = 0;
  for (const Element& e : m->scenes.at(n).elements)
    for (const auto& [cle, l] : e.caches) octets += static_cast<double>(l.rgb.octets() + l.masque.octets());
  state.counters["Mo_en_cache"] = octets / 1e6;
}

void elements_720p(benchmark::State& state) { elements(state, "720p"); }
void elements_1080p(benchmark::State& state) { elements(state, "1080p"); }

}  // namespace

BENCHMARK(elements_720p)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(elements_1080p)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
