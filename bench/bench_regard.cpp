// The visual review over reports the flow engine rendered: a first pass of
// twelve pages (every page rendered, fingerprinted and laid on six sheets
// ready for the model), and the fingerprints of a 300-page report, in time
// and in peak resident memory above the process's resting memory; and the
// two parts of one sheet apart.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "documents/adapters/moteur_en_processus.hpp"
#include "documents/documents.hpp"
#include "knowledge/knowledge.hpp"
#include "tools/tools.hpp"
#include "support/dossier_temporaire.hpp"

namespace {

using namespace orvalin;

// Pages of full text: a heading and paragraphs that fill each page.
struct Rapport {
  tests::DossierTemporaire dossier;
  std::filesystem::path pdf;
  int pages = 0;

  explicit Rapport(int n) : pdf(dossier / ("rapport-" + std::to_string(n) + ".pdf")) {
    documents::domain::Composition c{"Rapport de chantier", {}};
    for (int p = 1; p <= n; ++p) {
      if (p > 1) c.blocs.emplace_back(documents::domain::SautDePage{});
      c.blocs.emplace_back(documents::domain::Titre{.texte = "Étape " + std::to_string(p), .niveau = 2});
      for (int k = 0; k < 5; ++k)
        c.blocs.emplace_back(documents::domain::Paragraphe{
            .texte = "Le poste de maçonnerie de cette étape suit le planning arrêté avec la maîtrise d'œuvre et les "
                     "entreprises des autres lots du chantier : installation, gros œuvre, second œuvre, réception "
                     "des ouvrages et levée des réserves, avec un phasage strict en site occupé et des accès "
                     "séparés pour les élèves et les compagnons."});
    }
    const auto rendu = documents::adapters::moteur_en_processus()->rendre(c, pdf, std::nullopt, langues::Langue::FR, {});
    if (rendu.ok()) pages = rendu->pages;
  }
};

const Rapport& rapport(int n) {
  static const Rapport une(1);
  static const Rapport douze(12);
  static const Rapport trois_cents(300);
  return n == 1 ? une : n == 12 ? douze : trois_cents;
}

// The report of `n` pages, or none when its render fell short (the benchmark then stops).
const Rapport* rapport_pret(benchmark::State& etat, int n) {
  const Rapport& r = rapport(n);
  if (r.pages == n) return &r;
  etat.SkipWithError(("rapport de " + std::to_string(r.pages) + " pages").c_str());
  return nullptr;
}

// Kilobytes of a line of /proc/self/status ("VmRSS", "VmHWM").
long ko_de(const std::string& cle) {
  std::ifstream status("/proc/self/status");
  std::string ligne;
  while (std::getline(status, ligne))
    if (ligne.starts_with(cle + ":")) return std::stol(ligne.substr(cle.size() + 1));
  return -1;
}

// Resets the peak to the current resident memory (Linux 4.0 and later).
bool remettre_le_pic() {
  std::ofstream clear_refs("/proc/self/clear_refs");
  clear_refs << "5";
  return static_cast<bool>(clear_refs);
}

// Peak resident memory above rest, measured in a child process of its own so
// that no earlier benchmark's heap serves the pass: the child first reviews a
// one-page document (the PDF engine, the renderer's module, the image library
// and the label face loaded), then the 300 pages for the first time
// (fingerprints, twelve pages on six sheets), then again unchanged
// (fingerprints only). Registered first: the parent has used no library
// with threads of its own when it forks.
void BM_memoire_de_300_pages(benchmark::State& etat) {
  const Rapport* petit = rapport_pret(etat, 1);
  const Rapport* r = petit ? rapport_pret(etat, 300) : nullptr;
  if (!r) return;
  for (auto _ : etat) {
    int tube[2];
    if (::pipe(tube) != 0) {
      etat.SkipWithError("pipe");
      return;
    }
    const pid_t fils = ::fork();
    if (fils == 0) {
      ::close(tube[0]);
      documents::Regard regard;
      double pics[2] = {-1, -1};
      if (regard.passe("chauffe", petit->pdf, {}).planches.size() == 1 && remettre_le_pic()) {
        long repos = ko_de("VmRSS");
        if (regard.passe("run", r->pdf, {}).planches.size() == 6) pics[0] = (ko_de("VmHWM") - repos) / 1024.0;
        remettre_le_pic();
        repos = ko_de("VmRSS");
        if (regard.passe("run", r->pdf, {}).planches.empty()) pics[1] = (ko_de("VmHWM") - repos) / 1024.0;
      }
      const bool ecrit = ::write(tube[1], pics, sizeof pics) == static_cast<ssize_t>(sizeof pics);
      ::_exit(ecrit ? 0 : 1);
    }
    ::close(tube[1]);
    double pics[2] = {-1, -1};
    const bool lu = fils > 0 && ::read(tube[0], pics, sizeof pics) == static_cast<ssize_t>(sizeof pics);
    ::close(tube[0]);
    int statut = 0;
    if (fils > 0) ::waitpid(fils, &statut, 0);
    if (!lu || pics[0] < 0 || pics[1] < 0) {
      etat.SkipWithError("la mesure de mémoire a échoué");
      return;
    }
    etat.counters["premiere_passe_Mo"] = pics[0];
    etat.counters["empreintes_seules_Mo"] = pics[1];
  }
}
BENCHMARK(BM_memoire_de_300_pages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A first pass over `range(0)` pages: each page fingerprinted, twelve of them
// on six sheets ready for the model.
void BM_premiere_passe(benchmark::State& etat) {
  const Rapport* r = rapport_pret(etat, static_cast<int>(etat.range(0)));
  if (!r) return;
  documents::Regard regard;
  int run = 0;
  for (auto _ : etat) {
    auto revue = regard.passe("run-" + std::to_string(++run), r->pdf, {});
    if (revue.planches.size() != 6) etat.SkipWithError("six planches attendues");
    benchmark::DoNotOptimize(revue);
  }
}
BENCHMARK(BM_premiere_passe)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts of one sheet: two A4 pages rendered at 784 px wide, drawn on
// their sheet by the renderer, then prepared for the model.
struct DeuxPages {
  std::vector<documents::adapters::PageDePlanche> pages;
  explicit DeuxPages(const std::filesystem::path& pdf) {
    auto session = knowledge::ouvrir_pdf(pdf);
    if (!session) return;
    for (int numero = 1; numero <= 2; ++numero) {
      const auto taille = (*session)->taille_de_page(numero);
      if (!taille) return;
      auto image = (*session)->rendre(numero, documents::COTE_DE_PLANCHE / 2.0 / taille->largeur);
      if (!image) return;
      pages.push_back({std::move(*image), numero});
    }
  }
};

void BM_une_planche_dessinee(benchmark::State& etat) {
  const Rapport* r = rapport_pret(etat, 12);
  if (!r) return;
  const DeuxPages deux(r->pdf);
  for (auto _ : etat) {
    auto planche = documents::adapters::moteur_en_processus()->planche(deux.pages);
    if (!planche) etat.SkipWithError("planche impossible");
    benchmark::DoNotOptimize(planche);
  }
}
BENCHMARK(BM_une_planche_dessinee)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_une_planche_preparee_pour_le_modele(benchmark::State& etat) {
  const Rapport* r = rapport_pret(etat, 12);
  if (!r) return;
  auto pages = DeuxPages(r->pdf).pages;
  pages.resize(std::min<std::size_t>(pages.size(), static_cast<std::size_t>(etat.range(0))));
  const auto planche = documents::adapters::moteur_en_processus()->planche(pages);
  if (!planche) {
    etat.SkipWithError("planche impossible");
    return;
  }
  for (auto _ : etat) {
    auto vue = tools::image_vue(*planche, "planche");
    if (!vue) etat.SkipWithError("image_vue impossible");
    benchmark::DoNotOptimize(vue);
  }
}
// Two pages side by side (1576 px wide, reduced to 1568), one page alone (as it is).
BENCHMARK(BM_une_planche_preparee_pour_le_modele)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A pass over 300 pages in which nothing changed: every page rendered and
// fingerprinted, nothing shown.
void BM_empreintes_de_300_pages(benchmark::State& etat) {
  const Rapport* r = rapport_pret(etat, 300);
  if (!r) return;
  documents::Regard regard;
  if (regard.passe("run", r->pdf, {}).planches.size() != 6) {
    etat.SkipWithError("première passe sans six planches");
    return;
  }
  for (auto _ : etat) {
    auto revue = regard.passe("run", r->pdf, {});
    if (!revue.planches.empty()) etat.SkipWithError("rien n'a changé : rien à montrer");
    benchmark::DoNotOptimize(revue);
  }
}
BENCHMARK(BM_empreintes_de_300_pages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The first pass of the same 300 pages.
BENCHMARK(BM_premiere_passe)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
