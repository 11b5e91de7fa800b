// The value boxes of a traced production: 500 values found again on the
// 30 pages of a report the flow engine rendered, the pages' characters read
// once, the values in one forward walk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "documents/adapters/moteur_en_processus.hpp"
#include "documents/documents.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"

namespace {

using namespace orvalin;

constexpr int PAGES = 30;
constexpr std::size_t VALEURS = 500;

// Thirty pages, each of eight paragraphs carrying two or three values among
// ordinary words, the 500 first values placed.
struct Rapport {
  tests::DossierTemporaire dossier;
  std::filesystem::path pdf = dossier / "rapport.pdf";
  std::vector<std::string> valeurs;
  int pages = 0;

  Rapport() {
    documents::domain::Composition c{"Rapport de chantier", {}};
    int n = 0;
    for (int p = 1; p <= PAGES; ++p) {
      if (p > 1) c.blocs.emplace_back(documents::domain::SautDePage{});
      c.blocs.emplace_back(documents::domain::Titre{.texte = "Étape de travaux"});
      for (int k = 0; k < 8; ++k, ++n) {
        c.blocs.emplace_back(documents::domain::Paragraphe{
            .texte = "Le poste de maçonnerie de cette étape coûte " + std::to_string(1000 + 37 * n) +
                     " € HT, soit " + std::to_string(n % 90 + 5) + " % du montant du lot, pour une livraison prévue le " +
                     std::to_string(n % 27 + 1) + " mars 2027 selon le planning arrêté avec la maîtrise d'œuvre "
                     "et les entreprises des autres lots du chantier."});
      }
    }
    const auto rendu = documents::adapters::moteur_en_processus()->rendre(c, pdf, std::nullopt, langues::Langue::FR, {});
    if (rendu.ok()) pages = rendu->pages;
    for (const auto& v : documents::domain::valeurs_placees(c))
      if (valeurs.size() < VALEURS) valeurs.push_back(v.valeur.surface);
  }
};

const Rapport& rapport() {
  static const Rapport r;
  return r;
}

bool tout_trouve(const std::vector<std::optional<documents::Boite>>& boites) {
  return std::all_of(boites.begin(), boites.end(), [](const auto& b) { return b.has_value(); });
}

void BM_mesurer_500_valeurs_sur_30_pages(benchmark::State& etat) {
  const Rapport& r = rapport();
  if (r.pages != PAGES || r.valeurs.size() != VALEURS) {
    etat.SkipWithError(("rapport de " + std::to_string(r.pages) + " pages, " + std::to_string(r.valeurs.size()) +
                        " valeurs").c_str());
    return;
  }
  for (auto _ : etat) {
    auto boites = documents::mesurer(r.pdf, r.valeurs);
    if (!boites.ok() || !tout_trouve(*boites)) etat.SkipWithError("valeurs non retrouvées");
    benchmark::DoNotOptimize(boites);
  }
}
BENCHMARK(BM_mesurer_500_valeurs_sur_30_pages)->Unit(benchmark::kMillisecond);

// The walk alone, over characters already read.
void BM_parcours_des_500_valeurs(benchmark::State& etat) {
  const Rapport& r = rapport();
  const auto pages = knowledge::caracteres_des_pages(r.pdf);
  if (!pages.ok()) {
    etat.SkipWithError("PDF illisible");
    return;
  }
  for (auto _ : etat) {
    auto boites = documents::boites_des_textes(*pages, r.valeurs);
    if (!tout_trouve(boites)) etat.SkipWithError("valeurs non retrouvées");
    benchmark::DoNotOptimize(boites);
  }
}
BENCHMARK(BM_parcours_des_500_valeurs)->Unit(benchmark::kMillisecond);

}  // namespace
