// Start of the runtime process and its handshake, against the scripted fake.
#include <signal.h>

#include "support/banc_coquille.hpp"

namespace orvalin::coquille::tests {
namespace {

using CoquilleLancement = BancCoquille;

// The fake is told to print a line of plain text before its handshake and to report its own argc,
// pid and pgid afterwards. The launch must get past the text, keep the handshake for itself and
// relay the report.
TEST_F(CoquilleLancement, attache_un_runtime_sans_argument_dans_son_propre_groupe) {
  ::setenv("FAUX_INFOS", "1", 1);
  ::setenv("FAUX_AVANT_HEX", hex("démarrage...\n").c_str(), 1);
  ASSERT_TRUE(demarrer());

  auto etat = coquille->etat_runtime();
  ASSERT_TRUE(etat.ok()) << etat.erreur();
  const auto& j = etat.valeur();
  // rfind with position 0 is a starts-with test. The prefix stops just before the pid's digits,
  // since those change on each run, and it also pins the order of the keys.
  EXPECT_EQ(commun::ecrire_json(j, commun::FormeJson::compacte()).rfind(R"({"contract_version":"1.50.0","runtime_version":"0.0.1-faux","pid":)", 0), 0u);
  const auto pid = j["pid"].get<pid_t>();
  EXPECT_EQ(::getpgid(pid), pid) << "leader of its own process group";

  // Waiting for one event and then asserting that there is exactly one makes a relayed handshake
  // visible: it would bring the count to two.
  ASSERT_TRUE(emetteur->attendre_nombre(lib::EVENEMENT_RUNTIME, 1));
  const auto emis = emetteur->emis();
  ASSERT_EQ(emis.size(), 1u) << "the handshake itself is never relayed";
  EXPECT_EQ(emis[0].fenetre, "principale");
  // An argc of 1 is the program name alone, so no argument was passed. The pgid printed by the
  // fake must equal the pid that the shell reported.
  EXPECT_EQ(emis[0].charge, R"({"argc":1,"pgid":)" + std::to_string(pid) + R"(,"pid":)" + std::to_string(pid) +
                                R"(,"type":"infos"})");
  EXPECT_TRUE(journal.contient("[coquille] ligne illisible du runtime ignorée"));
  EXPECT_FALSE(derniere_erreur());
}

// The rule is checked twice: first on the parsing function alone, then through real processes,
// where the same error text has to survive the retries.
TEST_F(CoquilleLancement, refuse_toute_poignee_de_main_hors_contrat_1) {
  struct Cas {
    std::string poignee;
    std::string erreur;
  };
  // The last field of each error is the accepted major version. "10.0" starts with the character
  // 1, so comparing only a prefix would let it in. A version that is a number, or absent, is
  // reported as empty text. A wrong type is refused even when the version itself fits, as in the
  // hello case carrying "1.0".
  const std::vector<Cas> cas = {
      {R"({"type":"handshake","contract_version":"2.0.0"})", "coquille:version_refusee|2.0.0|1"},
      {R"({"type":"handshake","contract_version":"10.0"})", "coquille:version_refusee|10.0|1"},
      {R"({"type":"handshake","contract_version":""})", "coquille:version_refusee||1"},
      {R"({"type":"handshake","contract_version":" 1.0"})", "coquille:version_refusee| 1.0|1"},
      {R"({"type":"handshake","contract_version":1})", "coquille:version_refusee||1"},
      {R"({"type":"hello"})", "coquille:version_refusee||1"},
      {R"({"type":"hello","contract_version":"1.0"})", "coquille:version_refusee|1.0|1"},
      {R"(["handshake"])", "coquille:version_refusee||1"},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(sidecar::verifier_poignee_de_main(commun::Json::parse(c.poignee)).erreur(), c.erreur) << c.poignee;
  }
  // A bare "1" is enough as a version. The runtime version is optional: when it is absent, or is a
  // number such as 3, it reads as "?" and does not fail the handshake.
  for (const char* bonne : {R"({"type":"handshake","contract_version":"1"})",
                            R"({"type":"handshake","contract_version":"1.50.0","runtime_version":3})"}) {
    auto p = sidecar::verifier_poignee_de_main(commun::Json::parse(bonne));
    ASSERT_TRUE(p.ok()) << bonne;
    EXPECT_EQ(p->runtime_version, "?");
  }

  // Through a real process: four attempts, each written, the last one kept.
  ::setenv("FAUX_POIGNEE", cas[0].poignee.c_str(), 1);
  EXPECT_FALSE(demarrer());
  EXPECT_EQ(derniere_erreur(), cas[0].erreur);
  for (int n = 1; n <= 4; ++n)
    EXPECT_TRUE(journal.contient("[coquille] lancement du runtime, essai " + std::to_string(n) + "/4 : " + cas[0].erreur));
  // Once the attempts are used up, a command answers with the stored launch error, so a caller
  // learns why there is no runtime.
  EXPECT_EQ(coquille->envoyer_commande({{"type", "stop"}}).erreur(), cas[0].erreur);
}

// Two ways to get no handshake: a fake that stays silent and alive, so each attempt must use its
// whole delay, and one whose output ends, which must not wait for the delay.
TEST_F(CoquilleLancement, sans_poignee_de_main_apres_le_delai_ou_des_que_la_sortie_finit) {
  parametres.delais.poignee_de_main = 200ms;
  ::setenv("FAUX_SILENCE", "1", 1);
  ::setenv("FAUX_IGNORER_EOF", "1", 1);
  const auto debut = std::chrono::steady_clock::now();
  EXPECT_FALSE(demarrer());
  // Four attempts of 200 ms each give the lower bound of 800 ms; a shorter time would mean an
  // attempt gave up early or was skipped.
  EXPECT_GE(std::chrono::steady_clock::now() - debut, 800ms);
  EXPECT_EQ(derniere_erreur(), "coquille:sans_poignee_de_main");

  // A runtime that ends without a word fails each attempt at once.
  parametres.delais.poignee_de_main = 30s;
  ::unsetenv("FAUX_IGNORER_EOF");
  ::setenv("FAUX_POIGNEE", "-", 1);
  ::unsetenv("FAUX_SILENCE");
  ::setenv("FAUX_AVANT_HEX", hex("rien que du texte\n").c_str(), 1);
  ::setenv("FAUX_MOURIR_MS", "0", 1);
  const auto debut2 = std::chrono::steady_clock::now();
  EXPECT_FALSE(demarrer());
  // With a delay of 30 s, four timeouts would take two minutes. Ending within 10 s shows that the
  // end of the output was noticed, not the timer.
  EXPECT_LT(std::chrono::steady_clock::now() - debut2, 10s);
  EXPECT_EQ(derniere_erreur(), "coquille:sans_poignee_de_main");
}

TEST_F(CoquilleLancement, runtime_absent_a_cote_du_programme) {
  std::filesystem::remove(dossier / "orvalin-runtime");
  EXPECT_FALSE(demarrer());
  const std::string attendu = "coquille:runtime_introuvable|" + (dossier / "orvalin-runtime").string();
  EXPECT_EQ(derniere_erreur(), attendu);
  // The path is part of the error, and the journal holds it four times because a missing program
  // is retried like any other failure.
  EXPECT_EQ(journal.compter(attendu), 4u);
  EXPECT_EQ(coquille->etat_runtime().erreur(), attendu);
}

TEST_F(CoquilleLancement, un_runtime_non_executable_donne_l_erreur_du_systeme) {
  orvalin::tests::ecrire_fichier(dossier / "faux", "pas un programme");
  placer_runtime(dossier / "faux");
  EXPECT_FALSE(demarrer());
  EXPECT_EQ(derniere_erreur(), "coquille:lancement|Permission denied (os error 13)");
}

// The stop comes before any launch. The test takes verrou_lancement itself and calls
// lancer_runtime directly; the empty journal shows that no attempt was begun, and the error stays
// unset because a requested stop is not a failure.
TEST_F(CoquilleLancement, un_arret_demande_empeche_l_essai_suivant_sans_toucher_l_erreur) {
  creer();
  coquille->arreter_runtime();
  std::lock_guard verrou(coquille->etat().verrou_lancement);
  EXPECT_FALSE(coquille->lancer_runtime());
  EXPECT_FALSE(derniere_erreur());
  EXPECT_TRUE(journal.lignes().empty());
}

TEST_F(CoquilleLancement, le_runtime_survit_a_la_fin_du_fil_qui_l_a_lance) {
  // The death signal follows the thread that forked: a launcher thread that
  // ends must not take the runtime with it.
  creer();
  coquille->demarrer_lanceur();
  ASSERT_TRUE(orvalin::tests::sonder_jusqu_a([&] { return coquille->etat_runtime().ok(); }));
  // The launcher thread holds the shell until it ends: once the test holds
  // the only reference, that thread is over.
  ASSERT_TRUE(orvalin::tests::sonder_jusqu_a([&] { return coquille.use_count() == 1; }));
  // An answer to this ping, sent after the launcher thread is over, proves that the process still
  // runs; the absence of a loss event confirms that it was not replaced quietly.
  auto ping = coquille->ping("toujours là ?");
  ASSERT_TRUE(ping.ok()) << ping.erreur();
  EXPECT_EQ(ping.valeur()["text"], "toujours là ?");
  EXPECT_EQ(emetteur->compter(emetteur->emis(), lib::EVENEMENT_PERDU), 0u);
}

}  // namespace
}  // namespace orvalin::coquille::tests
