// The closing fact check of a local web answer: a final answer of about 5,000
// characters checked against the answer of `web_research` with 3 sources of 40
// copied lines each (aim 2 ms). Recording the tool's answer comes before each
// examination, outside the measure: the examination takes the run's record out.

#include <string>

#include <benchmark/benchmark.h>

#include "kernel/kernel.hpp"

namespace {

using namespace orvalin::kernel;

const std::string QUESTION = "Quelles sont les caractéristiques des plaques de la gamme Horizon ?";

std::string rendu_de_trois_sources() {
  std::string t = "Recherche web : « " + QUESTION + " »\n\n" + std::string(PHRASE_CADRE) + "\n\n" +
                  std::string(ENTETE_DES_CITATIONS);
  for (int s = 1; s <= 3; ++s) {
    t += "\n[" + std::to_string(s) + "] Fiche technique Horizon " + std::to_string(s) + " — https://fabricant.fr/horizon-" +
         std::to_string(s) + " (lue le 2026-12-15)";
    t += "\n" + std::string(REPONSE_LUE) + "La plaque H" + std::to_string(s) + "-1 pèse " + std::to_string(s) + "1,5 kg.";
    for (int l = 1; l <= 40; ++l) {
      const std::string n = std::to_string(s) + "-" + std::to_string(l);
      t += "\n    « La plaque H" + n + " pèse " + std::to_string(s) + std::to_string(l) + ",5 kg et résiste à " +
           std::to_string(100 * s + l) + " daN selon la norme NF EN 520. »";
    }
  }
  return t + "\n\nNotes :\n- https://autre.fr/page : page non lisible (HTTP 403)";
}

std::string reponse_de_5000_caracteres() {
  std::string t;
  for (int i = 0; t.size() < 5000; ++i) {
    const int s = i % 3 + 1;
    const int l = i / 3 % 40 + 1;
    const std::string n = std::to_string(s) + "-" + std::to_string(l);
    t += "La plaque H" + n + " pèse " + std::to_string(s) + std::to_string(l) + ",5 kg et résiste à " +
         std::to_string(100 * s + l) + " daN [" + std::to_string(s) + "]. ";
    if (i % 6 == 5) t += "\n";
  }
  return t;
}

// `memoire`: 0, each examination in a conversation of its own; 1, every one in
// the same conversation, whose memory then holds the last 8 answers of the tool.
void BM_examiner_une_reponse_web(benchmark::State& etat) {
  const bool memoire = etat.range(0) == 1;
  ControleDesFaitsDuWeb controle([](const std::string&) { return std::string("Profil : Menuiserie Dubois, Lyon."); });
  const std::string rendu = rendu_de_trois_sources();
  const std::string reponse = reponse_de_5000_caracteres();
  const AppelOutil appel{.id = "a", .nom = "web_research", .arguments = {{"question", QUESTION}}};
  ContexteOutil contexte;
  contexte.run_id = "r1";
  std::size_t caracteres = 0;
  std::size_t n = 0;
  for (auto _ : etat) {
    etat.PauseTiming();
    contexte.conversation_id = memoire ? "c" : "c" + std::to_string(n++);
    controle.apres(appel, ResultatOutil{.ok = true, .contenu = rendu}, contexte);
    etat.ResumeTiming();
    const Examen examen = controle.examiner(contexte.conversation_id, "r1", reponse);
    caracteres = examen.texte.size();
    benchmark::DoNotOptimize(examen);
  }
  etat.counters["reponse"] = static_cast<double>(reponse.size());
  etat.counters["gardee"] = static_cast<double>(caracteres);
}
BENCHMARK(BM_examiner_une_reponse_web)->ArgName("memoire")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
