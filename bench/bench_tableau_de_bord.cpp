// The dashboard page of a workbook of three sheets of 20,000 rows each (sales
// by region, their budget, a tracked measure), from opening the file to the
// blocks, facts and data lines: aim 150 ms. Most of it is the workbook
// reader's, measured alone beside it.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "guided/guided.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/fichiers_de_lecture.hpp"

namespace {

using namespace orvalin;
using soutien::CelluleXlsx;
using soutien::FeuilleXlsx;

constexpr int LIGNES = 20'000;
constexpr const char* REGIONS[] = {"Nord", "Sud", "Est", "Ouest", "Centre", "Littoral"};

std::string mois(int rang) {
  char tampon[16];
  std::snprintf(tampon, sizeof tampon, "%04d-%02d-%02d", 2023 + rang / 12, rang % 12 + 1, 1 + rang % 28);
  return tampon;
}

CelluleXlsx nombre(double v) {
  char tampon[32];
  std::snprintf(tampon, sizeof tampon, "%.2f", v);
  return CelluleXlsx::nombre(tampon);
}

// Texts as a spreadsheet writes them: once in the shared strings, cited by index.
struct Chaines {
  std::vector<std::string> liste;
  std::map<std::string, std::size_t> index;
  CelluleXlsx operator()(const std::string& texte) {
    const auto [place, nouvelle] = index.emplace(texte, liste.size());
    if (nouvelle) liste.push_back(texte);
    return {"s", std::to_string(place->second)};
  }
};

// Rows spread over 20 months, from January 2023: sales and budget lines by
// region, and a daily cash balance.
FeuilleXlsx feuille(Chaines& chaines, const std::string& nom, const std::string& mesure, bool par_region, int graine) {
  FeuilleXlsx f{nom, {}};
  std::vector<CelluleXlsx> entete{chaines("Date")};
  if (par_region) entete.push_back(chaines("Région"));
  entete.push_back(chaines(mesure));
  f.rangees.push_back(std::move(entete));
  for (int r = 0; r < LIGNES; ++r) {
    std::vector<CelluleXlsx> ligne{chaines(mois(r * 20 / LIGNES))};
    if (par_region) ligne.push_back(chaines(REGIONS[(r + graine) % 6]));
    ligne.push_back(nombre(100.0 + (r * 37 + graine) % 900 + 0.25 * (r % 4)));
    f.rangees.push_back(std::move(ligne));
  }
  return f;
}

const std::string& classeur() {
  static tests::DossierTemporaire dossier;
  static const std::string chemin = [] {
    const auto p = dossier / "suivi.xlsx";
    Chaines chaines;
    std::vector<FeuilleXlsx> feuilles{feuille(chaines, "Ventes", "Chiffre d'affaires (€)", true, 0),
                                      feuille(chaines, "Budget", "Montant (€)", true, 3),
                                      feuille(chaines, "Trésorerie", "Solde (€)", false, 5)};
    soutien::ecrire_xlsx(p, feuilles, chaines.liste);
    return p.string();
  }();
  return chemin;
}

void BM_tableau_de_bord(benchmark::State& etat) {
  const std::vector<std::string> chemins{classeur()};
  std::size_t lignes = 0;
  for (auto _ : etat) {
    const auto p = guided::tableau_de_bord(chemins, "fr");
    if (!p || p->blocs.size() != 2) {
      etat.SkipWithError("pas de tableau de bord complet");
      break;
    }
    lignes = p->lignes.size();
    benchmark::DoNotOptimize(p);
  }
  etat.counters["lignes_de_donnees"] = static_cast<double>(lignes);
}
BENCHMARK(BM_tableau_de_bord)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The yardstick: the workbook reader streaming the three sheets' cells, with
// nothing made of them.
void BM_lecture_du_classeur(benchmark::State& etat) {
  for (auto _ : etat) {
    const knowledge::Classeur c(classeur(), knowledge::FormeDesNombres::TABLEAU);
    for (std::size_t i = 0; i < 3; ++i) c.parcourir(i, [](std::vector<std::string>&) { return true; });
  }
}
BENCHMARK(BM_lecture_du_classeur)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
