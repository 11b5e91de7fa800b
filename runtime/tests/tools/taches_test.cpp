// The task list of a conversation: the refusal of two tasks in progress, the
// bound of conversations held, and the closing control that sends the agent
// back once while tasks are unfinished.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commun/commun.hpp"
#include "support/contexte_d_outil.hpp"
#include "tools/tools.hpp"

namespace orvalin::tools {
namespace {

using commun::Json;

Json liste(const std::vector<std::pair<std::string, std::string>>& taches) {
  Json todos = Json::array();
  for (const auto& [contenu, statut] : taches) todos.push_back({{"content", contenu}, {"status", statut}});
  return Json{{"todos", todos}};
}

TEST(ListeDeTaches, rend_la_liste_marquee_et_la_garde_pour_la_conversation) {
  ListeDeTaches outil;
  const auto r = outil.executer(liste({{"Lire le CCTP", "completed"}, {"Chiffrer le lot 2", "in_progress"},
                                       {"Relire le devis", "pending"}}),
                                soutien::contexte_d_outil("c1", "r1"));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.mutation, false);
  EXPECT_EQ(r.contenu, "Liste de tâches (1/3 faites) :\n1. [x] Lire le CCTP\n2. [>] Chiffrer le lot 2\n3. [ ] Relire le devis");
  EXPECT_EQ(outil.taches("c1").size(), 3U);
  EXPECT_TRUE(outil.taches("c2").empty());

  const auto vide = outil.executer(liste({}), soutien::contexte_d_outil("c1", "r1"));
  EXPECT_EQ(vide.contenu, "Liste de tâches (0/0 faites) :");
  EXPECT_TRUE(outil.taches("c1").empty());
}

TEST(ListeDeTaches, refuse_deux_taches_en_cours_sans_rien_garder) {
  ListeDeTaches outil;
  outil.executer(liste({{"Lire", "pending"}}), soutien::contexte_d_outil("c", "r"));
  const auto r = outil.executer(liste({{"A", "in_progress"}, {"B", "in_progress"}, {"C", "pending"}}),
                                soutien::contexte_d_outil("c", "r"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.mutation, false);
  EXPECT_EQ(r.contenu,
            "todo_write : 2 tâches in_progress ; une seule à la fois. Renvoie la liste avec une seule tâche "
            "in_progress, les autres pending ou completed.");
  EXPECT_EQ(outil.taches("c"), (std::vector<Tache>{{"Lire", "pending"}}));
}

TEST(ListeDeTaches, oublie_la_conversation_la_moins_recemment_ecrite_au_dela_de_cinquante) {
  ListeDeTaches outil;
  for (int i = 0; i < 50; ++i)
    outil.executer(liste({{"t", "pending"}}), soutien::contexte_d_outil("c" + std::to_string(i), "r"));
  // c0 written again becomes the most recent: c1 is the one pushed out.
  outil.executer(liste({{"t", "pending"}}), soutien::contexte_d_outil("c0", "r"));
  outil.executer(liste({{"t", "pending"}}), soutien::contexte_d_outil("c50", "r"));
  EXPECT_FALSE(outil.taches("c0").empty());
  EXPECT_TRUE(outil.taches("c1").empty());
  EXPECT_FALSE(outil.taches("c2").empty());
  EXPECT_FALSE(outil.taches("c50").empty());
}

TEST(ControleDesTaches, renvoie_l_agent_tant_qu_une_tache_n_est_pas_faite) {
  auto outil = std::make_shared<ListeDeTaches>();
  ControleDesTaches controle(outil);
  EXPECT_EQ(controle.examiner("c", "r", "Fini.").reparation, std::nullopt);

  outil->executer(liste({{"Lire le CCTP", "completed"}, {"Chiffrer le lot 2", "in_progress"},
                         {"Relire le devis", "pending"}}),
                  soutien::contexte_d_outil("c", "r"));
  const auto examen = controle.examiner("c", "r", "Fini.");
  EXPECT_EQ(examen.texte, "Fini.");
  EXPECT_EQ(examen.reparation,
            "Ta liste de tâches n'est pas finie : « Chiffrer le lot 2 » ; « Relire le devis ». Termine-les et "
            "vérifie-les, puis mets la liste à jour ; si l'une ne peut pas être faite, dis exactement pourquoi dans "
            "ton compte rendu.");
  EXPECT_EQ(controle.examiner("autre", "r", "Fini.").reparation, std::nullopt);

  outil->executer(liste({{"Lire le CCTP", "completed"}, {"Chiffrer le lot 2", "completed"}}),
                  soutien::contexte_d_outil("c", "r"));
  EXPECT_EQ(controle.examiner("c", "r", "Fini.").reparation, std::nullopt);
}

}  // namespace
}  // namespace orvalin::tools
