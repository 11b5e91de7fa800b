// The edits of a produced document through its line source. Each `edit` of
// the agent writes the source, replaces in it and reads it back: on a long
// document (500 blocks) the replacement and the reading back each aim at 10 ms
// or less. Then the blocks before and after are paired to find what the edit
// removed and what content it moved under another heading: on 2,000 blocks,
// 50 ms or less each.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "documents/domain/composition.hpp"
#include "documents/domain/source_json.hpp"
#include "documents/domain/style.hpp"

namespace {

using namespace orvalin::documents::domain;

// A report as the agent writes it: chapters, sections, paragraphs citing
// sources, lists and tables, in the proportions of a long technical memo.
std::vector<Bloc> blocs_d_un_rapport(std::size_t nombre) {
  std::vector<Bloc> blocs;
  blocs.reserve(nombre);
  for (std::size_t i = 0; blocs.size() < nombre; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 10) {
      case 0:
        blocs.emplace_back(Titre{"Chapitre " + n + " : organisation du chantier", 1, {}, {"E0" + n}});
        break;
      case 1:
      case 5:
        blocs.emplace_back(Titre{"Section " + n, 2});
        break;
      case 3:
        blocs.emplace_back(Liste{{"Installation de chantier " + n, "Gros œuvre", "Second œuvre", "Réception"}});
        break;
      case 7:
        blocs.emplace_back(Tableau{{"Lot", "Montant HT", "Délai"},
                                   {{"Maçonnerie " + n, "18 450,00", "6 semaines"}, {"Charpente", "9 200,00", "3 semaines"}},
                                   {},
                                   "Montants par lot"});
        break;
      default:
        blocs.emplace_back(Paragraphe{
            "L'entreprise met en œuvre, pour la tranche " + n +
                ", une équipe de quatre compagnons encadrée par un chef de chantier présent chaque jour ; "
                "les approvisionnements sont planifiés à la semaine et contrôlés à la réception.",
            {SourceCitee{"/home/artisan/Documents/CCTP.pdf", "équipe de quatre compagnons", 12}}});
        break;
    }
  }
  return blocs;
}

StyleDocument style_d_un_rapport() {
  StyleDocument style;
  style.genre = "report";
  style.couleur = "#1F3864";
  style.marge_haut = 2.0;
  style.cartouche.expediteur = "Atelier Dupont";
  style.cartouche.date = "3 mai 2026";
  return style;
}

// The agent's usual edit: one paragraph rewritten in the middle of the source.
void BM_remplacer_500_blocs(benchmark::State& etat) {
  const auto blocs = blocs_d_un_rapport(500);
  const std::string source = vers_source(Composition{"Mémoire technique", blocs}, style_d_un_rapport());
  const std::string ancien = "pour la tranche 254,";
  for (auto _ : etat) {
    auto remplacee = remplacer(source, ancien, "pour la tranche 254 (reprise),");
    benchmark::DoNotOptimize(remplacee);
  }
  etat.counters["octets"] = static_cast<double>(source.size());
}
BENCHMARK(BM_remplacer_500_blocs)->Unit(benchmark::kMillisecond);

void BM_depuis_source_500_blocs(benchmark::State& etat) {
  const StyleDocument style = style_d_un_rapport();
  const std::string source = vers_source(Composition{"Mémoire technique", blocs_d_un_rapport(500)}, style);
  for (auto _ : etat) {
    auto relue = depuis_source(source, style);
    if (!relue.ok()) etat.SkipWithError(relue.erreur().texte.c_str());
    benchmark::DoNotOptimize(relue);
  }
}
BENCHMARK(BM_depuis_source_500_blocs)->Unit(benchmark::kMillisecond);

// A heavy edit of a long document: a chapter heading inserted in the middle,
// ten paragraphs rewritten, twenty blocks removed, a table moved to the end.
std::vector<Bloc> apres_une_edition(std::vector<Bloc> blocs) {
  const std::size_t milieu = blocs.size() / 2;
  for (std::size_t i = 0; i < 10; ++i) {
    if (auto* p = std::get_if<Paragraphe>(&blocs[100 + i * 97])) p->texte += " (revu)";
  }
  blocs.erase(blocs.begin() + static_cast<std::ptrdiff_t>(milieu + 200),
              blocs.begin() + static_cast<std::ptrdiff_t>(milieu + 220));
  blocs.insert(blocs.begin() + static_cast<std::ptrdiff_t>(milieu + 4), Titre{"Nouveau chapitre", 1});
  const Bloc tableau = blocs[307];
  blocs.erase(blocs.begin() + 307);
  blocs.push_back(tableau);
  return blocs;
}

void BM_blocs_retires_2000_blocs(benchmark::State& etat) {
  const auto avant = blocs_d_un_rapport(2000);
  const auto apres = apres_une_edition(avant);
  for (auto _ : etat) benchmark::DoNotOptimize(blocs_retires(avant, apres));
  etat.counters["retires"] = static_cast<double>(blocs_retires(avant, apres).size());
}
BENCHMARK(BM_blocs_retires_2000_blocs)->Unit(benchmark::kMillisecond);

void BM_contenu_range_ailleurs_2000_blocs(benchmark::State& etat) {
  const auto avant = blocs_d_un_rapport(2000);
  const auto apres = apres_une_edition(avant);
  for (auto _ : etat) benchmark::DoNotOptimize(contenu_range_ailleurs(avant, apres));
}
BENCHMARK(BM_contenu_range_ailleurs_2000_blocs)->Unit(benchmark::kMillisecond);

}  // namespace
