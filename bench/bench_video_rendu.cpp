// A render through the workstation's real ffmpeg, the whole process (drawing
// threads, writer and encoder) held to two cores: a 30 s and a 120 s
// composition of photos in motion, texts, figures, a motif and music.
// Aims: 1.5 times real time or faster at 720p30 (counter temps_reel), 0.5 at
// 1080p30; for 120 s at 1080p in 20 photo scenes, the runtime's peak
// resident memory while rendering 300 MB or less (Mo_pic), the encoder's own
// beside it (Mo_encodeur), and what the process held when the render began,
// the engine built (Mo_au_depart). A stop at 720p is over, from the event to `rendre`
// returning, in 300 ms or less (ms_arret). The read-back of the encoded file
// at the key instants, compared with the frames sent, adds 0.3 s or less to a
// 30 s render (s_relecture, the check run again on the file made, its frames
// drawn again untimed).

#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>

#include <vips/vips8>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "video_commun.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"
#include "video/adapters/encodeur/encodeur.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
using namespace orvalin::video;
using namespace orvalin::video::adapters;
namespace fs = std::filesystem;
using Horloge = std::chrono::steady_clock;

// Two cores for the process and whatever it starts, set before any thread.
void deux_coeurs() {
  static const bool fait = [] {
    cpu_set_t permis, deux;
    CPU_ZERO(&deux);
    sched_getaffinity(0, sizeof permis, &permis);
    for (int c = 0, pris = 0; c < CPU_SETSIZE && pris < 2; ++c)
      if (CPU_ISSET(c, &permis)) {
        CPU_SET(c, &deux);
        ++pris;
      }
    sched_setaffinity(0, sizeof deux, &deux);
    // libvips as the runtime starts it: one worker a pipeline.
    if (!orvalin::tools::adapters::initialiser_les_images()) throw std::runtime_error("libvips");
    return true;
  }();
  (void)fait;
}

orvalin::tests::DossierTemporaire& dossier() {
  static orvalin::tests::DossierTemporaire d;
  return d;
}

// Twenty 4000 x 3000 phone-like JPEGs with detail everywhere, written once.
const std::vector<std::string>& photos() {
  static const std::vector<std::string> chemins = [] {
    deux_coeurs();
    std::vector<std::string> sortie;
    for (int i = 0; i < 20; ++i) {
      const std::string chemin = (dossier() / ("photo-" + std::to_string(i) + ".jpg")).string();
      orvalin::bench_video::ecrire_une_photo(chemin, 4000, 3000, 60 + 5 * i);
      sortie.push_back(chemin);
    }
    return sortie;
  }();
  return chemins;
}

// `scenes` photo scenes of `duree` seconds each, in turn with a title, a
// figure, a list and a motif; the bank's calm music and effects.
Composition composition(int scenes, double duree, const std::string& qualite) {
  Json liste = Json::array();
  for (int i = 0; i < scenes; ++i) {
    Json calques = Json::array({{{"type", "text"}, {"text", "Une façade rénovée en trois semaines"}, {"role", "title"}}});
    switch (i % 4) {
      case 1:
        calques = Json::array(
            {{{"type", "figure"}, {"value", 98}, {"unit", "%"}, {"label", "de clients satisfaits"}, {"visual", "ring"}}});
        break;
      case 2:
        calques.push_back({{"type", "list"}, {"items", {"Diagnostic gratuit", "Devis sous 48 h", "Chantier propre"}}});
        break;
      case 3:
        calques.push_back({{"type", "motif"}, {"name", "route"}});
        break;
      default:
        break;
    }
    liste.push_back({{"duration", duree},
                     {"background_image", photos()[static_cast<std::size_t>(i) % photos().size()]},
                     {"motion", i % 2 ? "pan_left" : "zoom_in"},
                     {"layers", calques}});
  }
  auto lue = lire_composition({{"title", "Chantier"}, {"format", "landscape"}, {"quality", qualite}, {"fps", 30},
                               {"sound", "subtle"}, {"scenes", liste}});
  if (!lue.ok()) throw std::runtime_error(lue.erreur().message);
  return *lue;
}

long pic_en_ko(const char* fichier, const char* champ) {
  std::ifstream f(fichier);
  for (std::string ligne; std::getline(f, ligne);)
    if (ligne.rfind(champ, 0) == 0) return std::stol(ligne.substr(std::string(champ).size()));
  return 0;
}

void bench_rendre(benchmark::State& etat, int scenes, double duree, std::string qualite) {
  deux_coeurs();
  const auto ffmpeg = trouver_ffmpeg();
  if (!ffmpeg) {
    etat.SkipWithError("ffmpeg absent du poste");
    return;
  }
  double video = 0.0, mur = 0.0, pic = 0.0, depart = 0.0, relecture = 0.0;
  bool ok = true;
  for (auto _ : etat) {
    etat.PauseTiming();
    Moteur m(composition(scenes, duree, qualite));
    // The peak from here on is the render's.
    std::ofstream("/proc/self/clear_refs") << "5";
    depart = std::max(depart, pic_en_ko("/proc/self/status", "VmRSS:") / 1024.0);
    etat.ResumeTiming();
    const auto debut = Horloge::now();
    const auto rapport = m.rendre(dossier() / "film.mp4", {.ffmpeg = *ffmpeg});
    mur += std::chrono::duration<double>(Horloge::now() - debut).count();
    video += m.duree;
    pic = std::max(pic, pic_en_ko("/proc/self/status", "VmHWM:") / 1024.0);
    ok = ok && rapport.controles.front().ok;

    etat.PauseTiming();
    const std::vector<int> numeros = m.numeros_des_instants_cles();
    const int fps = static_cast<int>(m.c.nombre("fps"));
    std::map<int, Image> recues;
    for (const int i : numeros) recues.emplace(i, m.image(static_cast<double>(i) / fps));
    std::vector<std::optional<Image>> vignettes;
    const auto avant = Horloge::now();
    const Controle controle = m.controler_le_fichier(*ffmpeg, dossier() / "film.mp4", numeros, recues, vignettes);
    relecture += std::chrono::duration<double>(Horloge::now() - avant).count();
    ok = ok && controle.ok;
    etat.SetLabel(controle.nom + " : " + controle.detail);
    etat.ResumeTiming();
  }
  rusage enfants{};
  getrusage(RUSAGE_CHILDREN, &enfants);
  etat.counters["temps_reel"] = video / mur;
  etat.counters["Mo_pic"] = pic;
  etat.counters["Mo_au_depart"] = depart;  // the built engine, before the render
  etat.counters["Mo_encodeur"] = static_cast<double>(enfants.ru_maxrss) / 1024.0;
  etat.counters["s_relecture"] = relecture / static_cast<double>(etat.iterations());
  if (!ok) etat.SkipWithError("rendu en échec");
}

BENCHMARK_CAPTURE(bench_rendre, 30s_720p30, 6, 5.0, std::string("720p"))
    ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(bench_rendre, 30s_1080p30, 6, 5.0, std::string("1080p"))
    ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(bench_rendre, 120s_720p30, 20, 6.0, std::string("720p"))
    ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(bench_rendre, 120s_1080p30_20_photos, 20, 6.0, std::string("1080p"))
    ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The stop: asked two seconds into a 30 s render at 720p, timed from the
// moment the stop is first read as set to `rendre` returning.
void bench_arreter(benchmark::State& etat) {
  deux_coeurs();
  const auto ffmpeg = trouver_ffmpeg();
  if (!ffmpeg) {
    etat.SkipWithError("ffmpeg absent du poste");
    return;
  }
  double total = 0.0;
  for (auto _ : etat) {
    etat.PauseTiming();
    Moteur m(composition(6, 5.0, "720p"));
    std::atomic<bool> demande{false};
    Horloge::time_point vu{};
    OptionsDeRendu o{.ffmpeg = *ffmpeg};
    o.avancer = [&](int i, int, const std::string&) {
      if (i == 60) demande = true;
    };
    o.arret = [&] {
      if (!demande) return false;
      if (vu == Horloge::time_point{}) vu = Horloge::now();
      return true;
    };
    etat.ResumeTiming();
    (void)m.rendre(dossier() / "arrete.mp4", o);
    total += std::chrono::duration<double, std::milli>(Horloge::now() - vu).count();
  }
  etat.counters["ms_arret"] = total / static_cast<double>(etat.iterations());
}
BENCHMARK(bench_arreter)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
