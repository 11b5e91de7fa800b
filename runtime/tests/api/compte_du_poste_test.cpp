#include <gtest/gtest.h>

#include <future>

#include "api/api.hpp"
#include "support/attente.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/service_auth_factice.hpp"
#include "support/trousseau_memoire.hpp"

namespace orvalin::api {
namespace {

using commun::Json;
using namespace std::chrono_literals;

constexpr const char* EMAIL = "artisan@exemple.fr";
constexpr const char* MOT_DE_PASSE = "Chantier 2024!";

// Members are built in declaration order: the hub needs the key store and the service, and the
// account needs the hub and the settings. Keep that order when adding one.
class CompteDuPosteTest : public ::testing::Test {
 protected:
  CompteDuPosteTest() {
    service.ajouter_compte({EMAIL, MOT_DE_PASSE, "", false});
    // Connected in the constructor body because both lambdas read members declared after the
    // account, which exist only by then.
    compte.brancher_le_local([this] { return local_installe.load(); }, [this] { ++prechauffages; });
  }

  void se_connecter() {
    // Skips the password exchange: the service opens a session and its token goes straight into
    // the store that the hub reads.
    trousseau->poser(identity::COMPTE_RAFRAICHISSEMENT, service.ouvrir_une_session(EMAIL));
    trousseau->poser(identity::COMPTE_EMAIL, EMAIL);
  }

  // The refusal a call ends with.
  template <typename F>
  ErreurDeCommande refus(F&& appel) {
    // Only this error type is caught; another exception escapes and fails the test. With no
    // exception at all, a failure is recorded and an empty error returned, so the caller's
    // comparisons still run.
    try {
      appel();
    } catch (const ErreurDeCommande& e) {
      return e;
    }
    ADD_FAILURE() << "aucun refus";
    return {};
  }

  // The fields as the session would send them: they must pass the contract.
  void conforme(const Champs& champs) {
    // Works on a copy, since the state carries neither the type nor the command id that the event
    // table requires.
    Json evenement = champs;
    evenement["type"] = "account";
    evenement["command_id"] = "c-1";
    auto ligne = ecrire_evenement(evenement, 0);
    EXPECT_TRUE(ligne.ok()) << ligne.erreur().texte();
  }

  tests::Sonnette navigateur_ouvert;  // the browser is asked to open once a sign-in is pending
  tests::ServiceAuthFactice service;
  tests::DossierTemporaire dossier;
  std::shared_ptr<tests::TrousseauMemoire> trousseau = std::make_shared<tests::TrousseauMemoire>();
  std::shared_ptr<identity::CompteHub> hub = std::make_shared<identity::CompteHub>(
      tests::TrousseauMemoire::fabrique(trousseau),
      identity::ReglagesCompte{service.base(), service.hote_google(), "https://cgu.test/"},
      [this](const std::string&) {
        // Signals the waiting test instead of starting a real browser.
        navigateur_ouvert.sonner();
        return true;
      });
  std::shared_ptr<Reglages> reglages =
      std::make_shared<Reglages>(dossier / "reglages.json", [] { return std::optional<langues::Langue>(); });
  std::vector<llm::ReglagesHub> clients_hub;
  CompteDuPoste compte{hub, reglages, "http://hub.test",
                       [this](std::shared_ptr<llm::SourceDeJetons> jetons, llm::ReglagesHub r) {
                         // The copy must be taken before the next line moves the settings into the
                         // client.
                         clients_hub.push_back(r);
                         return std::make_shared<llm::ClientHub>(std::move(jetons), std::move(r));
                       }};
  std::atomic<bool> local_installe{false};
  std::atomic<int> prechauffages{0};
};

TEST_F(CompteDuPosteTest, l_etat_deconnecte_offre_deux_modeles_et_passe_le_contrat) {
  const Champs etat = compte.etat();
  conforme(etat);
  EXPECT_EQ(etat["connected"], false);
  EXPECT_TRUE(etat["email"].is_null());
  EXPECT_EQ(etat["conditions_url"], "https://cgu.test/");
  EXPECT_EQ(etat["model"], "gpt-5.6-luna");
  EXPECT_EQ(etat["effort"], "low");
  EXPECT_EQ(etat["mode"], "copilot");
  EXPECT_EQ(etat["efforts"], Json({"low", "medium", "high"}));
  ASSERT_EQ(etat["models"].size(), 2u);
  EXPECT_EQ(etat["models"][0]["id"], "gpt-5.6-luna");
  EXPECT_EQ(etat["models"][0]["available"], false);
  EXPECT_EQ(etat["models"][1]["id"], "local");
  EXPECT_EQ(etat["models"][1]["available"], false);
  // Nothing is notified here: the state asks the callback again at each call, so the flag alone
  // changes the answer.
  local_installe = true;
  EXPECT_EQ(compte.etat()["models"][1]["available"], true);
}

TEST_F(CompteDuPosteTest, la_connexion_donne_le_compte_et_un_refus_ne_repete_jamais_le_mot_de_passe) {
  const Champs etat = compte.connecter(EMAIL, MOT_DE_PASSE);
  conforme(etat);
  EXPECT_EQ(etat["connected"], true);
  EXPECT_EQ(etat["email"], EMAIL);
  EXPECT_EQ(etat["models"][0]["available"], true);
  EXPECT_TRUE(compte.connecte());
  auto jeton = compte.jeton_d_acces();
  ASSERT_TRUE(jeton);
  EXPECT_FALSE(jeton->empty());

  compte.deconnecter();
  EXPECT_FALSE(compte.connecte());
  EXPECT_FALSE(compte.jeton_d_acces());
  const auto e = refus([&] { compte.connecter(EMAIL, "Mauvais-secret-42"); });
  EXPECT_EQ(e.code, CodeErreur::login_failed);
  EXPECT_FALSE(e.message.empty());
  EXPECT_EQ(e.message.find("Mauvais-secret-42"), std::string::npos);
}

TEST_F(CompteDuPosteTest, une_connexion_google_annulee_ne_rend_rien) {
  // The call lasts until the sign-in ends, so it needs its own thread while this one watches the
  // pending state and cancels.
  auto attente = std::async(std::launch::async, [&] { return compte.connecter_google(); });
  ASSERT_TRUE(navigateur_ouvert.attendre_que([&] { return compte.etat()["login_pending"] == true; }));
  EXPECT_EQ(compte.annuler_connexion()["login_pending"], false);
  ASSERT_EQ(attente.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(attente.get());
}

TEST_F(CompteDuPosteTest, les_choix_du_poste_sont_verifies_ecrits_et_le_modele_prechauffe) {
  auto e = refus([&] { compte.choisir_modele("gpt-4o"); });
  EXPECT_EQ(e.code, CodeErreur::invalid_command);
  EXPECT_EQ(e.message, "modèle inconnu : gpt-4o");
  EXPECT_EQ(refus([&] { compte.choisir_effort("max"); }).message, "niveau d'effort inconnu : max");
  EXPECT_EQ(refus([&] { compte.choisir_mode("pilote"); }).message, "mode inconnu : pilote");
  // Must come before the accepted choices below, which write the file.
  EXPECT_FALSE(std::filesystem::exists(dossier / "reglages.json")) << "un refus ne change rien";
  EXPECT_EQ(prechauffages, 0);

  EXPECT_EQ(compte.choisir_modele("local")["model"], "local");
  EXPECT_EQ(prechauffages, 1);
  EXPECT_EQ(compte.choisir_effort("high")["effort"], "high");
  EXPECT_EQ(compte.choisir_mode("autopilot")["mode"], "autopilot");
  EXPECT_TRUE(reglages->autopilote());
  EXPECT_EQ(refus([&] { compte.choix(std::nullopt, "extreme"); }).message, "niveau d'effort inconnu : extreme");
  // The given model wins over the saved "local", while the missing effort falls back to the saved
  // "high".
  const auto c = compte.choix("mistral-large", std::nullopt);
  EXPECT_EQ(c.modele, "mistral-large");
  EXPECT_EQ(c.effort, "high");
}

TEST_F(CompteDuPosteTest, deconnecte_avec_le_modele_local_installe_la_run_joue_en_local) {
  struct Cas {
    bool connecte;
    bool local;
    std::string attendu;
  };
  reglages->changer("modele", "gpt-5.6-terra");
  // The signed-in case has to stay last, because nothing signs the account out between two turns
  // of the loop.
  for (const Cas& cas : {Cas{false, true, "local"}, Cas{false, false, "gpt-5.6-terra"}, Cas{true, true, "gpt-5.6-terra"}}) {
    if (cas.connecte) se_connecter();
    local_installe = cas.local;
    const auto retenu = compte.pour_une_run(std::nullopt, "medium");
    EXPECT_EQ(retenu.modele, cas.attendu) << cas.connecte << cas.local;
    EXPECT_EQ(retenu.effort, "medium");
  }
}

TEST_F(CompteDuPosteTest, le_client_du_hub_suit_les_reglages_sauf_ce_qui_est_donne) {
  EXPECT_FALSE(compte.llm_pour_une_run(std::nullopt, std::nullopt)) << "déconnecté : pas de client";
  se_connecter();
  EXPECT_FALSE(compte.llm_pour_une_run("local", std::nullopt));
  ASSERT_TRUE(compte.llm_pour_une_run(std::nullopt, "high"));
  ASSERT_TRUE(compte.llm_pour_une_run("gpt-5-mini", std::nullopt));
  // Calls that returned no client, signed out or with the local model, never reached the factory.
  ASSERT_EQ(clients_hub.size(), 2u);
  EXPECT_EQ(clients_hub[0].adresse, "http://hub.test");

  reglages->changer("modele", "mistral-large");
  reglages->changer("effort", "medium");
  // Model and effort are callables: the first client was given only "high", so its model follows
  // the settings and its effort stays; the second is the reverse.
  EXPECT_EQ(clients_hub[0].modele(), "mistral-large") << "relu à chaque appel";
  EXPECT_EQ(clients_hub[0].effort(), "high");
  EXPECT_EQ(clients_hub[1].modele(), "gpt-5-mini");
  EXPECT_EQ(clients_hub[1].effort(), "medium");
}

TEST_F(CompteDuPosteTest, les_jetons_du_compte_deviennent_une_erreur_du_modele_une_fois_deconnecte) {
  // The same object is used before and after sign-in, so a first failure must not be remembered.
  JetonsDuCompte jetons(hub->jetons());
  EXPECT_THROW(jetons.acces(), llm::ErreurLLM);
  se_connecter();
  EXPECT_FALSE(jetons.acces().empty());
}

}  // namespace
}  // namespace orvalin::api
