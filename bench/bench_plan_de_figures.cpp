// The figure plan after a production: a thread of 1 MB (requests, files read,
// computation and script outputs) and a composition of 300 blocks, 40 of them
// tables (aim: 10 ms or less); the same with a thread made only of script
// output lines, the costliest text the plan reads; the proposals over the
// same composition.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "documents/documents.hpp"

namespace {

namespace documents = orvalin::documents;
using documents::domain::Bloc;
using documents::domain::Composition;

constexpr std::size_t MEGA = 1'000'000;

// Only the file name and the Nord sum vary with `n`. The shares are fixed text, exact for `n` = 0,
// where the sums are 120, 80 and 40 out of 240.
std::string calcul(int n) {
  return "[compute_data — sum de « montant » par region sur ventes" + std::to_string(n) +
         ".csv : 240 lignes, 240 retenues ; calculé par le code sur tout le fichier]\nregion | sum\nNord | " +
         std::to_string(120 + n) + " | 50.00 %\nSud | 80 | 33.33 %\nEst | 40 | 16.67 %\n3 groupes (region) ; les 3 "
         "montrés";
}

// One output is a header, thirty rows of a label and two numbers, then a closing sentence of
// prose. `n` goes into the folder and every label, so outputs differ from one another.
std::string sortie_de_script(int n) {
  std::string s = "code de sortie 0 (dossier : /tmp/essai" + std::to_string(n) + ")\nlot montant quantite\n";
  // The letter wraps after 26 rows, so `a` to `d` come twice in one output with other amounts: for
  // `a`, 1000 at `i` = 0 and 1962 at `i` = 26.
  for (int i = 0; i < 30; ++i)
    s += "poste " + std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(n) + " : " +
         std::to_string(1000 + 37 * i) + " " + std::to_string(3 + i % 7) + "\n";
  s += "Terminé en 0,4 s, voir le détail du calcul plus haut.\n";
  return s;
}

std::string page_lue(int n) {
  std::string s = "Contenu de CCTP-lot" + std::to_string(n) + ".pdf, page " + std::to_string(n % 40 + 1) + " :\n";
  // Whole sentences are added until 4,000 bytes are reached, so a page ends slightly above that
  // size. The page number in the header cycles from 1 to 40.
  while (s.size() < 4'000)
    s += "L'entreprise titulaire exécute les travaux de ravalement conformément au DTU 59.1, le 12/03/2026 au plus "
         "tard, pour un montant de 45 200 € HT (article 4.2). ";
  return s;
}

// 1 MB of thread: every tenth text a computation output, every seventh a
// script output, the rest requests and pages read.
std::vector<std::string> fil() {
  std::vector<std::string> textes;
  std::size_t taille = 0;
  for (int n = 0; taille < MEGA; ++n) {
    // The order of the tests settles the overlaps: 70 is a computation although 7 divides it, and
    // 35 a script output although 5 does. Of 70 consecutive texts, 7 are computations, 9 script
    // outputs, 6 requests and 48 pages read, so the pages make up most of the bytes.
    std::string t = n % 10 == 0 ? calcul(n)
                    : n % 7 == 0 ? sortie_de_script(n)
                    : n % 5 == 0 ? "Rédige le mémoire technique du lot " + std::to_string(n) + " pour le 3 mars 2026."
                                 : page_lue(n);
    // The size must be taken before the move, which leaves `t` with unspecified content.
    taille += t.size();
    textes.push_back(std::move(t));
  }
  return textes;
}

// Stops on the same byte total as `fil`, so the two plan benchmarks differ by the kind of text and
// not by its volume.
std::vector<std::string> que_des_sorties() {
  std::vector<std::string> textes;
  std::size_t taille = 0;
  for (int n = 0; taille < MEGA; ++n) {
    textes.push_back(sortie_de_script(n));
    taille += textes.back().size();
  }
  return textes;
}

// 300 blocks: headings, paragraphs, lists, 40 tables of six rows, 10 charts.
Composition composition() {
  Composition c{"Mémoire technique", {}};
  // Sections 0 to 39 add four blocks with a table, 40 to 49 four with a chart, and the later ones
  // three. That makes 200 blocks after 50 sections, then 34 more sections bring it to 302.
  for (int i = 0; c.blocs.size() < 300; ++i) {
    c.blocs.push_back(documents::domain::Titre{.texte = "Section " + std::to_string(i)});
    // The day is a 1 followed by `i % 9`, so it stays between 10 and 18: section 12 starts on
    // 13/04/2026.
    c.blocs.push_back(documents::domain::Paragraphe{
        "Le lot " + std::to_string(i) + " démarre le 1" + std::to_string(i % 9) +
        "/04/2026 et se termine en 2027 ; les équipes interviennent du lundi au vendredi, 8 h à 17 h."});
    c.blocs.push_back(documents::domain::Liste{.elements = {"Installation", "Échafaudage", "Ravalement", "Repli"}});
    if (i < 40) {
      documents::domain::Tableau t;
      t.colonnes = {"Poste", "Montant HT", "Montant TTC", "Observation"};
      // Adding `i` makes the amounts differ from table to table: row 2 of table 5 reads 1505 € and
      // 1805 €.
      for (int r = 0; r < 6; ++r)
        t.lignes.push_back({"Poste " + std::to_string(r), std::to_string(1'000 + 250 * r + i) + " €",
                            std::to_string(1'200 + 300 * r + i) + " €", "selon le CCTP, article " + std::to_string(r)});
      c.blocs.push_back(std::move(t));
    } else if (i < 50) {
      documents::domain::Graphique g;
      g.style = "bar";
      g.libelles = {"Nord", "Sud", "Est"};
      g.series = {documents::domain::Serie{"Montant", {1, 2, 3}}};
      g.legende = "Le Nord porte la moitié du montant";
      c.blocs.push_back(std::move(g));
    }
  }
  // Cuts the 302 blocks back to 300, which leaves the last section, 83, with its heading alone. No
  // table or chart is lost, as they all sit in the first 200 blocks.
  c.blocs.resize(300);
  return c;
}

void BM_PlanDeFigures(benchmark::State& state) {
  const auto textes = fil();
  const auto c = composition();
  std::size_t series = 0;
  for (auto _ : state) {
    auto plan = documents::plan_de_figures(c, textes);
    // The inputs are the same at each iteration, so the count kept from the last plan stands for
    // the run.
    series = plan.series.size();
    benchmark::DoNotOptimize(plan);
  }
  state.counters["series"] = static_cast<double>(series);
  // This counts the texts of the thread, not their bytes.
  state.counters["textes"] = static_cast<double>(textes.size());
}
BENCHMARK(BM_PlanDeFigures)->Unit(benchmark::kMillisecond);

void BM_PlanDeFiguresSortiesDeScript(benchmark::State& state) {
  const auto textes = que_des_sorties();
  const auto c = composition();
  for (auto _ : state) benchmark::DoNotOptimize(documents::plan_de_figures(c, textes));
}
BENCHMARK(BM_PlanDeFiguresSortiesDeScript)->Unit(benchmark::kMillisecond);

void BM_FiguresProposees(benchmark::State& state) {
  const auto c = composition();
  // The plan is computed once, outside the timing, so the loop measures the proposals alone. The
  // thread is a temporary destroyed at the end of this statement, while `plan.series` is read at
  // each iteration: the series must not refer back to the texts.
  const auto plan = documents::plan_de_figures(c, fil());
  for (auto _ : state)
    benchmark::DoNotOptimize(documents::figures_proposees(c, "Un livret pour des élèves de CM2", plan.series));
}
BENCHMARK(BM_FiguresProposees)->Unit(benchmark::kMillisecond);

}  // namespace
