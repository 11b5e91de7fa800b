// A library-built section of 150 requirements over a frame of eight points
// (a site point, six method points, a means point), written against a
// scripted model that answers every pass at once: what is measured is the
// code's own work between passes (relevance, register, assignment, paragraph
// choice and filling, engagements, repeats, coverage, constraints, means
// tables, assembly, warnings). Aim: 150 ms for the section, 0.1 ms of code or
// less per pass (counter `par_passe`). The engagement-template mode of the
// same section is measured too.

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

// Order matters as much as content: the texts below pick words by arithmetic on the index, so
// moving one changes which requirements and paragraphs share a word.
const char* const MOTS_DU_METIER[] = {"réseaux",  "calorifugeage", "désinfection", "planning", "sécurité",
                                      "contrôle", "réception",     "gravats",      "balisage", "astreinte",
                                      "badge",    "consignation",  "rinçage",      "essais",   "robinetterie"};
// Derived from the table, so adding a word cannot push mot() out of bounds.
constexpr std::size_t MOTS = sizeof(MOTS_DU_METIER) / sizeof(MOTS_DU_METIER[0]);

const char* const TITRES[] = {"Le site et ses contraintes",
                              "Organisation et planning",
                              "Réseaux et calorifugeage",
                              "Essais, rinçage et désinfection",
                              "Sécurité, balisage et consignation",
                              "Maintenance, astreinte et dépannage",
                              "Réception et dossier des ouvrages",
                              "Moyens humains et matériels"};
// Written by hand, unlike MOTS: it must equal the number of titles, because loops up to POINTS
// index TITRES directly.
constexpr std::size_t POINTS = 8;

// Wraps around the table, so callers may pass any sum or product: mot(16) is mot(1),
// "calorifugeage".
std::string mot(std::size_t i) { return MOTS_DU_METIER[i % MOTS]; }

// The first point is the site point and the last the means point. Point 0 expects "réseaux,
// sécurité, astreinte", from words 0, 4 and 9.
std::vector<PointDeTrame> trame_du_banc() {
  std::vector<PointDeTrame> trame;
  for (std::size_t i = 0; i < POINTS; ++i)
    trame.push_back({.titre = TITRES[i],
                     .attendu = mot(i) + ", " + mot(i + 4) + ", " + mot(i + 9),
                     .site = i == 0,
                     .moyens = i + 1 == POINTS});
  return trame;
}

// Five paragraphs a point: a base one, three to choose, one a title announces.
Bibliotheque bibliotheque_du_banc() {
  Bibliotheque bibliotheque;
  // Stops one short of POINTS: the means point gets no library entry, which leaves seven points of
  // five paragraphs, 35 in all.
  for (std::size_t i = 0; i + 1 < POINTS; ++i) {
    // The key is the point's title, taken from the same table as the frame, so paragraphs and
    // points agree on it exactly.
    auto& paragraphes = bibliotheque[TITRES[i]];
    // The base paragraph has two wordings, both with {conducteur}, which options_du_banc must
    // therefore fill.
    paragraphes.push_back({.id = "socle-" + std::to_string(i),
                           .textes = {"{conducteur}, conducteur de travaux, organise le lot " + mot(i) +
                                          " avec le maître d'œuvre. Les compagnons suivent le " + mot(i + 1) + ".",
                                      "Le " + mot(i) + " est suivi par {conducteur} du début à la fin."},
                           .ordre = 10,
                           .socle = true,
                           .couvre = {mot(i)}});
    // Orders 20 to 22 place the choices between the base paragraph (10) and the announced one
    // (60). For i = 0 and k = 1, the paragraph is about "planning", covers "planning" and
    // "réception", and has order 21.
    for (std::size_t k = 0; k < 3; ++k)
      paragraphes.push_back({.id = "choix-" + std::to_string(i) + "-" + std::to_string(k),
                             .textes = {"Le " + mot(i + k + 2) + " est traité par l'équipe de {chefs_equipe}. Il est "
                                        "contrôlé avant la réception du lot."},
                             .ordre = 20 + static_cast<std::int64_t>(k),
                             .couvre = {mot(i + k + 2), mot(i + k + 5)},
                             .sens = "Traitement du " + mot(i + k + 2)});
    // The same sentence is given to the seven points, though only the title "Maintenance,
    // astreinte et dépannage" contains the covered word.
    paragraphes.push_back({.id = "annonce-" + std::to_string(i),
                           .textes = {"Une astreinte est tenue pendant toute la durée du chantier."},
                           .ordre = 60,
                           .couvre = {"astreinte"}});
  }
  return bibliotheque;
}

// The words, the delay and the source document repeat every 15 requirements: E001 and E016 differ
// only in their numbers and page, which gives the duplicate detection close pairs to compare.
std::vector<Exigence> exigences_du_banc() {
  std::vector<Exigence> exigences;
  for (std::size_t i = 1; i <= 150; ++i) {
    const std::string n = std::to_string(i);
    // Ids are padded to three digits: E004, E040, E140. Requirement 4 asks for "sécurité" and
    // "essais" (28 % 15 = 13); its quotation names "rinçage" and "contrôle" with a delay of 4 % 5
    // + 2 = 6 hours. Delays stay between 2 and 6 hours.
    exigences.push_back(
        {.id = (i < 10 ? "E00" : i < 100 ? "E0" : "E") + n,
         .texte = "Le titulaire doit assurer le " + mot(i) + " et le " + mot(i * 7) + " de la phase " + n + ".",
         .citation = "Article " + n + " : le titulaire devra assurer le " + mot(i * 3) + " et le " + mot(i * 5) +
                     " des installations pendant toute la durée du chantier, sous " + std::to_string(i % 5 + 2) +
                     " heures.",
         .piece = i % 3 == 0 ? "RC.pdf" : "Lot_05-CCTP.pdf",
         .page = static_cast<std::int64_t>(i % 40 + 1)});
  }
  return exigences;
}

// Row 0 reads "Moyen réseaux", "1", "Sert au planning": the use is taken three words after the
// name.
std::vector<LigneDeMoyens> moyens_du_banc() {
  std::vector<LigneDeMoyens> lignes;
  for (std::size_t i = 0; i < 12; ++i)
    lignes.push_back({"Moyen " + mot(i), std::to_string(i + 1), "Sert au " + mot(i + 3)});
  return lignes;
}

// As in the other benches, the opening tags are the contract with the scripted model in mesurer.
// No classification template is set here; the template benchmark adds it.
Consignes consignes_du_banc() {
  Consignes c;
  c.systeme = "Tu rédiges le mémoire technique d'une entreprise de plomberie.";
  c.affectation = "[a-affectation]\n{trame}\n{exigence}";
  c.choisir = "[b-choix] {exigence}\n{sens}";
  c.couverture = "[d-couverture] {exigence}\n{texte}";
  c.engager = "[c-engagement] {exigence}\n{phrase}";
  return c;
}

OptionsDeBibliotheque options_du_banc() {
  OptionsDeBibliotheque options;
  options.trame = trame_du_banc();
  options.bibliotheque = bibliotheque_du_banc();
  // The first two values fill the placeholders written in the library paragraphs.
  options.emplacements = {{"conducteur", "Marc Roy"}, {"chefs_equipe", "Luc Blanc et Paul Noir"},
                          {"acheteur", "le centre hospitalier"}, {"habilitations_declarees", "B1V H0V"}};
  options.contextes = {"sante", "site_occupe"};
  options.consignes = consignes_du_banc();
  // None of the generated requirements contains these stems, so the 150 are not thinned out by
  // them.
  options.hors_section = {"penalit", "factur"};
  options.sans_engagement = {"reception"};
  options.graine = "/docs/memoire.pdf|Lot 05 : Plomberie";
  options.faits = {"Douze plombiers qualifiés.", "Deux camions ateliers.", "Astreinte 7 jours sur 7."};
  options.moyens = moyens_du_banc();
  options.lot = "Lot 05 : Plomberie";
  return options;
}

// The section built once per iteration against a fresh scripted model.
void mesurer(benchmark::State& state, const OptionsDeBibliotheque& options) {
  const auto exigences = exigences_du_banc();
  std::size_t passes = 0;
  std::size_t blocs = 0;
  for (auto _ : state) {
    orvalin::soutien::PortLLMScripte llm;
    // Restarts at zero with each iteration, so the same sequence of requests gets the same answers
    // and iterations stay comparable.
    std::size_t rang = 0;
    llm.repondre_selon([&](const RequeteLLM& requete) {
      // Assignments, choices and coverage checks share one counter, so an answer depends on the
      // request's rank among the three kinds; adding or reordering passes shifts the answers that
      // follow. Assignments run from 1 to 7 and never name point 8, the means point. Choices
      // alternate by parity, and a coverage check is refused when the rank is a multiple of 4.
      const std::string& demande = requete.messages.back().texte;
      ReponseLLM r;
      if (demande.starts_with("[a-affectation]")) r.texte = std::to_string(rang++ % (POINTS - 1) + 1);
      else if (demande.starts_with("[b-choix]")) r.texte = rang++ % 2 == 0 ? "Oui." : "Non.";
      else if (demande.starts_with("[c-engagement]")) r.texte = "Nous nous engageons à le faire.";
      else if (demande.starts_with("[c-classement]")) r.texte = R"({"type": "delai_intervention"})";
      else r.texte = rang++ % 4 == 0 ? "non" : "oui";
      return r;
    });
    const auto section = rediger_section_de_bibliotheque(llm, "Méthodologie d'exécution", exigences, options);
    passes += section.passes.size();
    blocs += section.blocs.size();
    benchmark::DoNotOptimize(section.blocs.data());
  }
  state.counters["passes"] = static_cast<double>(passes) / static_cast<double>(state.iterations());
  state.counters["blocs"] = static_cast<double>(blocs) / static_cast<double>(state.iterations());
  // Takes the passes of the whole run, not the average: kIsRate divides them by the run's time and
  // kInvert turns the result over. 3000 passes in 0.3 s give 0.0001 s per pass, the 0.1 ms aimed
  // at.
  state.counters["par_passe"] = benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kIsRate |
                                                                                   benchmark::Counter::kInvert);
}

// One engagement request per requirement that is not a near-duplicate.
void BM_section_de_bibliotheque_de_150_exigences(benchmark::State& state) { mesurer(state, options_du_banc()); }
BENCHMARK(BM_section_de_bibliotheque_de_150_exigences)->Unit(benchmark::kMillisecond);

// One classification per requirement, sentences written from the templates.
void BM_section_de_bibliotheque_par_gabarits(benchmark::State& state) {
  auto options = options_du_banc();
  // Emptying this template and setting the classification one is what switches the mode; the rest
  // of the options is shared with the other benchmark.
  options.consignes.engager.clear();
  options.consignes.classer = "[c-classement] {exigence}\n{types}";
  // The first id must equal the type in the model's scripted answer, "delai_intervention". Its
  // stem "assur" occurs in the 150 requirements ("assurer"), and their quotations state a delay in
  // hours. The second type is not named by the scripted answer.
  options.types_d_engagement = {
      {.id = "delai_intervention", .nom = "Délai d'intervention", .indices = {"assur"},
       .gabarit = "Nous intervenons sous {delai} après l'appel."},
      {.id = "effectif", .nom = "Effectif", .gabarit = "Nous affectons {nombre} personnes au chantier.",
       .moyen = "Elles sont encadrées par {conducteur}."}};
  mesurer(state, options);
}
// The unit applies to the reported times; the counter par_passe stays in seconds.
BENCHMARK(BM_section_de_bibliotheque_par_gabarits)->Unit(benchmark::kMillisecond);

}  // namespace
