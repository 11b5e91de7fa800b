// The citation control's examination of a final web answer of about 5,000
// characters whose three sources each gave 40 copied sentences (aim at 1 ms or
// less). The answer has a source line never read, so every correction step
// runs, and every paragraph is judged before it passes.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/tools.hpp"

namespace {

using namespace orvalin;

const std::vector<std::string> PAGES{"https://isolants.fr/laine-gr32", "https://www.fabricant.fr/fiche/ba13",
                                     "https://guide-pose.fr/pare-vapeur"};

// A fetch_url result as the tool writes it: head line, blank line, the
// heading of copied sentences, one "- « … »" line per sentence.
std::string resultat_de_lecture(const std::string& url) {
  std::string texte = url + " — " + url + " (lue le 2026-12-15)\n\n" + std::string(tools::ENTETE_DES_PHRASES);
  for (int i = 1; i <= 40; ++i)
    texte += "\n- « La phrase " + std::to_string(i) + " de la fiche donne une conductivité de 0,0" +
             std::to_string(30 + i % 10) + " W/(m.K) et une masse de " + std::to_string(8 + i) + " kg/m². »";
  return texte;
}

std::size_t caracteres(const std::string& texte) {
  std::size_t n = 0;
  for (const char c : texte) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string reponse_de_5000_caracteres() {
  std::string texte;
  for (int i = 0; caracteres(texte) < 4800; ++i)
    texte += "Pour le chantier de la rue " + std::to_string(i + 2) +
             ", la laine GR32 donne une conductivité de 0,032 W/(m.K) [" + std::to_string(1 + i % 3) +
             "] ; la plaque BA13 pèse environ 9 kg/m² et le pare-vapeur se pose côté chaud, lés recouverts de 10 cm " +
             "[" + std::to_string(1 + (i + 1) % 3) + "].\n\n";
  texte += "Sources :\n";
  for (std::size_t i = 0; i < PAGES.size(); ++i)
    texte += "[" + std::to_string(i + 1) + "] Fiche — " + PAGES[i] + "\n";
  texte += "[4] Forum — https://forum.example/t/123";
  return texte;
}

void BM_examen_des_citations(benchmark::State& etat) {
  // The language tables are the runtime's own, beside its program.
  ::setenv("ORVALIN_DONNEES", (std::filesystem::path(ORVALIN_RUNTIME_CHEMIN).parent_path() / "data").c_str(), 0);
  auto pages = std::make_shared<tools::PagesLues>();
  pages->noter("conv", PAGES);
  const std::string profil(3000, 'x');
  tools::ControleDesCitations controle(pages, [&](const std::string&) { return profil; });
  kernel::ContexteOutil contexte;
  contexte.conversation_id = "conv";
  contexte.run_id = "run";
  const kernel::AppelOutil appel{.id = "f", .nom = "fetch_url", .arguments = {}};
  std::vector<kernel::ResultatOutil> lus;
  for (const auto& url : PAGES)
    lus.push_back(kernel::ResultatOutil{.ok = true, .contenu = resultat_de_lecture(url), .provenance = url, .tiers = true});
  const std::string reponse = reponse_de_5000_caracteres();

  for (auto _ : etat) {
    // An answer that passes ends the run's record: the next one is a fresh run.
    etat.PauseTiming();
    pages->noter_activite("run");
    for (const auto& lu : lus) controle.apres(appel, lu, contexte);
    etat.ResumeTiming();
    const kernel::Examen examen = controle.examiner("conv", "run", reponse);
    benchmark::DoNotOptimize(examen);
    if (examen.reparation) etat.SkipWithError("the answer should pass");
  }
  etat.SetLabel(std::to_string(caracteres(reponse)) + " caractères");
}
BENCHMARK(BM_examen_des_citations)->Unit(benchmark::kMicrosecond);

}  // namespace
