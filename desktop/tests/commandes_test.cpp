// The five commands of the interface and the checks before anything reaches
// the runtime.
#include "support/banc_coquille.hpp"

namespace orvalin::coquille::tests {
namespace {
using commun::Json;

// Reads back what was written to the runtime through the events the fake sends, so these tests
// check the real bytes of each command.
class CoquilleCommandes : public BancCoquille {
 protected:
  // The line the fake runtime received, which it sends back in a "recu" event.
  std::string ligne_recue(std::size_t rang) {
    EXPECT_TRUE(emetteur->attendre_nombre(lib::EVENEMENT_RUNTIME, rang + 1));
    std::vector<std::string> recues;
    for (const auto& e : emetteur->emis())
      if (e.evenement == lib::EVENEMENT_RUNTIME) recues.push_back(Json::parse(e.charge).value("ligne", ""));
    // If the event never came, an empty string makes the caller's comparison fail instead of
    // reading past the end.
    return rang < recues.size() ? recues[rang] : "";
  }
};

TEST_F(CoquilleCommandes, refuse_chaque_commande_mal_formee_avant_d_ecrire) {
  // Creates the shell without starting a runtime, so that every call below fails on the missing
  // runtime, even with a malformed command.
  creer();
  EXPECT_EQ(coquille->envoyer_commande({{"type", "stop"}}).erreur(), "coquille:runtime_demarrage");
  EXPECT_EQ(coquille->envoyer_commande(Json::array()).erreur(), "coquille:runtime_demarrage")
      << "the runtime lookup comes first";
  EXPECT_EQ(coquille->etat_runtime().erreur(), "coquille:runtime_demarrage");
  EXPECT_EQ(coquille->ping("x").erreur(), "coquille:runtime_demarrage");

  // Taken by the test because it calls lancer_runtime directly, and held until the test ends.
  std::lock_guard verrou(coquille->etat().verrou_lancement);
  ASSERT_TRUE(coquille->lancer_runtime());
  struct Cas {
    const char* commande;
    const char* erreur;
  };
  // The checks run in a fixed order: object, then type, then command_id. The last case has both a
  // bad type and a bad identifier and reports the type. Types are case-sensitive, and one that is
  // missing or not text leaves nothing after the "|".
  const std::vector<Cas> cas = {
      {R"([{"type":"stop"}])", "coquille:commande_non_objet"},
      {"null", "coquille:commande_non_objet"},
      {"12", "coquille:commande_non_objet"},
      {R"("stop")", "coquille:commande_non_objet"},
      {R"({"type":"Send_message"})", "coquille:commande_refusee|Send_message"},
      {R"({"type":"ping","command_id":"a"})", "coquille:commande_refusee|ping"},
      {R"({"type":"inconnue"})", "coquille:commande_refusee|inconnue"},
      {R"({"type":5})", "coquille:commande_refusee|"},
      {R"({"command_id":"a"})", "coquille:commande_refusee|"},
      {R"({"type":"stop","command_id":""})", "coquille:command_id_invalide"},
      {R"({"type":"stop","command_id":0})", "coquille:command_id_invalide"},
      {R"({"type":"stop","command_id":{}})", "coquille:command_id_invalide"},
      {R"({"type":"stop","command_id":false})", "coquille:command_id_invalide"},
      {R"({"type":"stop","command_id":["a"]})", "coquille:command_id_invalide"},
      {R"({"type":"nope","command_id":0})", "coquille:commande_refusee|nope"},
  };
  for (const auto& c : cas) EXPECT_EQ(coquille->envoyer_commande(Json::parse(c.commande)).erreur(), c.erreur) << c.commande;
  // The stand-in answers every line it reads, in order: once a ping written
  // after them is answered, a refused command that was written would show.
  ASSERT_TRUE(coquille->ping("repère").ok());
  EXPECT_EQ(emetteur->compter(emetteur->emis(), lib::EVENEMENT_RUNTIME), 0u) << "nothing was written";
}

TEST_F(CoquilleCommandes, ecrit_la_commande_en_json_compact_trie_par_octets) {
  ASSERT_TRUE(demarrer());
  auto r = coquille->envoyer_commande(
      Json::parse(R"({"type":"send_message","z":1,"command_id":"mon-id","a":{"\u00e9":"\u00fc","B":[{"y":1,"x":null}]}})"));
  ASSERT_TRUE(r.ok()) << r.erreur();
  // The caller's own identifier comes back unchanged and uses up no number: the first generated
  // one below still ends in "-0".
  EXPECT_EQ(r.valeur(), "mon-id");
  // Sorting applies at every depth and by byte: "B" (42) comes before "é" (C3 A9). Escapes in the
  // input are written as plain UTF-8, and a null member is kept.
  EXPECT_EQ(ligne_recue(0), "{\"a\":{\"B\":[{\"x\":null,\"y\":1}],\"\xC3\xA9\":\"\xC3\xBC\"},\"command_id\":\"mon-id\","
                            "\"type\":\"send_message\",\"z\":1}");

  // Missing and null identifiers are the shell's own, numbered per process.
  auto sans = coquille->envoyer_commande({{"type", "get_settings"}});
  auto nul = coquille->envoyer_commande({{"type", "get_onboarding"}, {"command_id", nullptr}});
  ASSERT_TRUE(sans.ok() && nul.ok());
  const std::string a = sans.valeur().get<std::string>(), b = nul.valeur().get<std::string>();
  EXPECT_EQ(a.rfind("desktop-", 0), 0u);
  EXPECT_EQ(a.substr(a.size() - 2), "-0");
  EXPECT_EQ(b.substr(b.size() - 2), "-1");
  // The identifier returned to the caller must be the one written to the runtime, or the reply
  // could not be matched.
  EXPECT_EQ(ligne_recue(1), R"({"command_id":")" + a + R"(","type":"get_settings"})");
  EXPECT_EQ(ligne_recue(2), R"({"command_id":")" + b + R"(","type":"get_onboarding"})");
}

TEST_F(CoquilleCommandes, ping_recoit_sa_reponse_sans_qu_elle_atteigne_la_fenetre) {
  ASSERT_TRUE(demarrer());
  auto r = coquille->ping("écho");
  ASSERT_TRUE(r.ok()) << r.erreur();
  EXPECT_EQ(r.valeur()["type"], "pong");
  EXPECT_EQ(r.valeur()["text"], "écho");
  EXPECT_EQ(r.valeur()["command_id"].get<std::string>().rfind("desktop-", 0), 0u);
  // Once a second answer is in, the relay is done with the first line: the
  // answer went to its caller only, never out as an event.
  ASSERT_TRUE(coquille->ping("repère").ok());
  EXPECT_EQ(emetteur->emis().size(), 0u);

  // Through the command table, as the window bridge calls it.
  std::mutex m;
  std::condition_variable cv;
  std::optional<lib::ReponseTexte> reponse;
  // The reply may come from another thread, so it is stored under the mutex.
  lib::invoquer(coquille, "ping", {{"texte", "t"}}, [&](lib::ReponseTexte rt) {
    std::lock_guard v(m);
    reponse = std::move(rt);
    cv.notify_all();
  });
  std::unique_lock v(m);
  // The predicate is tested before waiting, so a reply that came earlier is not missed.
  ASSERT_TRUE(cv.wait_for(v, 5s, [&] { return reponse.has_value(); }));
  EXPECT_TRUE(reponse->ok);
  EXPECT_EQ(Json::parse(reponse->texte)["text"], "t");
}

TEST_F(CoquilleCommandes, ping_repond_sans_reponse_des_que_la_sortie_finit) {
  ::setenv("FAUX_MOURIR_MS", "300", 1);
  // Far above the 5 s limit checked below, so the test passes only if the end of the output
  // releases the ping, not its timeout.
  parametres.delais.attente_ping = 20s;
  ASSERT_TRUE(demarrer());
  coquille->etat().arret_demande = true;  // keep the relaunch out of the way
  // The fake stops reading while it sleeps, so the ping is never answered.
  const auto debut = std::chrono::steady_clock::now();
  EXPECT_EQ(coquille->ping("x").erreur(), "coquille:sans_reponse");
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 5s);
}

TEST_F(CoquilleCommandes, la_table_verifie_les_arguments_et_les_noms) {
  creer();
  std::vector<lib::ReponseTexte> reponses;
  // Collects replies without a lock or a wait: each of these five calls must answer before
  // invoquer returns.
  auto garder = [&](lib::ReponseTexte r) { reponses.push_back(std::move(r)); };
  lib::invoquer(coquille, "envoyer_commande", Json::object(), garder);
  lib::invoquer(coquille, "ping", {{"texte", 3}}, garder);
  lib::invoquer(coquille, "rapporter_mesure", Json::object(), garder);
  lib::invoquer(coquille, "maj_etat", Json::object(), garder);
  lib::invoquer(coquille, "etat_runtime", Json::object(), garder);
  ASSERT_EQ(reponses.size(), 5u);
  // The first three fail on their arguments: no command, a text that is a number, and a measure
  // without content.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(reponses[i].ok) << i;
  EXPECT_TRUE(reponses[3].ok);
  EXPECT_EQ(reponses[3].texte, "null");
  EXPECT_FALSE(reponses[4].ok);
  // This call has valid arguments and fails only because no runtime was started.
  EXPECT_EQ(reponses[4].texte, "coquille:runtime_demarrage");
}

TEST_F(CoquilleCommandes, maj_etat_donne_la_derniere_information_publiee) {
  creer();
  // Before anything is published, the answer is a successful null and not an error.
  EXPECT_TRUE(coquille->maj_etat().valeur().is_null());
  coquille->etat_maj().publier({"1.2.0", std::nullopt, false, 0, std::nullopt});
  // Replaces the first publication completely: none of version 1.2.0 remains in the answer.
  coquille->etat_maj().publier({"1.3.0", "Corrections", true, 2048, 2048});
  // The compact form keeps the members in the order they were written, so "version" comes first
  // here; the canonical form used for the runtime would sort them.
  EXPECT_EQ(commun::ecrire_json(coquille->maj_etat().valeur(), commun::FormeJson::compacte()),
            R"({"version":"1.3.0","notes":"Corrections","prete":true,"recus":2048,"total":2048})");
}

// Stands in for the system installer: it notes each version it is given, then fails with the
// configured text, or succeeds when there is none.
class InstallateurFactice : public lib::Installateur {
 public:
  explicit InstallateurFactice(std::optional<std::string> echec) : echec_(std::move(echec)) {}
  commun::Resultat<void, std::string> installer(lib::MajPrete maj) override {
    // Noted before the outcome is decided, so a refused installation counts as an attempt too.
    versions.push_back(maj.description.version);
    if (echec_) return *echec_;
    return {};
  }
  std::vector<std::string> versions;

 private:
  std::optional<std::string> echec_;
};

// Once the relay has read the end of that runtime's output (the point where
// its loss would be noticed), so that "nothing followed" can be told.
void attendre_la_fin_du_relais(const std::shared_ptr<sidecar::ProcessusRuntime>& runtime) {
  // A failed assertion here leaves only this helper, not the test that called it. The phase is
  // shared, so it outlives the runtime being replaced.
  ASSERT_TRUE(orvalin::tests::sonder_jusqu_a([phase = runtime->phase()] {
    // The same lock under which lecteur_de_sortie sets SortieFermee.
    std::lock_guard verrou(phase->verrou);
    return phase->valeur == sidecar::Phase::SortieFermee;
  }));
}

TEST_F(CoquilleCommandes, une_installation_ratee_ramene_le_runtime) {
  auto installateur = std::make_shared<InstallateurFactice>("installateur refusé");
  parametres.installateur = installateur;
  ASSERT_TRUE(demarrer());
  // The old pid and runtime are kept because the shell will hold a new one after the failed
  // installation.
  const auto ancien = coquille->etat_runtime().valeur()["pid"].get<int>();
  const auto premier = coquille->runtime_courant().valeur();
  EXPECT_EQ(coquille->installer_maj().erreur(), "coquille:maj_absente");

  coquille->etat_maj().preparer({{"2.0.0", std::nullopt, "https://exemple.invalid/i", "sig", "2026-01-01"}, {'M', 'Z'}});
  EXPECT_EQ(coquille->installer_maj().erreur(), "installateur refusé");
  EXPECT_EQ(installateur->versions, std::vector<std::string>{"2.0.0"});
  // The runtime was stopped for the installation, so the one found below must be a new process.
  EXPECT_TRUE(journal.contient("[coquille] runtime arrêté (proprement)"));

  ASSERT_TRUE(emetteur->attendre_nombre(lib::EVENEMENT_RELANCE, 1));
  auto etat = coquille->etat_runtime();
  ASSERT_TRUE(etat.ok()) << etat.erreur();
  EXPECT_NE(etat.valeur()["pid"].get<int>(), ancien);
  EXPECT_TRUE(coquille->ping("revenu").ok());
  EXPECT_EQ(coquille->installer_maj().erreur(), "coquille:maj_absente") << "the update was consumed";
  // Counted only once the old runtime's output has been read to its end; a stop mistaken for a
  // loss could otherwise add a second relaunch after the check.
  attendre_la_fin_du_relais(premier);
  EXPECT_EQ(emetteur->compter(emetteur->emis(), lib::EVENEMENT_RELANCE), 1u);
  EXPECT_EQ(coquille->etat().relances_consecutives.load(), 0u) << "a stop for an install is no loss";
}

TEST_F(CoquilleCommandes, une_installation_lancee_laisse_le_runtime_arrete) {
  parametres.installateur = std::make_shared<InstallateurFactice>(std::nullopt);
  ASSERT_TRUE(demarrer());
  const auto runtime = coquille->runtime_courant().valeur();
  coquille->etat_maj().preparer({{"2.0.0", "notes", "u", "s", "d"}, {}});
  EXPECT_TRUE(coquille->installer_maj().valeur().is_null());
  // Waits for the end of the output first, so that an event caused by the stop would have had a
  // chance to appear.
  attendre_la_fin_du_relais(runtime);
  // After a successful installation no runtime is brought back, and the error is the same as
  // before a first start.
  EXPECT_EQ(coquille->etat_runtime().erreur(), "coquille:runtime_demarrage");
  EXPECT_TRUE(emetteur->emis().empty());
}

}  // namespace
}  // namespace orvalin::coquille::tests
