#include <gtest/gtest.h>

#include <future>

#include "api/api.hpp"
#include "support/capture_du_journal.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/llm_scripte.hpp"
#include "support/serveur_local_factice.hpp"
#include "support/service_auth_factice.hpp"
#include "support/trousseau_memoire.hpp"

namespace orvalin::api {
namespace {

using commun::Json;
using Cause = DemarrageLocalEchoue::Cause;
using namespace std::chrono_literals;

constexpr const char* EMAIL = "artisan@exemple.fr";

kernel::RequeteLLM question() {
  kernel::RequeteLLM r;
  r.messages.push_back(kernel::Message{.texte = "Bonjour"});
  return r;
}

class LLMDuPosteTest : public ::testing::Test {
 protected:
  LLMDuPosteTest() {
    poste->sur_etat([this](const Champs& phase) {
      std::lock_guard v(verrou);
      phases.push_back(phase);
    });
  }

  void se_connecter() {
    trousseau->poser(identity::COMPTE_RAFRAICHISSEMENT, service.ouvrir_une_session(EMAIL));
    trousseau->poser(identity::COMPTE_EMAIL, EMAIL);
  }

  std::vector<std::string> etats() {
    std::lock_guard v(verrou);
    std::vector<std::string> e;
    for (const auto& p : phases) e.push_back(p["state"]);
    return e;
  }
  Json derniere_phase() {
    std::lock_guard v(verrou);
    return phases.empty() ? Json() : phases.back();
  }

  OptionsDuModeleLocal options() {
    OptionsDuModeleLocal o;
    o.trouver = [this]() -> std::optional<ModeleLocalTrouve> {
      if (!installe.load()) return std::nullopt;
      return ModeleLocalTrouve{"qwen3.5-9b", "Qwen 3.5 9B", 5'600'000'000, projecteur.load(), 16384, Json::object()};
    };
    o.fabrique_de_serveurs = banc->fabrique();
    o.fabrique_de_clients = [this](const std::string& url, llm::OptionsOpenAI opt) -> std::shared_ptr<kernel::PortLLM> {
      std::lock_guard v(verrou);
      clients_locaux.push_back({url, opt});
      return local;
    };
    return o;
  }

  tests::ServiceAuthFactice service;
  tests::DossierTemporaire dossier;
  std::shared_ptr<tests::TrousseauMemoire> trousseau = std::make_shared<tests::TrousseauMemoire>();
  std::shared_ptr<identity::CompteHub> hub = std::make_shared<identity::CompteHub>(
      tests::TrousseauMemoire::fabrique(trousseau),
      identity::ReglagesCompte{service.base(), service.hote_google(), "https://cgu.test/"},
      [](const std::string&) { return false; });
  std::shared_ptr<Reglages> reglages =
      std::make_shared<Reglages>(dossier / "reglages.json", [] { return std::optional<langues::Langue>(); });
  // The hub clients handed out, answered by one scripted model.
  std::shared_ptr<soutien::PortLLMScripte> modele_du_hub = std::make_shared<soutien::PortLLMScripte>();
  std::vector<llm::ReglagesHub> clients_hub;
  std::shared_ptr<CompteDuPoste> compte = std::make_shared<CompteDuPoste>(
      hub, reglages, "http://hub.test", [this](std::shared_ptr<llm::SourceDeJetons>, llm::ReglagesHub r) {
        clients_hub.push_back(r);
        return modele_du_hub;
      });
  std::shared_ptr<soutien::ServeursLocauxFactices> banc = std::make_shared<soutien::ServeursLocauxFactices>();
  std::shared_ptr<soutien::PortLLMScripte> local = std::make_shared<soutien::PortLLMScripte>();
  std::atomic<bool> installe{true};
  std::atomic<bool> projecteur{false};
  std::mutex verrou;
  std::vector<Json> phases;                                          // guarded by verrou
  std::vector<std::pair<std::string, llm::OptionsOpenAI>> clients_locaux;  // guarded by verrou
  std::shared_ptr<LLMDuPoste> poste = LLMDuPoste::creer(dossier / "journaux", compte, options());
};

TEST_F(LLMDuPosteTest, deconnecte_avec_le_modele_installe_la_run_joue_en_local_apres_la_chauffe) {
  reglages->changer("modele", "gpt-5.6-terra");
  local->repondre("prêt").repondre("Bonjour à vous");
  const auto reponse = poste->completer(question(), {}, [](const std::string&) {});
  EXPECT_EQ(reponse.texte, "Bonjour à vous");

  EXPECT_EQ(etats(), (std::vector<std::string>{"checking", "starting", "loading", "warming", "ready"}));
  const Json pret = derniere_phase();
  EXPECT_EQ(pret["model"], "Qwen 3.5 9B");
  EXPECT_EQ(pret["size"], 5'600'000'000);
  EXPECT_GE(pret["elapsed_ms"].get<std::int64_t>(), 0);
  EXPECT_FALSE(pret.contains("message"));

  // The warm-up: no system text, no tools, one long user message.
  const auto chauffe = local->requetes().at(0);
  EXPECT_TRUE(chauffe.systeme.empty());
  EXPECT_TRUE(chauffe.outils.empty());
  ASSERT_EQ(chauffe.messages.size(), 1u);
  EXPECT_GT(chauffe.messages[0].texte.size(), 10000u);

  std::lock_guard v(verrou);
  ASSERT_EQ(clients_locaux.size(), 1u);
  EXPECT_EQ(clients_locaux[0].first, "http://127.0.0.1:40001");
  EXPECT_EQ(clients_locaux[0].second.cle, "cle-1");
  EXPECT_EQ(clients_locaux[0].second.modele, "qwen3.5-9b");
  EXPECT_EQ(banc->journaux.at(0), dossier / "journaux" / "llama-server.log");
}

TEST_F(LLMDuPosteTest, deconnecte_sans_modele_local_la_run_demande_de_se_connecter) {
  installe = false;
  try {
    poste->completer(question(), {}, [](const std::string&) {});
    FAIL() << "aucun modèle ne peut répondre";
  } catch (const llm::ErreurLLM& e) {
    EXPECT_STREQ(e.what(), CONNEXION_REQUISE);
  }
  EXPECT_TRUE(etats().empty());

  // The local model chosen but absent: the run learns it, the interface too.
  reglages->changer("modele", "local");
  EXPECT_THROW(poste->completer(question(), {}, [](const std::string&) {}), llm::ErreurLLM);
  EXPECT_EQ(derniere_phase()["state"], "failed");
  EXPECT_EQ(derniere_phase()["action"], "open_local_ai");
  EXPECT_EQ(derniere_phase()["message"], LOCAL_ABSENT);
}

TEST_F(LLMDuPosteTest, un_echec_du_demarrage_est_publie_avec_sa_phrase_et_son_action) {
  struct Cas {
    std::function<void()> issue;
    std::string message;
    std::string action;
  };
  const std::vector<Cas> cas{
      {[] { throw DemarrageLocalEchoue(Cause::ArretAuDemarrage, "arrêt", 3, "ggml: ErrorOutOfDeviceMemory at 0x1"); },
       LOCAL_SANS_MEMOIRE, "close_programs"},
      {[] { throw DemarrageLocalEchoue(Cause::ArretAuDemarrage, "arrêt", 3, "error: invalid argument --ctx"); },
       phrase_d_arret_au_demarrage(3), "retry"},
      {[] { throw DemarrageLocalEchoue(Cause::ModeleCorrompu, "empreinte"); }, LOCAL_ABIME, "open_local_ai"},
      {[] { throw DemarrageLocalEchoue(Cause::DemarrageTropLong, "délai"); }, LOCAL_TROP_LONG, "retry"},
  };
  EXPECT_NE(phrase_d_arret_au_demarrage(3).find("(code 3)"), std::string::npos);
  int arrets = 0;
  for (const auto& c : cas) {
    banc->puis(c.issue);
    try {
      poste->client_local();
      ADD_FAILURE() << c.message;
    } catch (const llm::ErreurLLM& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_EQ(derniere_phase()["state"], "failed");
    EXPECT_EQ(derniere_phase()["message"], c.message);
    EXPECT_EQ(derniere_phase()["action"], c.action);
    EXPECT_EQ(banc->arrets.load(), ++arrets) << "le serveur raté est arrêté et oublié";
    EXPECT_EQ(poste->serveurs_lances(), 0);
  }
  // The next message starts again.
  local->repondre("prêt");
  EXPECT_EQ(poste->client_local(), local);
  EXPECT_EQ(banc->construits.load(), 5);
}

TEST_F(LLMDuPosteTest, une_chauffe_ratee_laisse_le_modele_pret) {
  soutien::CaptureDuJournal capture;
  local->echouer("serveur occupé");
  EXPECT_EQ(poste->client_local(), local);
  EXPECT_EQ(derniere_phase()["state"], "ready");
  EXPECT_EQ(capture.combien_contiennent("chauffe du modèle local : "), 1u);
  EXPECT_EQ(capture.combien_contiennent("serveur occupé"), 1u);
}

TEST_F(LLMDuPosteTest, deux_runs_simultanees_partagent_un_seul_serveur) {
  banc->duree_du_demarrage = 100ms;
  local->repondre("prêt");
  auto a = std::async(std::launch::async, [&] { return poste->client_local(); });
  auto b = std::async(std::launch::async, [&] { return poste->client_local(); });
  EXPECT_EQ(a.get(), local);
  EXPECT_EQ(b.get(), local);
  EXPECT_EQ(banc->construits.load(), 1);
  EXPECT_EQ(poste->serveurs_lances(), 1);
}

TEST_F(LLMDuPosteTest, un_serveur_mort_est_relance_au_tour_suivant) {
  soutien::CaptureDuJournal capture;
  local->repondre("prêt").repondre("prêt");
  poste->client_local();
  banc->morts = true;
  EXPECT_EQ(poste->serveurs_lances(), 0);
  poste->client_local();
  EXPECT_EQ(banc->construits.load(), 2);
  EXPECT_EQ(capture.combien_contiennent("llama-server s'est arrêté : relance au tour suivant"), 1u);
  poste->arreter();
  EXPECT_EQ(poste->serveurs_lances(), 0);
}

TEST_F(LLMDuPosteTest, la_run_figee_garde_son_modele_quand_les_reglages_changent) {
  se_connecter();
  reglages->changer("modele", "gpt-5.6-terra");
  auto run = poste->fige("gpt-5.6-terra", "high");
  reglages->changer("modele", "local");
  reglages->changer("effort", "low");

  modele_du_hub->repondre("depuis le hub");
  EXPECT_EQ(run->completer(question(), {}, [](const std::string&) {}).texte, "depuis le hub");
  ASSERT_EQ(clients_hub.size(), 1u);
  EXPECT_EQ(clients_hub[0].modele(), "gpt-5.6-terra");
  EXPECT_EQ(clients_hub[0].effort(), "high");
  EXPECT_EQ(run->capacites().contexte, 200000);

  // The next message follows the new settings.
  local->repondre("prêt").repondre("depuis ce PC");
  EXPECT_EQ(poste->completer(question(), {}, [](const std::string&) {}).texte, "depuis ce PC");
  EXPECT_EQ(clients_hub.size(), 1u);
  EXPECT_EQ(poste->fige("local", "low")->capacites().local, true);
}

TEST_F(LLMDuPosteTest, une_run_figee_sur_le_hub_demande_la_connexion_une_fois_deconnecte) {
  auto run = poste->fige("gpt-5-mini", "low");
  try {
    run->completer(question(), {}, [](const std::string&) {});
    FAIL();
  } catch (const llm::ErreurLLM& e) {
    EXPECT_STREQ(e.what(), CONNEXION_REQUISE);
  }
}

TEST_F(LLMDuPosteTest, les_capacites_locales_viennent_du_serveur_ou_du_modele_trouve) {
  EXPECT_EQ(poste->capacites_locales().contexte, kernel::CAPACITES_LOCALES.contexte);
  EXPECT_FALSE(poste->capacites_locales().vision);
  projecteur = true;
  auto c = poste->capacites_locales();
  EXPECT_EQ(c.contexte, 16384);
  EXPECT_TRUE(c.vision);
  EXPECT_EQ(c.paralleles, 1);
  EXPECT_TRUE(c.local);
  EXPECT_EQ(poste->capacites().contexte, 16384) << "déconnecté : les capacités locales";
  se_connecter();
  EXPECT_EQ(poste->capacites().paralleles, 3);
}

TEST_F(LLMDuPosteTest, le_prechauffage_ne_demarre_que_le_modele_qui_repondra) {
  // A hub model while signed in: nothing to warm.
  se_connecter();
  poste->prechauffer_si_choisi();
  poste->attendre_le_prechauffage();
  EXPECT_EQ(banc->construits.load(), 0);

  // Choosing the local model warms it in the background, once.
  local->repondre("prêt");
  compte->choisir_modele("local");
  poste->attendre_le_prechauffage();
  EXPECT_EQ(banc->construits.load(), 1);
  EXPECT_EQ(derniere_phase()["state"], "ready");
  poste->prechauffer_si_choisi();
  poste->attendre_le_prechauffage();
  EXPECT_EQ(banc->construits.load(), 1);
  EXPECT_TRUE(compte->etat()["models"][1]["available"]);
}

TEST_F(LLMDuPosteTest, sans_serveur_local_le_modele_local_est_absent) {
  auto sans = LLMDuPoste::creer(dossier / "journaux", compte);
  EXPECT_FALSE(sans->local_disponible());
  EXPECT_EQ(sans->serveurs_lances(), 0);
  EXPECT_EQ(sans->client_local(), nullptr);
  EXPECT_THROW(sans->essayer_local(), llm::ErreurLLM);
}

}  // namespace
}  // namespace orvalin::api
