// Sub-agents and sequences: delegation groups on the pool, the relay of child
// entries and approvals through the parent's counter, once-folders, and
// sequences served range by range.

#include <condition_variable>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "kernel/domain/delegation.hpp"
#include "kernel/kernel.hpp"
#include "support/banc_du_noyau.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/outils_d_essai.hpp"

namespace orvalin::kernel {
namespace {

using namespace soutien::essai_du_noyau;
using Etape = soutien::PortLLMScripte::Etape;

// The last user message of a request: a child's task.
std::string tache(const RequeteLLM& requete) {
  // Walked backwards because tool results may follow the task. Returns an empty string when the
  // request has no user message.
  for (auto it = requete.messages.rbegin(); it != requete.messages.rend(); ++it)
    if (it->role == Role::UTILISATEUR) return it->texte;
  return {};
}

// Lets `n` callers through together, or fails after a bound that only tells
// "came together" from "never did".
class Rendezvous {
 public:
  explicit Rendezvous(int n) : attendus_(n) {}
  bool arriver() {
    std::unique_lock garde(verrou_);
    // The last caller expected brings the count to 0 and wakes the others. The predicate also
    // covers spurious wake-ups and lets that last caller through without waiting. If someone is
    // missing, wait_for gives false after 20 seconds, so a test fails instead of hanging.
    if (--attendus_ == 0) signal_.notify_all();
    return signal_.wait_for(garde, std::chrono::seconds(20), [this] { return attendus_ <= 0; });
  }

 private:
  std::mutex verrou_;
  std::condition_variable signal_;
  int attendus_;
};

// A sub-agent card whose tools can be replaced. Tests that need another name or a turn limit
// change the returned copy.
domain::SousAgent lecteur(std::vector<std::string> outils = {"read_file"}) {
  return domain::SousAgent{.nom = "lecteur", .description = "Lit des pièces.", .consignes = "Relève les délais.",
                           .outils = std::move(outils)};
}

// The arguments of an `agent` call. The type must match a card's name, and the description is what
// error messages quote, as in « Lire ».
Json delegation(const std::string& prompt, const std::string& type = "lecteur") {
  return Json{{"description", "Lire"}, {"prompt", prompt}, {"subagent_type", type}};
}

TEST(CheminsNommes, les_fichiers_puis_les_chemins_existants_du_prompt) {
  tests::DossierTemporaire dossier;
  tests::ecrire_fichier(dossier / "CCTP lot 2.pdf", "x");
  tests::ecrire_fichier(dossier / "plan.pdf", "x");
  const std::string racine = resoudre(dossier.chemin()).string();
  // The expected list has two entries. plan.pdf comes first because `files` is read before the
  // prompt, and its two mentions in the prompt add nothing. The blank string and the number 3 are
  // skipped, and absent.pdf is dropped because it does not exist. "CCTP lot 2.pdf" shows that a
  // path with spaces is found whole, without the comma that follows it.
  const Json arguments{
      {"files", Json::array({racine + "/plan.pdf", " ", 3})},
      {"prompt", "Lis " + racine + "/CCTP lot 2.pdf, pages 1 à 6, puis " + racine + "/plan.pdf et " + racine +
                     "/absent.pdf ; compare avec «" + racine + "/plan.pdf»."}};
  EXPECT_EQ(chemins_nommes(arguments), (std::vector<std::string>{racine + "/plan.pdf", racine + "/CCTP lot 2.pdf"}));
}

// attendre() blocks its thread until its request has had its turn and been answered, so each
// request runs in its own async task and the test thread does the answering.
TEST(GuichetDesSousAgents, une_demande_a_la_fois_et_seulement_la_demande_montree) {
  Guichet guichet;
  EvenementArret arret;
  const auto demande = [](std::string id) {
    return DemandeAccord{.id = std::move(id), .appel = {}, .effet = Effet::ECRITURE, .raison = "r"};
  };
  std::mutex verrou;
  std::condition_variable publiee;
  std::vector<std::string> publiees;
  // Builds the callback the counter runs when a request's turn comes. The id is captured by copy
  // because the callback outlives this call; the lock is needed because it runs on the waiting
  // thread.
  const auto publier = [&](std::string id) {
    return [&, id] {
      std::lock_guard garde(verrou);
      publiees.push_back(id);
      publiee.notify_all();
    };
  };
  const auto attendre_publiees = [&](std::size_t n) {
    std::unique_lock garde(verrou);
    return publiee.wait_for(garde, std::chrono::seconds(20), [&] { return publiees.size() >= n; });
  };
  auto premiere = std::async(std::launch::async, [&] { return guichet.attendre(demande("a"), publier("a"), arret); });
  // Waiting until "a" is published before starting "b" fixes the order. Without it either thread
  // could take the first turn.
  ASSERT_TRUE(attendre_publiees(1));
  auto seconde = std::async(std::launch::async, [&] { return guichet.attendre(demande("b"), publier("b"), arret); });
  EXPECT_EQ(guichet.demande()->id, "a");
  // "b" can't be answered while "a" is the request on show, whether or not its thread has already
  // reached the counter. The error names the id that was refused.
  const auto refus = guichet.repondre("b", DecisionAccord::REFUSER);
  ASSERT_FALSE(refus);
  EXPECT_EQ(refus.erreur().message, "aucune demande de sous-agent en attente : b");
  ASSERT_TRUE(guichet.repondre("a", DecisionAccord::AUTORISER_UNE_FOIS));
  EXPECT_EQ(premiere.get(), DecisionAccord::AUTORISER_UNE_FOIS);
  EXPECT_FALSE(guichet.repondre("a", DecisionAccord::REFUSER));  // stale
  // Answering "a" is what frees the turn: "b" is published only then.
  ASSERT_TRUE(attendre_publiees(2));
  EXPECT_EQ(publiees, (std::vector<std::string>{"a", "b"}));
  // Raising the stop releases a request that is already shown. It ends with no decision, and the
  // counter is left empty.
  arret.lever();
  EXPECT_EQ(seconde.get(), std::nullopt);
  EXPECT_FALSE(guichet.demande());
  EXPECT_EQ(guichet.attendre(demande("c"), publier("c"), arret), std::nullopt);
  EXPECT_EQ(publiees.size(), 2u);  // a stop before the turn publishes nothing
}

class Delegation : public ::testing::Test {
 protected:
  void SetUp() override {
    tests::ecrire_fichier(banc.dossier / "cctp.txt", "Délai : 12 semaines");
    ASSERT_TRUE(banc.permissions->autoriser(banc.chemin(), Niveau::LECTURE));
  }

  // The capacities are given as a function, so the number of children allowed at once is captured
  // by value to stay valid after this method returns.
  OptionsDuNoyau options(std::vector<domain::SousAgent> cartes = {lecteur()}, std::int64_t paralleles = 3) {
    return OptionsDuNoyau{.sous_agents = std::move(cartes),
                          .capacites = [paralleles] { return domain::Capacites{.paralleles = paralleles}; }};
  }

  BancDuNoyau banc;
  std::shared_ptr<soutien::LireFichierEssai> lire = std::make_shared<soutien::LireFichierEssai>();
};

// The delegation tool is inserted after the ordinary tools and before ask_user. With local
// capacities the same cards are served by `sequence` instead of `agent`.
TEST_F(Delegation, la_carte_vient_entre_les_outils_et_la_question) {
  Noyau hub(banc.llm, {lire}, options());
  ASSERT_EQ(hub.specs().size(), 3u);
  EXPECT_EQ(hub.specs()[1].nom, "agent");
  // Compares from "disponibles :" to the end, so the rest of the description can change while the
  // list of cards must close it.
  EXPECT_EQ(hub.specs()[1].description.substr(hub.specs()[1].description.find("disponibles :")),
            "disponibles :\n- lecteur : Lit des pièces.");
  EXPECT_EQ(hub.specs()[2].nom, "ask_user");
  OptionsDuNoyau locales = options();
  locales.capacites = [] { return domain::CAPACITES_LOCALES; };
  Noyau local(banc.llm, {lire}, locales);
  EXPECT_EQ(local.specs()[1].nom, "sequence");
}

TEST_F(Delegation, un_groupe_joue_ensemble_et_ses_resultats_viennent_dans_l_ordre_des_appels) {
  // Both children must be inside their model call at the same moment. Were they played one after
  // the other, the first would wait out the bound and arriver() would give false.
  Rendezvous ensemble(2);
  // The same step serves both children, as either may reach the script first. The answer is built
  // from the task found in the request and not from a fixed text, so each report can be matched to
  // its call.
  const Etape fille = [&](const RequeteLLM& requete, const EvenementArret&, const SurTexte&, const SurEffacement&) {
    EXPECT_TRUE(ensemble.arriver()) << "les deux sous-agents ne jouent pas ensemble";
    // rfind with position 0 tests for a prefix. The order is fixed: the common sub-agent text, the
    // granted folders with their level, then the card's own instructions.
    EXPECT_EQ(requete.systeme.rfind(domain::systeme_sous_agent(false) + "\n\nDossiers accordés à cette tâche :\n- " +
                                        banc.chemin() + " (lecture)\n\nRelève les délais.",
                                    0),
              0u);
    return ReponseLLM{.texte = "  Rapport : " + tache(requete) + "  ", .jetons_entree = 7, .jetons_sortie = 3};
  };
  banc.llm
      ->repondre(avec_appels({appel("a1", "agent", delegation("Tâche une")), appel("a2", "agent", delegation("Tâche deux")),
                              appel("r", "read_file", {{"path", banc.chemin("cctp.txt")}})}))
      .puis(fille)
      .puis(fille)
      .repondre("Synthèse faite.");
  // Two in parallel is the least that lets the rendezvous succeed.
  Noyau noyau(banc.llm, {lire}, options({lecteur()}, 2));
  auto run = banc.nouvelle_run(noyau, "Analyse le dossier");

  const Fin fin = noyau.executer(*run, banc.arret);

  EXPECT_EQ(fin.raison, RaisonDeFin::TERMINEE);
  const auto resultats = BancDuNoyau::donnees(*run, "tool_result");
  std::vector<std::string> ordre;
  for (const auto& r : resultats) ordre.push_back(r["call_id"]);
  // Results follow the order of the calls in the parent's reply, whichever child finishes first,
  // and the plain read keeps its place after them.
  EXPECT_EQ(ordre, (std::vector<std::string>{"a1", "a2", "r"}));
  EXPECT_EQ(resultats[0]["outcome"], (Json{{"state", "completed"}, {"partial", false}}));
  const auto messages = BancDuNoyau::resultats(*run);
  // The report loses its outer spaces and enters the parent's conversation as quoted data
  // attributed to the sub-agent.
  EXPECT_EQ(messages[0].texte, donnee_citee("Rapport : Tâche une", "sous-agent lecteur"));
  // Each child's usage is relayed with its marks and counted in the parent.
  const auto usages = BancDuNoyau::donnees(*run, "turn_usage");
  int relayes = 0;
  for (const auto& u : usages)
    if (u.contains("subagent")) {
      ++relayes;
      EXPECT_EQ(u["subagent"], "lecteur");
      EXPECT_EQ(u["turn"], 1);
    }
  EXPECT_EQ(relayes, 2);
  // 7 input tokens from each of the two children make 14; the parent's scripted replies add none.
  EXPECT_EQ(fin.jetons_entree, 14);
  // Entries relayed from several children must still leave the parent's trace with an unbroken
  // chain.
  EXPECT_EQ(verifier_chaine(run->entrees()), std::nullopt);
}

TEST_F(Delegation, les_fautes_de_l_appel_et_les_fins_partielles_se_disent_dans_le_rapport) {
  // The counter lives in the lambda, hence `mutable`: each execution returns a different text,
  // "note 1", then "note 2".
  auto note = std::make_shared<soutien::OutilLibre>("note", Effet::LECTURE, [n = 0](const auto&, const auto&) mutable {
    return ResultatOutil{.ok = true, .contenu = "note " + std::to_string(++n)};
  });
  domain::SousAgent borne = lecteur({"note"});
  borne.nom = "borne";
  // With a limit of one turn, the child spends it on its tool call and can't finish normally,
  // which leads to the partial report.
  borne.limite_de_tours = 1;
  // Calls x and y fail before any child starts, so they use no scripted reply. z takes the note
  // call and then "Une note lue."; w takes the three blank replies; "Fini." is left for the
  // parent.
  banc.llm
      ->repondre(avec_appels({appel("x", "agent", delegation("Tâche", "inconnu")),
                              appel("y", "agent", delegation("   ")),
                              appel("z", "agent", delegation("Note tout", "borne")),
                              appel("w", "agent", delegation("Rien"))}))
      // One pool thread: the bounded child plays, then the mute one.
      .repondre(avec_appels({appel("n1", "note")}))
      .repondre("Une note lue.")
      .repondre("   ")
      .repondre("   ")
      .repondre("   ")
      .repondre("Fini.");
  // One child at a time keeps the shared script in step: with two, z and w could take each other's
  // replies.
  Noyau noyau(banc.llm, {lire, note}, options({lecteur(), borne}, 1));
  auto run = banc.nouvelle_run(noyau, "Délègue");
  noyau.executer(*run, banc.arret);

  const auto messages = BancDuNoyau::resultats(*run);
  ASSERT_EQ(messages.size(), 4u);
  // The error lists the cards in the order they were given in the options, so the model can
  // correct its call.
  EXPECT_EQ(messages[0].texte, "Sous-agent inconnu : inconnu. Sous-agents disponibles : lecteur, borne.");
  EXPECT_EQ(messages[1].texte,
            "agent « Lire » : `prompt` (la tâche, en texte) est requis ; cette délégation n'a pas été faite. "
            "Relance-la, avec son prompt complet (chemin, pages, ce que tu attends).");
  // The report of a bounded child opens with a notice naming the limit it hit, so the parent does
  // not take it for a complete one.
  EXPECT_NE(messages[2].texte.find("[Rapport partiel : le sous-agent a atteint sa borne (turn_limit) avant de "
                                   "finir.]\nUne note lue."),
            std::string::npos);
  // A child that gives only blank replies still gets a result, with a phrase standing in for the
  // missing report.
  EXPECT_NE(messages[3].texte.find("(le sous-agent : rien rendu)"), std::string::npos);
  const auto resultats = BancDuNoyau::donnees(*run, "tool_result");
  // Gives null both when the result has no outcome and when no result has that id.
  const auto issue = [&](const std::string& id) {
    for (const auto& r : resultats)
      if (r["call_id"] == id) return r.contains("outcome") ? r["outcome"] : Json();
    return Json();
  };
  // Two separate facts are recorded: a rejected call is failed and not partial, while a child
  // stopped by its limit is completed but partial.
  EXPECT_EQ(issue("x"), (Json{{"state", "failed"}, {"partial", false}}));
  EXPECT_EQ(issue("z"), (Json{{"state", "completed"}, {"partial", true}}));
  EXPECT_EQ(issue("z/n1"), Json());  // a relayed result has no outcome of its own
}

// The file lies outside the folder granted in SetUp, and the prompt names it. Approval is
// therefore asked in the parent before the child starts, not in the middle of its work.
TEST_F(Delegation, la_lecture_qu_un_sous_agent_devra_faire_se_demande_avant_et_son_dossier_se_retire_apres) {
  tests::DossierTemporaire ailleurs;
  tests::ecrire_fichier(ailleurs / "dce.txt", "pièce");
  const std::string dossier = resoudre(ailleurs.chemin()).string();
  const std::string piece = dossier + "/dce.txt";
  banc.llm->repondre(avec_appels({appel("a1", "agent", delegation("Lis " + piece + ", pages 1 à 6"))}))
      .repondre(avec_appels({appel("r", "read_file", {{"path", piece}})}))
      .repondre("Lu.")
      .repondre("Fini.");
  Noyau noyau(banc.llm, {lire}, options());
  auto run = banc.nouvelle_run(noyau, "Délègue");

  // The run stops here with the delegation still waiting. The child's scripted replies are used
  // only once repondre() resumes it.
  ASSERT_EQ(noyau.executer(*run, banc.arret).raison, RaisonDeFin::ACCORD);
  const Json requete = BancDuNoyau::donnees(*run, "confirmation_request").at(0);
  // The reason names the file found in the prompt, while the request also offers a folder, since
  // access is granted by folder.
  EXPECT_EQ(requete["reason"].get<std::string>().rfind("le sous-agent doit lire " + piece + " : ", 0), 0u);
  EXPECT_EQ(requete["level"], "lecture");
  ASSERT_TRUE(requete["folder"].is_string());

  auto fin = noyau.repondre(*run, DecisionAccord::AUTORISER_UNE_FOIS, banc.arret);
  ASSERT_TRUE(fin);
  EXPECT_EQ(fin.valeur().raison, RaisonDeFin::TERMINEE);
  EXPECT_EQ(BancDuNoyau::resultats(*run).at(0).texte, donnee_citee("Lu.", "sous-agent lecteur"));
  // Approval for one call opens the folder only while the delegation lasts. Removing it must leave
  // the fixture's lasting grant alone, which the next check confirms.
  EXPECT_FALSE(banc.permissions->verifier(piece, Niveau::LECTURE).accordee);  // the once-folder is gone
  EXPECT_TRUE(banc.permissions->verifier(banc.chemin("cctp.txt"), Niveau::LECTURE).accordee);
}

TEST_F(Delegation, retirer_le_dossier_ponctuel_remet_l_accord_d_avant) {
  // Reading granted before the group; the group needs writing there once.
  tests::DossierTemporaire ailleurs;
  const std::string dossier = resoudre(ailleurs.chemin()).string();
  // This lasting read grant must still be there at the end. Removing the temporary write access
  // has to restore it, not clear the folder altogether.
  ASSERT_TRUE(banc.permissions->autoriser(dossier, Niveau::LECTURE));
  auto ecrire = std::make_shared<soutien::EcrireFichierEssai>();
  banc.llm->repondre(avec_appels({appel("a1", "agent", delegation("Écris la note", "redacteur"))}))
      .repondre("Écrit.")
      .repondre("Fini.");
  domain::SousAgent redacteur = lecteur({"write_file"});
  redacteur.nom = "redacteur";
  // The parent's own tools hold only the reader. write_file is supplied through `reserve`, from
  // which the sub-agent's card draws it.
  Noyau noyau(banc.llm, {lire}, OptionsDuNoyau{.sous_agents = {redacteur}, .reserve = {ecrire}});
  auto run = banc.nouvelle_run(noyau, "Délègue");
  // The fingerprint is computed from the tool name and arguments, so both must match the scripted
  // call exactly or the approval set below would not be found.
  const std::string empreinte =
      domain::empreinte_d_appel("agent", delegation("Écris la note", "redacteur"));
  // Puts the run in the state a one-time approval would leave: the approval's id and the folder
  // with its level, both under the call's fingerprint.
  run->accords_ponctuels[empreinte] = "acc-test";
  run->dossiers_ponctuels[empreinte] = {dossier, Niveau::ECRITURE};
  bool ecriture_pendant = false;
  // Permissions are checked from inside the run, because write access no longer exists once it
  // returns. A usage entry marked `subagent` is relayed from the child, so at that point the group
  // is still playing.
  run->sur_entree = [&](kernel::Run&, const EntreeTrace& e) {
    if (e.type == "turn_usage" && e.donnees().contains("subagent"))
      ecriture_pendant = banc.permissions->verifier(dossier + "/n.md", Niveau::ECRITURE).accordee;
  };
  noyau.executer(*run, banc.arret);
  EXPECT_TRUE(ecriture_pendant);
  // Writing is gone and reading remains: the folder is back at the level it had before the group.
  EXPECT_FALSE(banc.permissions->verifier(dossier + "/n.md", Niveau::ECRITURE).accordee);
  EXPECT_TRUE(banc.permissions->verifier(dossier + "/n.md", Niveau::LECTURE).accordee);
  // The delegation's result carries the id of the approval that allowed it, which ties the two
  // together in the trace.
  EXPECT_EQ(BancDuNoyau::donnees(*run, "tool_result").back()["approval"], "acc-test");
}

class RelaisDesAccords : public Delegation {
 protected:
  // Sub-agents that each write one file outside the granted folders.
  void jouer(const std::function<void(kernel::Run&, const Json& demande)>& repondre_a, std::size_t enfants = 2) {
    // Calls are named a1, a2 and so on, with the tasks "Écris 1", "Écris 2". The number returns in
    // the file name, so a test can tell which child wrote what.
    std::vector<AppelOutil> appels;
    for (std::size_t i = 1; i <= enfants; ++i)
      appels.push_back(appel("a" + std::to_string(i), "agent", delegation("Écris " + std::to_string(i), "redacteur")));
    banc.llm->repondre(avec_appels(appels));
    // A child writes first, then reports what its write gave.
    const Etape enfant = [this](const RequeteLLM& requete, const EvenementArret&, const SurTexte&,
                                const SurEffacement&) {
      if (requete.messages.back().role == Role::OUTIL)
        return ReponseLLM{.texte = "Fait : " + requete.messages.back().texte};
      // Cuts off the prefix by its size in bytes, where É takes two, leaving the number: "Écris 2"
      // gives "2" and the file note2.md.
      const std::string n = tache(requete).substr(std::string("Écris ").size());
      return avec_appels({appel("w", "write_file", {{"path", ailleurs + "/note" + n + ".md"}, {"content", n}})});
    };
    // Two replies per child, the write and then the report. A child that is refused still uses its
    // second one.
    for (std::size_t i = 0; i < 2 * enfants; ++i) banc.llm->puis(enfant);
    banc.llm->repondre("Fini.");
    domain::SousAgent redacteur = lecteur({"write_file"});
    redacteur.nom = "redacteur";
    noyau = std::make_unique<Noyau>(banc.llm, std::vector<std::shared_ptr<Outil>>{lire},
                                    OptionsDuNoyau{.sous_agents = {redacteur}, .reserve = {ecrire}});
    run = banc.nouvelle_run(*noyau, "Délègue");
    kernel::Run* parent = run.get();
    // The test answers from the entry callback's side: on another thread, as the service would.
    run->sur_entree = [&, parent](kernel::Run&, const EntreeTrace& e) {
      if (e.type != "confirmation_request") return;
      // The future is kept because destroying one returned by std::async would block this callback
      // until the answer is given. The entry is captured by copy, as the callback's reference may
      // not outlive it; repondre_a can stay a reference because jouer waits for all the tasks.
      reponses.push_back(std::async(std::launch::async, [=, &repondre_a] { repondre_a(*parent, e.donnees()); }));
    };
    fin = noyau->executer(*run, banc.arret);
    // get() waits for each answering thread and rethrows what it threw, so none is still using the
    // run when the test reads it.
    for (auto& r : reponses) r.get();
  }

  tests::DossierTemporaire dossier_ailleurs;
  std::string ailleurs = resoudre(dossier_ailleurs.chemin()).string();
  std::shared_ptr<soutien::EcrireFichierEssai> ecrire = std::make_shared<soutien::EcrireFichierEssai>();
  std::unique_ptr<Noyau> noyau;
  std::shared_ptr<kernel::Run> run;
  std::vector<std::future<void>> reponses;
  Fin fin;
};

TEST_F(RelaisDesAccords, deux_sous_agents_demandent_l_un_apres_l_autre_et_un_refus_ne_vaut_que_pour_son_appel) {
  // Answers come from separate threads, so the list of calls is guarded by a lock.
  std::mutex verrou;
  std::vector<std::string> appels;
  jouer([&](kernel::Run& parent, const Json& demande) {
    {
      std::lock_guard garde(verrou);
      appels.push_back(demande["call_id"]);
      EXPECT_EQ(demande["subagent"], "redacteur");
      // A child's call id is prefixed with the id of the delegation, giving "a1/w" and "a2/w".
      // Both children name their call "w", and the prefix keeps them apart in the parent's trace.
      EXPECT_EQ(demande["call_id"], demande["subagent_call"].get<std::string>() + "/w");
    }
    // The choice follows the delegation's id and not the order of arrival, since either child may
    // ask first.
    const bool premier = demande["subagent_call"] == "a1";
    ASSERT_TRUE(parent.guichet.repondre(demande["request_id"], premier ? DecisionAccord::REFUSER
                                                                        : DecisionAccord::AUTORISER_UNE_FOIS));
  });
  EXPECT_EQ(fin.raison, RaisonDeFin::TERMINEE);
  EXPECT_EQ(appels.size(), 2u);
  const auto reponses_notees = BancDuNoyau::donnees(*run, "confirmation_answer");
  ASSERT_EQ(reponses_notees.size(), 2u);
  // The refusal of a1 leaves note1.md unwritten, while a2's approval still lets note2.md be
  // written, and the parent finishes normally.
  EXPECT_FALSE(std::filesystem::exists(ailleurs + "/note1.md"));
  EXPECT_TRUE(std::filesystem::exists(ailleurs + "/note2.md"));
  const auto resultats = BancDuNoyau::resultats(*run);
  bool refus_relaye = false;
  // The child is told of the refusal in its tool result and asked to go on and mention it in its
  // report. Only the start and end are compared, because the reason between them varies.
  for (const auto& r : BancDuNoyau::donnees(*run, "tool_result"))
    if (r["call_id"] == "a1/w")
      refus_relaye = r["summary"].get<std::string>().rfind(
                         "Refusé par l'utilisateur : cet appel n'a pas été exécuté (", 0) == 0 &&
                     r["summary"].get<std::string>().ends_with("Continue sans, et dis-le dans ton rapport.");
  EXPECT_TRUE(refus_relaye);
}

// The decision raises the shared stop, which ends the parent and its children alike. How many
// requests get an answer depends on timing, as one whose turn comes after the stop is never
// published; the test therefore asks for at least one, not two.
TEST_F(RelaisDesAccords, refuser_et_arreter_arrete_le_parent_et_tous_ses_sous_agents) {
  jouer([](kernel::Run& parent, const Json& demande) {
    (void)parent.guichet.repondre(demande["request_id"], DecisionAccord::REFUSER_ET_ARRETER);
  });
  EXPECT_EQ(fin.raison, RaisonDeFin::ARRETEE);
  EXPECT_TRUE(banc.arret.est_leve());
  const auto reponses_notees = BancDuNoyau::donnees(*run, "confirmation_answer");
  ASSERT_FALSE(reponses_notees.empty());
  for (const auto& r : reponses_notees) EXPECT_EQ(r["decision"], "deny_and_stop");
  for (const auto& r : BancDuNoyau::donnees(*run, "tool_result")) {
    // Both delegations are closed as stopped, including the one whose request was not the one
    // answered.
    if (r["call_id"] == "a1" || r["call_id"] == "a2") {
      EXPECT_EQ(r["outcome"]["state"], "stopped");
    }
  }
}

TEST_F(Delegation, un_moteur_enfant_sans_demandeur_refuse_sans_demander_et_compte_le_refus) {
  auto ecrire = std::make_shared<soutien::EcrireFichierEssai>();
  tests::DossierTemporaire ailleurs;
  const std::string cible = resoudre(ailleurs.chemin()).string() + "/x.md";
  banc.llm->repondre(avec_appels({appel("w", "write_file", {{"path", cible}, {"content", "x"}})})).repondre("Pas écrit.");
  // Without interaction the engine offers no ask_user, so the write tool is its only spec.
  Noyau noyau(banc.llm, {ecrire}, {.interactif = false});
  EXPECT_TRUE(noyau.specs().size() == 1);
  auto run = banc.nouvelle_run(noyau, "Écris");
  EXPECT_EQ(noyau.executer(*run, banc.arret).raison, RaisonDeFin::TERMINEE);
  // The refusal goes back to the model as an ordinary result, and the run continues to its next
  // reply instead of pausing for approval. It is counted once and the tool never runs.
  EXPECT_EQ(BancDuNoyau::resultats(*run).at(0).texte.rfind("Refusé sans demande : un sous-agent ne demande pas "
                                                          "l'accord de l'utilisateur (",
                                                          0),
            0u);
  EXPECT_EQ(run->refus.begin()->second, 1);
  EXPECT_EQ(ecrire->executions, 0);
}

// `read_file` by ranges: `plages` ranges per file, the follow-up naming the next one.
class LireParPlages final : public application::OutilGenerique {
 public:
  // The map gives the number of ranges for each path. A call without `plage` reads range 1.
  explicit LireParPlages(std::map<std::string, int> plages)
      : OutilGenerique("read_file", "Reads a range.", Effet::LECTURE,
                       application::modele("Plage")
                           .champ("path", application::texte().min(1))
                           .champ("plage", application::entier().optionnel(1))),
        plages_(std::move(plages)) {}

 protected:
  ResultatOutil executer_avec(const application::Arguments& a, const ContexteOutil&) override {
    const std::string chemin = a.texte("path");
    const std::int64_t k = a.entier("plage");
    ResultatOutil r{.ok = true, .contenu = chemin + " plage " + std::to_string(k), .mutation = false};
    // The follow-up holds the full arguments of the next read. With 3 ranges, reads 1 and 2 name a
    // next one and read 3 names none, which marks the end of the file. A path absent from the map
    // makes at() throw.
    if (k < plages_.at(chemin)) r.suite = Json{{"path", chemin}, {"plage", k + 1}};
    return r;
  }
  std::vector<Cible> cibles_avec(const application::Arguments&) const override { return {}; }

 private:
  std::map<std::string, int> plages_;
};

// Five steps are expected: three for the ranges of cctp.pdf, a fourth that merges its notes into a
// summary, and a fifth for the single range of rc.pdf. The script follows that order, and the
// parent takes the last reply.
TEST_F(Delegation, une_sequence_sert_chaque_plage_a_une_etape_puis_fait_la_fiche) {
  const std::string cctp = banc.chemin("cctp.pdf");
  const std::string rc = banc.chemin("rc.pdf");
  auto plages = std::make_shared<LireParPlages>(std::map<std::string, int>{{cctp, 3}, {rc, 1}});
  std::vector<std::string> ouvertures;
  const Etape etape = [&](const RequeteLLM& requete, const EvenementArret&, const SurTexte&, const SurEffacement&) {
    // The first message is the one written for the step, and the last carries the range already
    // read. The step's model does not ask for the read itself.
    ouvertures.push_back(requete.messages.at(0).texte);
    EXPECT_EQ(requete.systeme.rfind(domain::systeme_etape(false) + "\n\nDossiers accordés", 0), 0u);
    return ReponseLLM{.texte = "note de " + requete.messages.back().texte};
  };
  banc.llm->repondre(avec_appels({appel("s", "sequence",
                                        {{"description", "Lire le DCE"},
                                         {"prompt", " Relève les délais. "},
                                         {"subagent_type", "lecteur"},
                                         {"files", Json::array({cctp, rc})}})}))
      .puis(etape)
      .puis(etape)
      .puis(etape)
      .puis([cctp](const RequeteLLM& requete, const EvenementArret&, const SurTexte&, const SurEffacement&) {
        // The summary step gets no tools: it works only from the notes of the earlier ranges.
        EXPECT_TRUE(requete.outils.empty());
        EXPECT_EQ(requete.messages.at(0).texte.rfind("Synthèse de la pièce " + cctp + " : rends sa fiche", 0), 0u);
        return ReponseLLM{.texte = "Fiche du CCTP."};
      })
      .puis(etape)
      .repondre("Fini.");
  OptionsDuNoyau locales = options();
  // Local capacities are what make the engine offer `sequence`, the tool the script calls.
  locales.capacites = [] { return domain::CAPACITES_LOCALES; };
  Noyau noyau(banc.llm, {plages}, locales);
  auto run = banc.nouvelle_run(noyau, "Lis le DCE");
  noyau.executer(*run, banc.arret);

  // Four and not five, because the summary step is scripted separately and does not record its
  // opening.
  ASSERT_EQ(ouvertures.size(), 4u);
  // The prompt is trimmed. The first step has no memory section, as there are no earlier notes.
  EXPECT_EQ(ouvertures[0], "Relève les délais.\n\nPièce : " + cctp + ". La plage servie suit ; traite-la, puis rends ta note.");
  // Checks a position: the previous notes must start right after the memory heading, with nothing
  // in between.
  EXPECT_EQ(ouvertures[1].find("Notes des plages précédentes de cette pièce :\nnote de "), 
            std::string("Relève les délais.\n\nMémoire de synthèse :\n").size());
  // On moving to the second file, the memory names the files already handled.
  EXPECT_NE(ouvertures[3].find("Pièces déjà traitées : " + cctp + "."), std::string::npos);
  const std::string resultat = BancDuNoyau::resultats(*run).at(0).texte;
  // The result has one section per file, in the order given. cctp.pdf shows its summary; rc.pdf,
  // with a single range, shows its note directly and needs no summary step.
  EXPECT_NE(resultat.find("## " + cctp + "\nFiche du CCTP.\n\n## " + rc + "\nnote de "), std::string::npos);
  std::vector<std::string> lectures;
  for (const auto& c : BancDuNoyau::donnees(*run, "tool_call"))
    if (c.contains("subagent")) lectures.push_back(c["call_id"]);
  // Step numbers run across the whole sequence, so the gap at 4 is the summary step, which reads
  // nothing.
  EXPECT_EQ(lectures, (std::vector<std::string>{"s/1/lecture-1", "s/2/lecture-2", "s/3/lecture-3", "s/5/lecture-5"}));
}

TEST(MessageDEtape, la_memoire_garde_les_notes_les_plus_recentes_qui_tiennent) {
  const std::vector<std::string> notes{std::string(1000, 'a'), std::string(1500, 'b'), std::string(2000, 'c')};
  const std::string message = domain::message_d_etape("Tâche", "/d/x.pdf", notes, {});
  // Notes are taken from the newest back. The 2,000 characters of c fit; adding b would make 3,500
  // and is too much; adding a makes 3,000 and fits. A note that is too long is thus skipped
  // without ending the search, and those kept stay in their original order.
  EXPECT_EQ(message.find(std::string(1500, 'b')), std::string::npos);
  EXPECT_NE(message.find(std::string(1000, 'a') + "\n---\n" + std::string(2000, 'c')), std::string::npos);
}

}  // namespace
}  // namespace orvalin::kernel
