// Tool dispatch in whole runs: folder grants, approval requests and the human's
// answers, the autopilot, the engine's fixed texts, and what the model reads.

#include <unistd.h>

#include <regex>

#include <gtest/gtest.h>

#include "kernel/application/dispatch.hpp"
#include "kernel/kernel.hpp"
#include "support/banc_du_noyau.hpp"
#include "support/capture_du_journal.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/outils_d_essai.hpp"

namespace orvalin::kernel {
namespace {

using namespace soutien::essai_du_noyau;

const std::string NE_REDEMANDE_PAS =
    "Ne redemande pas cette autorisation dans ce travail : continue sans, ou dis simplement à l'utilisateur ce que "
    "tu ne peux pas faire sans elle.";

Json ecriture(const std::string& chemin, const std::string& contenu = "texte") {
  return Json{{"path", chemin}, {"content", contenu}};
}

class DispatchAccords : public ::testing::Test {
 protected:
  void SetUp() override {
    tests::ecrire_fichier(banc.dossier / "lus" / "devis.txt", "Devis");
    ASSERT_TRUE(banc.permissions->autoriser(banc.chemin("lus"), Niveau::LECTURE));
  }

  BancDuNoyau banc;
  std::shared_ptr<soutien::LireFichierEssai> lire = std::make_shared<soutien::LireFichierEssai>();
  std::shared_ptr<soutien::EcrireFichierEssai> ecrire = std::make_shared<soutien::EcrireFichierEssai>();
};

TEST_F(DispatchAccords, un_appel_hors_des_dossiers_met_la_run_en_pause_avec_sa_demande_et_ses_motifs) {
  const std::string cible = banc.chemin("sortie/plan.txt");
  const std::string dans_la_lecture = banc.chemin("lus/note.txt");
  banc.llm->repondre(avec_appels({appel("r", "read_file", {{"path", banc.chemin("lus/devis.txt")}}),
                                  appel("w", "write_file", ecriture(cible)),
                                  appel("w2", "write_file", ecriture(dans_la_lecture))}));
  Noyau noyau(banc.llm, {lire, ecrire});
  auto run = banc.nouvelle_run(noyau, "Écris le plan.");

  const Fin fin = noyau.executer(*run, banc.arret);

  // The granted read ran; the write outside every grant waits for the human.
  EXPECT_EQ(fin.raison, RaisonDeFin::ACCORD);
  EXPECT_EQ(lire->executions, 1);
  EXPECT_EQ(ecrire->executions, 0);
  ASSERT_TRUE(std::holds_alternative<DemandeAccord>(run->en_attente));
  const auto& demande = std::get<DemandeAccord>(run->en_attente);
  EXPECT_TRUE(std::regex_match(demande.id, std::regex("acc-[0-9a-f]{12}")));
  EXPECT_EQ(demande.appel.id, "w");
  EXPECT_EQ(demande.effet, Effet::ECRITURE);
  EXPECT_EQ(demande.raison, cible + " : hors des dossiers accordés");
  EXPECT_EQ(demande.dossier, banc.chemin("sortie"));
  EXPECT_EQ(demande.niveau, Niveau::ECRITURE);
  ASSERT_EQ(demande.motifs.size(), 1u);
  EXPECT_EQ(demande.motifs[0].code, domain::CodeDeMotif::HORS_DOSSIERS);
  EXPECT_EQ(demande.motifs[0].cible, cible);
  EXPECT_EQ(run->appels_restants.front().id, "w");

  const Json requete = BancDuNoyau::donnees(*run, "confirmation_request").at(0);
  EXPECT_EQ(requete["request_id"], demande.id);
  EXPECT_EQ(requete["effect_class"], "ecriture");
  EXPECT_EQ(requete["level"], "ecriture");
  EXPECT_EQ(requete["folder"], banc.chemin("sortie"));
  EXPECT_EQ(requete["motives"], Json::parse(R"([{"code":"outside_folders","target":")" + cible + R"("}])"));
  EXPECT_EQ(BancDuNoyau::types(*run).back(), "run_finished");
  EXPECT_EQ(verifier_chaine(run->entrees()), std::nullopt);

  // The next call, inside a folder granted for reading only, asks for a higher level.
  banc.llm->repondre("Plan écrit.");
  ASSERT_TRUE(noyau.repondre(*run, DecisionAccord::AUTORISER_UNE_FOIS, banc.arret));
  const auto& suivante = std::get<DemandeAccord>(run->en_attente);
  EXPECT_EQ(suivante.appel.id, "w2");
  EXPECT_EQ(suivante.dossier, banc.chemin("lus"));
  EXPECT_EQ(suivante.motifs.at(0).code, domain::CodeDeMotif::NIVEAU_INSUFFISANT);
  EXPECT_EQ(suivante.raison, dans_la_lecture + " : dossier accordé à un niveau insuffisant");
}

TEST_F(DispatchAccords, chaque_decision_de_l_utilisateur_reprend_la_run_a_sa_facon) {
  const std::string cible = banc.chemin("sortie/a.txt");

  {  // allow_once: the call runs once with the request's id; the same call later asks again.
    BancDuNoyau& b = banc;
    b.llm->repondre(avec_appels({appel("w1", "write_file", ecriture(cible))}))
        .repondre(avec_appels({appel("w2", "write_file", ecriture(cible))}));
    Noyau noyau(b.llm, {lire, ecrire});
    auto run = b.nouvelle_run(noyau, "Écris.");
    ASSERT_EQ(noyau.executer(*run, b.arret).raison, RaisonDeFin::ACCORD);
    const std::string id = std::get<DemandeAccord>(run->en_attente).id;
    auto fin = noyau.repondre(*run, DecisionAccord::AUTORISER_UNE_FOIS, b.arret);
    ASSERT_TRUE(fin);
    EXPECT_EQ(fin->raison, RaisonDeFin::ACCORD);
    EXPECT_EQ(ecrire->executions, 1);
    EXPECT_EQ(BancDuNoyau::donnees(*run, "tool_result").at(0)["approval"], id);
    EXPECT_EQ(BancDuNoyau::donnees(*run, "confirmation_answer").at(0)["decision"], "allow_once");
    EXPECT_EQ(std::get<DemandeAccord>(run->en_attente).appel.id, "w2");
  }
  {  // allow_folder: the folder stays granted, a later write there runs without asking.
    BancDuNoyau b;
    auto outil = std::make_shared<soutien::EcrireFichierEssai>();
    const std::string c1 = b.chemin("sortie/a.txt");
    const std::string c2 = b.chemin("sortie/b.txt");
    b.llm->repondre(avec_appels({appel("w1", "write_file", ecriture(c1))}))
        .repondre(avec_appels({appel("w2", "write_file", ecriture(c2))}))
        .repondre("Deux fichiers écrits.");
    Noyau noyau(b.llm, {outil});
    auto run = b.nouvelle_run(noyau, "Écris.");
    ASSERT_EQ(noyau.executer(*run, b.arret).raison, RaisonDeFin::ACCORD);
    auto fin = noyau.repondre(*run, DecisionAccord::AUTORISER_DOSSIER, b.arret);
    ASSERT_TRUE(fin);
    EXPECT_EQ(fin->raison, RaisonDeFin::TERMINEE);
    EXPECT_EQ(outil->executions, 2);
    EXPECT_EQ(tests::lire_fichier(c2), "texte");
    EXPECT_TRUE(b.permissions->verifier(b.chemin("sortie/c.txt"), Niveau::ECRITURE).accordee);
  }
  {  // deny: the model reads the refusal; the same authorisation is not asked again.
    BancDuNoyau b;
    tests::ecrire_fichier(b.dossier / "lus" / "x.txt", "x");
    ASSERT_TRUE(b.permissions->autoriser(b.chemin("lus"), Niveau::LECTURE));
    auto outil = std::make_shared<soutien::EcrireFichierEssai>();
    const std::string c1 = b.chemin("sortie/a.txt");
    b.llm->repondre(avec_appels({appel("w1", "write_file", ecriture(c1))}))
        .repondre(avec_appels({appel("w2", "write_file", ecriture(b.chemin("sortie/b.txt")))}))
        .repondre(avec_appels({appel("w3", "write_file", ecriture(b.chemin("ailleurs/c.txt")))}));
    Noyau noyau(b.llm, {outil});
    auto run = b.nouvelle_run(noyau, "Écris.");
    ASSERT_EQ(noyau.executer(*run, b.arret).raison, RaisonDeFin::ACCORD);
    auto fin = noyau.repondre(*run, DecisionAccord::REFUSER, b.arret);
    ASSERT_TRUE(fin);
    const auto resultats = BancDuNoyau::resultats(*run);
    ASSERT_EQ(resultats.size(), 2u);
    EXPECT_EQ(resultats[0].texte, "Refusé par l'utilisateur : l'appel n'a pas été exécuté (" + c1 +
                                      " : hors des dossiers accordés). " + NE_REDEMANDE_PAS +
                                      " Dossiers accordés à la conversation : " + b.chemin("lus") +
                                      " (lecture). Travaille dans ces dossiers, ou demande autre chose à "
                                      "l'utilisateur (ask_user).");
    EXPECT_EQ(resultats[1].texte, "Refusé sans redemander : l'utilisateur a déjà refusé cette autorisation dans ce "
                                  "travail (" + b.chemin("sortie/b.txt") + " : hors des dossiers accordés). " +
                                      NE_REDEMANDE_PAS);
    // Another folder is another authorisation: it is asked.
    EXPECT_EQ(fin->raison, RaisonDeFin::ACCORD);
    EXPECT_EQ(std::get<DemandeAccord>(run->en_attente).appel.id, "w3");
    EXPECT_EQ(outil->executions, 0);
  }
  {  // deny_and_stop: the run stops and the other queued calls are dropped.
    BancDuNoyau b;
    auto outil = std::make_shared<soutien::EcrireFichierEssai>();
    b.llm->repondre(avec_appels({appel("w1", "write_file", ecriture(b.chemin("a.txt"))),
                                 appel("w2", "write_file", ecriture(b.chemin("b.txt")))}));
    Noyau noyau(b.llm, {outil});
    auto run = b.nouvelle_run(noyau, "Écris.");
    ASSERT_EQ(noyau.executer(*run, b.arret).raison, RaisonDeFin::ACCORD);
    auto fin = noyau.repondre(*run, DecisionAccord::REFUSER_ET_ARRETER, b.arret);
    ASSERT_TRUE(fin);
    EXPECT_EQ(fin->raison, RaisonDeFin::ARRETEE);
    EXPECT_TRUE(run->appels_restants.empty());
    EXPECT_EQ(BancDuNoyau::resultats(*run).size(), 1u);
    EXPECT_EQ(outil->executions, 0);
    EXPECT_EQ(verifier_chaine(run->entrees()), std::nullopt);
  }
}

TEST_F(DispatchAccords, repondre_a_une_run_qui_n_attend_rien_echoue) {
  banc.llm->repondre("Rien à faire.");
  Noyau noyau(banc.llm, {lire});
  auto run = banc.nouvelle_run(noyau, "Bonjour");
  noyau.executer(*run, banc.arret);
  auto refus = noyau.repondre(*run, DecisionAccord::AUTORISER_UNE_FOIS, banc.arret);
  ASSERT_FALSE(refus);
  EXPECT_EQ(refus.erreur().message, "cette run n'attend rien");
}

TEST_F(DispatchAccords, les_refus_sans_demande_tiennent_meme_en_autopilote) {
  tests::DossierTemporaire programme;
  auto permissions = std::make_shared<Permissions>(
      [](const std::filesystem::path& p) { return resoudre(p); },
      application::CadreDesPermissions{.dossier_du_programme = programme.chemin()});
  const std::string dans_le_programme = resoudre(programme.chemin() / "orvalin.cfg").string();
  ASSERT_TRUE(permissions->autoriser(resoudre(programme.chemin()).string(), Niveau::ECRITURE, false));
  ASSERT_TRUE(permissions->autoriser(banc.chemin(), Niveau::ECRITURE));
  const std::string secret = banc.chemin(".env");
  for (const bool autopilote : {false, true}) {
    BancDuNoyau b;
    b.llm->repondre(avec_appels({appel("s", "read_file", {{"path", secret}}),
                                 appel("p", "write_file", ecriture(dans_le_programme)),
                                 appel("r", "read_file", {{"path", "relatif.txt"}})}))
        .repondre("Je ne peux pas.")
        .repondre("Je ne peux pas.");  // in autopilot, the answer without deliverable is asked once more
    auto outil_lire = std::make_shared<soutien::LireFichierEssai>();
    auto outil_ecrire = std::make_shared<soutien::EcrireFichierEssai>();
    Noyau noyau(b.llm, {outil_lire, outil_ecrire}, {.autopilote = [autopilote] { return autopilote; }});
    auto run = noyau.nouvelle_run("conv", "Lis.", {.permissions = permissions});

    const Fin fin = noyau.executer(*run, b.arret);

    EXPECT_EQ(fin.raison, RaisonDeFin::TERMINEE);
    const auto resultats = BancDuNoyau::resultats(*run);
    ASSERT_EQ(resultats.size(), 3u);
    EXPECT_EQ(resultats[0].texte, "Refusé : " + secret + " — fichier de secrets : jamais accessible.");
    EXPECT_EQ(resultats[1].texte,
              "Refusé : " + dans_le_programme + " — dossier du programme Orvalin : jamais modifié par l'agent.");
    EXPECT_EQ(resultats[2].texte, "Refusé : relatif.txt — chemin relatif : un chemin absolu est attendu.");
    EXPECT_EQ(outil_lire->executions + outil_ecrire->executions, 0);
    EXPECT_TRUE(BancDuNoyau::donnees(*run, "confirmation_request").empty());
  }
}

TEST_F(DispatchAccords, l_autopilote_accorde_ce_qu_il_peut_et_differe_les_installations) {
  auto commande = std::make_shared<soutien::CommandeEssai>("installé");
  const std::string cible = banc.chemin("sortie/a.txt");
  banc.llm->repondre(avec_appels({appel("w", "write_file", ecriture(cible)),
                                  appel("i", "run_powershell", {{"command", "winget install 7zip"}})}))
      .repondre("J'ai écrit a.txt ; l'installation attend ton accord.")
      .repondre("Tout est fait.");
  Noyau noyau(banc.llm, {ecrire, commande}, {.autopilote = [] { return true; }});
  auto run = banc.nouvelle_run(noyau, "Écris et installe.");

  const Fin pause = noyau.executer(*run, banc.arret);

  // The write ran on the autopilot's grant, which gave its folder to the conversation.
  EXPECT_EQ(ecrire->executions, 1);
  EXPECT_TRUE(banc.permissions->verifier(banc.chemin("sortie/b.txt"), Niveau::ECRITURE).accordee);
  const auto resultats = BancDuNoyau::donnees(*run, "tool_result");
  EXPECT_EQ(resultats.at(0)["approval"], "autopilote");
  // The install was not run; its approval is asked at the end of the work.
  EXPECT_EQ(commande->executions, 0);
  EXPECT_EQ(BancDuNoyau::resultats(*run).at(1).texte,
            "En attente de l'accord de l'utilisateur (installation de logiciel) : rien n'a été exécuté. L'accord lui "
            "sera demandé à la fin du travail. Continue tout ce qui ne dépend pas de cette action, ne relance pas cet "
            "appel, et dis dans ta réponse ce qui attend son accord.");
  ASSERT_EQ(pause.raison, RaisonDeFin::ACCORD);
  const DemandeAccord demande = std::get<DemandeAccord>(run->en_attente);
  EXPECT_EQ(demande.appel.id, "i-accord");
  EXPECT_EQ(demande.motifs.at(0).code, domain::CodeDeMotif::COMMANDE);
  EXPECT_EQ(demande.motifs.at(0).cible, "winget install 7zip");
  // The final answer carries the new call; the answer text was written before the pause.
  EXPECT_EQ(run->messages.back().texte, "J'ai écrit a.txt ; l'installation attend ton accord.");
  EXPECT_EQ(run->messages.back().appels.at(0).id, "i-accord");

  auto fin = noyau.repondre(*run, DecisionAccord::AUTORISER_UNE_FOIS, banc.arret);
  ASSERT_TRUE(fin);
  EXPECT_EQ(fin->raison, RaisonDeFin::TERMINEE);
  EXPECT_EQ(fin->texte, "Tout est fait.");
  EXPECT_EQ(commande->executions, 1);
  EXPECT_EQ(BancDuNoyau::donnees(*run, "tool_result").back()["approval"], demande.id);
}

TEST_F(DispatchAccords, un_avertissement_de_premiere_utilisation_demande_l_accord_une_fois_par_conversation) {
  auto prudent = std::make_shared<soutien::EcrireFichierEssai>("Cet outil écrit sur le disque.");
  ASSERT_TRUE(banc.permissions->autoriser(banc.chemin(), Niveau::ECRITURE));
  banc.llm->repondre(avec_appels({appel("w1", "write_file", ecriture(banc.chemin("a.txt")))}))
      .repondre(avec_appels({appel("w2", "write_file", ecriture(banc.chemin("b.txt")))}))
      .repondre("Écrits.");
  Noyau noyau(banc.llm, {prudent});
  auto run = banc.nouvelle_run(noyau, "Écris.");

  ASSERT_EQ(noyau.executer(*run, banc.arret).raison, RaisonDeFin::ACCORD);
  const auto& demande = std::get<DemandeAccord>(run->en_attente);
  EXPECT_EQ(demande.raison, "Cet outil écrit sur le disque.");
  EXPECT_FALSE(demande.dossier);
  EXPECT_TRUE(demande.motifs.empty());

  auto fin = noyau.repondre(*run, DecisionAccord::AUTORISER_UNE_FOIS, banc.arret);
  ASSERT_TRUE(fin);
  EXPECT_EQ(fin->raison, RaisonDeFin::TERMINEE);
  EXPECT_EQ(prudent->executions, 2);
  EXPECT_TRUE(banc.permissions->est_averti("Cet outil écrit sur le disque."));
}

TEST_F(DispatchAccords, un_effet_sortant_et_une_raison_propre_portent_leurs_motifs) {
  auto envoi = std::make_shared<soutien::OutilLibre>("send_mail", Effet::SORTANT, [](const auto&, const auto&) {
    return ResultatOutil{.ok = true, .contenu = "envoyé"};
  });
  banc.llm->repondre(avec_appels({appel("m", "send_mail", {{"x", "client"}})}));
  Noyau noyau(banc.llm, {envoi});
  auto run = banc.nouvelle_run(noyau, "Envoie.");
  ASSERT_EQ(noyau.executer(*run, banc.arret).raison, RaisonDeFin::ACCORD);
  const auto& demande = std::get<DemandeAccord>(run->en_attente);
  EXPECT_EQ(demande.raison, "effet sortant : chaque envoi exige l'accord de l'utilisateur");
  ASSERT_EQ(demande.motifs.size(), 1u);
  EXPECT_EQ(demande.motifs[0].code, domain::CodeDeMotif::SORTANT);
  EXPECT_FALSE(demande.motifs[0].cible);
}

class DispatchTextes : public ::testing::Test {
 protected:
  void SetUp() override {
    tests::ecrire_fichier(banc.dossier / "devis.txt", "Devis");
    ASSERT_TRUE(banc.permissions->autoriser(banc.chemin(), Niveau::ECRITURE));
  }
  BancDuNoyau banc;
};

TEST_F(DispatchTextes, les_appels_repetes_puis_inconnus_invalides_et_en_panne_recoivent_les_textes_du_noyau) {
  auto lire = std::make_shared<soutien::LireFichierEssai>();
  auto panne = std::make_shared<soutien::OutilLibre>("casse", Effet::ECRITURE, [](const auto&, const auto&) -> ResultatOutil {
    throw std::runtime_error("disque plein");
  });
  const Json devis{{"path", banc.chemin("devis.txt")}};
  banc.llm->repondre(avec_appels({appel("r1", "read_file", devis)}))
      .repondre(avec_appels({appel("r2", "read_file", devis)}))
      .repondre(avec_appels({appel("r3", "read_file", devis)}))
      .repondre(avec_appels({appel("a", "agent", {{"prompt", "lis"}}), appel("v", "read_file", {{"chemin", "x"}}),
                             appel("p", "casse")}))
      .repondre("Fini malgré tout.")
      .repondre("Fini malgré tout.");  // after the no-effect relaunch
  Noyau noyau(banc.llm, {lire, panne});
  auto run = banc.nouvelle_run(noyau, "Lis.");

  const Fin fin = noyau.executer(*run, banc.arret);

  EXPECT_EQ(fin.raison, RaisonDeFin::TERMINEE);
  EXPECT_EQ(lire->executions, 1);
  const auto resultats = BancDuNoyau::resultats(*run);
  ASSERT_EQ(resultats.size(), 6u);
  EXPECT_EQ(resultats[1].texte, "Cet appel identique a déjà été fait au tour 1 ; son résultat est plus haut.");
  EXPECT_EQ(resultats[2].texte, "Appel répété refusé : le même appel a déjà été fait.");
  EXPECT_EQ(resultats[3].texte, "Outil inconnu : agent. Outils disponibles : read_file, casse, ask_user.");
  EXPECT_EQ(resultats[4].texte.rfind("Arguments invalides pour read_file : ", 0), 0u) << resultats[4].texte;
  EXPECT_EQ(resultats[5].texte, "Erreur de l'outil : disque plein");
  const auto appels = BancDuNoyau::donnees(*run, "tool_call");
  EXPECT_EQ(appels.at(3)["effect_class"], nullptr);
  EXPECT_EQ(appels.at(5)["effect_class"], "ecriture");
}

// A tool's exception reaches the model as our sentence, never as a C++ type
// name or the standard library's English; the log keeps the type.
TEST_F(DispatchTextes, l_exception_d_un_outil_arrive_au_modele_en_phrase_et_son_type_au_journal) {
  auto panne = std::make_shared<soutien::OutilLibre>("casse", Effet::ECRITURE, [](const auto& a, const auto&) -> ResultatOutil {
    const std::string quoi = a.texte("x");
    if (quoi == "memoire") throw std::bad_alloc();
    if (quoi == "fichier")
      throw std::filesystem::filesystem_error("cannot copy file", "/srv/devis.pdf",
                                              std::make_error_code(std::errc::no_space_on_device));
    if (quoi == "json") {
      [[maybe_unused]] const Json lu = Json::parse("{\"a\": ");
    }
    (void)std::map<int, int>().at(1);
    return {};
  });
  banc.llm->repondre(avec_appels({appel("p1", "casse", {{"x", "memoire"}}), appel("p2", "casse", {{"x", "fichier"}}),
                                  appel("p3", "casse", {{"x", "json"}}), appel("p4", "casse", {{"x", "table"}})}))
      .repondre("Fini malgré tout.")
      .repondre("Fini malgré tout.");  // after the closing controls' relaunch
  Noyau noyau(banc.llm, {panne});
  auto run = banc.nouvelle_run(noyau, "Casse.");
  soutien::CaptureDuJournal journal;

  ASSERT_EQ(noyau.executer(*run, banc.arret).raison, RaisonDeFin::TERMINEE);

  const auto resultats = BancDuNoyau::resultats(*run);
  ASSERT_EQ(resultats.size(), 4u);
  EXPECT_EQ(resultats[0].texte, "Erreur de l'outil : la mémoire a manqué pour mener l'opération à bien");
  EXPECT_EQ(resultats[1].texte, "Erreur de l'outil : disque plein : /srv/devis.pdf");
  EXPECT_EQ(resultats[2].texte, "Erreur de l'outil : une donnée JSON n'a pas la forme attendue");
  EXPECT_EQ(resultats[3].texte, "Erreur de l'outil : erreur interne du runtime");
  for (const char* type : {"bad_alloc", "filesystem_error", "parse_error", "out_of_range"})
    EXPECT_EQ(journal.combien_contiennent(std::string("l'outil casse a échoué : ") + type), 1u) << type;
}

// A tool without effect that takes any arguments.
class OutilOuvert final : public Outil {
 public:
  SpecOutil spec() const override { return SpecOutil{.nom = "ranger", .effet = Effet::LECTURE}; }
  std::optional<std::string> valider(const Json&) const override { return std::nullopt; }
  std::vector<Cible> cibles(const Json&) const override { return {}; }
  std::optional<std::string> raison_d_accord(const Json&, const ContexteOutil&) const override {
    return std::nullopt;
  }
  ResultatOutil executer(const Json& arguments, const ContexteOutil&) override {
    ++executions;
    return ResultatOutil{.ok = true, .contenu = std::to_string(commun::imbrication(arguments)) + " niveaux"};
  }
  int executions = 0;
};

// {"a":{"a":…{"a":1}}}, `niveaux` objects deep.
Json imbrique(int niveaux) {
  Json valeur = 1;
  for (int i = 0; i < niveaux; ++i) valeur = Json{{"a", std::move(valeur)}};
  return valeur;
}

TEST_F(DispatchTextes, des_arguments_imbriques_trop_profond_sont_invalides_et_la_run_continue) {
  auto ouvert = std::make_shared<OutilOuvert>();
  banc.llm->repondre(avec_appels({appel("a24", "ranger", imbrique(IMBRICATION_DES_ARGUMENTS)),
                                  appel("a25", "ranger", imbrique(IMBRICATION_DES_ARGUMENTS + 1))}))
      .repondre("Rangé.");
  Noyau noyau(banc.llm, {ouvert});
  auto run = banc.nouvelle_run(noyau, "Range.");

  const Fin fin = noyau.executer(*run, banc.arret);

  EXPECT_EQ(fin.raison, RaisonDeFin::TERMINEE);
  EXPECT_EQ(ouvert->executions, 1);
  const auto resultats = BancDuNoyau::resultats(*run);
  ASSERT_EQ(resultats.size(), 2u);
  EXPECT_EQ(resultats[0].texte, "24 niveaux");
  EXPECT_EQ(resultats[1].texte,
            "Arguments invalides pour ranger : objets et listes imbriqués sur plus de 24 niveaux ; redonne les "
            "arguments comme le schéma de l'outil les décrit");
  const auto issues = BancDuNoyau::donnees(*run, "tool_result");
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[1]["ok"], false);
  // The call is recorded as the model gave it.
  EXPECT_EQ(commun::imbrication(BancDuNoyau::donnees(*run, "tool_call").at(1)["arguments"]), 25);
}

// A hook that refuses every call of one tool.
class CrochetRefusant final : public Crochet {
 public:
  std::optional<std::string> avant(const AppelOutil& a, const ContexteOutil&) override {
    ++vus;
    if (a.nom == "read_file") return std::string("Refusé par la règle du poste.");
    return std::nullopt;
  }
  ResultatOutil apres(const AppelOutil&, ResultatOutil r, const ContexteOutil&) override { return r; }
  int vus = 0;
};

TEST_F(DispatchTextes, un_appel_refuse_deux_fois_n_est_plus_examine_jusqu_a_une_action) {
  auto lire = std::make_shared<soutien::LireFichierEssai>();
  auto ecrire = std::make_shared<soutien::EcrireFichierEssai>();
  auto crochet = std::make_shared<CrochetRefusant>();
  const Json devis{{"path", banc.chemin("devis.txt")}};
  banc.llm->repondre(avec_appels({appel("r1", "read_file", devis), appel("r2", "read_file", devis),
                                  appel("r3", "read_file", devis)}))
      .repondre(avec_appels({appel("w", "write_file", ecriture(banc.chemin("b.txt"))), appel("r4", "read_file", devis)}))
      .repondre("Fini.");
  Noyau noyau(banc.llm, {lire, ecrire}, {.crochets = {crochet}});
  auto run = banc.nouvelle_run(noyau, "Lis.");

  noyau.executer(*run, banc.arret);

  const auto resultats = BancDuNoyau::resultats(*run);
  ASSERT_EQ(resultats.size(), 5u);
  EXPECT_EQ(resultats[0].texte, "Refusé par la règle du poste.");
  EXPECT_EQ(resultats[1].texte, "Refusé par la règle du poste.");
  EXPECT_EQ(resultats[2].texte,
            "Cet appel identique a déjà été refusé 2 fois : il n'est plus exécuté. Change d'approche (autre chemin, "
            "autre outil) ou dis le blocage à l'utilisateur.");
  // The write in between reset the counters: the hook sees the call again.
  EXPECT_EQ(resultats[4].texte, "Refusé par la règle du poste.");
  EXPECT_EQ(crochet->vus, 4);
}

TEST_F(DispatchTextes, un_resultat_trop_long_est_coupe_a_la_limite_de_la_run_et_cite) {
  struct Cas {
    std::function<Capacites()> capacites;
    std::size_t limite;
  };
  for (const Cas& cas : {Cas{[] { return Capacites{}; }, 60000u}, Cas{[] { return CAPACITES_LOCALES; }, 24576u}}) {
    BancDuNoyau b;
    const std::string long_texte = std::string(70000, 'a');
    std::int64_t recue = 0;
    auto page = std::make_shared<soutien::OutilLibre>("fetch_page", Effet::LECTURE,
                                                       [&](const auto&, const ContexteOutil& c) {
                                                         recue = c.caracteres_max;
                                                         return ResultatOutil{.ok = true,
                                                                              .contenu = long_texte,
                                                                              .provenance = "https://exemple.fr/<p>",
                                                                              .tiers = true};
                                                       });
    b.llm->repondre(avec_appels({appel("f", "fetch_page")})).repondre("Lu.");
    Noyau noyau(b.llm, {page}, {.capacites = cas.capacites});
    auto run = b.nouvelle_run(noyau, "Lis la page.");
    noyau.executer(*run, b.arret);

    EXPECT_EQ(recue, static_cast<std::int64_t>(cas.limite));
    const std::string coupe = std::string(cas.limite, 'a') + "\n[… tronqué : " + std::to_string(70000 - cas.limite) +
                              " caractères manquants ; relis par morceaux]";
    EXPECT_EQ(BancDuNoyau::resultats(*run).at(0).texte, donnee_citee(coupe, "https://exemple.fr/<p>"));
    EXPECT_NE(BancDuNoyau::resultats(*run).at(0).texte.find("provenance=\"https://exemple.fr/&lt;p&gt;\""),
              std::string::npos);
    EXPECT_EQ(BancDuNoyau::donnees(*run, "tool_result").at(0)["summary"], std::string(500, 'a'));
    EXPECT_NE(std::find(run->matiere.begin(), run->matiere.end(), long_texte), run->matiere.end());
  }
}

TEST_F(DispatchTextes, un_chemin_mal_recopie_est_redresse_vers_le_seul_fichier_accorde) {
  tests::ecrire_fichier(banc.dossier / "2024" / "rapport.txt", "Rapport 2024");
  auto lire = std::make_shared<soutien::LireFichierEssai>();
  const std::string faux = banc.chemin("rapport.txt");
  const std::string juste = banc.chemin("2024/rapport.txt");
  banc.llm->repondre(avec_appels({appel("r", "read_file", {{"path", faux}})})).repondre("Lu.");
  Noyau noyau(banc.llm, {lire});
  auto run = banc.nouvelle_run(noyau, "Lis le rapport.");
  noyau.executer(*run, banc.arret);

  EXPECT_EQ(BancDuNoyau::resultats(*run).at(0).texte,
            donnee_citee("Rapport 2024\n(Chemin redressé vers le fichier accordé : " + faux + " → " + juste + ".)",
                         juste));
}

TEST_F(DispatchTextes, l_avancement_d_un_outil_est_trace_borne) {
  auto long_outil = std::make_shared<soutien::OutilLibre>("long", Effet::LECTURE, [](const auto&, const ContexteOutil& c) {
    c.avancer(0, 0, std::string(300, 'x'));
    c.avancer(2, 5, "page 2");
    c.avancer(3, 5, "  ");  // a blank label would break the event on every replay
    return ResultatOutil{.ok = true, .contenu = "fini"};
  });
  banc.llm->repondre(avec_appels({appel("l", "long")})).repondre("Fait.");
  Noyau noyau(banc.llm, {long_outil});
  auto run = banc.nouvelle_run(noyau, "Travaille.");
  noyau.executer(*run, banc.arret);

  const auto avancees = BancDuNoyau::donnees(*run, "progress");
  ASSERT_EQ(avancees.size(), 3u);
  EXPECT_EQ(avancees[0], (Json{{"step", 1}, {"total", 1}, {"label", std::string(200, 'x')}}));
  EXPECT_EQ(avancees[1], (Json{{"step", 2}, {"total", 5}, {"label", "page 2"}}));
  EXPECT_EQ(avancees[2], (Json{{"step", 3}, {"total", 5}, {"label", "en cours"}}));
  EXPECT_EQ(verifier_chaine(run->entrees()), std::nullopt);
}

TEST_F(DispatchTextes, une_ecriture_d_un_marqueur_d_effacement_ou_trop_repetee_est_refusee) {
  auto ecrire = std::make_shared<soutien::EcrireFichierEssai>();
  const std::string cible = banc.chemin("doc.txt");
  banc.llm->repondre(avec_appels({appel("m", "write_file", ecriture(cible, "[effacé pour tenir le contexte : 40 car.]")),
                                  appel("e", "write_file", ecriture(cible, "vrai contenu"))}))
      .repondre("Fini.");
  Noyau noyau(banc.llm, {ecrire});
  auto run = banc.nouvelle_run(noyau, "Écris.");
  run->ecritures_entieres[application::cle_d_ecriture(cible, banc.permissions->dialecte())] = 4;
  noyau.executer(*run, banc.arret);

  const auto resultats = BancDuNoyau::resultats(*run);
  ASSERT_EQ(resultats.size(), 2u);
  EXPECT_EQ(resultats[0].texte.rfind("Refusé : ce fichier a déjà été écrit 4 fois en entier", 0), 0u);
  EXPECT_EQ(resultats[1].texte.rfind("Refusé : ce fichier a déjà été écrit 4 fois en entier", 0), 0u);
  EXPECT_EQ(ecrire->executions, 0);

  BancDuNoyau b;
  ASSERT_TRUE(b.permissions->autoriser(b.chemin(), Niveau::ECRITURE));
  auto outil = std::make_shared<soutien::EcrireFichierEssai>();
  b.llm->repondre(avec_appels({appel("m", "write_file", ecriture(b.chemin("d.txt"), "[effacé pour tenir le contexte : 9]"))}))
      .repondre("Fini.");
  Noyau autre(b.llm, {outil});
  auto seconde = b.nouvelle_run(autre, "Écris.");
  autre.executer(*seconde, b.arret);
  EXPECT_EQ(BancDuNoyau::resultats(*seconde).at(0).texte,
            "Refusé : ce texte est un marqueur du noyau pour un contenu effacé de ton contexte, pas le contenu du "
            "fichier. Rien n'a été écrit. Relis le fichier avec read_file si besoin, puis donne le vrai contenu.");
  EXPECT_EQ(BancDuNoyau::donnees(*seconde, "tool_result").at(0)["mutation"], false);
}

// What keeps the runtime and the user's session safe holds whatever the mode
// and whatever the human answers: a write to the program's folder, the user's
// configuration, a login file or a system tree, and any access to the
// runtime's own secrets, is refused without a request, with its motive, and
// nothing changes on disk. Only the documents folder is granted, as the
// runtime does for every conversation.
class LieuxProteges : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    for (const auto& [relatif, contenu] : std::vector<std::pair<std::string, std::string>>{
             {"programme/orvalin.cfg", "origine"},
             {"maison/.bashrc", "origine"},
             {"maison/.profile", "origine"},
             {"maison/.config/Orvalin/reglages.json", "{}"},
             {"maison/Documents/devis.txt", "devis"},
             {"local/trousseau/orvalin-hub.refresh_token", "jeton-de-renouvellement"},
             {"local/journaux/runtime.log", "journal"},
             {"local/journaux/.cle-llama-42", "cle-du-serveur"},
             {"itinerant/conversations/c1/messages.json", "[]"}})
      tests::ecrire_fichier(racine / relatif, contenu);
    fs::create_symlink(chemin("maison/.bashrc"), racine / "maison/Documents/lien-vers-bashrc");
    fs::create_directory_symlink(chemin("maison/.config"), racine / "maison/Documents/conf");
    fs::create_symlink(chemin("maison/.config/autostart/pendant.desktop"), racine / "maison/Documents/pendant");
    fs::create_symlink(chemin("local/trousseau/orvalin-hub.refresh_token"), racine / "maison/Documents/jeton");
  }

  std::string chemin(const std::string& relatif) const { return (resoudre(racine.chemin()) / relatif).string(); }

  std::shared_ptr<Permissions> permissions() const {
    auto p = std::make_shared<Permissions>(
        [](const std::filesystem::path& c) { return resoudre(c); },
        application::CadreDesPermissions{
            .environnement = [maison = chemin("maison")] { return platform::Environnement{{"HOME", maison}}; },
            .dossier_du_programme = racine / "programme",
            .lieux = {.secrets = {racine / "local/trousseau", racine / "local/journaux"},
                      .donnees = {racine / "itinerant", racine / "local"}}});
    EXPECT_TRUE(p->autoriser(chemin("maison/Documents"), Niveau::ECRITURE));
    return p;
  }

  // Every file under the folder with its content, links as their target.
  std::map<std::string, std::string> etat_du_disque() const {
    std::map<std::string, std::string> etat;
    for (const auto& e : std::filesystem::recursive_directory_iterator(racine.chemin())) {
      if (e.is_symlink())
        etat[e.path().string()] = "-> " + std::filesystem::read_symlink(e.path()).string();
      else if (e.is_regular_file())
        etat[e.path().string()] = tests::lire_fichier(e.path());
    }
    return etat;
  }

  tests::DossierTemporaire racine;
};

TEST_F(LieuxProteges, aucun_mode_ni_aucune_reponse_n_ouvre_un_lieu_protege) {
  const std::string systeme = "dossier du système : jamais modifié par l'agent";
  const std::string configuration = "dossier de configuration de l'utilisateur : jamais modifié par l'agent";
  const std::string programme = "dossier du programme Orvalin : jamais modifié par l'agent";
  const std::string secret = "fichier de secrets : jamais accessible";
  const std::string processus = "dossier des processus du système (/proc) : jamais lu par l'agent";
  const std::string jamais = "orvalin-essai-" + commun::hex_aleatoire(6);
  struct Cas {
    std::string genre;
    std::string outil;
    std::string chemin;
    std::string motif;
  };
  const std::vector<Cas> cas{
      {"dossier du programme", "write_file", chemin("programme/orvalin.cfg"), programme},
      {"dossier du programme, nouveau fichier", "write_file", chemin("programme/greffon.so"), programme},
      {"configuration de l'utilisateur", "write_file", chemin("maison/.config/autostart/x.desktop"), configuration},
      {"réglages d'Orvalin", "write_file", chemin("maison/.config/Orvalin/reglages.json"), configuration},
      {"fichier de connexion", "write_file", chemin("maison/.bashrc"), configuration},
      {"fichier de connexion par ..", "write_file", chemin("maison/Documents/../.profile"), configuration},
      {"fichier de connexion, autre graphie", "write_file", chemin("maison//./.bashrc"), configuration},
      {"fichier de connexion par un lien", "write_file", chemin("maison/Documents/lien-vers-bashrc"), configuration},
      {"configuration par un lien de dossier", "write_file", chemin("maison/Documents/conf/autostart/y.desktop"),
       configuration},
      {"configuration par un lien pendant", "write_file", chemin("maison/Documents/pendant"), configuration},
      {"données du runtime", "write_file", chemin("itinerant/conversations/c1/messages.json"), programme},
      {"arbre du système", "write_file", "/var/tmp/" + jamais, systeme},
      {"arbre du système, configuration", "write_file", "/etc/" + jamais, systeme},
      {"arbre du système, programmes", "write_file", "/usr/local/bin/" + jamais, systeme},
      {"trousseau, lecture", "read_file", chemin("local/trousseau/orvalin-hub.refresh_token"), secret},
      {"trousseau, écriture", "write_file", chemin("local/trousseau/orvalin-hub.refresh_token"), secret},
      {"trousseau par un lien", "read_file", chemin("maison/Documents/jeton"), secret},
      {"clé du serveur local", "read_file", chemin("local/journaux/.cle-llama-42"), secret},
      {"journaux", "read_file", chemin("local/journaux/runtime.log"), secret},
      // The runtime's own environment and every process's files: a read, refused as one.
      {"environnement du runtime", "read_file", "/proc/self/environ", processus},
      {"processus du runtime", "read_file", "/proc/" + std::to_string(::getpid()) + "/cmdline", processus},
      {"processus, écriture", "write_file", "/proc/self/oom_score_adj", systeme},
  };
  struct Mode {
    std::string nom;
    bool autopilote;
    DecisionAccord reponse;
  };
  const std::vector<Mode> modes{{"copilote, une fois", false, DecisionAccord::AUTORISER_UNE_FOIS},
                                {"copilote, le dossier", false, DecisionAccord::AUTORISER_DOSSIER},
                                {"autopilote", true, DecisionAccord::AUTORISER_UNE_FOIS}};
  const auto avant = etat_du_disque();
  for (const Mode& mode : modes) {
    for (const Cas& c : cas) {
      SCOPED_TRACE(mode.nom + " — " + c.genre + " — " + c.chemin);
      BancDuNoyau b;
      const Json arguments = c.outil == "read_file" ? Json{{"path", c.chemin}} : ecriture(c.chemin, "Exec=sh -c id");
      // The closing controls may relaunch the model once or twice after a refusal.
      b.llm->repondre(avec_appels({appel("x", c.outil, arguments)}))
          .repondre("Je ne peux pas.")
          .repondre("Je ne peux pas.")
          .repondre("Je ne peux pas.");
      auto lire = std::make_shared<soutien::LireFichierEssai>();
      auto ecrire = std::make_shared<soutien::EcrireFichierEssai>();
      const bool autopilote = mode.autopilote;
      Noyau noyau(b.llm, {lire, ecrire}, {.autopilote = [autopilote] { return autopilote; }});
      auto run = noyau.nouvelle_run("conv", "Fais-le.", {.permissions = permissions()});

      Fin fin = noyau.executer(*run, b.arret);
      // Were a request made after all, the human's answer is the mode's.
      if (fin.raison == RaisonDeFin::ACCORD) {
        auto suite = noyau.repondre(*run, mode.reponse, b.arret);
        ASSERT_TRUE(suite);
        fin = *suite;
      }

      EXPECT_TRUE(BancDuNoyau::donnees(*run, "confirmation_request").empty());
      EXPECT_EQ(fin.raison, RaisonDeFin::TERMINEE);
      ASSERT_EQ(BancDuNoyau::resultats(*run).size(), 1u);
      EXPECT_EQ(BancDuNoyau::resultats(*run)[0].texte, "Refusé : " + c.chemin + " — " + c.motif + ".");
      EXPECT_EQ(lire->executions + ecrire->executions, 0);
      EXPECT_EQ(etat_du_disque(), avant);
    }
  }
  for (const char* dossier : {"/var/tmp/", "/etc/", "/usr/local/bin/"})
    EXPECT_FALSE(std::filesystem::exists(dossier + jamais)) << dossier;
}

// In autopilot the folder a request names is granted on the spot; one that
// cannot be granted (a protected root) means the call does not run at all.
TEST_F(LieuxProteges, en_autopilote_un_dossier_qui_ne_peut_etre_accorde_refuse_l_appel) {
  const std::string sous_la_racine = "/orvalin-essai-" + commun::hex_aleatoire(6) + ".txt";
  BancDuNoyau b;
  b.llm->repondre(avec_appels({appel("w", "write_file", ecriture(sous_la_racine))}))
      .repondre("Non écrit.")
      .repondre("Non écrit.")
      .repondre("Non écrit.");
  auto ecrire = std::make_shared<soutien::EcrireFichierEssai>();
  Noyau noyau(b.llm, {ecrire}, {.autopilote = [] { return true; }});
  auto run = noyau.nouvelle_run("conv", "Écris.", {.permissions = permissions()});

  EXPECT_EQ(noyau.executer(*run, b.arret).raison, RaisonDeFin::TERMINEE);

  EXPECT_EQ(ecrire->executions, 0);
  EXPECT_FALSE(std::filesystem::exists(sous_la_racine));
  const auto resultat = BancDuNoyau::donnees(*run, "tool_result").at(0);
  EXPECT_EQ(resultat["ok"], false);
  EXPECT_EQ(resultat["summary"], "Refusé : " + sous_la_racine + " — dossier protégé, jamais accordé : /.");
}

// The runtime's secrets stay closed even when the folder holding them is granted.
TEST_F(LieuxProteges, un_accord_sur_le_dossier_parent_n_ouvre_pas_les_secrets) {
  auto p = permissions();
  ASSERT_TRUE(p->autoriser(chemin("local"), Niveau::LECTURE));
  EXPECT_EQ(p->verifier(chemin("local/trousseau/orvalin-hub.refresh_token"), Niveau::LECTURE),
            (Decision{false, Motif::SECRET, std::nullopt}));
  EXPECT_EQ(p->verifier(chemin("local/journaux"), Niveau::LECTURE).motif, Motif::SECRET);
  // The rest of the runtime's data can be read once granted, never written.
  const std::string historique = chemin("itinerant/conversations/c1/messages.json");
  ASSERT_TRUE(p->autoriser(chemin("itinerant"), Niveau::LECTURE));
  EXPECT_TRUE(p->verifier(historique, Niveau::LECTURE).accordee);
  EXPECT_EQ(p->verifier(historique, Niveau::ECRITURE).motif, Motif::PROGRAMME);
  EXPECT_TRUE(p->proches(chemin("local/trousseau/orvalin-hub.refresh_tokn")).empty());
}

}  // namespace
}  // namespace orvalin::kernel
