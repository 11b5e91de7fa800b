// One `web_research` call of the local model with a model and ports that
// answer at once: the tool's own work (JSON steps read, results merged, three
// pages of 200 sentences windowed and cited, the answer written). Aim: 5 ms.

#include <limits>
#include <string>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>

#include "kernel/kernel.hpp"

namespace {

using namespace orvalin::kernel;

// Answers each JSON step at once, the citation naming two sentences that carry the figure.
class ModeleImmediat : public PortLLM {
 public:
  // The step is recognised by comparing the system prompt with the constants of `application`, and
  // a prompt equal to none of the three gets the final JSON with its answer and citation. Nothing
  // is kept between calls.
  ReponseLLM completer(const RequeteLLM& requete, const EvenementArret&, const SurTexte&,
                       const SurEffacement&) override {
    if (requete.systeme == application::SYSTEME_REECRITURE)
      return {.texte = R"({"question": "Quel est le lambda de la plaque Placo BA13 hydro ?"})"};
    if (requete.systeme == application::SYSTEME_REQUETES)
      return {.texte = R"({"requetes": ["lambda Placo BA13 hydro", "fiche technique BA13 hydro", "conductivité plaque hydro"]})"};
    // The three choices stay within the fifteen results the benchmark supplies, five for each of
    // its three searches.
    if (requete.systeme == application::SYSTEME_CHOIX) return {.texte = R"({"choix": [2, 7, 11]})"};
    return {.texte = R"({"reponse": "Le lambda de la plaque BA13 hydro est de 0,25 W/m.K.", "phrases": [41, 42]})"};
  }
};

PageNumerotee page_de(const std::string& url) {
  PageNumerotee page{.url = url, .titre = "Fiche technique Placo BA13 hydro", .date = "2026-12-15", .phrases = {}};
  // Sentences are numbered from 1, and number 42 repeats word for word the answer the scripted
  // model gives, so that text, this number and the cited numbers change together.
  for (int i = 1; i <= 200; ++i)
    page.phrases.emplace_back(i, i == 42 ? "Le lambda de la plaque BA13 hydro est de 0,25 W/m.K."
                                         : "Article " + std::to_string(i) +
                                               ". La plaque de plâtre hydrofuge de type H1 mesure 12,5 mm d'épaisseur "
                                               "selon le DTU 25.41, l'entraxe des montants est de 60 cm.");
  return page;
}

void BM_un_appel_de_web_research(benchmark::State& etat) {
  std::vector<RechercheFaite> recherches(3);
  std::vector<PageNumerotee> pages;
  for (int q = 0; q < 3; ++q)
    for (int r = 0; r < 5; ++r) {
      // `q * 5 + r` runs from 0 to 14 (q = 2, r = 4 gives 14), so no two results share a URL and
      // each finds its own page.
      const std::string url = "https://site" + std::to_string(q * 5 + r) + ".fr/fiche";
      recherches[static_cast<std::size_t>(q)].resultats.push_back(
          {.titre = "Fiche " + std::to_string(q * 5 + r), .url = url, .extrait = "La plaque BA13 hydro et son lambda."});
      pages.push_back(page_de(url));
    }
  // The counter runs on through the whole benchmark; the modulo keeps it within the three prepared
  // searches, whatever the query text says.
  std::size_t requete = 0;
  // Both lambdas hold references to the locals above, which must therefore outlive the tool.
  OptionsRechercheWebLocale options{
      .chercher = [&](const std::string&) { return recherches[requete++ % 3]; },
      .lire = [&](const std::string& url, const EvenementArret&) -> std::variant<PageNumerotee, std::string> {
        // The page goes back as a copy, so copying its 200 sentences is part of the measured time.
        for (const auto& p : pages)
          if (p.url == url) return p;
        return std::string("introuvable");
      },
      .recherches_par_run = std::numeric_limits<std::int64_t>::max(),
      .lectures_par_run = std::numeric_limits<std::int64_t>::max()};
  RechercheWebLocale outil(std::make_shared<ModeleImmediat>(), std::move(options));
  ContexteOutil contexte;
  // Each iteration reuses these ids, so a limit counted per run would add up over the iterations;
  // hence the maxima above.
  contexte.conversation_id = "conv";
  contexte.run_id = "run";
  const orvalin::commun::Json arguments{{"question", "Et pour le modèle hydro ?"},
                                        {"suite_de", "Quel est le lambda de la plaque Placo BA13 ?"}};
  for (auto _ : etat) {
    auto resultat = outil.executer(arguments, contexte);
    // A result without `tiers` reports an error, so a call that cited nothing does not pass for a
    // fast one.
    if (!resultat.tiers) etat.SkipWithError("aucune source citée");
    benchmark::DoNotOptimize(resultat);
  }
}
BENCHMARK(BM_un_appel_de_web_research)->Unit(benchmark::kMillisecond);

}  // namespace
