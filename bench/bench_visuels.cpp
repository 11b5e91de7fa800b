// create_visual through the workstation's browser: a square for the screen
// (two runs: measure, capture) and an A4 poster with print marks (three runs:
// measure, 300 dpi capture, print, then the PDF's boxes). Aims: ≤ 4 s and
// ≤ 6 s. The runtime's own share (page, fact guard, crop and PNG of the
// capture, PDF boxes, files) is timed over a stand-in browser that answers
// each run at once with the outputs of a real A4 render. Aim: ≤ 250 ms.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"
#include "video/video.hpp"

namespace {

using namespace orvalin;
namespace fs = std::filesystem;

const commun::Json CARRE{{"format", "square"},
                         {"layout", "bold_title"},
                         {"headline", "Portes ouvertes"},
                         {"info", {"Samedi 14 mars", "De 9 h à 17 h"}},
                         {"call_to_action", "Entrée libre"}};
const commun::Json A4{{"format", "poster_a4"},
                      {"layout", "typographic"},
                      {"headline", "Portes ouvertes"},
                      {"info", {"Samedi 14 mars", "De 9 h à 17 h"}},
                      {"call_to_action", "Entrée libre"},
                      {"print_marks", true}};

void rendre(benchmark::State& etat, const commun::Json& arguments, video::OptionsDuVisuel options = {}) {
  tests::DossierTemporaire documents;
  video::CreerVisuel outil(documents.chemin(), {}, std::move(options));
  kernel::ContexteOutil contexte;
  for (auto _ : etat) {
    const auto r = outil.executer(arguments, contexte);
    if (!r.ok) etat.SkipWithError(r.contenu.c_str());
    etat.PauseTiming();
    fs::remove_all(documents / "Visuels");
    etat.ResumeTiming();
  }
}

void BM_creer_visuel_carre(benchmark::State& etat) {
  if (!tools::navigateur()) return etat.SkipWithError("pas de navigateur");
  rendre(etat, CARRE);
}
BENCHMARK(BM_creer_visuel_carre)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_creer_visuel_a4_a_traits_de_coupe(benchmark::State& etat) {
  if (!tools::navigateur()) return etat.SkipWithError("pas de navigateur");
  rendre(etat, A4);
}
BENCHMARK(BM_creer_visuel_a4_a_traits_de_coupe)->Unit(benchmark::kMillisecond)->Iterations(5);

// The A4 poster over a stand-in browser: its capture is the real render's
// PNG, its print the real render's PDF, its DOM empty (the measures then
// fail, which costs the runtime less than reading them: a few hundred
// microseconds either way).
void BM_part_du_runtime_a4_a_traits_de_coupe(benchmark::State& etat) {
  if (!tools::navigateur()) return etat.SkipWithError("pas de navigateur");
  tests::DossierTemporaire reel;
  {
    video::CreerVisuel outil(reel.chemin());
    kernel::ContexteOutil contexte;
    const auto r = outil.executer(A4, contexte);
    if (!r.ok || r.fichiers_produits.size() != 2) return etat.SkipWithError(r.contenu.c_str());
  }
  const fs::path capture = reel / "Visuels" / "Portes ouvertes.png";
  const fs::path pdf = reel / "Visuels" / "Portes ouvertes.pdf";
  const fs::path script = reel / "navigateur.sh";
  {
    const std::string texte = "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in --screenshot=*) exec cp \"" +
                              capture.string() + "\" \"${a#--screenshot=}\";; --print-to-pdf=*) exec cp \"" +
                              pdf.string() + "\" \"${a#--print-to-pdf=}\";; esac; done\nexit 0\n";
    if (!commun::ecrire_atomiquement(script, texte)) return etat.SkipWithError("script non écrit");
    fs::permissions(script, fs::perms::owner_all);
  }
  rendre(etat, A4, {.trouver_le_navigateur = [script]() -> std::optional<std::string> { return script.string(); }});
}
BENCHMARK(BM_part_du_runtime_a4_a_traits_de_coupe)->Unit(benchmark::kMillisecond)->Iterations(10);

// Of that share, apart: the 300 dpi capture of an A4 poster opened, cut and
// written as PNG; the PDF's boxes set on the printer's sheet.
struct AfficheReelle {
  tests::DossierTemporaire dossier;
  std::string erreur;
  AfficheReelle() {
    video::CreerVisuel outil(dossier.chemin());
    kernel::ContexteOutil contexte;
    const auto r = outil.executer(A4, contexte);
    if (!r.ok || r.fichiers_produits.size() != 2) erreur = r.contenu;
  }
  fs::path png() const { return dossier / "Visuels" / "Portes ouvertes.png"; }
  fs::path pdf() const { return dossier / "Visuels" / "Portes ouvertes.pdf"; }
};

void BM_png_d_une_capture_a4(benchmark::State& etat) {
  if (!tools::navigateur()) return etat.SkipWithError("pas de navigateur");
  const AfficheReelle affiche;
  if (!affiche.erreur.empty()) return etat.SkipWithError(affiche.erreur.c_str());
  for (auto _ : etat) {
    auto png = tools::png_de_la_capture(affiche.png(), 210 * 96 / 25.4, 297 * 96 / 25.4, 300 / 96.0, 300);
    if (!png) etat.SkipWithError(png.erreur().message.c_str());
  }
}
BENCHMARK(BM_png_d_une_capture_a4)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_boites_du_pdf_d_une_affiche_a4(benchmark::State& etat) {
  if (!tools::navigateur()) return etat.SkipWithError("pas de navigateur");
  const AfficheReelle affiche;
  if (!affiche.erreur.empty()) return etat.SkipWithError(affiche.erreur.c_str());
  for (auto _ : etat) {
    const auto posees = knowledge::fixer_les_boites(affiche.pdf(), [](const knowledge::Boite& media) {
      return video::boites_de_la_planche(media, 210, 297);
    });
    if (!posees) etat.SkipWithError(posees.erreur().message.c_str());
  }
}
BENCHMARK(BM_boites_du_pdf_d_une_affiche_a4)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
