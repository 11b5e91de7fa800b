// Losing the runtime, relaunching it, giving up, and stopping it at exit.
#include <signal.h>

#include "support/banc_coquille.hpp"

namespace orvalin::coquille::tests {
namespace {
using commun::Json;

class CoquilleRelance : public BancCoquille {
 protected:
  std::vector<std::string> perdus_et_relances() {
    std::vector<std::string> suite;
    for (const auto& e : emetteur->emis()) {
      if (e.evenement == lib::EVENEMENT_PERDU) suite.push_back("perdu " + Json::parse(e.charge).get<std::string>());
      if (e.evenement == lib::EVENEMENT_RELANCE) suite.push_back("relance");
    }
    return suite;
  }
};

TEST_F(CoquilleRelance, relance_cinq_fois_puis_abandonne) {
  ::setenv("FAUX_MOURIR_MS", "30", 1);
  ASSERT_TRUE(demarrer());
  ASSERT_TRUE(emetteur->attendre(
      [](const auto& e) {
        return !e.empty() && e.back().evenement == lib::EVENEMENT_PERDU &&
               e.back().charge == R"("coquille:runtime_abandon|5")";
      },
      60s));
  std::vector<std::string> attendu;
  for (int i = 0; i < 5; ++i) {
    attendu.push_back("perdu coquille:runtime_relance");
    attendu.push_back("relance");
  }
  attendu.push_back("perdu coquille:runtime_abandon|5");
  EXPECT_EQ(perdus_et_relances(), attendu);
  for (const auto& e : emetteur->emis()) EXPECT_EQ(e.fenetre, "principale");
  for (int n = 1; n <= 5; ++n)
    EXPECT_TRUE(journal.contient("[coquille] le runtime s'est arrêté : relance " + std::to_string(n) + "/5"));
  EXPECT_TRUE(journal.contient("[coquille] le runtime est tombé 5 fois de suite : relance abandonnée"));
  EXPECT_EQ(coquille->etat_runtime().erreur(), "coquille:runtime_abandon|5");

  // The relaunch event carries the new process's handshake record.
  for (const auto& e : emetteur->emis()) {
    if (e.evenement == lib::EVENEMENT_RELANCE) {
      EXPECT_EQ(e.charge.rfind(R"({"contract_version":"1.50.0","runtime_version":"0.0.1-faux","pid":)", 0), 0u);
    }
  }
}

TEST_F(CoquilleRelance, un_runtime_qui_a_vecu_assez_remet_le_compte_a_zero) {
  // A life is measured from before the start, through the process's loading
  // and its handshake: the threshold sits far from both lives so that a
  // loaded machine's slow starts never turn a young death into a long life.
  // The long life is at least what the runtime itself waited.
  // (A start under the sanitizers on a loaded two-core machine was seen to
  // take more than 5 s.)
  parametres.delais.vie_avant_remise_a_zero = 20s;
  ::setenv("FAUX_COMPTEUR", (dossier / "lancements").c_str(), 1);
  ::setenv("FAUX_MOURIR_MS", "20", 1);
  ::setenv("FAUX_MOURIR_JUSQU_A", "3", 1);
  ::setenv("FAUX_MOURIR_ENSUITE_MS", "20500", 1);
  // Starts 1-3 die young (counts 1, 2, 3), each at the line sent once the
  // shell has taken it: a death that came before the shell read the
  // handshake would be a failed start, retried within the same relaunch,
  // and would shift which start lives long. Start 4 lives 20.5 s, so its
  // loss counts 1 again.
  ::setenv("FAUX_MOURIR_A_LA_LIGNE", "1", 1);
  ASSERT_TRUE(demarrer());
  for (std::size_t n = 1; n <= 3; ++n) {
    const auto envoi = coquille->envoyer_commande(Json{{"type", "get_account"}});
    ASSERT_TRUE(envoi.ok()) << envoi.erreur();
    ASSERT_TRUE(emetteur->attendre_nombre(lib::EVENEMENT_RELANCE, n, 90s));
  }
  ASSERT_TRUE(emetteur->attendre_nombre(lib::EVENEMENT_RELANCE, 4, 90s));
  coquille->arreter_runtime();
  const auto lignes = journal.lignes();
  std::vector<std::string> relances;
  for (const auto& l : lignes)
    if (l.find("relance ") != std::string::npos) relances.push_back(l.substr(l.size() - 3));
  ASSERT_GE(relances.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(relances.begin(), relances.begin() + 4),
            (std::vector<std::string>{"1/5", "2/5", "3/5", "1/5"}));
}

TEST_F(CoquilleRelance, une_ligne_non_utf8_coupe_la_lecture_et_relance) {
  ::setenv("FAUX_COMPTEUR", (dossier / "lancements").c_str(), 1);
  ::setenv("FAUX_APRES_HEX", hex("{\"n\":1}\r\n{\"n\":\"\xC3\x28\"}\n{\"n\":3}\n").c_str(), 1);
  ::setenv("FAUX_IGNORER_EOF", "1", 1);  // still alive: the relaunch must end it
  ::setenv("FAUX_APRES_UNE_LIGNE", "1", 1);  // once the shell has taken the runtime
  parametres.delais.grace_arret = 200ms;
  ASSERT_TRUE(demarrer());
  const auto envoi = coquille->envoyer_commande(Json{{"type", "get_account"}});
  ASSERT_TRUE(envoi.ok()) << envoi.erreur();
  ASSERT_TRUE(emetteur->attendre_nombre(lib::EVENEMENT_RELANCE, 1));
  coquille->etat().arret_demande = true;
  const auto emis = emetteur->emis();
  ASSERT_GE(emis.size(), 3u);
  EXPECT_EQ(emis[0].evenement, lib::EVENEMENT_RUNTIME);
  EXPECT_EQ(emis[0].charge, R"({"n":1})") << "the CRLF line is relayed, the next ones are not";
  EXPECT_EQ(emis[1].charge, R"("coquille:runtime_relance")");
  EXPECT_EQ(emis[2].evenement, lib::EVENEMENT_RELANCE);
  const auto premier = std::stoi(orvalin::tests::lire_fichier(dossier / "lancements"));
  EXPECT_EQ(::kill(premier, 0), -1) << "the old process was ended";
}

TEST_F(CoquilleRelance, l_arret_ferme_l_entree_et_tue_le_groupe_apres_le_delai) {
  // A clean exit gets all the time a loaded machine needs (the sanitizers'
  // exit checks included); the stubborn runtime below, a short grace.
  parametres.delais.grace_arret = orvalin::tests::DELAI_DE_BLOCAGE;
  ASSERT_TRUE(demarrer());
  const auto pid = coquille->etat_runtime().valeur()["pid"].get<pid_t>();
  coquille->arreter_runtime();
  EXPECT_TRUE(journal.contient("[coquille] runtime arrêté (proprement)"));
  EXPECT_EQ(::kill(pid, 0), -1);

  ::setenv("FAUX_IGNORER_EOF", "1", 1);
  parametres.delais.grace_arret = 300ms;
  ASSERT_TRUE(demarrer());
  const auto tetu = coquille->etat_runtime().valeur()["pid"].get<pid_t>();
  const auto phase = coquille->runtime_courant().valeur()->phase();
  const auto debut = std::chrono::steady_clock::now();
  coquille->arreter_runtime();
  EXPECT_GE(std::chrono::steady_clock::now() - debut, 300ms);
  EXPECT_TRUE(journal.contient("[coquille] runtime arrêté (tué après délai)"));
  EXPECT_EQ(::kill(tetu, 0), -1);
  EXPECT_EQ(::kill(-tetu, 0), -1) << "nothing left in its group";

  // Once the relay has read the end of the killed runtime's output, the point
  // where a loss would be noticed, nothing was relaunched.
  ASSERT_TRUE(orvalin::tests::sonder_jusqu_a([&phase] {
    std::lock_guard verrou(phase->verrou);
    return phase->valeur == sidecar::Phase::SortieFermee;
  }));
  EXPECT_EQ(emetteur->compter(emetteur->emis(), lib::EVENEMENT_PERDU), 0u) << "no relaunch after a stop";
  EXPECT_EQ(coquille->envoyer_commande({{"type", "stop"}}).erreur(), "coquille:runtime_demarrage");
}

TEST_F(CoquilleRelance, une_ecriture_apres_l_arret_repond_runtime_arrete) {
  ASSERT_TRUE(demarrer());
  auto runtime = coquille->runtime_courant().valeur();
  coquille->arreter_runtime();
  EXPECT_EQ(runtime->ecrire_ligne("{}").erreur(), "coquille:runtime_arrete");
  EXPECT_EQ(runtime->arreter_processus().tue, false) << "already ended: answered at once";
}

TEST_F(CoquilleRelance, une_ligne_geante_sans_fin_est_jetee_et_le_relais_continue) {
  parametres.longueur_max_ligne = 1 << 20;
  ::setenv("FAUX_GEANTE", std::to_string(5 << 20).c_str(), 1);
  ASSERT_TRUE(demarrer());
  ASSERT_TRUE(emetteur->attendre_nombre(lib::EVENEMENT_RUNTIME, 1));
  EXPECT_EQ(emetteur->emis()[0].charge, R"({"type":"apres_geante"})");
  EXPECT_TRUE(journal.contient("ignorée : une réponse ou un événement est perdu"));
  EXPECT_TRUE(coquille->ping("encore là").ok());
}

TEST_F(CoquilleRelance, l_erreur_du_runtime_est_recopiee_avec_son_prefixe) {
  ::setenv("FAUX_STDERR", "x", 1);
  ASSERT_TRUE(demarrer());
  EXPECT_TRUE(journal.attendre_la_ligne("[runtime] x"));
}

// The real runtime, built beside the tests.
TEST_F(CoquilleRelance, le_vrai_runtime_repond_a_la_poignee_de_main_et_au_ping) {
  const char* reel = std::getenv("ORVALIN_RUNTIME");
  if (!reel) GTEST_SKIP() << "ORVALIN_RUNTIME is not set";
  placer_runtime(reel);
  ::setenv("APPDATA", (dossier / "itinerant").c_str(), 1);
  ::setenv("LOCALAPPDATA", (dossier / "local").c_str(), 1);
  parametres.delais.poignee_de_main = 20s;
  parametres.delais.grace_arret = 10s;
  ASSERT_TRUE(demarrer()) << derniere_erreur().value_or("");
  const auto etat = coquille->etat_runtime();
  ASSERT_TRUE(etat.ok());
  EXPECT_EQ(etat.valeur()["contract_version"].get<std::string>().substr(0, 2), "1.");
  auto pong = coquille->ping("bonjour");
  ASSERT_TRUE(pong.ok()) << pong.erreur();
  EXPECT_EQ(pong.valeur()["type"], "pong");
  coquille->arreter_runtime();
  EXPECT_TRUE(journal.contient("[coquille] runtime arrêté (proprement)"));
  ::unsetenv("APPDATA");
  ::unsetenv("LOCALAPPDATA");
}

}  // namespace
}  // namespace orvalin::coquille::tests
