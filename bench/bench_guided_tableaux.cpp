// The figure tables of a 200-page two-year statement against reading its
// characters alone: the tables cost the reading plus a pass over one page
// of characters at a time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "guided/guided.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/pdf_d_essai.hpp"

namespace {

using namespace orvalin;

constexpr int PAGES = 200;
constexpr int LIGNES_PAR_PAGE = 40;

std::string groupe(long n) {
  std::string chiffres = std::to_string(n), ecrit;
  for (std::size_t i = 0; i < chiffres.size(); ++i) {
    if (i > 0 && (chiffres.size() - i) % 3 == 0) ecrit += ' ';
    ecrit += chiffres[i];
  }
  return ecrit;
}

// A page of an income statement: its title, the two years, headings and
// forty rows of labels with a figure in each year.
void page_de_releve(cairo_t* cr, int numero) {
  tests::ecrire_texte(cr, 72, 60, "COMPTE DE RÉSULTAT — page " + std::to_string(numero), 12);
  tests::ecrire_texte_a_droite(cr, 430, 84, "2024", 9);
  tests::ecrire_texte_a_droite(cr, 530, 84, "2023", 9);
  double y = 100;
  for (int ligne = 0; ligne < LIGNES_PAR_PAGE; ++ligne) {
    if (ligne % 10 == 0) {
      tests::ecrire_texte(cr, 72, y, ligne % 20 == 0 ? "CHARGES D'EXPLOITATION" : "PRODUITS FINANCIERS", 9);
      y += 14;
    }
    const long a = 1000L * (numero * 37 + ligne * 11) + ligne, b = a - 7000 + 13 * ligne;
    tests::ecrire_texte(cr, 72, y, "Poste " + std::to_string(ligne) + " de la page " + std::to_string(numero), 9);
    tests::ecrire_texte_a_droite(cr, 430, y, groupe(a), 9);
    tests::ecrire_texte_a_droite(cr, 530, y, ligne % 7 == 0 ? "(" + groupe(b) + ")" : groupe(b), 9);
    y += 14;
  }
}

const std::filesystem::path& releve() {
  static tests::DossierTemporaire dossier;
  static const std::filesystem::path chemin = [] {
    std::vector<tests::PageDEssai> pages;
    for (int i = 1; i <= PAGES; ++i) pages.push_back({[i](cairo_t* cr) { page_de_releve(cr, i); }});
    const auto p = dossier / "releve.pdf";
    tests::ecrire_fichier(p, tests::pdf_d_essai(pages));
    return p;
  }();
  return chemin;
}

// The yardstick: every page's characters, one page at a time, as the tables read them.
void BM_caracteres_seuls(benchmark::State& state) {
  const auto& chemin = releve();
  for (auto _ : state) {
    auto session = knowledge::ouvrir_pdf(chemin);
    if (!session.ok()) {
      state.SkipWithError(session.erreur().message.c_str());
      return;
    }
    const int n = (*session)->nombre_de_pages();
    for (int numero = 1; numero <= n; ++numero) benchmark::DoNotOptimize((*session)->caracteres_de_page(numero));
  }
  state.SetItemsProcessed(state.iterations() * PAGES);
}
BENCHMARK(BM_caracteres_seuls)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_tableaux_du_pdf(benchmark::State& state) {
  const auto& chemin = releve();
  std::size_t lignes = 0;
  for (auto _ : state) {
    const auto tableaux = guided::tableaux_du_pdf(chemin);
    lignes = 0;
    for (const auto& t : tableaux) lignes += t.lignes.size();
    benchmark::DoNotOptimize(lignes);
  }
  if (lignes != static_cast<std::size_t>(PAGES * LIGNES_PAR_PAGE)) state.SkipWithError("lignes manquantes");
  state.SetItemsProcessed(state.iterations() * PAGES);
  state.counters["lignes"] = static_cast<double>(lignes);
}
BENCHMARK(BM_tableaux_du_pdf)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both in turn within each iteration, so that the machine's load weighs on
// them alike: `rapport` is the tables' time over the characters' time.
void BM_tableaux_contre_caracteres(benchmark::State& state) {
  const auto& chemin = releve();
  std::chrono::steady_clock::duration caracteres{}, tableaux{};
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    {
      auto session = knowledge::ouvrir_pdf(chemin);
      for (int numero = 1; session.ok() && numero <= PAGES; ++numero)
        benchmark::DoNotOptimize((*session)->caracteres_de_page(numero));
    }
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(guided::tableaux_du_pdf(chemin));
    tableaux += std::chrono::steady_clock::now() - t1;
    caracteres += t1 - t0;
  }
  state.counters["rapport"] = std::chrono::duration<double>(tableaux) / std::chrono::duration<double>(caracteres);
  state.counters["pages_par_s"] =
      static_cast<double>(state.iterations() * PAGES) / std::chrono::duration<double>(tableaux).count();
}
BENCHMARK(BM_tableaux_contre_caracteres)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_faits_des_tableaux(benchmark::State& state) {
  const auto tableaux = guided::tableaux_du_pdf(releve());
  for (auto _ : state) benchmark::DoNotOptimize(guided::faits_des_tableaux(tableaux, langues::Langue::FR));
}
BENCHMARK(BM_faits_des_tableaux)->Unit(benchmark::kMillisecond);

}  // namespace
