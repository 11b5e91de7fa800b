// Building the video engine lays out every scene once: 20 scenes, each over
// its own 12-Mpx phone photo (veils searched), with lists, figures, charts and
// lower thirds. Aims, on one core: 3 s or less at 1080p, 1.5 s or less at
// 720p; the built engine holds 200 MB or less at 1080p (counter Mo_tenus:
// every picture the engine keeps, a shared one once). A text group that fits
// none of its eleven attempts is given up in 20 ms or less.
//
// The photos' modification times move before every build, so each one is
// decoded anew rather than served by the process-wide photo cache.

#include <benchmark/benchmark.h>

#include <vips/vips8>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "video_commun.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
using namespace orvalin::video;
using namespace orvalin::video::adapters;
using namespace orvalin::bench_video;
namespace fs = std::filesystem;

constexpr int SCENES = 20;

// Twenty 4000 x 3000 JPEGs with detail everywhere, written once.
const std::vector<std::string>& photos() {
  static orvalin::tests::DossierTemporaire dossier;
  static const std::vector<std::string> chemins = [] {
    un_seul_coeur();
    const std::string premiere = (dossier / "photo-0.jpg").string();
    ecrire_une_photo(premiere, 4000, 3000);
    std::vector<std::string> sortie{premiere};
    for (int i = 1; i < SCENES; ++i) {
      const std::string copie = (dossier / ("photo-" + std::to_string(i) + ".jpg")).string();
      fs::copy_file(premiere, copie, fs::copy_options::overwrite_existing);
      sortie.push_back(copie);
    }
    return sortie;
  }();
  return chemins;
}

void toucher_les_photos() {
  static auto instant = fs::file_time_type::clock::now();
  instant += std::chrono::seconds(1);
  for (const std::string& p : photos()) fs::last_write_time(p, instant);
}

Composition vingt_scenes(const std::string& qualite) {
  Json scenes = Json::array();
  for (int i = 0; i < SCENES; ++i)
    scenes.push_back({{"duration", 5},
                      {"background_image", photos()[static_cast<std::size_t>(i)]},
                      {"layers", calques_de_la_scene(i)}});
  auto lue = lire_composition({{"title", "Rénovation"}, {"quality", qualite}, {"scenes", scenes}});
  if (!lue.ok()) throw std::runtime_error(lue.erreur().message);
  return *lue;
}

// Every picture the engine keeps, a shared one counted once.
std::size_t octets_tenus(const Moteur& m) {
  std::set<const void*> vus;
  std::size_t total = 0;
  auto image = [&](const Image& i) {
    if (vus.insert(i.pixels.data()).second) total += i.pixels.size();
  };
  auto lutin = [&](const Lutin& l) {
    image(l.rgb);
    image(l.masque);
  };
  for (const auto& [nom, i] : m.cache)
    if (i) image(*i);
  for (const ScenePlacee& s : m.scenes) {
    if (s.fond) image(*s.fond);
    if (s.photo) image(*s.photo);
    if (s.voile) total += s.voile->masque.lignes.size() + s.voile->masque.colonnes.size();
    for (const Element& e : s.elements) {
      if (e.lutin) lutin(*e.lutin);
      for (const Lutin& l : e.sous_lutins) lutin(l);
      for (const auto& [cle, l] : e.caches) lutin(l);
      for (const MotPose& mot : e.mots) lutin(mot.lutin);
      if (e.repeint) lutin(*e.repeint);
      if (e.trace) lutin(*e.trace);
      if (e.graphique)
        for (const Lutin& l : e.graphique->etiquettes) lutin(l);
    }
  }
  return total;
}

void bench_construire_le_moteur(benchmark::State& etat, const std::string& qualite) {
  un_seul_coeur();
  const Composition composition = vingt_scenes(qualite);
  std::size_t octets = 0;
  std::size_t erreurs = 0;
  for (auto _ : etat) {
    etat.PauseTiming();
    toucher_les_photos();
    etat.ResumeTiming();
    Moteur m(composition);
    benchmark::DoNotOptimize(m.scenes.data());
    etat.PauseTiming();
    octets = octets_tenus(m);
    erreurs = 0;
    for (const ScenePlacee& s : m.scenes) erreurs += s.erreurs.size();
    etat.ResumeTiming();
  }
  etat.counters["Mo_tenus"] = static_cast<double>(octets) / 1e6;
  etat.counters["erreurs"] = static_cast<double>(erreurs);
}
BENCHMARK_CAPTURE(bench_construire_le_moteur, 1080p, std::string("1080p"))
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(bench_construire_le_moteur, 720p, std::string("720p"))
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(3);

// A lone title and subtitle that never fit a short centre: all eleven
// attempts, the first three enlarged, each measuring until the stack is too
// tall, the last one measuring every layer.
void bench_groupe_sans_place(benchmark::State& etat) {
  un_seul_coeur();
  const Json calques = Json::array(
      {{{"type", "text"}, {"text", "Une façade rénovée en trois semaines"}, {"role", "title"}},
       {{"type", "text"}, {"text", "Enduit à la chaux, isolation par l'extérieur, zinguerie"}, {"role", "subtitle"}}});
  auto lue = lire_composition(
      {{"title", "Groupe"}, {"quality", "1080p"}, {"scenes", Json::array({{{"duration", 4}, {"layers", calques}}})}});
  if (!lue.ok()) throw std::runtime_error(lue.erreur().message);
  Moteur m(*lue);
  std::vector<std::pair<int, Calque>> groupe;
  const auto tous = lue->scenes().front().calques();
  for (int i = 0; i < static_cast<int>(tous.size()); ++i) groupe.emplace_back(i, tous[static_cast<std::size_t>(i)]);
  const Zone bande{96, 474, 1824, 574};
  std::size_t places = 1;
  for (auto _ : etat) {
    std::vector<std::string> erreurs;
    places = m.placer_groupe(0, "center", groupe, bande, erreurs).size();
    benchmark::DoNotOptimize(erreurs.data());
  }
  if (places != 0) etat.SkipWithError("le groupe a trouvé sa place");
}
BENCHMARK(bench_groupe_sans_place)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
