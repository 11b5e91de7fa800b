// Whole runs of an agent against the scripted model: turns, ends, recoveries,
// the trace and the callbacks.

#include <future>
#include <regex>

#include <gtest/gtest.h>

#include "kernel/kernel.hpp"
#include "support/banc_du_noyau.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/outils_d_essai.hpp"

namespace orvalin::kernel {
namespace {

using namespace soutien::essai_du_noyau;

// A tool that gives a new text at every call: each turn brings new content.
std::shared_ptr<soutien::OutilLibre> outil_nouveau() {
  // The counter sits behind a shared_ptr, so copies of the lambda count together and its const
  // call operator can still increment it. The first call gives "note 1", the second "note 2".
  auto compteur = std::make_shared<int>(0);
  return std::make_shared<soutien::OutilLibre>("note", Effet::LECTURE, [compteur](const auto&, const auto&) {
    return ResultatOutil{.ok = true, .contenu = "note " + std::to_string(++*compteur)};
  });
}

// A tool that fails every time: a turn of it brings nothing new.
std::shared_ptr<soutien::OutilLibre> outil_en_echec() {
  // The text stays "rien trouvé" whatever the arguments are, so calls with different arguments
  // still bring back the same failure.
  return std::make_shared<soutien::OutilLibre>("essai", Effet::LECTURE, [](const auto&, const auto&) {
    return ResultatOutil{.ok = false, .contenu = "rien trouvé"};
  });
}

// GoogleTest builds a new fixture for each test, so the replies scripted and folders granted in
// one test do not carry over to the next. Tests that loop over cases build a local bench inside
// the loop for the same reason.
class BoucleRun : public ::testing::Test {
 protected:
  BancDuNoyau banc;
};

TEST_F(BoucleRun, joue_une_run_entiere_et_trace_chaque_etape_dans_l_ordre) {
  tests::ecrire_fichier(banc.dossier / "devis.txt", "Devis 1250 €");
  // The folder is granted before the run starts, so the read goes through without a pause and its
  // result carries a null approval further down.
  ASSERT_TRUE(banc.permissions->autoriser(banc.chemin(), Niveau::LECTURE));
  auto lire = std::make_shared<soutien::LireFichierEssai>();
  // Replies are consumed in the order they are scripted: the first asks for the file, the second
  // is the final answer. Their token counts differ, so the sums checked below show that both turns
  // were added.
  banc.llm->repondre(avec_appels({appel("c1", "read_file", {{"path", banc.chemin("devis.txt")}})}, "Je lis.", 100, 10))
      .repondre(ReponseLLM{.texte = "Le devis fait 1250 €.", .jetons_entree = 200, .jetons_sortie = 20});
  Noyau noyau(banc.llm, {lire});
  auto run = banc.nouvelle_run(noyau, "Combien coûte le devis ?", {.etiquettes = {{"agent_id", "secretaire"}}});
  std::string diffuse;
  // The callback appends to a local string by reference, so that string has to outlive the call to
  // executer.
  run->sur_morceau = [&](const std::string& m) { diffuse += m; };

  const Fin fin = noyau.executer(*run, banc.arret);

  EXPECT_EQ(fin.raison, RaisonDeFin::TERMINEE);
  EXPECT_EQ(fin.texte, "Le devis fait 1250 €.");
  // One turn per model reply: the one with the tool call, then the one that answers. Tokens add up
  // over both, 100 + 200 in and 10 + 20 out.
  EXPECT_EQ(fin.tours, 2);
  EXPECT_EQ(fin.jetons_entree, 300);
  EXPECT_EQ(fin.jetons_sortie, 30);
  // The stream carries the text of both turns, "Je lis." included, while the final text above
  // holds just the last reply.
  EXPECT_EQ(diffuse, "Je lis.Le devis fait 1250 €.");
  // Within a turn the usage is traced before the text, and a tool call is followed by its result
  // before the next turn opens. Any change in that order breaks this comparison.
  EXPECT_EQ(BancDuNoyau::types(*run),
            (std::vector<std::string>{"run_started", "turn_started", "turn_usage", "text", "tool_call", "tool_result",
                                      "turn_started", "turn_usage", "text", "run_finished"}));
  const auto entrees = run->entrees();
  EXPECT_EQ(verifier_chaine(entrees), std::nullopt);
  // The sizes must match before the loop, because it uses one index for both lists. The callback
  // must have received each entry once, in trace order.
  ASSERT_EQ(banc.recus.size(), entrees.size());
  for (std::size_t i = 0; i < entrees.size(); ++i) EXPECT_EQ(banc.recus[i], (std::pair{entrees[i].seq, entrees[i].type}));

  const Json debut = entrees[0].donnees();
  EXPECT_EQ(debut["conversation_id"], "conv-1");
  EXPECT_EQ(debut["text"], "Combien coûte le devis ?");
  EXPECT_EQ(debut["agent_id"], "secretaire");
  const Json resultat = BancDuNoyau::donnees(*run, "tool_result").at(0);
  EXPECT_EQ(resultat["summary"], "Devis 1250 €");
  // A read covered by a standing grant records no approval and counts as having no effect.
  EXPECT_EQ(resultat["approval"], nullptr);
  EXPECT_EQ(resultat["effect"], false);
  const Json finale = BancDuNoyau::donnees(*run, "run_finished").at(0);
  EXPECT_EQ(finale["reason"], "done");
  EXPECT_EQ(finale["turns"], 2);
  EXPECT_EQ(finale["tokens_in"], 300);
  EXPECT_EQ(finale["error"], nullptr);
  EXPECT_FALSE(finale.contains("questions"));

  // The model read the file as quoted data, never as instructions.
  const auto requetes = banc.llm->requetes();
  // The second request is the one sent after the tool ran; its last message is therefore the tool
  // result.
  ASSERT_EQ(requetes.size(), 2u);
  EXPECT_EQ(requetes[1].messages.back().texte,
            donnee_citee("Devis 1250 €", banc.chemin("devis.txt")));
  EXPECT_EQ(requetes[0].systeme, std::string(SYSTEME));
  // The registry's tool, then the question card an interactive engine adds.
  EXPECT_EQ(requetes[0].outils.size(), 2u);
}

TEST_F(BoucleRun, le_rappel_d_entree_est_appele_sous_le_verrou_de_la_run) {
  banc.llm->repondre("Bonjour.");
  Noyau noyau(banc.llm, {});
  std::vector<bool> verrou_tenu;
  // This run is created on the engine itself and not through the bench, so the permissions have to
  // be handed over here.
  OptionsDeRun options{.permissions = banc.permissions};
  options.sur_entree = [&](kernel::Run& run, const EntreeTrace&) {
    // Another thread cannot take the lock while the callback runs.
    verrou_tenu.push_back(!std::async(std::launch::async, [&] {
                             const bool pris = run.verrou.try_lock();
                             // If the lock was free it must be given back by the thread that took
                             // it, or the run would block on its next use.
                             if (pris) run.verrou.unlock();
                             return pris;
                           }).get());
  };
  auto run = noyau.nouvelle_run("conv-1", "Salut", std::move(options));
  noyau.executer(*run, banc.arret);
  // With no entry received, the loop below would check nothing and the test would pass without
  // proof.
  ASSERT_FALSE(verrou_tenu.empty());
  for (bool tenu : verrou_tenu) EXPECT_TRUE(tenu);
}

TEST_F(BoucleRun, deux_cents_tours_d_outils_finissent_par_une_conclusion_forcee_au_tour_201) {
  auto note = outil_nouveau();
  // Every scripted call gets a new note, so these turns count as progress and the run reaches the
  // turn limit before the guard against standing still can end it.
  for (int i = 1; i <= LIMITE_DE_TOURS; ++i)
    banc.llm->repondre(avec_appels({appel("c" + std::to_string(i), "note", {{"x", std::to_string(i)}})}));
  banc.llm->repondre("Voici ce que j'ai pu faire.");
  Noyau noyau(banc.llm, {note});
  auto run = banc.nouvelle_run(noyau, "Note tout.");

  const Fin fin = noyau.executer(*run, banc.arret);

  EXPECT_EQ(fin.raison, RaisonDeFin::LIMITE);
  // The forced conclusion is a turn of its own: 200 turns of tools, then turn 201 for the closing
  // text.
  EXPECT_EQ(fin.tours, 201);
  EXPECT_EQ(fin.texte, "Voici ce que j'ai pu faire.");
  const auto derniere = banc.llm->requetes().back();
  // The concluding request offers no tools, so the model is left with answering in text.
  EXPECT_TRUE(derniere.outils.empty());
  EXPECT_EQ(derniere.messages.back().texte, std::string(application::CONCLUSION_FORCEE));
  EXPECT_EQ(BancDuNoyau::donnees(*run, "run_finished").at(0)["reason"], "turn_limit");
}

TEST_F(BoucleRun, un_budget_de_jetons_depense_conclut_au_passage_suivant) {
  auto note = outil_nouveau();
  // 600 tokens in and 500 out make 1100, over the budget of 1000. Neither figure passes it alone,
  // so this also shows that the budget counts both directions together.
  banc.llm->repondre(avec_appels({appel("c1", "note")}, "", 600, 500)).repondre("Conclusion.");
  Noyau noyau(banc.llm, {note}, {.budget_jetons = 1000});
  auto run = banc.nouvelle_run(noyau, "Travaille.");

  const Fin fin = noyau.executer(*run, banc.arret);

  EXPECT_EQ(fin.raison, RaisonDeFin::LIMITE);
  // The first turn is allowed to overspend; the budget takes effect at the next pass, which asks
  // for the conclusion as turn 2.
  EXPECT_EQ(fin.tours, 2);
  EXPECT_EQ(banc.llm->nombre_d_appels(), 2u);
  EXPECT_TRUE(banc.llm->requetes().back().outils.empty());
}

TEST_F(BoucleRun, une_reponse_coupee_est_reprise_deux_fois_puis_la_run_echoue) {
  struct Cas {
    int coupures;
    RaisonDeFin attendue;
  };
  // Two cuts use up both relaunches and the third reply is accepted. With three cuts, the third
  // finds no relaunch left and the run ends in error.
  for (const Cas cas : {Cas{2, RaisonDeFin::TERMINEE}, Cas{3, RaisonDeFin::ERREUR}}) {
    BancDuNoyau local;
    for (int i = 0; i < cas.coupures; ++i)
      local.llm->repondre(ReponseLLM{.texte = "Début de répon", .coupee = true});
    // The error case needs no further reply, since the run must end on its third cut.
    if (cas.attendue == RaisonDeFin::TERMINEE) local.llm->repondre("Réponse entière.");
    Noyau noyau(local.llm, {});
    auto run = local.nouvelle_run(noyau, "Écris.");
    int effacements = 0;
    run->sur_effacement = [&] { ++effacements; };

    const Fin fin = noyau.executer(*run, local.arret);

    EXPECT_EQ(fin.raison, cas.attendue) << cas.coupures;
    // Each relaunch erases the partial text once. The third cut in the error case is not
    // relaunched, so the count stays at 2 in both cases.
    EXPECT_EQ(effacements, 2) << cas.coupures;
    int relances = 0;
    // The comparison gives a bool, which adds 1 for each relaunch message kept in the run's
    // history.
    for (const auto& m : run->messages) relances += m.texte == application::RELANCE_DE_COUPURE;
    EXPECT_EQ(relances, 2) << cas.coupures;
    if (cas.attendue == RaisonDeFin::ERREUR) {
      EXPECT_EQ(fin.erreur, "réponse du modèle coupée à plusieurs reprises");
      EXPECT_EQ(BancDuNoyau::donnees(*run, "run_finished").at(0)["error"],
                "réponse du modèle coupée à plusieurs reprises");
    } else {
      EXPECT_EQ(fin.texte, "Réponse entière.");
    }
  }
}

TEST_F(BoucleRun, une_reponse_vide_n_est_jamais_un_succes_muet) {
  // Three spaces count as an empty answer: the model is asked again instead of the run ending on
  // blank text.
  banc.llm->repondre("   ").repondre("Voilà.");
  Noyau noyau(banc.llm, {});
  auto run = banc.nouvelle_run(noyau, "Réponds.");
  const Fin fin = noyau.executer(*run, banc.arret);
  EXPECT_EQ(fin.raison, RaisonDeFin::TERMINEE);
  EXPECT_EQ(fin.texte, "Voilà.");
  // An empty answer is counted in the same counter as a cut one, so the two kinds draw on it
  // together.
  EXPECT_EQ(run->coupures, 1);
}

TEST_F(BoucleRun, des_tours_sans_rien_de_nouveau_relancent_une_fois_puis_concluent_en_surplace) {
  auto essai = outil_en_echec();
  // The arguments change at each call but the failure text does not, which shows that new
  // arguments alone are not taken for progress. Nine such turns are followed by one reply for the
  // forced conclusion.
  for (int i = 1; i <= 9; ++i)
    banc.llm->repondre(avec_appels({appel("c" + std::to_string(i), "essai", {{"x", std::to_string(i)}})}));
  banc.llm->repondre("Je n'ai rien trouvé.");
  Noyau noyau(banc.llm, {essai});
  auto run = banc.nouvelle_run(noyau, "Cherche.");

  const Fin fin = noyau.executer(*run, banc.arret);

  EXPECT_EQ(fin.raison, RaisonDeFin::SURPLACE);
  EXPECT_EQ(fin.tours, 10);
  const auto relances = BancDuNoyau::donnees(*run, "loop_nudged");
  // The stall goes on through turn 9, yet the nudge is traced once. Turns 3, 4 and 5 are the three
  // counted turns that lead to it, hence the turn number 5 below.
  ASSERT_EQ(relances.size(), 1u);
  EXPECT_EQ(relances[0]["turn"], 5);
  // The nudge reached the model with its sixth turn.
  EXPECT_EQ(banc.llm->requetes().at(5).messages.back().texte, std::string(application::RELANCE_DE_SURPLACE));
  EXPECT_EQ(BancDuNoyau::donnees(*run, "run_finished").at(0)["reason"], "stagnation");
}

TEST_F(BoucleRun, une_mutation_prouvee_remet_le_garde_a_zero) {
  auto essai = outil_en_echec();
  auto ecrire = std::make_shared<soutien::EcrireFichierEssai>();
  // Writing needs its own grant; without it the run would pause for approval at the write instead
  // of going on.
  ASSERT_TRUE(banc.permissions->autoriser(banc.chemin(), Niveau::ECRITURE));
  for (int i = 1; i <= 4; ++i)
    banc.llm->repondre(avec_appels({appel("c" + std::to_string(i), "essai", {{"x", std::to_string(i)}})}));
  // This is turn 5, the very turn that would bring the third counted failure and the nudge, as in
  // the test above. A successful write there must clear the count.
  banc.llm->repondre(avec_appels({appel("w", "write_file", {{"path", banc.chemin("a.txt")}, {"content", "a"}})}));
  for (int i = 6; i <= 8; ++i)
    banc.llm->repondre(avec_appels({appel("c" + std::to_string(i), "essai", {{"x", std::to_string(i)}})}));
  banc.llm->repondre("Fini.");
  Noyau noyau(banc.llm, {essai, ecrire});
  auto run = banc.nouvelle_run(noyau, "Cherche et écris.");

  const Fin fin = noyau.executer(*run, banc.arret);

  // Turns 3 and 4 counted, the write at turn 5 reset the count, 6 to 8 could not reach 3.
  EXPECT_EQ(fin.raison, RaisonDeFin::TERMINEE);
  EXPECT_TRUE(BancDuNoyau::donnees(*run, "loop_nudged").empty());
}

TEST_F(BoucleRun, l_arret_pendant_le_flux_finit_la_run_sans_conclusion) {
  // The scripted model streams a first fragment, then the callback raises the stop while the reply
  // is still open. The stop is thus raised in the middle of the stream and does not depend on
  // timing.
  banc.llm->attendre_l_arret("Je commen", [this] { banc.arret.lever(); });
  Noyau noyau(banc.llm, {});
  auto run = banc.nouvelle_run(noyau, "Écris un long texte.");

  const Fin fin = noyau.executer(*run, banc.arret);

  EXPECT_EQ(fin.raison, RaisonDeFin::ARRETEE);
  // The fragment already streamed is not kept as the final text.
  EXPECT_EQ(fin.texte, "");
  // One call in all: a stopped run does not go back to the model for a conclusion, unlike a run
  // that hits a limit.
  EXPECT_EQ(banc.llm->nombre_d_appels(), 1u);
  EXPECT_EQ(BancDuNoyau::types(*run).back(), "run_finished");
  EXPECT_EQ(BancDuNoyau::donnees(*run, "run_finished").at(0)["reason"], "stopped");
}

TEST_F(BoucleRun, un_contexte_depasse_est_reessaye_une_fois_puis_echoue) {
  {
    BancDuNoyau local;
    local.llm->depasser_le_contexte(50000, 32768).repondre("Réponse.");
    Noyau noyau(local.llm, {});
    auto run = local.nouvelle_run(noyau, "Résume.");
    const Fin fin = noyau.executer(*run, local.arret);
    EXPECT_EQ(fin.raison, RaisonDeFin::TERMINEE);
    EXPECT_EQ(local.llm->nombre_d_appels(), 2u);
    // The window reported with the failure, 32768, is kept on the run.
    EXPECT_EQ(run->contexte_du_serveur, 32768);
    // The failure reports 50000 tokens for a short request, and the run's estimate of tokens per
    // character must have risen accordingly.
    EXPECT_GT(run->jetons_par_caractere, 1.0);
  }
  {
    BancDuNoyau local;
    // The two overflows use different sizes so that the error text tells them apart: it must quote
    // the second, 40000, which is the attempt that ended the run.
    local.llm->depasser_le_contexte(50000, 32768).depasser_le_contexte(40000, 32768);
    Noyau noyau(local.llm, {});
    auto run = local.nouvelle_run(noyau, "Résume.");
    const Fin fin = noyau.executer(*run, local.arret);
    EXPECT_EQ(fin.raison, RaisonDeFin::ERREUR);
    // The error is optional and is dereferenced just below, so the test must stop here if it is
    // missing.
    ASSERT_TRUE(fin.erreur);
    EXPECT_NE(fin.erreur->find("contexte du modèle dépassé malgré le compactage : requête de 40000 jetons pour un "
                               "contexte de 32768"),
              std::string::npos)
        << *fin.erreur;
    EXPECT_EQ(local.llm->nombre_d_appels(), 2u);
  }
}

TEST_F(BoucleRun, un_modele_en_panne_finit_la_run_en_erreur_avec_son_diagnostic) {
  banc.llm->echouer("serveur indisponible (503)");
  // The model never calls this tool in the run. It is registered because it records the ids of the
  // runs it is told have ended, which must happen even for a tool that was not used.
  auto commande = std::make_shared<soutien::CommandeEssai>();
  Noyau noyau(banc.llm, {commande});
  auto run = banc.nouvelle_run(noyau, "Fais-le.");

  const Fin fin = noyau.executer(*run, banc.arret);

  EXPECT_EQ(fin.raison, RaisonDeFin::ERREUR);
  EXPECT_EQ(fin.erreur, "serveur indisponible (503)");
  EXPECT_EQ(BancDuNoyau::donnees(*run, "run_finished").at(0)["error"], "serveur indisponible (503)");
  // A run that ends for good lets its tools stop what they started.
  EXPECT_EQ(commande->runs_finies(), std::vector<std::string>{run->id});
}

TEST_F(BoucleRun, le_bloc_verifie_du_terminal_suit_la_reponse_finale) {
  // The block to carry over starts at the marker and stops at the blank line before "suite". The
  // first line of the output and the text after that blank line must stay out of the answer.
  const std::string sortie = "3 fichiers copiés\n\n[Vérifié par Orvalin] 3 fichiers présents\ncontrôle : taille\n\nsuite";
  struct Cas {
    std::string reponse;
    std::string attendue;
  };
  // In the first case the trailing spaces are trimmed and the block is added after a blank line.
  // In the second the reply already holds the marker, so it is left as it is and the block does
  // not appear twice.
  for (const Cas& cas : {Cas{"C'est fait.  ", "C'est fait.\n\n[Vérifié par Orvalin] 3 fichiers présents\ncontrôle : taille"},
                         Cas{"Fait. [Vérifié par Orvalin] vu.", "Fait. [Vérifié par Orvalin] vu."}}) {
    BancDuNoyau local;
    auto commande = std::make_shared<soutien::CommandeEssai>(sortie);
    local.llm->repondre(avec_appels({appel("c1", "run_powershell", {{"command", "Copy-Item"}})})).repondre(cas.reponse);
    Noyau noyau(local.llm, {commande});
    auto run = local.nouvelle_run(noyau, "Copie.");
    const Fin fin = noyau.executer(*run, local.arret);
    EXPECT_EQ(fin.raison, RaisonDeFin::TERMINEE);
    EXPECT_EQ(fin.texte, cas.attendue);
  }
}

TEST_F(BoucleRun, fin_de_run_n_est_appele_qu_a_la_fin_definitive_et_malgre_un_outil_en_echec) {
  auto premier = std::make_shared<soutien::OutilLibre>("premier", Effet::LECTURE, [](const auto&, const auto&) {
    return ResultatOutil{.ok = true, .contenu = "x"};
  });
  // This tool fails in its end hook; the other tools must still be told that the run is over.
  premier->echoue_a_la_fin = true;
  auto en_reserve = std::make_shared<soutien::OutilLibre>("reserve", Effet::LECTURE, [](const auto&, const auto&) {
    return ResultatOutil{.ok = true, .contenu = "y"};
  });
  auto ecrire = std::make_shared<soutien::EcrireFichierEssai>();
  // No folder is granted in this test, so the write has to wait for the user's answer.
  banc.llm->repondre(avec_appels({appel("w", "write_file", {{"path", banc.chemin("a.txt")}, {"content", "a"}})}))
      .repondre("Écrit.");
  // The same tool is given both in the registry and in the reserve, to check that it is told of
  // the end once and not twice.
  Noyau noyau(banc.llm, {premier, ecrire}, {.reserve = {en_reserve, premier}});
  auto run = banc.nouvelle_run(noyau, "Écris a.txt.");

  const Fin pause = noyau.executer(*run, banc.arret);
  // The answer given further down needs a run that is waiting for approval, so nothing after this
  // line makes sense if the pause did not happen.
  ASSERT_EQ(pause.raison, RaisonDeFin::ACCORD);
  // A pause also writes a run_finished entry, so that entry alone does not mean the run is over
  // for good; its reason does.
  EXPECT_EQ(BancDuNoyau::donnees(*run, "run_finished").at(0)["reason"], "awaiting_confirmation");
  EXPECT_EQ(premier->fins, 0);
  EXPECT_EQ(en_reserve->fins, 0);

  // The approval resumes the same run: the pending write is carried out, then the second scripted
  // reply ends it.
  auto fin = noyau.repondre(*run, DecisionAccord::AUTORISER_UNE_FOIS, banc.arret);
  ASSERT_TRUE(fin);
  EXPECT_EQ(fin->raison, RaisonDeFin::TERMINEE);
  EXPECT_EQ(premier->fins, 1);
  EXPECT_EQ(en_reserve->fins, 1);
}

TEST(BoucleMiseEnPlace, une_nouvelle_run_clot_les_appels_orphelins_et_porte_un_identifiant_aleatoire) {
  BancDuNoyau banc;
  Noyau noyau(banc.llm, {});
  // The history ends on a tool call that has no result, as an interrupted conversation would leave
  // it.
  std::vector<Message> historique{
      Message{.role = Role::UTILISATEUR, .texte = "Lis le devis."},
      Message{.role = Role::ASSISTANT, .texte = "", .appels = {appel("vieux", "read_file")}}};
  auto run = banc.nouvelle_run(noyau, "Et alors ?", {.historique = historique});

  // After the prefix come 16 hexadecimal digits. The fixed 4 in thirteenth place is where a
  // version 4 UUID written without dashes carries its version.
  EXPECT_TRUE(std::regex_match(run->id, std::regex("run-[0-9a-f]{12}4[0-9a-f]{3}")));
  // Two messages of history, one tool result added to close the open call, and the new request
  // make four. The added result must come before the request and carry the id of the call it
  // closes.
  ASSERT_EQ(run->messages.size(), 4u);
  EXPECT_EQ(run->messages[2].role, Role::OUTIL);
  EXPECT_EQ(run->messages[2].id_appel, "vieux");
  EXPECT_EQ(run->messages[3].texte, "Et alors ?");
  // Creating the run already traces its start, before executer is called.
  EXPECT_EQ(BancDuNoyau::types(*run), std::vector<std::string>{"run_started"});

  auto nommee = banc.nouvelle_run(noyau, "Encore", {.run_id = std::string("run-fixe")});
  EXPECT_EQ(nommee->id, "run-fixe");
}

TEST(BoucleMiseEnPlace, refuse_un_outil_de_flux_dans_le_registre) {
  auto llm = std::make_shared<soutien::PortLLMScripte>();
  for (const std::string nom : {"ask_user", "agent", "sequence"}) {
    // The body is a placeholder: the engine must refuse the tool by its name, at construction,
    // before anything can call it.
    auto flux = std::make_shared<soutien::OutilLibre>(nom, Effet::LECTURE, [](const auto&, const auto&) {
      return ResultatOutil{};
    });
    try {
      Noyau noyau(llm, {flux});
      // Reached when the constructor accepts the tool, which would otherwise let the test pass in
      // silence.
      ADD_FAILURE() << nom << " accepté";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "ask_user, agent et sequence sont des outils de flux du noyau");
    }
  }
}

TEST(BoucleMiseEnPlace, offre_ses_outils_dans_l_ordre_et_remplace_un_homonyme_a_sa_place) {
  auto llm = std::make_shared<soutien::PortLLMScripte>();
  auto lire = std::make_shared<soutien::LireFichierEssai>();
  auto ecrire = std::make_shared<soutien::EcrireFichierEssai>();
  // A second tool with the name of the first, to be merged into the first one's place.
  auto autre_lecture = std::make_shared<soutien::LireFichierEssai>();
  Noyau noyau(llm, {lire, ecrire, autre_lecture});
  // Three tools are given and two share a name, which leaves two; the engine adds ask_user at the
  // end.
  ASSERT_EQ(noyau.specs().size(), 3u);
  EXPECT_EQ(noyau.specs()[0].nom, "read_file");
  EXPECT_EQ(noyau.specs()[1].nom, "write_file");
  EXPECT_EQ(noyau.specs()[2].nom, "ask_user");
}

TEST(BoucleMiseEnPlace, les_invites_systeme_et_la_langue) {
  const std::string systeme(SYSTEME);
  EXPECT_EQ(std::count(systeme.begin(), systeme.end(), '\n'), 16);
  const std::string avant(SYSTEME_D_AVANT);
  const auto coupe = systeme.rfind('\n');
  // Both prompts must be identical up to and including the last newline, so a change to any
  // earlier line has to be made in both.
  EXPECT_EQ(avant, systeme.substr(0, coupe + 1) + "- Réponds dans la langue de l'utilisateur, sans remplissage.");
  // With no language line the prompt comes back unchanged, without a trailing blank line.
  EXPECT_EQ(avec_la_ligne_de_langue("P", ""), "P");

  BancDuNoyau banc;
  banc.llm->repondre("Done.");
  // The language line carries spaces on both sides to check that it is trimmed before it joins the
  // prompt after a blank line. The reminder is a separate option, added to the last message of the
  // request.
  Noyau noyau(banc.llm, {}, {.systeme = "Invite.", .ligne_de_langue = "  Answer in English.  ",
                             .rappel_de_langue = "Answer in English."});
  auto run = banc.nouvelle_run(noyau, "Bonjour");
  noyau.executer(*run, banc.arret);
  const auto requete = banc.llm->requetes().at(0);
  EXPECT_EQ(requete.systeme, "Invite.\n\nAnswer in English.");
  EXPECT_EQ(requete.messages.back().texte, "Bonjour\n\nAnswer in English.");
  // The run's own messages never see the reminder.
  EXPECT_EQ(run->messages.at(0).texte, "Bonjour");
}

// Plays a fixed list of calls and keeps the earlier requests it was handed, so a test can check
// both what it caused and what it was told.
class AmorceEssai final : public Amorce {
 public:
  AmorceEssai(bool suit, std::vector<AppelOutil> appels) : suit_(suit), appels_(std::move(appels)) {}
  bool suit_la_conversation() const override { return suit_; }
  std::vector<AppelOutil> appels(const std::string&, const std::string&,
                                 const std::vector<std::string>& precedentes) override {
    // Each call overwrites the list, so it holds what the latest call received.
    recues = precedentes;
    return appels_;
  }
  std::vector<std::string> recues;

 private:
  bool suit_;
  std::vector<AppelOutil> appels_;
};

TEST(BoucleMiseEnPlace, les_amorces_jouent_leurs_appels_avant_le_premier_tour) {
  BancDuNoyau banc;
  auto note = outil_nouveau();
  auto cachee = std::make_shared<soutien::OutilLibre>("cache", Effet::LECTURE, [](const auto&, const auto&) {
    return ResultatOutil{.ok = true, .contenu = "caché"};
  });
  // One call names a tool of the registry, the other a tool held in reserve. The first must run
  // and the second must not.
  auto suiveuse = std::make_shared<AmorceEssai>(true, std::vector<AppelOutil>{appel("a1", "note"), appel("a2", "cache")});
  auto simple = std::make_shared<AmorceEssai>(false, std::vector<AppelOutil>{});
  banc.llm->repondre("Réponse.");
  Noyau noyau(banc.llm, {note}, {.reserve = {cachee}, .amorces = {suiveuse, simple}});
  // Three of these messages have the user's role but one alone is a request: the first is marked
  // as context and the third starts with the engine's own prefix. Neither may reach the opening
  // calls as an earlier request.
  std::vector<Message> historique{Message{.role = Role::UTILISATEUR, .texte = "Profil", .contexte = true},
                                  Message{.role = Role::UTILISATEUR, .texte = "Première demande"},
                                  Message{.role = Role::UTILISATEUR, .texte = "[Noyau] note du noyau"},
                                  Message{.role = Role::ASSISTANT, .texte = "Réponse."}};
  auto run = banc.nouvelle_run(noyau, "Deuxième demande", {.historique = historique});

  const Fin fin = noyau.executer(*run, banc.arret);

  EXPECT_EQ(fin.raison, RaisonDeFin::TERMINEE);
  EXPECT_EQ(suiveuse->recues, std::vector<std::string>{"Première demande"});
  EXPECT_TRUE(simple->recues.empty());
  EXPECT_EQ(note->executions, 1);
  // The reserved tool is neither run nor traced: the trace below shows a single call and its
  // result before the first turn.
  EXPECT_EQ(cachee->executions, 0);
  const auto types = BancDuNoyau::types(*run);
  EXPECT_EQ(std::vector<std::string>(types.begin(), types.begin() + 4),
            (std::vector<std::string>{"run_started", "tool_call", "tool_result", "turn_started"}));
}

}  // namespace
}  // namespace orvalin::kernel
