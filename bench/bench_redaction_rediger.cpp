// One whole `rediger` call over 150 requirements and 8 headings against a
// scripted model that answers every pass at once, the production stubbed:
// what is measured is the code's own work (the grid read and deduplicated,
// the headings, the sections' passes between model answers, the single means
// table, the result). Aims: library path on local capacities ≤ 150 ms; free
// drafting on the hub's capacities ≤ 50 ms. The counter `passes` is the
// number of model passes of one call.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kernel/redaction/redaction.hpp"
#include "support/llm_scripte.hpp"

namespace {

using namespace orvalin::kernel;
using namespace orvalin::kernel::redaction;
using orvalin::commun::JsonOrdonne;

// Eighteen subjects, matched by the % 18 used throughout; the facts read the first fourteen
// directly, without a modulus.
const char* const SUJETS[] = {"moyens humains", "planning",  "réseaux",   "déchets",   "sécurité",  "qualité",
                              "essais",         "réception", "nacelle",   "astreinte", "balisage",  "désinfection",
                              "calorifugeage",  "formation", "contrôles", "environnement", "bruit", "poussières"};
// The order matters: plan_du_banc pairs title i with row i of its keywords, and takes title 1 as
// the section of the trade's frame.
const char* const TITRES[] = {"Moyens humains et matériels", "Méthodologie d'exécution", "Planning",
                              "Hygiène et sécurité",          "Qualité",                  "Environnement",
                              "Réception",                    "Clauses administratives"};

// 150 records whose words differ enough to be kept apart.
JsonOrdonne grille_du_banc() {
  JsonOrdonne g = JsonOrdonne::array();
  for (int i = 1; i <= 150; ++i) {
    const std::string n = std::to_string(i);
    // Record 2 asks for "réseaux" (2 % 18) with phase2, lot2 and zone14, while its quotation names
    // "balisage" (10 % 18), on page 3. Text and quotation share a subject only when i is a
    // multiple of 9. Pages run from 1 to 40, and record 40 is back on page 1.
    g.push_back({{"id", "E" + n},
                 {"text", std::string("Le titulaire décrit ") + SUJETS[i % 18] + " phase" + n + " lot" + n + " zone" +
                              std::to_string(i * 7)},
                 {"quote", "Article " + n + " du CCTP : le titulaire précise " + SUJETS[(i * 5) % 18] + "."},
                 {"file", "/dce/CCTP.pdf"},
                 {"page", i % 40 + 1},
                 {"criterion", "Valeur technique"}});
  }
  return g;
}

// Stands in for the company's data with fixed answers that ignore their arguments. One instance
// serves the whole run, which works because its methods are const and return by value.
class MatiereDuBanc final : public MatiereDeRedaction {
 public:
  // Built once with the object, so the timed calls pay for copying the grid but not for composing
  // its 150 records.
  JsonOrdonne releves = grille_du_banc();
  JsonOrdonne grille(const std::string&) const override { return releves; }
  std::vector<std::string> faits() const override {
    std::vector<std::string> f;
    for (int i = 0; i < 14; ++i) f.push_back(std::string("L'entreprise maîtrise ") + SUJETS[i] + " sur ses chantiers");
    return f;
  }
  RolesDuProfil roles() const override {
    return {.texte = "Marc Roy : conducteur de travaux", .exclusifs = {{.nom = "Marc Roy", .fonction = "conducteur de travaux"}}};
  }
  std::vector<Photo> photos() const override { return {{.chemin = "/photos/nacelle.jpg", .description = "Nacelle"}}; }
  std::string emetteur() const override { return "Plomberie Roy"; }
  // The key "conducteur" must stay: the library paragraphs of plan_du_banc contain {conducteur}.
  Registre emplacements(const std::string&, std::string_view, const std::vector<std::string>&,
                        std::string_view) const override {
    return {{"conducteur", "Marc Roy"}, {"effectif_total", "12"}};
  }
  std::vector<LigneDeMoyens> moyens() const override {
    std::vector<LigneDeMoyens> m;
    for (int i = 0; i < 12; ++i) m.push_back({"Plombier " + std::to_string(i), "10 ans", "Pose"});
    return m;
  }
  // Writes no file: it reports success and gives the requested path back as produced. Touching the
  // blocks' data keeps the compiler from treating them as unused.
  application::ResultatOutil produire(const application::ContexteOutil&, const std::filesystem::path& chemin,
                                      const std::string&, const Blocs& blocs, const JsonOrdonne&) const override {
    benchmark::DoNotOptimize(blocs.data());
    return {.ok = true, .contenu = "Produit : " + chemin.string(), .mutation = true, .fichiers_produits = {chemin.string()}};
  }
};

std::shared_ptr<PlanDeRedaction> plan_du_banc() {
  auto plan = std::make_shared<PlanDeRedaction>();
  Consignes& c = plan->consignes;
  c.systeme = "Tu rédiges le mémoire technique d'une entreprise de plomberie.";
  // The bracketed tag that opens a template is what the scripted model in mesurer recognises. A
  // tag changed here and not there falls to the default answer "1", which is also how
  // [a-affectation] gets its reply.
  c.points = "[a-points] {titre}\n{exigences}";
  c.affectation = "[a-affectation]\n{trame}\n{exigence}";
  c.paragraphes = "[b-paragraphes] {titre} | {point} | {attendu} | {roles}\n{exigences}\n{profil}\n{deja_dit}";
  c.preuves = "[c-preuves] {titre} | figure {figure}\n{profil}\n{photos}";
  c.relecture = "[d-relecture] {titre}\n{exigences}\n{texte}";
  c.choisir = "[b-choix] {exigence}\n{sens}";
  c.rediger_libre = "[libre] {point}";
  const char* const mots[][2] = {{"moyen", "effectif"}, {"reseau", "essai"}, {"planning", "phase"}, {"securit", "balisage"},
                                 {"qualit", "control"}, {"dechet", "bruit"}, {"recept", "formation"}, {"penalit", "factur"}};
  // Only the last heading, "Clauses administratives", is set aside.
  for (std::size_t i = 0; i < 8; ++i)
    plan->rubriques.push_back({.titre = TITRES[i], .mots = {mots[i][0], mots[i][1]}, .ecartee = i == 7});
  // The fallback heading is "Méthodologie d'exécution", the same title the frame below takes as
  // its section.
  plan->rubriques[1].repli = true;
  Trame t;
  t.id = "plomberie";
  t.nom = "Plomberie sanitaire";
  t.section = TITRES[1];
  t.mots_du_lot = {"plomberie"};
  for (const char* p : {"Le site et ses contraintes", "Réseaux", "Essais, rinçage et désinfection", "Moyens"})
    t.points.push_back({.titre = p, .attendu = "ce que le point montre"});
  // Marks the last point, "Moyens". This has to come before the frame is copied into the plan,
  // since a later change to t would not reach it.
  t.points.back().moyens = true;
  plan->trames = {t};
  std::vector<FichierDeBibliotheque> fichiers;
  for (std::size_t i = 0; i < t.points.size(); ++i) {
    // One table per point with six paragraphs, the first two as base ones. The subjects of "sens"
    // and "couvre" drift apart after point 0: for i = 1 and k = 2 they are "déchets" and
    // "qualité". substr counts bytes, so "réseaux" is cut to "rése"; a new subject with an
    // accented letter across the fifth byte would be split into invalid UTF-8.
    JsonOrdonne table = {{"corps", "plomberie"}, {"point", t.points[i].titre}, {"paragraphes", JsonOrdonne::array()}};
    for (int k = 0; k < 6; ++k)
      table["paragraphes"].push_back({{"id", "p" + std::to_string(i) + "_" + std::to_string(k)},
                                      {"socle", k < 2},
                                      {"sens", std::string("Sens ") + SUJETS[(i + k) % 18]},
                                      {"couvre", JsonOrdonne::array({std::string(SUJETS[(i * 3 + k) % 18]).substr(0, 5)})},
                                      {"texte", "{conducteur}, conducteur de travaux, suit " +
                                                    std::string(SUJETS[(i + k) % 18]) + " pas à pas."}});
    fichiers.push_back({"plomberie " + std::to_string(i), table});
  }
  // The key is the same word as the frame's id and the tables' "corps"; keep the three equal.
  plan->bibliotheque["plomberie"] = bibliotheque_depuis(fichiers);
  return plan;
}

// Steps of 5 over 18 subjects keep a subject from coming twice in one sentence. Sentences start 7
// subjects apart, so the nineteenth (18 * 7 % 18 = 0) repeats the first word for word.
std::string paragraphe_du_banc() {
  std::string texte;
  for (int phrase = 0; phrase < 19; ++phrase) {
    texte += "L'équipe";
    for (int m = 0; m < 11; ++m) texte += std::string(" ") + SUJETS[(phrase * 7 + m * 5) % 18];
    texte += ". ";
  }
  return texte;
}

// Plan, data, paragraph and arguments are built before the loop and stay out of the time. The
// model, the tool and its context are rebuilt in each iteration, so their construction is timed
// and the request log starts empty.
void mesurer(benchmark::State& state, const OptionsDeRediger& options) {
  const auto plan = plan_du_banc();
  const auto matiere = std::make_shared<MatiereDuBanc>();
  const std::string paragraphe = paragraphe_du_banc();
  const orvalin::commun::Json arguments = {
      {"path", "/docs/memoire.pdf"}, {"title", "Mémoire technique"}, {"subtitle", "Lot 05 : plomberie sanitaire"}};
  std::size_t passes = 0;
  for (auto _ : state) {
    auto llm = std::make_shared<orvalin::soutien::PortLLMScripte>();
    llm->repondre_selon([&](const RequeteLLM& requete) {
      // The answer is chosen by how the last message begins, so the filled template must be the
      // last message of the request and keep its tag in front.
      const std::string& demande = requete.messages.back().texte;
      ReponseLLM r;
      if (demande.starts_with("[b-paragraphes]") || demande.starts_with("[libre]")) r.texte = paragraphe;
      else if (demande.starts_with("[c-preuves]")) r.texte = R"({"paragraphe": "Nos moyens."})";
      else if (demande.starts_with("[d-relecture]")) r.texte = R"({"non_couvertes": []})";
      else if (demande.starts_with("[a-points]")) r.texte = "je ne sais pas";
      else if (demande.starts_with("[b-choix]")) r.texte = "oui";
      else r.texte = "1";
      return r;
    });
    Rediger outil(llm, plan, matiere, options);
    application::ContexteOutil contexte;
    const auto resultat = outil.executer(arguments, contexte);
    // A failed call marks the benchmark as failed with the tool's own message, so that a short
    // error path does not pass for a fast run.
    if (!resultat.ok) state.SkipWithError(resultat.contenu.c_str());
    passes += llm->requetes().size();
  }
  // The request logs were summed over the run; dividing by the iterations gives the passes of one
  // call.
  state.counters["passes"] = static_cast<double>(passes) / static_cast<double>(state.iterations());
}

// Empty options leave the capacities at their defaults; this is the library measurement.
void BM_rediger_bibliotheque_150_exigences(benchmark::State& state) { mesurer(state, {}); }
BENCHMARK(BM_rediger_bibliotheque_150_exigences)->Unit(benchmark::kMillisecond);

void BM_rediger_libre_150_exigences(benchmark::State& state) {
  // Overrides the capacities alone: a context of 200000 and a model that is not local. Plan, data
  // and scripted answers stay the same, so the two benchmarks can be compared.
  mesurer(state, {.capacites = [] { return domain::Capacites{.contexte = 200000, .local = false}; }});
}
BENCHMARK(BM_rediger_libre_150_exigences)->Unit(benchmark::kMillisecond);

}  // namespace
