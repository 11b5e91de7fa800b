/*
 * Checks how a tool built on OutilGenerique behaves when it is called through the Outil port, with
 * two small tools as subjects. LireNote overrides targets and the approval reason and can fail;
 * Saluer supplies its execution alone. In both, raw Json given to the port reaches the overrides
 * as Arguments, already read against the tool's model with defaults filled in. The tests follow
 * that path: the offered schema, a good call, arguments the model rejects, and what the port
 * answers for a tool that overrides nothing else.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kernel/kernel.hpp"

namespace {

using orvalin::commun::Json;
using namespace orvalin::kernel;

const Modele& modele_de_lecture() {
  // Built once, and C++ guarantees that even when several threads arrive first. The order of the
  // fields matters: the refusal message lists "path, lignes" in the order declared here.
  static const Modele m = modele("LireNote")
                              .champ("path", texte().min(1).description("Note to read."))
                              .champ("lignes", entier().min(1).optionnel(20).description("Lines to read."));
  return m;
}

// A small reading tool with targets, an approval reason and a failure of its own.
class LireNote final : public OutilGenerique {
 public:
  LireNote()
      : OutilGenerique("lire_note", "Reads a note.", Effet::LECTURE, modele_de_lecture(),
                       "Les notes peuvent contenir des données du client.") {}

  // Counts entries into the body, so a test can prove that rejected arguments never got that far.
  // It is atomic so that the count holds if calls overlap.
  std::atomic<int> executions{0};

 protected:
  ResultatOutil executer_avec(const Arguments& a, const ContexteOutil& contexte) override {
    ++executions;
    // The text carries no tool name: the caller receives "lire_note : note introuvable", with the
    // name put in front.
    if (a.texte("path") == "absente.txt") return echec("note introuvable");
    ResultatOutil r;
    r.ok = true;
    r.contenu = a.texte("path") + " : " + std::to_string(a.entier("lignes")) + " lignes, tour " +
                std::to_string(contexte.tour);
    r.mutation = false;
    return r;
  }
  std::vector<Cible> cibles_avec(const Arguments& a) const override {
    return {Cible{a.texte("path"), Niveau::LECTURE}};
  }
  std::optional<std::string> raison_d_accord_avec(const Arguments& a, const ContexteOutil&) const override {
    // The limit itself passes: 1000 lines need no reason, 1001 do.
    if (a.entier("lignes") > 1000) return "lecture de plus de 1000 lignes";
    return std::nullopt;
  }
};

// A tool that declares nothing beyond its execution.
class Saluer final : public OutilGenerique {
 public:
  Saluer() : OutilGenerique("saluer", "Says hello.", Effet::PAROLE, modele("Saluer").champ("nom", texte())) {}

 protected:
  ResultatOutil executer_avec(const Arguments& a, const ContexteOutil&) override {
    ResultatOutil r;
    r.ok = true;
    r.contenu = "Bonjour " + a.texte("nom");
    return r;
  }
};

TEST(OutilGenerique, offre_sa_spec_depuis_son_modele) {
  LireNote outil;
  const Outil& port = outil;
  const SpecOutil spec = port.spec();
  EXPECT_EQ(spec.nom, "lire_note");
  EXPECT_EQ(spec.description, "Reads a note.");
  EXPECT_EQ(spec.effet, Effet::LECTURE);
  EXPECT_EQ(spec.avertissement, "Les notes peuvent contenir des données du client.");
  EXPECT_EQ(Json(spec.parametres), Json::parse(R"({
    "type": "object",
    "properties": {
      "path": {"type": "string", "minLength": 1, "description": "Note to read."},
      "lignes": {"type": "integer", "minimum": 1, "default": 20, "description": "Lines to read."}
    },
    "required": ["path"],
    "additionalProperties": false
  })"));
  EXPECT_EQ(spec.parametres, outil.modele().schema_offert());
  EXPECT_EQ(outil.modele(), modele_de_lecture());
  EXPECT_EQ(Saluer().spec().avertissement, std::nullopt);
}

// The schema is made at the first call: runs that ask for it at once all get
// the whole of it, the same as later calls.
TEST(OutilGenerique, offre_le_meme_schema_a_des_fils_qui_le_demandent_ensemble) {
  LireNote outil;
  const Json attendu = Json(modele_de_lecture().schema_offert());
  std::vector<Json> vus(8);
  {
    // The inner braces matter: each jthread joins when the vector is destroyed, so `vus` is read
    // only after the eight writes are done. `vus` has its full size beforehand, so each thread
    // writes to its own element and none moves.
    std::vector<std::jthread> fils;
    for (auto& vu : vus) fils.emplace_back([&outil, &vu] { vu = Json(outil.spec().parametres); });
  }
  for (const auto& vu : vus) EXPECT_EQ(vu, attendu);
  EXPECT_EQ(Json(outil.spec().parametres), attendu);
}

TEST(OutilGenerique, execute_par_le_port_avec_les_arguments_lus) {
  LireNote outil;
  Outil& port = outil;
  ContexteOutil contexte;
  contexte.tour = 3;
  // "lignes" is left out on purpose; the 20 in the expected content is the model's default.
  const Json arguments = {{"path", "chantier.txt"}};

  EXPECT_EQ(port.valider(arguments), std::nullopt);
  const auto cibles = port.cibles(arguments);
  ASSERT_EQ(cibles.size(), 1u);
  EXPECT_EQ(cibles[0].chemin, "chantier.txt");
  EXPECT_EQ(cibles[0].niveau, Niveau::LECTURE);
  EXPECT_EQ(port.raison_d_accord(arguments, contexte), std::nullopt);
  EXPECT_EQ(port.raison_d_accord({{"path", "a"}, {"lignes", 5000}}, contexte), "lecture de plus de 1000 lignes");

  const ResultatOutil r = port.executer(arguments, contexte);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.contenu, "chantier.txt : 20 lignes, tour 3");
  EXPECT_EQ(r.mutation, false);

  const ResultatOutil absente = port.executer({{"path", "absente.txt"}}, contexte);
  EXPECT_FALSE(absente.ok);
  EXPECT_EQ(absente.contenu, "lire_note : note introuvable");
}

TEST(OutilGenerique, arguments_invalides_jamais_executes) {
  LireNote outil;
  Outil& port = outil;
  // Two faults at once: "10" is a string where an integer is due, and "mode" is not declared. Both
  // are reported, joined by "; ", and the valid "path" is not mentioned.
  const Json mauvais = {{"path", "a.txt"}, {"lignes", "10"}, {"mode", "brut"}};
  const std::string erreur = "lignes : doit être un entier; mode : champ non permis (champs permis : path, lignes)";

  EXPECT_EQ(port.valider(mauvais), erreur);
  EXPECT_EQ(port.valider(Json::array()), "arguments : doit être un objet");
  // Targets and reasons are asked of arguments not validated yet (path repair):
  // unreadable arguments give none, and never an exception.
  EXPECT_TRUE(port.cibles(mauvais).empty());
  EXPECT_EQ(port.raison_d_accord(mauvais, ContexteOutil{}), std::nullopt);

  const ResultatOutil r = port.executer(mauvais, ContexteOutil{});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.contenu, "Arguments invalides pour lire_note : " + erreur);
  EXPECT_EQ(outil.executions, 0);
  EXPECT_FALSE(outil.lire(mauvais).ok());
  EXPECT_EQ(outil.lire({{"path", "a.txt"}})->entier("lignes"), 20);
}

TEST(OutilGenerique, donne_les_valeurs_par_defaut_du_port) {
  Saluer outil;
  Outil& port = outil;
  const Json arguments = {{"nom", "Léa"}};
  EXPECT_TRUE(port.cibles(arguments).empty());
  EXPECT_EQ(port.raison_d_accord(arguments, ContexteOutil{}), std::nullopt);
  EXPECT_EQ(port.accord_imperatif(arguments, {}), std::nullopt);
  EXPECT_EQ(port.executer(arguments, ContexteOutil{}).contenu, "Bonjour Léa");
}

}  // namespace
