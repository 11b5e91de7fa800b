// The layout engine: a 50-page report (headings, paragraphs, lists) with its
// table of contents laid out and written to PDF, passes included, on one
// thread and on four at once (each thread its own document). Then the whole
// entry point on a 50-page composition (headings, paragraphs, lists, tables,
// callouts, table of contents) written to its file, the peak memory of a
// 500-page render, and the same 50 pages as HTML printed by headless chromium
// when it is installed.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/mise_en_page/elements_de_base.hpp"
#include "documents/adapters/mise_en_page/moteur.hpp"
#include "documents/adapters/mise_en_page/paragraphe.hpp"
#include "documents/adapters/mise_en_page/rendu_pdf.hpp"
#include "support/dossier_temporaire.hpp"

namespace {

using namespace orvalin::documents::adapters;

// Sizes and spacings share one unit, and the line height follows the size: 10.5 gives 14.175.
StyleDeParagraphe style_de_banc(const std::string& face, double taille, double avant, double apres) {
  StyleDeParagraphe s;
  s.nom = "banc";
  s.face = face;
  s.taille = taille;
  s.interligne = taille * 1.35;
  s.avant = avant;
  s.apres = apres;
  return s;
}

// A chapter heading: a paragraph the table of contents lists.
class Titre : public ElementParagraphe {
 public:
  // titre_style() has to be static, since it is called to build the base class, before this
  // object's own members exist. The text is kept a second time in texte_ for titre() to return.
  explicit Titre(const std::string& texte) : ElementParagraphe(texte, titre_style(), Nature::titre), texte_(texte) {}
  std::optional<EntreeDeTitre> titre() const override { return EntreeDeTitre{1, texte_}; }

 private:
  static StyleDeParagraphe titre_style() {
    auto s = style_de_banc("Helvetica-Bold", 14.5, 12.0, 4.0);
    s.avec_le_suivant = true;
    return s;
  }
  std::string texte_;
};

// One text shared by the engine report, the composition and the HTML page, so the versions
// compared carry the same paragraphs. It is constant, so the benchmark threads can read it
// together.
const std::string PARAGRAPHE =
    "Le lot menuiseries extérieures comprend la dépose des fenêtres existantes, la fourniture et la pose de "
    "châssis en aluminium à rupture de pont thermique, les appuis, les habillages intérieurs et le calfeutrement "
    "à la mousse expansive ; les délais de fabrication sont de six semaines à compter de la validation des "
    "plans d'exécution par le maître d'ouvrage, la pose demandant ensuite trois semaines par bâtiment.";

// About 50 A4 pages: 95 chapters of three paragraphs and a list each, after the table of contents.
Elements rapport() {
  const auto corps = style_de_banc("Helvetica", 10.5, 0.0, 5.25);
  StyleDeListe liste;
  liste.article = style_de_banc("Helvetica", 10.5, 0.0, 2.8);
  liste.apres = 5.25;
  // The table of contents comes before the headings whose pages it must show, which is why the
  // benchmark also reports the number of passes.
  Elements flux{std::make_shared<Sommaire>("Sommaire", StylesDuSommaire{style_de_banc("Helvetica-Bold", 21, 0, 12),
                                                                         style_de_banc("Helvetica-Bold", 10.5, 5.8, 0),
                                                                         style_de_banc("Helvetica", 9.7, 0, 0)}),
                std::make_shared<SautDePage>()};
  // 95 chapters make 285 paragraphs and 380 list items. The last argument of Liste alternates with
  // the chapter's parity, so both variants are laid out.
  for (int chapitre = 1; chapitre <= 95; ++chapitre) {
    flux.push_back(std::make_shared<Titre>(std::to_string(chapitre) + ". Chapitre " + std::to_string(chapitre)));
    for (int p = 0; p < 3; ++p) flux.push_back(std::make_shared<ElementParagraphe>(PARAGRAPHE, corps));
    flux.push_back(std::make_shared<Liste>(
        std::vector<std::string>{"Dépose des ouvrages existants", "Fourniture des châssis et des vitrages",
                                 "Pose, calfeutrement et habillages", "Réception et levée des réserves"},
        liste, chapitre % 2 == 0));
  }
  return flux;
}

void BM_rapport_de_50_pages_avec_sommaire(benchmark::State& etat) {
  // Built outside the loop, so only the layout and the writing are timed; the same elements are
  // laid out again at each iteration.
  const Elements flux = rapport();  // each thread its own document
  int pages = 0;
  int passes = 0;
  for (auto _ : etat) {
    auto mise = mettre_en_pages(flux, OptionsDeMiseEnPage{});
    // After SkipWithError the loop must be left; the counters below then keep the values of the
    // last success, or zero.
    if (!mise) {
      etat.SkipWithError(mise.erreur().message.c_str());
      break;
    }
    pages = mise->pages;
    passes = mise->passes;
    benchmark::DoNotOptimize(mise->pdf.data());
  }
  // Counters are summed over the threads, then kAvgThreads divides by their number: four threads
  // at 50 pages each show 50, not 200.
  etat.counters["pages"] = benchmark::Counter(pages, benchmark::Counter::kAvgThreads);
  etat.counters["passes"] = benchmark::Counter(passes, benchmark::Counter::kAvgThreads);
  // Per thread: the pages one thread lays out and writes each second.
  etat.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages) * static_cast<double>(etat.iterations()),
                                                benchmark::Counter::kAvgThreadsRate);
}
// Wall-clock time lets the runs on one and four threads be compared: if the engine scales, the
// time per document barely moves.
BENCHMARK(BM_rapport_de_50_pages_avec_sommaire)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(4);

// --- The entry point ---------------------------------------------------------------

namespace d = orvalin::documents::domain;

d::StyleDocument style_de_rapport() {
  d::StyleDocument s;
  s.police = "Inter";
  s.police_titres = "Inter";
  s.genre = "report";
  s.sommaire = true;
  return s;
}

// About one A4 page a chapter: a heading, three paragraphs, a list, a section
// heading, an eight-row table with its title and a callout.
d::Composition composition_de_rapport(int chapitres) {
  d::Composition c{"Rénovation énergétique du groupe scolaire", {}};
  for (int i = 1; i <= chapitres; ++i) {
    c.blocs.push_back(d::Titre{"Chapitre " + std::to_string(i), 1});
    // Two of the chapter's three paragraphs; the third closes it, after the callout.
    for (int p = 0; p < 2; ++p) c.blocs.push_back(d::Paragraphe{PARAGRAPHE});
    c.blocs.push_back(d::Liste{{"Dépose des ouvrages existants", "Fourniture des châssis et des vitrages",
                                "Pose, calfeutrement et habillages"},
                               i % 2 == 0});
    c.blocs.push_back(d::Titre{"Planning du lot " + std::to_string(i), 2});
    d::Tableau t;
    t.colonnes = {"Tâche", "Début", "Durée", "Montant"};
    // Row 3 reads "Tâche 3", "S13", "3 sem.", "3600 €". The title is set after the rows, and the
    // block is copied into the composition once complete.
    for (int r = 1; r <= 8; ++r)
      t.lignes.push_back({"Tâche " + std::to_string(r), "S" + std::to_string(r + 10), std::to_string(r) + " sem.",
                          std::to_string(1200 * r) + " €"});
    t.titre = "Planning " + std::to_string(i);
    c.blocs.push_back(t);
    c.blocs.push_back(d::Encadre{"Les travaux en site occupé se font hors temps scolaire.", "À retenir"});
    c.blocs.push_back(d::Paragraphe{PARAGRAPHE});
  }
  return c;
}

void BM_rendre_pdf_rapport_de_50_pages(benchmark::State& etat) {
  orvalin::tests::DossierTemporaire dossier;
  // 44 chapters fill 42 pages, the figure the 500-page render below is scaled from.
  const auto composition = composition_de_rapport(44);
  const auto cible = dossier / "rapport.pdf";
  int pages = 0;
  for (auto _ : etat) {
    // The return value holds the page count on success and an error otherwise. Each iteration
    // writes to the same path, so the folder does not grow with the iterations.
    const auto n = rendre_pdf(composition, cible, style_de_rapport());
    if (!n) {
      etat.SkipWithError(n.erreur().message.c_str());
      break;
    }
    pages = *n;
  }
  etat.counters["pages"] = benchmark::Counter(pages, benchmark::Counter::kAvgThreads);
  etat.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages) * static_cast<double>(etat.iterations()),
                                                benchmark::Counter::kAvgThreadsRate);
}
BENCHMARK(BM_rendre_pdf_rapport_de_50_pages)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 500-page render in a child process, whose peak resident memory is then its own.
void BM_rendu_de_500_pages_pic_de_memoire(benchmark::State& etat) {
  orvalin::tests::DossierTemporaire dossier;
  const auto cible = dossier / "long.pdf";
  double pic_mo = 0.0;
  for (auto _ : etat) {
    // The child renders and reports only through its exit status: 0 for at least 500 pages, 1 for
    // an error or a shorter document. At 42 pages for 44 chapters, 560 chapters come to about 534.
    const pid_t fils = ::fork();
    if (fils == 0) {
      // 44 chapters fill 42 pages: 560 fill more than 500.
      const auto n = rendre_pdf(composition_de_rapport(560), cible, style_de_rapport());
      if (!n) std::fprintf(stderr, "%s\n", n.erreur().message.c_str());
      else if (*n < 500) std::fprintf(stderr, "%d pages only\n", *n);
      ::_exit(n && *n >= 500 ? 0 : 1);
    }
    int statut = 0;
    rusage usage{};
    // The order matters: a failed fork gives -1, which wait4 would take as "any child", and
    // WEXITSTATUS means something only after WIFEXITED. A child killed by a signal, for lack of
    // memory for instance, counts as a failure.
    if (fils < 0 || ::wait4(fils, &statut, 0, &usage) != fils || !WIFEXITED(statut) || WEXITSTATUS(statut) != 0) {
      etat.SkipWithError("the 500-page render failed");
      break;
    }
    pic_mo = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  }
  etat.counters["pic_Mo"] = pic_mo;
}
// Real time, because the work happens in the child and the parent's CPU time would show almost
// none of it. One iteration is enough for a memory peak.
BENCHMARK(BM_rendu_de_500_pages_pic_de_memoire)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The same 50 pages as an HTML page printed to PDF by headless chromium.
std::string rapport_en_html(int chapitres) {
  std::string h = "<!doctype html><html lang=\"fr\"><meta charset=\"utf-8\"><style>"
                  "body{font-family:DejaVu Sans;font-size:10.5pt}table{border-collapse:collapse}"
                  "td,th{border:0.5pt solid #999;padding:3pt 4.5pt}.encadre{border:1pt solid #336;padding:8pt}"
                  "</style><h1>Rénovation énergétique du groupe scolaire</h1><nav>";
  // The contents list is plain paragraphs without page numbers, so chromium is spared the work the
  // engine does to find them.
  for (int i = 1; i <= chapitres; ++i) h += "<p>" + std::to_string(i) + ". Chapitre " + std::to_string(i) + "</p>";
  h += "</nav>";
  for (int i = 1; i <= chapitres; ++i) {
    h += "<h2>" + std::to_string(i) + ". Chapitre " + std::to_string(i) + "</h2>";
    for (int p = 0; p < 2; ++p) h += "<p>" + PARAGRAPHE + "</p>";
    h += "<ul><li>Dépose des ouvrages existants</li><li>Fourniture des châssis et des vitrages</li>"
         "<li>Pose, calfeutrement et habillages</li></ul>";
    h += "<h3>Planning du lot " + std::to_string(i) + "</h3><p>Planning " + std::to_string(i) +
         "</p><table><tr><th>Tâche</th><th>Début</th><th>Durée</th><th>Montant</th></tr>";
    // Same eight rows as in composition_de_rapport(), from "S11" and 1200 € to "S18" and 9600 €.
    for (int r = 1; r <= 8; ++r)
      h += "<tr><td>Tâche " + std::to_string(r) + "</td><td>S" + std::to_string(r + 10) + "</td><td>" +
           std::to_string(r) + " sem.</td><td>" + std::to_string(1200 * r) + " €</td></tr>";
    h += "</table><div class=\"encadre\"><b>À retenir</b><p>Les travaux en site occupé se font hors temps "
         "scolaire.</p></div><p>" + PARAGRAPHE + "</p>";
  }
  return h + "</html>";
}

void BM_chromium_imprime_les_memes_50_pages(benchmark::State& etat) {
  const std::filesystem::path chromium = "/usr/bin/chromium";
  // A machine without chromium skips this benchmark and still runs the others.
  if (!std::filesystem::exists(chromium)) {
    etat.SkipWithError("no /usr/bin/chromium");
    return;
  }
  orvalin::tests::DossierTemporaire dossier;
  const auto html = dossier / "rapport.html";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before chromium opens it.
  std::ofstream(html) << rapport_en_html(44);
  int tour = 0;
  for (auto _ : etat) {
    // A new profile folder for each launch (profil-1, profil-2, profil-3), so no iteration gains
    // from a cache or waits on a lock left by the one before.
    const auto profil = dossier / ("profil-" + std::to_string(++tour));
    const std::string commande = chromium.string() +
                                 " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
                                 " --disable-background-networking --disable-component-update --disable-sync"
                                 " --user-data-dir='" + profil.string() + "' --print-to-pdf='" +
                                 (dossier / "rapport.pdf").string() + "' 'file://" + html.string() +
                                 "' >/dev/null 2>&1";
    // The output is discarded, so the exit status is the only sign of failure. The call returns
    // once the shell command has ended, so browser start-up is part of the measured time.
    if (std::system(commande.c_str()) != 0) {
      etat.SkipWithError("chromium failed");
      break;
    }
  }
}
BENCHMARK(BM_chromium_imprime_les_memes_50_pages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
