// The text of the video, prepared once per layout attempt: the sprite of a
// title and the balanced breaking of a body. Aims: the sprite of a two-line
// 76-px title with its shadow in 1 ms or less at 720p and 2 ms at 1080p;
// balanced breaking of a 240-character body in 100 us or less, the advances
// of its words already measured.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "video/adapters/dessin/texte.hpp"

namespace {

using namespace orvalin::video::adapters;

const std::string CORPS =
    "Nous rénovons votre salle de bains en trois semaines : dépose de l'ancienne baignoire, plomberie aux normes, "
    "carrelage et faïence au choix, peinture et finitions. Un seul interlocuteur du devis à la réception "
    "du chantier, et une garantie décennale ?";

void bench_lutin_titre(benchmark::State& etat) {
  unsetenv("WINDIR");
  const double echelle = static_cast<double>(etat.range(0)) / 720.0;
  const auto fonte = police("segoe", true, static_cast<int>(std::nearbyint(76 * echelle)));
  const Lignes lignes{"Votre salle de bains", "neuve en 3 semaines"};
  for (auto _ : etat) {
    Lutin l = lutin_texte(lignes, *fonte, BLANC, Alignement::centre, echelle);
    benchmark::DoNotOptimize(l.masque.pixels.data());
  }
  etat.SetLabel(std::to_string(etat.range(0)) + "p");
}
BENCHMARK(bench_lutin_titre)->Arg(720)->Arg(1080)->Unit(benchmark::kMicrosecond);

// The same title in ink: no shadow, so no blur; what is left is drawing and
// reading the canvas.
void bench_lutin_titre_sans_ombre(benchmark::State& etat) {
  unsetenv("WINDIR");
  const double echelle = static_cast<double>(etat.range(0)) / 720.0;
  const auto fonte = police("segoe", true, static_cast<int>(std::nearbyint(76 * echelle)));
  const Lignes lignes{"Votre salle de bains", "neuve en 3 semaines"};
  for (auto _ : etat) {
    Lutin l = lutin_texte(lignes, *fonte, ENCRE, Alignement::centre, echelle);
    benchmark::DoNotOptimize(l.masque.pixels.data());
  }
  etat.SetLabel(std::to_string(etat.range(0)) + "p");
}
BENCHMARK(bench_lutin_titre_sans_ombre)->Arg(720)->Arg(1080)->Unit(benchmark::kMicrosecond);

void bench_couper_corps(benchmark::State& etat) {
  unsetenv("WINDIR");
  const auto fonte = police("segoe", false, 40);
  if (CORPS.size() < 240) etat.SkipWithError("corps de 240 caractères attendu");
  for (auto _ : etat) {
    auto lignes = couper(CORPS, *fonte, 980);
    benchmark::DoNotOptimize(lignes);
  }
}
BENCHMARK(bench_couper_corps)->Unit(benchmark::kMicrosecond);

}  // namespace
