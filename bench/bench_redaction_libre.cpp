// A freely drafted section of 8 points and 150 requirements written against a
// scripted model that answers every point at once with a plausible text of
// about 250 words: what is measured is the code's own work (relevance, the
// register, facts and homes, the material served to each point, the sentence
// checks against every quote, repeats and the section controls). Aim: 50 ms
// of code for the whole section.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "kernel/redaction/redaction.hpp"
#include "support/llm_scripte.hpp"

namespace {

using namespace orvalin::kernel::redaction;
using orvalin::kernel::ReponseLLM;
using orvalin::kernel::RequeteLLM;

// The code below indexes these two arrays with literal `% 10` and `% 6`, so a change in their
// length must be carried there too.
const char* const SUJETS[] = {"les sols", "les menuiseries", "les plinthes", "les cloisons", "les plafonds",
                              "les radiateurs", "les portes", "les escaliers", "les gaines", "les façades"};
const char* const GESTES[] = {"protégés par un film", "poncés avec soin", "lessivés puis rincés",
                              "rebouchés à l'enduit", "balisés pendant les travaux", "contrôlés par le conducteur"};

// The titles are more than labels: they key the notes and the library and name the points of a
// link, so those must be built from this same list. Only the eighth point has `moyens` set.
std::vector<PointDeTrame> huit_points() {
  std::vector<PointDeTrame> points;
  for (int i = 1; i <= 8; ++i)
    points.push_back({.titre = "Point de méthode " + std::to_string(i),
                      .attendu = "protection, préparation, finitions",
                      .moyens = i == 8});
  return points;
}

// Opens one empty list per point, in outline order, then deals the 150 requirements out by `i %
// 8`. Requirement 8 goes to the first point and 1 to the second; the first and last points get 18
// each, the others 19. Fewer than eight points would make the index run past the end.
std::vector<std::pair<std::string, std::vector<Exigence>>> notes_du_banc(const std::vector<PointDeTrame>& points) {
  std::vector<std::pair<std::string, std::vector<Exigence>>> notes;
  for (const auto& p : points) notes.emplace_back(p.titre, std::vector<Exigence>{});
  for (int i = 1; i <= 150; ++i) {
    const std::string n = std::to_string(i);
    std::string citation = "Article " + n + " du CCTP : " + SUJETS[i % 10] + " sont " + GESTES[i % 6] +
                           " avant la mise en peinture, dans les locaux occupés du bâtiment " + std::to_string(i % 7) +
                           ".";
    // Six quotes (25, 50 and so on to 150) become a price and four (31, 62, 93, 124) speak of
    // other lots. No number up to 150 is a multiple of both, so neither replaces the other.
    if (i % 25 == 0) citation = "Le montant de la variante " + n + " est de 1 200 € HT.";
    if (i % 31 == 0) citation = "Les lots 06 et 10 interviennent avant la peinture du niveau " + n + ".";
    // The id is padded to three digits: 7 gives E007, 42 gives E042, 150 gives E150. Pages stay
    // between 1 and 40.
    notes[static_cast<std::size_t>(i % 8)].second.push_back(
        {.id = (i < 10 ? "E00" : i < 100 ? "E0" : "E") + n, .texte = "Exigence " + n, .citation = citation,
         .piece = "Lot_05-CCTP.pdf", .page = i % 40 + 1});
  }
  return notes;
}

// Each point receives the same texts word for word; only the title in front keeps the ids apart.
// The slots {depot} and {conducteur} both have a value in the benchmark's `emplacements`.
Bibliotheque bibliotheque_du_banc(const std::vector<PointDeTrame>& points) {
  Bibliotheque b;
  for (const auto& p : points)
    b[p.titre] = {{.id = p.titre + "-a", .textes = {"Avant toute mise en peinture, les livraisons partent du {depot}.",
                                                    "Les livraisons partent du {depot} avant chaque phase."}},
                  {.id = p.titre + "-b", .textes = {"{conducteur}, conducteur de travaux, valide chaque support."}}};
  return b;
}

// About 250 words in three paragraphs: commitments, a copied quote, a number
// served by nothing, the depot presented again.
std::string reponse_du_point(std::size_t graine) {
  std::string texte;
  for (std::size_t paragraphe = 0; paragraphe < 3; ++paragraphe) {
    for (std::size_t phrase = 0; phrase < 5; ++phrase) {
      // Within a reply `k` takes fifteen consecutive values, and the pair of subject and gesture
      // returns only after 30, so none of these sentences repeats inside it. The next seed starts
      // 3 further on: replies 0 and 1 share the twelve sentences of k = 3 to 14, which gives
      // repeats from one point to the next.
      const std::size_t k = graine * 3 + paragraphe * 5 + phrase;
      texte += std::string("Nous veillons à ce que ") + SUJETS[k % 10] + " soient " + GESTES[(k * 5) % 6] +
               " et que chaque compagnon respecte le phasage convenu avec le maître d'œuvre. ";
    }
    texte += "Le matériel part du dépôt de Villeurbanne avec le camion Iveco. ";
    texte += "Notre équipe compte 640 compagnons. ";
    texte += std::string("Article 12 du CCTP : ") + SUJETS[2] + " sont " + GESTES[2] +
             " avant la mise en peinture, dans les locaux occupés du bâtiment 5.\n\n";
  }
  return texte;
}

void BM_section_libre_de_150_exigences(benchmark::State& state) {
  const auto points = huit_points();
  OptionsLibres options;
  options.trame = points;
  options.notes = notes_du_banc(points);
  options.bibliotheque = bibliotheque_du_banc(points);
  options.emplacements = {{"conducteur", "Paul Durand"},
                          {"entreprise", "Peintures Martin"},
                          {"depot", "Dépôt de Villeurbanne"},
                          {"delai_intervention", "4 heures"},
                          {"produits", "peintures Tollens"}};
  options.contextes = {"site_occupe"};
  options.systeme = "Tu rédiges le mémoire technique.";
  options.consigne = "{point}\n{attendu}\n{contraintes}\n{matiere}\n{liens}\n{registre}\n{deja_dit}";
  for (int i = 0; i < 12; ++i)
    options.moyens.push_back({"Camion Iveco " + std::to_string(i), "1", "Livraisons"});
  // The index word "occupés" stands in every ordinary quote of `notes_du_banc`, through "locaux
  // occupés", but in none of the ten price or other-lot quotes.
  options.liens = {{.id = "occupe", .contrainte = "Site occupé", .indices = {"occupés"},
                    .points = {points[0].titre, points[3].titre},
                    .reponse = "Les zones de travail sont balisées ; une nacelle est mise en place"}};
  // The lists must be filled before `filtre_de_pertinence` receives the outline. None of the
  // benchmark's quotes contains either word.
  Trame trame;
  trame.hors_du_lot = {"carrelage"};
  trame.hors_section = {"penalit"};
  options.pertinence = filtre_de_pertinence(trame);
  options.roles = {{"DIUO", "coordonnateur"}};
  options.lot = "Lot 05 Peinture";
  // The replies are written before the loop, so composing them is not counted as drafting time.
  std::vector<std::string> reponses;
  for (std::size_t i = 0; i < 8; ++i) reponses.push_back(reponse_du_point(i));
  std::size_t phrases_retirees = 0;
  for (auto _ : state) {
    // A new model and a counter back at 0 make each pass serve the same replies from the first one
    // on; the modulo still answers if a section asks more than eight times.
    orvalin::soutien::PortLLMScripte llm;
    std::size_t n = 0;
    llm.repondre_selon([&](const RequeteLLM&) { return ReponseLLM{.texte = reponses[n++ % 8]}; });
    const SectionLibre section = rediger_section_libre(llm, "Méthodologie d'exécution", options);
    // The journal entries add up over all passes, hence the division by the number of iterations
    // below, which gives the mean for one section.
    phrases_retirees += section.journal.size();
    // `blocs()` is called inside the loop, so assembling the section's blocks belongs to the
    // measured time.
    benchmark::DoNotOptimize(section.blocs());
  }
  state.counters["retirees"] = static_cast<double>(phrases_retirees) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_section_libre_de_150_exigences)->Unit(benchmark::kMillisecond);

}  // namespace
