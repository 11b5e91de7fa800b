// A stop asked while `render_video` voices its scenes should end the call in
// 300 ms or less: Piper here is a stand-in that never ends, and the time runs
// from the stop to the answer.

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "kernel/kernel.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"
#include "video/video.hpp"

namespace {

namespace fs = std::filesystem;
using orvalin::commun::Json;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;
namespace kernel = orvalin::kernel;
namespace video = orvalin::video;

// Each iteration starts a render on a second thread, waits until the voice step is entered, raises
// the stop and times the answer. The tool, the composition and the fake voice program are prepared
// once.
void BM_arret_pendant_la_voix(benchmark::State& etat) {
  const auto ffmpeg = video::trouver_ffmpeg();
  if (!ffmpeg) {
    etat.SkipWithError("ffmpeg absent du poste");
    return;
  }
  DossierTemporaire d;
  const fs::path exe = d / "piper" / "piper";
  // exec replaces the shell with tail, so the process started is the very one that never ends,
  // with no child left behind it.
  ecrire_fichier(exe, "#!/bin/sh\nexec tail -f /dev/null\n");
  // Without the execute permission the script could not be launched and no voice would ever be
  // under way.
  fs::permissions(exe, fs::perms::owner_all);
  ecrire_fichier(d / "piper" / "voix.onnx", "modèle");
  const fs::path composition = d / "a.json";
  ecrire_fichier(composition,
                 Json{{"title", "Chantier"},
                      {"format", "square"},
                      {"sound", "none"},
                      {"voice", "narrator"},
                      {"scenes", Json::array({Json{{"duration", 1},
                                                   {"layers", Json::array({Json{{"type", "text"},
                                                                                {"text", "Façade rénovée"},
                                                                                {"role", "title"}}})}}})}}
                     .dump());

  std::mutex verrou;
  std::condition_variable signal;
  bool parle = false;  // guarded by verrou
  video::RendreVideo outil(
      nullptr, video::moteur_video_du_module(),
      [&](std::function<bool()> arreter) {
        video::OptionsDeSynthese options;
        // Hands the tool's own stop check to the synthesis; without it the endless process would
        // have no way to learn of the stop.
        options.arret = std::move(arreter);
        const auto piper = video::synthese_de(video::Piper{exe, d / "piper" / "voix.onnx"}, std::move(options));
        return std::optional<video::Synthese>([&, piper](const std::string& texte, const fs::path& wav) {
          {
            // The flag is raised just before the voice program is called, so the stop lands while
            // it is starting or already running. `piper` is captured by copy because it is local
            // to this factory, which has returned by then.
            std::lock_guard v(verrou);
            parle = true;
          }
          signal.notify_all();
          return piper(texte, wav);
        });
      },
      [&ffmpeg] { return ffmpeg; });

  for (auto _ : etat) {
    {
      std::lock_guard v(verrou);
      parle = false;
    }
    kernel::ContexteOutil contexte;
    contexte.run_id = "r";
    kernel::ResultatOutil resultat;
    std::chrono::steady_clock::time_point fin;
    std::thread appel([&] {
      resultat = outil.executer(Json{{"composition", composition.string()}}, contexte);
      // Taken on the calling thread as soon as the answer is there, so the end of the thread and
      // the join are not counted.
      fin = std::chrono::steady_clock::now();
    });
    {
      std::unique_lock v(verrou);
      signal.wait(v, [&] { return parle; });
    }
    const auto debut = std::chrono::steady_clock::now();
    contexte.arret.lever();
    appel.join();
    // A successful result would mean the render ran to its end despite the stop.
    if (resultat.ok) etat.SkipWithError("le rendu n'a pas été arrêté");
    etat.SetIterationTime(std::chrono::duration<double>(fin - debut).count());
  }
}
// Manual time takes the seconds given to SetIterationTime, so thread start and the wait for the
// voice stay out of the figure.
BENCHMARK(BM_arret_pendant_la_voix)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
