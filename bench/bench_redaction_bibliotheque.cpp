// Filling a whole trade library: 10 point files of 15 paragraphs with one
// variant each (300 texts of three to five sentences), every sentence put to
// the elements rule, over a register that gives every slot the library asks
// and declares only part of the elements its sentences name.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "kernel/redaction/redaction.hpp"

namespace {

using namespace orvalin::kernel::redaction;
using orvalin::commun::JsonOrdonne;

// Sentences of a trade's know-how: slots, elements of the company and of the
// site, schedules, pronouns that follow their antecedent.
const char* const PHRASES[] = {
    "{conducteur}, conducteur de travaux, suit le chantier et réunit les intervenants.",
    "{chefs_equipe}, chef d'équipe plaquiste, organise et vérifie la pose des ossatures.",
    "Les ouvrages sont implantés au laser depuis les axes du plan de {site}.",
    "Une nacelle est mise en place pour les plafonds de grande hauteur.",
    "Les découpes sont faites à la scie avec aspiration à la source.",
    "Lorsque le site dispose d'onduleurs, leur alimentation est maintenue pendant les coupures.",
    "Le chantier est nettoyé chaque jour et les déchets triés avant leur départ.",
    "Il vérifie les tolérances de planéité à la règle de deux mètres.",
    "Les livraisons passent par {acces} aux heures convenues avec {acheteur}.",
    "Les équipements de protection sont portés par chaque compagnon.",
    "Les plaques sont stockées à plat dans un local ventilé du site.",
    "Un point d'arrêt est tenu avant la fermeture des cloisons.",
    "L'équipe compte {effectif_plaquistes} plaquistes encadrés par {chefs_equipe}.",
    "Les électriciens habilités B1V et BR interviennent sur les réseaux.",
    "Les matériaux sont approvisionnés depuis {depot} avec {materiel_levage}.",
    "Ces contrôles sont consignés sur la fiche d'autocontrôle du lot.",
    "Une zone témoin est réalisée et validée avant la suite des travaux.",
    "La permanence téléphonique répond à toute heure pendant la garantie.",
    "Les cloisons provisoires isolent la zone de travail des locaux occupés.",
    "Le registre est tenu par {chefs_equipe} et remis à {acheteur} en fin de journée.",
};
// The count follows the array, 20 at present, so a sentence can be added without touching the
// modulo in `texte_de`.
constexpr std::size_t NOMBRE_DE_PHRASES = sizeof PHRASES / sizeof PHRASES[0];

// Builds a repeatable text by walking `PHRASES` in steps of 3 from a start set by the seed: seed 1
// with four sentences takes indices 7, 10, 13 and 16. As 3 and 20 share no factor, no sentence
// comes twice in a text of up to 20; a table whose size is a multiple of 3 would repeat sooner.
std::string texte_de(std::size_t graine, std::size_t phrases) {
  std::string texte;
  for (std::size_t k = 0; k < phrases; ++k) {
    if (k) texte += ' ';
    texte += PHRASES[(graine * 7 + k * 3) % NOMBRE_DE_PHRASES];
  }
  return texte;
}

// Builds the tables directly in memory, so no TOML is read from disk despite the file names.
Bibliotheque bibliotheque_du_metier() {
  std::vector<FichierDeBibliotheque> fichiers;
  for (std::size_t f = 0; f < 10; ++f) {
    JsonOrdonne table = {{"corps", "platrerie"}, {"point", "Point " + std::to_string(f)}, {"paragraphes", JsonOrdonne::array()}};
    for (std::size_t p = 0; p < 15; ++p) {
      // Numbers the paragraphs across files, from 0 to 149 (f = 9, p = 14), which keeps the ids
      // unique in the whole library.
      const std::size_t n = f * 15 + p;
      // The variant takes another seed and a shifted length, so it is never its paragraph's own
      // text: for n = 2 the text has five sentences from seed 2, the variant three from seed 7.
      // `ordre` cycles through 0, 10, 20 and 30.
      table["paragraphes"].push_back({{"id", "p" + std::to_string(n)},
                                      {"texte", texte_de(n, 3 + n % 3)},
                                      {"variantes", {texte_de(n + 5, 3 + (n + 1) % 3)}},
                                      {"ordre", static_cast<int>(n % 4) * 10},
                                      {"sources", {"NF DTU 25.41", "Contrôle chaque jour des tolérances"}},
                                      {"exige", {"conducteur"}}});
    }
    fichiers.push_back({"platrerie/point_" + std::to_string(f) + ".toml", std::move(table)});
  }
  return bibliotheque_depuis(fichiers);
}

// Asks the library which slots it needs and gives each a placeholder, such as "la valeur de
// depot", then sets the named entries. The order matters: run last, the loop would overwrite the
// real values with placeholders.
Registre registre_complet(const Bibliotheque& bibliotheque) {
  Registre registre;
  for (const auto& nom : emplacements_demandes(bibliotheque)) registre[nom] = "la valeur de " + nom;
  registre["conducteur"] = "M. Roux";
  registre["chefs_equipe"] = "A. Martin et B. Durand";
  registre["materiel_levage"] = "Lève-plaque manuel";
  registre["effectif_plaquistes"] = "six";
  // These declarations answer words in the sentences, such as B1V, laser or scie, and not slots in
  // braces: no sentence of `PHRASES` asks for them by name. No line here declares the nacelle or
  // the onduleurs that other sentences mention.
  registre["habilitations_declarees"] = "B1V BR";
  registre["materiel_laser"] = "Laser rotatif";
  registre["outillage_de_coupe"] = "oui";
  registre["equipements_de_protection"] = "oui";
  return registre;
}

// The library and its register are built once before the loop, so the time covers the walk and the
// calls to `remplir` alone.
void BM_remplir_toute_la_bibliotheque(benchmark::State& state) {
  const auto bibliotheque = bibliotheque_du_metier();
  const auto registre = registre_complet(bibliotheque);
  std::size_t textes = 0;
  std::size_t places = 0;
  for (auto _ : state) {
    // Reset at each pass, so the reported counters describe one walk of the library and do not
    // grow with the number of iterations.
    textes = 0;
    places = 0;
    for (const auto& [point, paragraphes] : bibliotheque)
      for (const auto& p : paragraphes)
        for (const auto& texte : p.textes) {
          ++textes;
          const auto rempli = remplir(texte, p, registre);
          // `has_value()` adds 1 or 0: a text that `remplir` gives up counts in `textes` only, and
          // the gap between the two counters is the number of refusals.
          places += rempli.has_value();
          benchmark::DoNotOptimize(rempli);
        }
  }
  state.counters["textes"] = static_cast<double>(textes);
  state.counters["remplis"] = static_cast<double>(places);
}
BENCHMARK(BM_remplir_toute_la_bibliotheque)->Unit(benchmark::kMillisecond);

}  // namespace
