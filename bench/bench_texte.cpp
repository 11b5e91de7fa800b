// The measurer under the line breaker's load: every word of every paragraph is
// measured, most of them already seen. Aims: cached width look-ups at 10
// million or more a second, cold shaping at 500,000 words or more a second,
// scanning 500 font files in 0.5 s or less, 8 threads measuring at once at 6
// times one thread's rate or more (on a machine with 8 free cores), and the
// characters of 100 KB of text checked against a family's four faces in 0.5 ms
// or less, and 1 MB of body text made drawable and broken into lines of 453 pt
// in 40 ms or less.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "documents/adapters/couverture_des_glyphes.hpp"
#include "documents/adapters/mesureur.hpp"
#include "documents/adapters/polices.hpp"
#include "documents/adapters/styles_de_paragraphe.hpp"
#include "support/dossier_temporaire.hpp"

namespace {

namespace fs = std::filesystem;
using orvalin::documents::adapters::couverture_de;
using orvalin::documents::adapters::CouvertureDeFace;
using orvalin::documents::adapters::dossier_des_polices_livrees;
using orvalin::documents::adapters::FaceChargee;
using orvalin::documents::adapters::familles_des_dossiers;
using orvalin::documents::adapters::familles_livrees;
using orvalin::documents::adapters::glyphes_absents;
using orvalin::documents::adapters::Mesureur;
using orvalin::documents::adapters::registre_des_faces;

std::shared_ptr<const FaceChargee> face() {
  static const auto lue = registre_des_faces().face(dossier_des_polices_livrees() / "opensans" / "OpenSans-Regular.ttf");
  return lue ? *lue : nullptr;
}

// Words of a building quote, numbered so that the cold bench never repeats one.
std::vector<std::string> mots(std::size_t n, const std::string& suffixe = "") {
  const std::vector<std::string> base{"Maçonnerie", "des",   "murs",      "de",       "refend,",  "y",
                                      "compris",    "chaînages", "Réfection", "toiture", "tuiles", "canal",
                                      "m²",         "18 450,00", "€",        "Lot",     "02",     "Charpente"};
  std::vector<std::string> liste;
  for (std::size_t i = 0; i < n; ++i) liste.push_back(base[i % base.size()] + suffixe + std::to_string(i / base.size()));
  return liste;
}

void largeurs_en_cache(benchmark::State& etat) {
  const auto f = face();
  const Mesureur m;
  const std::vector<std::string> liste = mots(2000);
  for (const auto& mot : liste) m.unites(*f, mot);
  std::size_t i = 0;
  for (auto _ : etat) {
    benchmark::DoNotOptimize(m.unites(*f, liste[i]));
    if (++i == liste.size()) i = 0;
  }
  etat.SetItemsProcessed(etat.iterations());
}
BENCHMARK(largeurs_en_cache);

void mise_en_forme_a_froid(benchmark::State& etat) {
  const auto f = face();
  const std::vector<std::string> liste = mots(100000, "x");
  std::size_t i = 0;
  for (auto _ : etat) {
    benchmark::DoNotOptimize(Mesureur::mettre_en_forme(*f, liste[i]).avance);
    if (++i == liste.size()) i = 0;
  }
  etat.SetItemsProcessed(etat.iterations());
}
BENCHMARK(mise_en_forme_a_froid);

void balayage_de_500_fichiers(benchmark::State& etat) {
  orvalin::tests::DossierTemporaire dossier;
  std::vector<fs::path> sources;
  for (const auto& [k, faces] : familles_livrees())
    for (const fs::path* p : {&faces.normale, &faces.grasse, &faces.italique, &faces.titres}) sources.push_back(*p);
  for (int i = 0; i < 500; ++i)
    fs::copy_file(sources[i % sources.size()], dossier / ("police" + std::to_string(i) + ".ttf"));
  for (auto _ : etat) benchmark::DoNotOptimize(familles_des_dossiers({dossier.chemin()}).size());
  etat.SetItemsProcessed(etat.iterations() * 500);
}
BENCHMARK(balayage_de_500_fichiers)->Unit(benchmark::kMillisecond);

// Paragraph lines measured whole, by 1, 2 and 8 threads (items: texts, all threads together).
void fils_qui_mesurent(benchmark::State& etat) {
  const auto f = face();
  const Mesureur m;
  std::vector<std::string> textes;
  const std::vector<std::string> liste = mots(600);
  for (std::size_t i = 0; i + 6 <= liste.size(); i += 6)
    textes.push_back(liste[i] + " " + liste[i + 1] + " " + liste[i + 2] + " " + liste[i + 3] + " " + liste[i + 4] + " " +
                     liste[i + 5]);
  for (const auto& t : textes) m.unites(*f, t);
  std::size_t i = 0;
  for (auto _ : etat) {
    benchmark::DoNotOptimize(m.unites(*f, textes[i]));
    if (++i == textes.size()) i = 0;
  }
  etat.SetItemsProcessed(etat.iterations());
}
BENCHMARK(fils_qui_mesurent)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

// The characters of 100 KB of quote text (accents, no-break spaces, "€", "m²",
// a check mark a paragraph) checked against the four faces of Open Sans.
void glyphes_absents_de_100_ko(benchmark::State& etat) {
  std::vector<const CouvertureDeFace*> faces;
  for (const char* fichier : {"OpenSans-Regular.ttf", "OpenSans-Bold.ttf", "OpenSans-Italic.ttf", "OpenSans-SemiBold.ttf"}) {
    const auto lue = registre_des_faces().face(dossier_des_polices_livrees() / "opensans" / fichier);
    if (!lue) {
      etat.SkipWithError("Open Sans absente");
      return;
    }
    faces.push_back(&couverture_de(**lue));
  }
  std::string texte;
  const std::vector<std::string> liste = mots(20000);
  for (std::size_t i = 0; texte.size() < 100 * 1024; ++i) {
    texte += liste[i % liste.size()];
    texte += (i % 40 == 39) ? " \u2713\n" : (i % 7 == 6 ? "\u00a0" : " ");
  }
  texte.resize(100 * 1024);
  for (auto _ : etat) benchmark::DoNotOptimize(glyphes_absents(texte, faces).size());
  etat.SetBytesProcessed(etat.iterations() * static_cast<std::int64_t>(texte.size()));
}
BENCHMARK(glyphes_absents_de_100_ko)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// 1 MB of body paragraphs of about 600 bytes, in the shipped family's body
// face, broken into lines of 453 pt (an A4 column) at 10.5 pt.
void lignes_d_un_mo(benchmark::State& etat) {
  using namespace orvalin::documents::adapters;
  const Polices faces = polices_de("Open Sans");
  if (faces == HELVETICA) {
    etat.SkipWithError("Open Sans n'est pas livrée");
    return;
  }
  StyleDeParagraphe style;
  style.face = faces.normale;
  style.taille = 10.5;
  style.interligne = 14.175;
  const std::vector<std::string> liste = mots(4000);
  std::vector<std::string> paragraphes;
  std::size_t octets = 0;
  std::string p;
  for (std::size_t i = 0; octets < (std::size_t{1} << 20); ++i) {
    p += (i % 23 == 5 ? "**" + liste[i % liste.size()] + "**" : liste[i % liste.size()]);
    p += i % 17 == 3 ? " : " : " ";
    if (p.size() > 600) {
      octets += p.size();
      paragraphes.push_back(std::move(p));
      p.clear();
    }
  }
  const Mesureur mesureur;
  std::size_t lignes = 0;
  for (auto _ : etat) {
    lignes = 0;
    for (const auto& texte : paragraphes) lignes += paragraphe(texte, style, 453.0, mesureur).lignes.size();
    benchmark::DoNotOptimize(lignes);
  }
  etat.counters["lignes"] = static_cast<double>(lignes);
  etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations()) * static_cast<std::int64_t>(octets));
}
BENCHMARK(lignes_d_un_mo)->Unit(benchmark::kMillisecond);

}  // namespace
