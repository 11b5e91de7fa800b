// The layout engine: a 50-page report (headings, paragraphs, lists) with its
// table of contents laid out and written to PDF, passes included, on one
// thread and on four at once (each thread its own document).
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/mise_en_page/elements_de_base.hpp"
#include "documents/adapters/mise_en_page/moteur.hpp"
#include "documents/adapters/mise_en_page/paragraphe.hpp"

namespace {

using namespace orvalin::documents::adapters;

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
  Elements flux{std::make_shared<Sommaire>("Sommaire", StylesDuSommaire{style_de_banc("Helvetica-Bold", 21, 0, 12),
                                                                         style_de_banc("Helvetica-Bold", 10.5, 5.8, 0),
                                                                         style_de_banc("Helvetica", 9.7, 0, 0)}),
                std::make_shared<SautDePage>()};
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
  const Elements flux = rapport();  // each thread its own document
  int pages = 0;
  int passes = 0;
  for (auto _ : etat) {
    auto mise = mettre_en_pages(flux, OptionsDeMiseEnPage{});
    if (!mise) {
      etat.SkipWithError(mise.erreur().message.c_str());
      break;
    }
    pages = mise->pages;
    passes = mise->passes;
    benchmark::DoNotOptimize(mise->pdf.data());
  }
  etat.counters["pages"] = benchmark::Counter(pages, benchmark::Counter::kAvgThreads);
  etat.counters["passes"] = benchmark::Counter(passes, benchmark::Counter::kAvgThreads);
  // Per thread: the pages one thread lays out and writes each second.
  etat.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages) * static_cast<double>(etat.iterations()),
                                                benchmark::Counter::kAvgThreadsRate);
}
BENCHMARK(BM_rapport_de_50_pages_avec_sommaire)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(4);

}  // namespace
