// `compose_video` from a template is the first call of every online video:
// the arguments prepared and validated, the content repaired, the template
// built, the file written and the composition laid out once by the engine to
// tell what does not fit. Without photos (their decoding is the engine's,
// timed by bench_video_moteur), a whole call should take 20 ms or less.

#include <benchmark/benchmark.h>

#include <string>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "support/dossier_temporaire.hpp"
#include "video_commun.hpp"
#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
namespace video = orvalin::video;

// Loosely written, as a model sends it: aliases, a list as bulleted text,
// figures as a sentence.
Json contenu(const std::string& gabarit) {
  if (gabarit == "key_figures")
    return {{"titre", "Bati Ouest en chiffres"},
            {"entreprise", "Bati Ouest"},
            {"chiffres", "1 250 m² de façades rénovées ; 98 % de clients satisfaits ; 12 artisans qualifiés"},
            {"telephone", "02 40 00 00 00"}};
  if (gabarit == "company")
    return {{"title", "Bati Ouest"},
            {"subtitle", "Façades et isolation depuis 1998"},
            {"points", "- Isolation par l'extérieur\n- Ravalement\n- Peinture"},
            {"place", "Nantes"},
            {"phone", "02 40 00 00 00"},
            {"since", 1998}};
  return {{"title", "Rénovation du hall"}, {"subtitle", "Livré en trois semaines"}, {"company", "Bati Ouest"}};
}

void BM_compose_video_d_un_gabarit(benchmark::State& etat) {
  orvalin::bench_video::un_seul_coeur();
  static const char* const GABARITS[] = {"title", "company", "key_figures"};
  const std::string gabarit = GABARITS[etat.range(0)];
  etat.SetLabel(gabarit);
  orvalin::tests::DossierTemporaire dossier;
  const Json arguments = {{"fichier", (dossier / "video.json").string()},
                          {"gabarit", gabarit},
                          {"contenu", contenu(gabarit)},
                          {"destination", "web"}};
  video::ComposerVideo outil;
  const orvalin::kernel::ContexteOutil contexte;
  if (const auto erreur = outil.valider(arguments)) {
    etat.SkipWithError(erreur->c_str());
    return;
  }
  for (auto _ : etat) {
    const auto r = outil.executer(arguments, contexte);
    if (!r.ok) {
      etat.SkipWithError(r.contenu.c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_compose_video_d_un_gabarit)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The call's parts for the key figures: the template built from the loose
// content, the file written (flushed to disk, then its folder), the layout.
video::Composition chiffres_cles() {
  auto contenu_lu = video::lire_contenu(video::normaliser_contenu(contenu("key_figures")).contenu);
  return *video::depuis_gabarit("key_figures", *contenu_lu, video::photos_du_poste());
}

void BM_gabarit_des_chiffres(benchmark::State& etat) {
  const Json repare = video::normaliser_contenu(contenu("key_figures")).contenu;
  for (auto _ : etat) {
    auto contenu_lu = video::lire_contenu(repare);
    benchmark::DoNotOptimize(video::depuis_gabarit("key_figures", *contenu_lu, video::photos_du_poste()));
  }
}
BENCHMARK(BM_gabarit_des_chiffres)->Unit(benchmark::kMillisecond);

void BM_ecriture_de_la_composition(benchmark::State& etat) {
  orvalin::tests::DossierTemporaire dossier;
  const video::Composition composition = chiffres_cles();
  for (auto _ : etat) {
    auto ecrit = orvalin::commun::ecrire_atomiquement(dossier / "video.json", video::ecrire_composition(composition));
    if (!ecrit) etat.SkipWithError(ecrit.erreur().message.c_str());
  }
}
BENCHMARK(BM_ecriture_de_la_composition)->Unit(benchmark::kMillisecond);

void BM_mise_en_page_des_chiffres(benchmark::State& etat) {
  orvalin::bench_video::un_seul_coeur();
  const video::Composition composition = chiffres_cles();
  const auto moteur = video::adapters::moteur_video_du_module();
  for (auto _ : etat) benchmark::DoNotOptimize(moteur->erreurs_de_mise_en_page(composition));
}
BENCHMARK(BM_mise_en_page_des_chiffres)->Unit(benchmark::kMillisecond);

}  // namespace
