// The captions of the voice-over. Aims: the speech bounds of a 60 s line at
// 22,050 Hz in 2 ms or less, its file read included; the timed words then
// the pages of a 3,000-character text in 0.2 ms or less; a caption drawn on a
// 1080p frame in 1 ms or less.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "support/dossier_temporaire.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/video.hpp"
#include "video/wav_d_essai.hpp"

namespace {

using orvalin::commun::Json;
using namespace orvalin::video;
namespace wav = orvalin::tests::wav;

// Speech from 0.4 s to 59.2 s over a noise floor, the voice's format.
void bench_bornes_de_la_parole(benchmark::State& etat) {
  orvalin::tests::DossierTemporaire dossier;
  const auto chemin = dossier / "voix-01.wav";
  wav::ecrire(chemin, 22050, wav::octets(wav::parole(22050, 60.0, 0.4, 59.2, 8000, 150)));
  for (auto _ : etat) {
    auto bornes = bornes_de_la_parole(chemin);
    benchmark::DoNotOptimize(bornes);
  }
}
BENCHMARK(bench_bornes_de_la_parole)->Unit(benchmark::kMicrosecond);

// The same samples already in memory: the windows alone.
void bench_bornes_des_echantillons(benchmark::State& etat) {
  const std::string donnees = wav::octets(wav::parole(22050, 60.0, 0.4, 59.2, 8000, 150));
  for (auto _ : etat) {
    auto bornes = bornes_des_echantillons({22050, 1, 2, donnees});
    benchmark::DoNotOptimize(bornes);
  }
}
BENCHMARK(bench_bornes_des_echantillons)->Unit(benchmark::kMicrosecond);

void bench_mots_puis_pages(benchmark::State& etat) {
  const std::string phrase =
      "Nous rénovons votre façade en trois semaines, enduit à la chaux compris. Appelez le 06 12 34 56 78 : "
      "le devis de 1 250 euros est gratuit ! ";
  std::string texte;
  while (texte.size() < 3000) texte += phrase;
  texte.resize(3000);
  while ((static_cast<unsigned char>(texte.back()) & 0xC0) == 0x80) texte.pop_back();
  for (auto _ : etat) {
    auto p = pages(mots_horodates(texte, 0.3, 180.0));
    benchmark::DoNotOptimize(p.data());
  }
  etat.SetLabel(std::to_string(texte.size()) + " octets");
}
BENCHMARK(bench_mots_puis_pages)->Unit(benchmark::kMicrosecond);

// The page of four words under a title, the second word being said.
void bench_sous_titre_1080p(benchmark::State& etat) {
  unsetenv("WINDIR");
  orvalin::tests::DossierTemporaire dossier;
  const auto chemin = dossier / "voix-01.wav";
  wav::ecrire_parole(chemin, 2.0, 0.0, 2.0);
  auto c = lire_composition(
      {{"title", "Chantier"},
       {"format", "landscape"},
       {"quality", "1080p"},
       {"captions", true},
       {"scenes",
        Json::array({{{"duration", 4},
                      {"layers", Json::array({{{"type", "text"}, {"text", "Nos chantiers"}, {"role", "title"}}})}}})}});
  if (!c.ok()) {
    etat.SkipWithError(c.erreur().message.c_str());
    return;
  }
  adapters::Moteur m(*c);
  m.poser_les_sous_titres({{0.3, chemin, "Une façade rénovée vite"}});
  adapters::Image frame = m.image(0.8);
  for (auto _ : etat) {
    m.dessiner_le_sous_titre(frame, 0.8);
    benchmark::DoNotOptimize(frame.pixels.data());
  }
}
BENCHMARK(bench_sous_titre_1080p)->Unit(benchmark::kMicrosecond);

}  // namespace
