// A long data table in a PDF: 2,000 rows of three cells built from their texts
// (column widths measured, number columns found, every cell a paragraph), cut
// into pages under their repeated header, and drawn. Rows are measured once
// however many times the table is split, so the cost grows with the rows, not
// with rows × pages: aim at 150 ms or less for the table laid out.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/canevas.hpp"
#include "documents/adapters/mise_en_page/tableau_de_donnees.hpp"
#include "documents/adapters/styles_de_paragraphe.hpp"
#include "documents/domain/theme.hpp"
#include "documents/pose_en_pages.hpp"
#include "support/dossier_temporaire.hpp"

namespace {

using namespace orvalin::documents::adapters;
using orvalin::documents::domain::Theme;

std::vector<std::vector<std::string>> lignes(int n) {
  std::vector<std::vector<std::string>> l{{"Désignation", "Quantité", "Montant HT"}};
  for (int i = 1; i <= n; ++i)
    l.push_back({"Lot " + std::to_string(i) + " : fourniture et pose de menuiseries extérieures en aluminium",
                 std::to_string(i % 17 + 1) + " u", std::to_string(i * 125) + ",00 €"});
  return l;
}

orvalin::tests::CadreDEssai cadre_de(const Theme& theme) {
  return {.x = marges(theme).first,
          .bas = marge_bas() + PADDING_DU_CADRE,
          .largeur = largeur_utile(theme),
          .hauteur = hauteur_utile() - 2 * PADDING_DU_CADRE};
}

// Built and cut into pages, as the layout passes do: nothing drawn.
void BM_tableau_de_2000_lignes_mis_en_page(benchmark::State& etat) {
  const Theme theme;
  const FeuilleDeStyles styles = styles_de(theme);
  const auto rangees = lignes(2000);
  const auto cadre = cadre_de(theme);
  int pages = 0;
  for (auto _ : etat) {
    ElementPtr reste = tableau_de_donnees(rangees, styles, theme, true);
    pages = 1;
    while (reste->envelopper(cadre.largeur, cadre.hauteur).hauteur > cadre.hauteur) {
      Elements morceaux = reste->couper(cadre.largeur, cadre.hauteur);
      if (morceaux.size() != 2) break;
      reste = morceaux[1];
      ++pages;
    }
    benchmark::DoNotOptimize(reste);
  }
  etat.counters["pages"] = pages;
}
BENCHMARK(BM_tableau_de_2000_lignes_mis_en_page)->Unit(benchmark::kMillisecond);

// The same, every page drawn into a PDF file.
void BM_tableau_de_2000_lignes_dans_un_pdf(benchmark::State& etat) {
  const Theme theme;
  const FeuilleDeStyles styles = styles_de(theme);
  const auto rangees = lignes(2000);
  const auto cadre = cadre_de(theme);
  orvalin::tests::DossierTemporaire dossier;
  int pages = 0;
  for (auto _ : etat) {
    auto canevas = Canevas::pdf(dossier / "tableau.pdf", LARGEUR_A4, HAUTEUR_A4);
    if (!canevas) {
      etat.SkipWithError("canevas");
      break;
    }
    pages = orvalin::tests::poser_en_pages({tableau_de_donnees(rangees, styles, theme, true)}, *canevas, cadre).pages;
    benchmark::DoNotOptimize(canevas->terminer());
  }
  etat.counters["pages"] = pages;
}
BENCHMARK(BM_tableau_de_2000_lignes_dans_un_pdf)->Unit(benchmark::kMillisecond);

}  // namespace
