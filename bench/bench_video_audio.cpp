// A video's data table is read at each step of the guided flow that offers
// its columns: a 2 MB export should read in 25 ms or less, only its first
// 5,000 rows examined. `make_audio` of a 45 s text with music should take
// 1.5 s or less beyond the synthesis, through the workstation's ffmpeg: the
// synthesis here only copies a WAV made once.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "kernel/kernel.hpp"
#include "platform/platform.hpp"
#include "support/dossier_temporaire.hpp"
#include "video/video.hpp"

namespace {

namespace fs = std::filesystem;
using orvalin::commun::Json;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;
namespace video = orvalin::video;

void BM_lire_le_tableau_de_2_mo(benchmark::State& etat) {
  DossierTemporaire d;
  std::string texte = "Mois;Chiffre d'affaires;Chantiers;Commentaire\n";
  for (int i = 0; texte.size() < video::series::TAILLE_MAX - 100; ++i)
    texte += "2024-" + std::to_string(1 + i % 12) + "-" + std::to_string(1 + i % 28) + ";" +
             std::to_string(1000 + i % 977) + " " + std::to_string(100 + i % 900) + ",50;" + std::to_string(i % 40) +
             ";\"Réfection, toiture et façade\"\n";
  ecrire_fichier(d / "ventes.csv", texte);
  for (auto _ : etat) {
    auto tableau = video::series::lire_le_tableau(d / "ventes.csv");
    if (!tableau) etat.SkipWithError("tableau non lu");
    benchmark::DoNotOptimize(tableau);
  }
  etat.counters["octets"] = static_cast<double>(texte.size());
}
BENCHMARK(BM_lire_le_tableau_de_2_mo)->Unit(benchmark::kMillisecond);

void BM_make_audio_de_45_s_avec_musique(benchmark::State& etat) {
  const auto ffmpeg = video::trouver_ffmpeg();
  if (!ffmpeg) {
    etat.SkipWithError("ffmpeg absent du poste");
    return;
  }
  DossierTemporaire d;
  const fs::path modele = d / "voix-45s.wav";
  const auto fait = orvalin::platform::executer_avec_delai(
      {ffmpeg->string(), "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=220:sample_rate=22050:duration=45",
       "-ac", "1", modele.string()},
      std::chrono::seconds(60));
  if (fait.code != 0) {
    etat.SkipWithError("voix non écrite");
    return;
  }
  video::FaireAudio outil([&modele](const std::string&, const fs::path& wav) {
    fs::copy_file(modele, wav, fs::copy_options::overwrite_existing);
    return 45.0;
  });
  const Json arguments{{"path", (d / "annonce.mp3").string()},
                       {"text", "Bonjour, voici nos chantiers de l'année."},
                       {"music", "calm"},
                       {"destination", "social"}};
  orvalin::kernel::ContexteOutil contexte;
  for (auto _ : etat) {
    const auto r = outil.executer(arguments, contexte);
    if (!r.ok) etat.SkipWithError(r.contenu.c_str());
  }
}
BENCHMARK(BM_make_audio_de_45_s_avec_musique)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
