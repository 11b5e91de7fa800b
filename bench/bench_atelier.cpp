// The edits of a produced document through its line source. Each `edit` of
// the agent writes the source, replaces in it and reads it back: on a long
// document (500 blocks) the replacement and the reading back each aim at 10 ms
// or less. Then the blocks before and after are paired to find what the edit
// removed and what content it moved under another heading: on 2,000 blocks,
// 50 ms or less each.
//
// Then the workshop's production itself, without a browser: a report of ten
// content pages asked with cover and contents, which the page rule renders a
// second time without its contents, from call to result (aim: 250 ms or
// less); and eight runs producing different documents at once through the one
// workshop of the process (aim: five times one run's throughput or more).

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "documents/application/atelier.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/source_json.hpp"
#include "documents/domain/style.hpp"
#include "support/dossier_temporaire.hpp"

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

// --- The workshop's production ----------------------------------------------------

// Ten content pages: a chapter a page, three paragraphs and a list each.
Composition rapport_de_dix_pages() {
  Composition c{"Mémoire technique — Lot 2", {}};
  for (int page = 1; page <= 10; ++page) {
    if (page > 1) c.blocs.emplace_back(SautDePage{});
    c.blocs.emplace_back(Titre{"Chapitre " + std::to_string(page) + " : organisation du chantier", 1});
    for (int p = 0; p < 3; ++p)
      c.blocs.emplace_back(Paragraphe{
          "L'entreprise met en œuvre une équipe de quatre compagnons encadrée par un chef de chantier présent "
          "chaque jour ; les approvisionnements sont planifiés à la semaine et contrôlés à la réception, les "
          "déchets triés sur place et évacués vers la filière agréée la plus proche du chantier."});
    c.blocs.emplace_back(Liste{{"Installation de chantier", "Gros œuvre", "Second œuvre", "Réception"}});
  }
  return c;
}

StyleDocument style_avec_couverture_et_sommaire() {
  StyleDocument style;
  style.police = "Inter";
  style.police_titres = "Inter";
  style.genre = "report";
  style.page_de_garde = true;
  style.sommaire = true;
  return style;
}

// One workshop for the process, as the composition root builds it.
struct Banc {
  orvalin::tests::DossierTemporaire dossier;
  orvalin::documents::application::Atelier atelier{dossier / "donnees"};
};

Banc& banc() {
  static Banc b;
  return b;
}

void BM_produire_rapport_de_10_pages(benchmark::State& etat) {
  using namespace orvalin;
  const Composition composition = rapport_de_dix_pages();
  const StyleDocument style = style_avec_couverture_et_sommaire();
  kernel::ContexteOutil contexte;
  contexte.conversation_id = "banc-" + std::to_string(etat.thread_index());
  contexte.run_id = "run-" + std::to_string(etat.thread_index());
  const std::filesystem::path pdf = banc().dossier / ("rapport-" + std::to_string(etat.thread_index()) + ".pdf");
  std::string rapport;
  for (auto _ : etat) {
    auto r = banc().atelier.produire(composition, pdf, std::nullopt, contexte, style);
    if (!r.ok) {
      etat.SkipWithError(r.contenu.c_str());
      break;
    }
    rapport = std::move(r.contenu);
  }
  // The final page count of the report's first line, and whether the page rule rendered again.
  const auto ouverture = rapport.find(" (", rapport.find(pdf.filename().string()));
  const int pages = ouverture == std::string::npos ? 0 : std::atoi(rapport.c_str() + ouverture + 2);
  etat.counters["pages"] = benchmark::Counter(pages, benchmark::Counter::kAvgThreads);
  etat.counters["second_rendu"] =
      benchmark::Counter(rapport.find("Sommaire retiré(s)") != std::string::npos ? 1 : 0, benchmark::Counter::kAvgThreads);
  // Documents produced each second, all threads together.
  etat.counters["documents/s"] = benchmark::Counter(static_cast<double>(etat.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_produire_rapport_de_10_pages)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(2)->Threads(8);

}  // namespace
