// A guided section of 12 requirements written against a scripted model that
// answers every pass at once: what is measured is the code's own work between
// passes (template fill, reading the answers, the facts served to each point,
// repeats, coverage, the form pass, assembly). Aim: 0.1 ms of code or less per
// pass. The counter `par_passe` is the time of one pass; the locked-facts
// mode of the same section is measured too.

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

const char* const MOTS_DU_METIER[] = {"chantier", "compagnons", "nacelle", "planning", "sécurité", "contrôle",
                                      "réception", "gravats", "balisage", "astreinte", "façade", "échafaudage"};

// A paragraph of about 230 words, sentences of twelve words drawn from the trade.
std::string paragraphe_du_metier(std::size_t graine) {
  std::string texte;
  for (std::size_t phrase = 0; phrase < 19; ++phrase) {
    texte += "L'équipe";
    for (std::size_t m = 0; m < 11; ++m) texte += std::string(" ") + MOTS_DU_METIER[(graine + phrase * 7 + m * 5) % 12];
    texte += ". ";
  }
  return texte;
}

std::vector<Exigence> douze_exigences() {
  std::vector<Exigence> exigences;
  for (int i = 1; i <= 12; ++i) {
    const std::string n = std::to_string(i);
    exigences.push_back({.id = (i < 10 ? "E0" : "E") + n,
                         .texte = "Le titulaire décrit le " + std::string(MOTS_DU_METIER[i % 12]) + " et le " +
                                  MOTS_DU_METIER[(i * 5) % 12] + " de la phase " + n,
                         .citation = "Article " + n + " du CCTP : le titulaire précise les moyens de " +
                                     MOTS_DU_METIER[(i * 7) % 12] + " mis en œuvre pendant toute la durée du chantier.",
                         .piece = "CCTP.pdf",
                         .page = i});
  }
  return exigences;
}

Consignes consignes_du_banc() {
  Consignes c;
  c.systeme = "Tu rédiges le mémoire technique d'une entreprise du bâtiment.";
  c.points = "[a-points] Propose les points de la section {titre} :\n{exigences}";
  c.paragraphes = "[b-paragraphes] {titre} — {point} ({attendu}), rôles : {roles}\n{exigences}\nProfil :\n{profil}\n"
                  "Déjà dit :\n{deja_dit}";
  c.preuves = "[c-preuves] {titre}, figure {figure}\n{profil}\n{photos}";
  c.couverture = "[d-couverture] {exigence}\n{texte}";
  c.forme = "[e-forme]\n{titres}\n{texte}";
  return c;
}

// The model's answers, written once: only the rule's choice is paid per pass.
struct Reponses {
  std::string points = R"(```json
[{"titre": "Organisation du chantier", "exigences": ["E01", "E02", "E03", "E04"]},
 {"titre": "Sécurité et balisage", "exigences": ["E05", "E06", "E07"]},
 {"titre": "Contrôles et réception", "exigences": ["E08", "E09", "E10", "E11"]}]
```)";
  std::vector<std::string> paragraphes{paragraphe_du_metier(0), paragraphe_du_metier(3), paragraphe_du_metier(5)};
  std::string preuves = R"({"paragraphe": "La figure 1 montre la nacelle en façade.", "photo": "nacelle.jpg",
    "legende": "Nacelle en façade", "tableau": {"colonnes": ["Moyen", "Nombre", "Responsable"],
    "lignes": [["Nacelle", 2, "chef de chantier"], ["Camion", 1, null], ["Échafaudage", 40, "compagnons"]]}})";
  std::string forme = R"({"corrections": [{"avant": "planing", "apres": "planning"}], "titres": [], "supprimer": []})";
};

std::vector<std::string> faits_du_banc() {
  std::vector<std::string> faits;
  for (int i = 0; i < 14; ++i)
    faits.push_back("L'entreprise dispose de " + std::string(MOTS_DU_METIER[i % 12]) + " et de " +
                    MOTS_DU_METIER[(i * 5 + 1) % 12] + " pour ses chantiers");
  return faits;
}

// The section written once per iteration against a fresh scripted model.
void mesurer(benchmark::State& state, const OptionsDeSection& options) {
  const auto exigences = douze_exigences();
  const Reponses reponses;
  std::size_t passes = 0;
  for (auto _ : state) {
    orvalin::soutien::PortLLMScripte llm;
    std::size_t paragraphe = 0;
    std::size_t affectation = 0;
    llm.repondre_selon([&](const RequeteLLM& requete) {
      const std::string& demande = requete.messages.back().texte;
      ReponseLLM r;
      if (demande.starts_with("[a-points]")) r.texte = reponses.points;
      else if (demande.starts_with("[a-affectation]")) r.texte = std::to_string(affectation++ % 5 + 1);
      else if (demande.starts_with("[b-attribuer]")) r.texte = "{}";
      else if (demande.starts_with("[b-paragraphes]")) r.texte = reponses.paragraphes[paragraphe++ % 3];
      else if (demande.starts_with("[c-preuves]")) r.texte = reponses.preuves;
      else if (demande.starts_with("[d-couverture]")) r.texte = "oui";
      else r.texte = reponses.forme;
      return r;
    });
    const auto section = rediger_section(llm, "Méthodologie d'exécution", exigences, options);
    passes += section.passes.size();
    benchmark::DoNotOptimize(section.blocs.data());
  }
  state.counters["passes"] = static_cast<double>(passes) / static_cast<double>(state.iterations());
  state.counters["par_passe"] = benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kIsRate |
                                                                                   benchmark::Counter::kInvert);
}

// Points proposed by the model, facts served by point.
void BM_section_guidee_de_douze_exigences(benchmark::State& state) {
  mesurer(state, {.profil = "Entreprise de façades",
                  .photos = {{.chemin = "/photos/nacelle.jpg", .description = "Nacelle en façade"}},
                  .consignes = consignes_du_banc(),
                  .roles = "Chef de chantier : Paul Martin",
                  .exclusifs = {{.nom = "Paul Martin", .fonction = "chef de chantier"}},
                  .faits = faits_du_banc()});
}
BENCHMARK(BM_section_guidee_de_douze_exigences)->Unit(benchmark::kMillisecond);

// The same section with locked facts over a frame of five points: one
// assignment and one coverage pass per requirement, one choice per point.
void BM_section_verrouillee_de_douze_exigences(benchmark::State& state) {
  Consignes consignes = consignes_du_banc();
  consignes.affectation = "[a-affectation]\n{trame}\n{exigence}";
  consignes.attribuer = "[b-attribuer] {point} : {attendu}\n{exigences}\n{faits}";
  consignes.reecrire = "[d-reecriture] {point} : {attendu}\n{texte}\n{exigences}\n{profil}\n{roles}";
  mesurer(state, {.photos = {{.chemin = "/photos/nacelle.jpg", .description = "Nacelle en façade"}},
                  .consignes = consignes,
                  .trame = {{.titre = "Organisation du chantier", .attendu = "Planning et phasage"},
                            {.titre = "Sécurité", .attendu = "Balisage et protections"},
                            {.titre = "Moyens", .attendu = "Nacelle, échafaudage", .moyens = true},
                            {.titre = "Déchets", .attendu = "Tri des gravats"},
                            {.titre = "Réception", .attendu = "Contrôle et réception"}},
                  .exclusifs = {{.nom = "Paul Martin", .fonction = "chef de chantier"}},
                  .faits = faits_du_banc()});
}
BENCHMARK(BM_section_verrouillee_de_douze_exigences)->Unit(benchmark::kMillisecond);

}  // namespace
