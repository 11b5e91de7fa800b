// The go/no-go analysis on a large consultation file: a 500-page file and 12
// headings. The pages shown to the model and its message (aim 30 ms), and the
// whole analysis but the model call, answered at once by a stand-in, and the
// render (aim 50 ms).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tenders/application/analyse_go_no_go.hpp"

namespace {

using namespace orvalin;
using namespace orvalin::tenders::application::go_no_go;
using orvalin::tenders::domain::go_no_go::Rubrique;

// The page text and the headings both draw on this list. Its length must stay equal to the modulus
// 12 used in `dossier`.
const std::vector<std::string> SUJETS{"objet",  "lot",       "date limite", "visite",   "critères", "pondération",
                                      "pièces", "pénalités", "assurance",   "garantie", "délai",    "variante"};

// About 3,000 characters a page, each page naming a few of the headings' words.
Pieces dossier() {
  Pieces pieces;
  // Five documents of 100 pages each make the 500 pages.
  for (const char* nom : {"RC.pdf", "CCAP.pdf", "CCTP.pdf", "AAPC.pdf", "BPU.pdf"}) {
    std::vector<std::string> pages;
    for (int p = 0; p < 100; ++p) {
      std::string page;
      // Twenty consecutive values modulo 12 go through all twelve subjects, the first eight twice.
      // The factor 7 only shifts the starting subject: page 0 opens on "objet", page 1 on index 7,
      // "pénalités".
      for (int l = 0; l < 20; ++l)
        page += "Article " + std::to_string(p) + "." + std::to_string(l) + " — le titulaire s’engage à respecter la " +
                SUJETS[static_cast<std::size_t>((p * 7 + l) % 12)] + " prévue au marché, le 15 mars 2026.\n";
      pages.push_back(std::move(page));
    }
    pieces[nom] = std::move(pages);
  }
  return pieces;
}

std::vector<Rubrique> rubriques() {
  std::vector<Rubrique> r;
  // The single search word is the very text written into the pages, so each heading finds matches
  // there. Only "date limite" contains a space, hence its separate identifier with an underscore.
  for (const auto& s : SUJETS) r.push_back({.id = s == "date limite" ? "date_limite" : s, .titre = s, .mots = {s}});
  return r;
}

// Ignores the request, the stop event and both callbacks, and returns the same JSON on every call,
// so no network or inference time enters the measurement. The string is rebuilt each time, a small
// cost that does count.
class ModeleImmediat final : public kernel::PortLLM {
 public:
  kernel::ReponseLLM completer(const kernel::RequeteLLM&, const kernel::EvenementArret&, const kernel::SurTexte&,
                               const kernel::SurEffacement&) override {
    std::string points;
    // Gives 24 points, all for the heading "visite", citing pages 1 to 24 of RC.pdf, which exist
    // since that document has 100. The quotation uses a straight apostrophe where the pages have a
    // typographic one, so the two differ byte for byte.
    for (int i = 0; i < 24; ++i)
      points += std::string(i ? "," : "") +
                R"({"rubrique": "visite", "valeur": "Obligatoire", "piece": "RC.pdf", "page": )" +
                std::to_string(i + 1) + R"(, "citation": "le titulaire s'engage à respecter la"})";
    return kernel::ReponseLLM{.texte = "{\"points\": [" + points + "]}"};
  }
};

void BM_pages_et_message_de_500_pages(benchmark::State& etat) {
  const Pieces pieces = dossier();
  const auto r = rubriques();
  for (auto _ : etat) {
    auto message = demande(pieces, r, "Consigne.");
    benchmark::DoNotOptimize(message);
  }
}
BENCHMARK(BM_pages_et_message_de_500_pages)->Unit(benchmark::kMillisecond);

void BM_analyse_sans_modele_ni_rendu(benchmark::State& etat) {
  const Pieces pieces = dossier();
  const auto r = rubriques();
  const commun::Json profil = commun::Json::parse(R"({"effectifs": {"total": 8}})");
  ModeleImmediat modele;
  // Nothing triggers this event during the run.
  const kernel::EvenementArret arret;
  for (auto _ : etat) {
    // A fixed day, 1 March 2026, keeps the input identical whenever the benchmark runs; the 15
    // March 2026 written in the pages falls after it.
    const auto analyse = analyser(pieces, profil, r, modele, arret, std::chrono::year{2026} / 3 / 1, "Consigne.");
    // The document and the plain text are both derived from the same analysis, and both count in
    // the iteration's time.
    auto fiche = composition(analyse, r, "Gymnase");
    auto texte = en_texte(analyse, r);
    benchmark::DoNotOptimize(fiche);
    benchmark::DoNotOptimize(texte);
  }
}
BENCHMARK(BM_analyse_sans_modele_ni_rendu)->Unit(benchmark::kMillisecond);

}  // namespace
