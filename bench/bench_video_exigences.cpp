// The guided video flow's checks, timed apart from the model's steps: the
// motion-design grid on an engine of 20 laid-out scenes (built once, outside
// the timed loop; photos, pictures, lists, figures, charts and lower thirds,
// scenes that repeat), aim 0.5 ms or less; the intention check over a request
// of 20,000 characters and the names check over a matter of 20,000
// characters, aim 2 ms or less each.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "support/dossier_temporaire.hpp"
#include "video/adapters/guide/operations_du_brief.hpp"
#include "video/adapters/moteur/exigences.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/video.hpp"
#include "video_commun.hpp"

namespace {

using orvalin::commun::Json;
using orvalin::commun::JsonOrdonne;
using namespace orvalin::video;
using namespace orvalin::video::adapters;
using namespace orvalin::bench_video;
using orvalin::video::adapters::guide::intention_citee;
using orvalin::video::adapters::guide::sans_noms_inventes;

constexpr int SCENES = 20;
constexpr std::size_t CARACTERES = 20000;

// Twenty scenes: every other one over a photo (a card every fifth), a picture
// beside the text every third, the typical layers otherwise; scenes 10 and 11
// alike.
Composition vingt_scenes(const std::string& photo, const std::string& image) {
  Json scenes = Json::array();
  for (int i = 0; i < SCENES; ++i) {
    Json calques = calques_de_la_scene(i);
    if (i % 3 == 0) calques.push_back({{"type", "image"}, {"path", image}, {"position", "right"}});
    Json s{{"duration", 4}, {"layers", calques}};
    if (i % 2 == 0) s["background_image"] = photo;
    if (i % 5 == 0) s["layout"] = "card";
    scenes.push_back(s);
  }
  scenes[11] = scenes[10];
  auto lue = lire_composition({{"title", "Rénovation"}, {"quality", "720p"}, {"scenes", scenes}});
  if (!lue.ok()) throw std::runtime_error(lue.erreur().message);
  return *lue;
}

void bench_verifier_les_exigences(benchmark::State& etat) {
  un_seul_coeur();
  orvalin::tests::DossierTemporaire dossier;
  const std::string photo = (dossier / "photo.jpg").string();
  const std::string image = (dossier / "image.jpg").string();
  ecrire_une_photo(photo, 1600, 1200);
  ecrire_une_photo(image, 800, 800, 160.0);
  const Moteur moteur(vingt_scenes(photo, image));
  if (moteur.scenes.size() != SCENES) throw std::runtime_error("scènes non placées");
  int manquees = 0;
  for (auto _ : etat) {
    const std::vector<Exigence> exigences = verifier_les_exigences(moteur);
    manquees = 0;
    for (const Exigence& e : exigences) manquees += e.ok ? 0 : 1;
    benchmark::DoNotOptimize(exigences.data());
  }
  etat.counters["exigences_manquees"] = manquees;
}
BENCHMARK(bench_verifier_les_exigences)->Unit(benchmark::kMicrosecond);

// French prose of building trades, accents, capitals, figures and dates,
// repeated to the given length.
std::string prose(std::size_t caracteres) {
  static const std::string phrase =
      "Toitures Morel rénove les façades à Lyon et à Villeurbanne depuis 1998 : enduit à la chaux, isolation "
      "par l'extérieur, zinguerie et charpente, devis gratuit sous 48 h, chantier propre le 2024-06-12. ";
  std::string texte;
  while (texte.size() < caracteres) texte += phrase;
  texte.resize(caracteres);
  while (!texte.empty() && (static_cast<unsigned char>(texte.back()) & 0xC0) == 0x80) texte.pop_back();
  if (!texte.empty() && static_cast<unsigned char>(texte.back()) >= 0xC0) texte.pop_back();
  return texte;
}

void bench_intention_citee(benchmark::State& etat) {
  const std::vector<std::string> demandes{prose(CARACTERES / 2), "Faites-en « un diaporama de nos chantiers »",
                                          prose(CARACTERES / 2)};
  const JsonOrdonne intention = JsonOrdonne::parse(R"({
    "reason": "Un diaporama des chantiers.", "kind": "photo_story", "kind_words": "un diaporama de nos chantiers",
    "destination": "web", "destination_words": "pour le site de l'entreprise",
    "voiceover": true, "voiceover_words": "avec une voix",
    "captions": false, "captions_words": "", "language": "fr", "style": "warm"})");
  for (auto _ : etat) {
    JsonOrdonne retenue = intention_citee(intention, demandes);
    benchmark::DoNotOptimize(retenue);
  }
}
BENCHMARK(bench_intention_citee)->Unit(benchmark::kMicrosecond);

void bench_sans_noms_inventes(benchmark::State& etat) {
  const std::string matiere = prose(CARACTERES);
  const JsonOrdonne idees = JsonOrdonne::parse(R"({
    "reason": "Toitures Morel, couvreur à Lyon.", "hook": "Toitures Morel, vos façades neuves",
    "messages": ["Enduit à la chaux à Lyon", "Isolation par l'extérieur avec Talvio", "Devis gratuit sous 48 h",
                 "Chantier propre à Villeurbanne", "Zinguerie et charpente depuis 1998"],
    "motifs": ["leaf", "gears", "calendar", "route"], "places": ["Lyon", "Villeurbanne"]})");
  for (auto _ : etat) {
    JsonOrdonne propres = sans_noms_inventes(idees, matiere);
    benchmark::DoNotOptimize(propres);
  }
}
BENCHMARK(bench_sans_noms_inventes)->Unit(benchmark::kMicrosecond);



// What both checks spend on the 20,000 characters before comparing anything:
// the normal form (accents and case through ICU) and the words (PCRE2).
void bench_forme_normale(benchmark::State& etat) {
  const std::string texte = prose(CARACTERES);
  for (auto _ : etat) benchmark::DoNotOptimize(orvalin::video::adapters::guide::forme_normale(texte));
}
BENCHMARK(bench_forme_normale)->Unit(benchmark::kMicrosecond);

void bench_mots_du_texte(benchmark::State& etat) {
  const std::string texte = prose(CARACTERES);
  for (auto _ : etat) benchmark::DoNotOptimize(orvalin::video::adapters::guide::mots_du_texte(texte));
}
BENCHMARK(bench_mots_du_texte)->Unit(benchmark::kMicrosecond);

void bench_sans_accents(benchmark::State& etat) {
  const std::string texte = prose(CARACTERES);
  for (auto _ : etat) benchmark::DoNotOptimize(orvalin::video::domain::sans_accents(texte));
}
BENCHMARK(bench_sans_accents)->Unit(benchmark::kMicrosecond);
}  // namespace
