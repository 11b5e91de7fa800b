// `open_document`: the preview of a produced document of 60 pages, its pages
// rendered at 110 dpi as PNG in Base64, answered as the `document` event's
// line; and the same once the user deleted the PDF, rendered again from the
// stored composition first.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "api/api.hpp"
#include "documents/adapters/moteur_en_processus.hpp"
#include "documents/documents.hpp"
#include "support/dossier_temporaire.hpp"

namespace {

using namespace orvalin;
namespace fs = std::filesystem;

constexpr int PAGES = 60;

// A site report of sixty pages, each a heading and three paragraphs, produced
// by the assembly's `create_document` over the renderer linked in process.
struct Produit {
  tests::DossierTemporaire dossier;
  std::shared_ptr<api::Assemblage> assemblage = api::assembler(dossier.chemin());
  fs::path pdf = dossier / "Orvalin" / "Rapport de chantier.pdf";
  std::string echec;

  Produit() {
    auto options = assemblage->atelier->options();
    options.moteur = documents::adapters::moteur_en_processus();
    options.docx = nullptr;
    assemblage->atelier = std::make_shared<documents::Atelier>(assemblage->atelier->donnees(), options);
    commun::Json blocs = commun::Json::array();
    for (int p = 1; p <= PAGES; ++p) {
      if (p > 1) blocs.push_back({{"type", "page_break"}});
      blocs.push_back({{"type", "heading"}, {"text", "Étape " + std::to_string(p)}});
      for (int k = 0; k < 3; ++k)
        blocs.push_back({{"type", "paragraph"},
                         {"text", "Les travaux de cette étape suivent le planning arrêté avec la maîtrise d'œuvre ; "
                                  "les entreprises des autres lots interviennent après la réception du support, "
                                  "contrôlée par le conducteur de travaux."}});
    }
    documents::CreerDocument creer(assemblage->atelier);
    kernel::ContexteOutil contexte;
    contexte.conversation_id = "conv-1";
    contexte.run_id = "run-1";
    const auto produit =
        creer.executer(commun::Json{{"path", pdf.string()}, {"title", "Rapport de chantier"}, {"blocks", blocs}},
                       contexte);
    if (!produit.ok) echec = produit.contenu;
  }
};

Produit& produit() {
  static Produit p;
  return p;
}

bool pret(benchmark::State& etat, const Produit& p) {
  if (!p.echec.empty()) {
    etat.SkipWithError(("document non produit : " + p.echec).c_str());
    return false;
  }
  return true;
}

// From the command to the event's line, as the session writes it.
std::size_t ouvrir(api::Assemblage& assemblage, const fs::path& pdf, benchmark::State& etat) {
  api::Champs evenement = assemblage.apercu(pdf.string());
  if (evenement["pages"].size() != PAGES) etat.SkipWithError("pages manquantes");
  evenement["type"] = "document";
  evenement["command_id"] = "c-1";
  const auto ligne = api::ecrire_evenement(evenement, 1);
  if (!ligne.ok()) etat.SkipWithError(ligne.erreur().texte().c_str());
  return ligne.ok() ? ligne.valeur().size() : 0;
}

void BM_open_document_60_pages(benchmark::State& etat) {
  Produit& p = produit();
  if (!pret(etat, p)) return;
  std::size_t octets = 0;
  for (auto _ : etat) octets = ouvrir(*p.assemblage, p.pdf, etat);
  etat.counters["octets_de_la_ligne"] = static_cast<double>(octets);
}
BENCHMARK(BM_open_document_60_pages)->Unit(benchmark::kMillisecond)->UseRealTime();

// The PDF deleted: the stored composition rendered again in a private folder first.
void BM_open_document_60_pages_pdf_efface(benchmark::State& etat) {
  Produit& p = produit();
  if (!pret(etat, p)) return;
  std::error_code ec;
  fs::remove(p.pdf, ec);
  for (auto _ : etat) benchmark::DoNotOptimize(ouvrir(*p.assemblage, p.pdf, etat));
}
BENCHMARK(BM_open_document_60_pages_pdf_efface)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
