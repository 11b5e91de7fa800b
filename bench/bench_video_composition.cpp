// The composition of a video is read, validated and written back at every
// compose call and every render: the largest one (20 scenes of 8 layers, every
// kind of layer) should take 1 ms or less for the round trip. A template turns
// a repaired content into a composition in 0.5 ms or less, the photo headers
// being in the page cache.

#include <benchmark/benchmark.h>

#include <string>

#include "commun/commun.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"
#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
using namespace orvalin::video;

// Returns plain JSON, not a `Composition`, so the sample enters through `lire_composition` as a
// caller's arguments do. All scenes share one layer list, copied into each: 20 scenes × 8 layers
// gives 160 layers, and 20 × 6 s gives 120 s of video.
Json plus_grande_composition() {
  const Json calques = Json::array(
      {{{"type", "text"}, {"text", "Livré en 3 jours, sans mauvaise surprise !"}, {"role", "title"}, {"highlight", "3 jours"}},
       {{"type", "image"}, {"path", "/photos/logo.png"}, {"position", "logo"}},
       {{"type", "figure"}, {"value", 98}, {"label", "% de clients satisfaits"}, {"visual", "ring"}},
       {{"type", "motif"}, {"name", "route"}, {"labels", {"Nantes", "Angers", "Tours"}}},
       {{"type", "line"}, {"values", Json::array({1, 2.5, 4, 3, 6, 8, 7, 9})}},
       {{"type", "list"}, {"items", {"Isolation", "Façade", "Toiture"}}, {"marker", "check"}},
       {{"type", "before_after"}, {"before", "/photos/avant.jpg"}, {"after", "/photos/après.jpg"}},
       {{"type", "chart"}, {"items", {{{"label", "2023"}, {"value", 120}}, {{"label", "2024"}, {"value", 180}}}}}});
  Json scenes = Json::array();
  for (int i = 0; i < 20; ++i) scenes.push_back({{"duration", 6}, {"layers", calques}, {"narration", "La façade retrouve sa couleur."}});
  return {{"title", "Rénovation"}, {"destination", "social"}, {"scenes", scenes}};
}

// The sample is read and written once before timing, so the loop starts from text in the writer's
// own form. Each pass then parses that text, rebuilds the composition and serialises it again. The
// sample must stay acceptable to `lire_composition`, whose result is dereferenced directly.
void BM_composition_aller_retour(benchmark::State& etat) {
  const std::string texte = ecrire_composition(*lire_composition(plus_grande_composition()));
  for (auto _ : etat) {
    auto lue = lire_composition_du_texte(texte);
    benchmark::DoNotOptimize(ecrire_composition(*lue));
  }
  // Counts the input text once per round trip; the bytes written back are not added to the rate.
  etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations() * texte.size()));
}
BENCHMARK(BM_composition_aller_retour)->Unit(benchmark::kMicrosecond);

void BM_gabarit(benchmark::State& etat) {
  // Static because the library may call this function several times per template: the photos are
  // written once and outlive every run. It must be declared before `contenu`, whose initialiser
  // writes into it.
  static orvalin::tests::DossierTemporaire dossier;
  static const Json contenu = [] {
    // One flat grey picture, 64 × 36 × 3 = 6,912 bytes before encoding, serves under four file
    // names.
    orvalin::knowledge::ImageRgb photo{64, 36, std::vector<std::uint8_t>(64 * 36 * 3, 180)};
    const std::string octets = *orvalin::tools::jpeg_rgb(photo, 80);
    Json images = Json::array();
    for (const char* nom : {"facade.jpg", "toiture.jpg", "isolation.jpg", "fin.jpg"}) {
      orvalin::tests::ecrire_fichier(dossier / nom, octets);
      images.push_back((dossier / nom).string());
    }
    return Json{{"titre", "Rénovation de façade"},
                {"sous-titre", "Des façades comme neuves"},
                {"points", "- Isolation par l'extérieur\n- Ravalement\n- Peinture"},
                {"chiffres", "98 % de clients satisfaits, 120 m² par jour, 12 artisans"},
                {"photos", images},
                {"telephone", "02 40 00 00 00"},
                {"entreprise", "Bati Ouest"},
                {"ville", "Nantes"},
                {"since", 1998},
                {"destination", "réseaux sociaux"}};
  }();
  // `at` throws if the registered range goes past the list of templates.
  const std::string nom = GABARITS().at(static_cast<std::size_t>(etat.range(0)));
  etat.SetLabel(nom);
  // Reading the content is timed together with building the template, and the photo access is
  // created anew on each pass.
  for (auto _ : etat) {
    auto lu = lire_contenu(contenu);
    benchmark::DoNotOptimize(depuis_gabarit(nom, *lu, photos_du_poste()));
  }
}
// Both bounds are included, so indexes 0 to 5 give six runs; a template added at index 6 is timed
// only once the upper bound is raised.
BENCHMARK(BM_gabarit)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

}  // namespace
