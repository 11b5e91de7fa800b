// The workstation service's runs, driven through the contract session with the
// real engine and a scripted model: what the client sees, and what the
// conversation's journal keeps.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/api.hpp"
#include "conversations/conversations.hpp"
#include "kernel/kernel.hpp"
#include "support/attente.hpp"
#include "support/banc_du_noyau.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/llm_scripte.hpp"
#include "support/outils_d_essai.hpp"
#include "support/service_agent_factice.hpp"

namespace orvalin::api {
namespace {

using commun::Json;
using commun::JsonOrdonne;
using soutien::appel;
using soutien::avec_appels;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr auto ATTENTE_DES_RUNS = tests::DELAI_DE_BLOCAGE;

std::vector<std::string> types_de(const std::vector<JsonOrdonne>& evenements) {
  std::vector<std::string> types;
  for (const auto& e : evenements) types.push_back(e.at("type").get<std::string>());
  return types;
}

// True when `attendus` appear in `types` in that order (others may come between).
bool dans_l_ordre(const std::vector<std::string>& types, const std::vector<std::string>& attendus) {
  std::size_t i = 0;
  for (const auto& t : types)
    if (i < attendus.size() && t == attendus[i]) ++i;
  return i == attendus.size();
}

class ServiceRuns : public ::testing::Test {
 protected:
  explicit ServiceRuns(commun::AppelsFichier appels = commun::AppelsFichier::du_systeme()) {
    std::filesystem::create_directories(travail_ / "chantier");
    depot_ = std::make_shared<conversations::DepotConversations>(racine_.chemin(), std::move(appels));
    DependancesDuService d;
    d.depot = depot_;
    d.id_agent = "assistant";
    d.sources_de_la_run = [this](const std::string&) { return sources_; };
    d.fabrique = [this] {
      if (fabrique_) return fabrique_();
      return std::make_shared<kernel::Noyau>(
          llm_, std::vector<std::shared_ptr<kernel::Outil>>{std::make_shared<soutien::EcrireFichierEssai>()});
    };
    service_ = std::make_unique<ServiceAgentDuPoste>(std::move(d));
    session_ = std::make_unique<Session>(flux_, service_.get());
    session_->ouvrir();
  }
  ~ServiceRuns() override { session_->fermer(); }

  void envoyer(const Json& commande) { session_->recevoir(commande.dump()); }

  void message(const std::string& id, const std::string& texte, const std::string& conversation = "conv-1") {
    envoyer(Json{{"type", "send_message"},
                 {"command_id", id},
                 {"conversation_id", conversation},
                 {"text", texte},
                 {"folders", Json::array({Json{{"path", dossier()}, {"level", "lecture"}}})}});
  }

  std::string dossier() const { return kernel::resoudre(travail_ / "chantier").string(); }

  std::vector<JsonOrdonne> evenements() const { return flux_.evenements(); }

  // Waits, woken by each event written, until one satisfies `condition`; returns it.
  JsonOrdonne attendre(const std::function<bool(const JsonOrdonne&)>& condition) { return attendre_le_rang(condition, 0); }
  // The event of rank `rang` (from 0) among those that satisfy `condition`.
  JsonOrdonne attendre_le_rang(const std::function<bool(const JsonOrdonne&)>& condition, std::size_t rang) {
    std::optional<JsonOrdonne> trouve;
    flux_.attendre_que([&](const std::vector<JsonOrdonne>& tous) {
      std::size_t vus = 0;
      for (const auto& e : tous)
        if (condition(e) && vus++ == rang) {
          trouve = e;
          return true;
        }
      return false;
    }, ATTENTE_DES_RUNS);
    if (trouve) return *trouve;
    ADD_FAILURE() << "événement attendu jamais venu ; reçus : " << flux_.texte();
    return JsonOrdonne::object();
  }
  JsonOrdonne attendre_la_fin(const std::string& raison, std::size_t rang = 0) {
    return attendre_le_rang(
        [&](const JsonOrdonne& e) { return e.at("type") == "run_finished" && e.at("reason") == raison; }, rang);
  }
  JsonOrdonne attendre_le_type(const std::string& type) {
    return attendre([&](const JsonOrdonne& e) { return e.at("type") == type; });
  }
  // The history of conv-1 once `condition` holds over it. The run's thread
  // saves it after the run's last event, and no event follows the save.
  std::vector<kernel::Message> attendre_l_historique(
      const std::function<bool(const std::vector<kernel::Message>&)>& condition) {
    EXPECT_TRUE(tests::sonder_jusqu_a([&] { return condition(depot_->messages("conv-1")); }))
        << "historique attendu jamais enregistré";
    return depot_->messages("conv-1");
  }

  // The run events of `run`, journalled ones only (those with `run_seq`).
  std::vector<JsonOrdonne> journalises(const std::string& run, const std::vector<JsonOrdonne>& tous) const {
    std::vector<JsonOrdonne> sortie;
    for (const auto& e : tous)
      if (e.contains("run_seq") && e.at("run_id") == run) sortie.push_back(e);
    return sortie;
  }

  kernel::ReponseLLM ecrire(const std::string& nom) const {
    return avec_appels({appel("c1", "write_file", Json{{"path", dossier() + "/" + nom}, {"content", "Devis n° 12"}})},
                       "J'écris le devis.");
  }

  // Engines with a sub-agent that writes, outside the granted folder: the
  // folder it writes in, returned.
  std::string avec_un_redacteur() {
    kernel::SousAgent redacteur{.nom = "redacteur", .description = "Écrit.", .consignes = {}, .outils = {"write_file"}};
    fabrique_ = [this, redacteur] {
      return std::make_shared<kernel::Noyau>(
          llm_, std::vector<std::shared_ptr<kernel::Outil>>{std::make_shared<soutien::LireFichierEssai>()},
          kernel::OptionsDuNoyau{.sous_agents = {redacteur},
                                 .reserve = {std::make_shared<soutien::EcrireFichierEssai>()}});
    };
    return kernel::resoudre(travail_.chemin()).string();
  }

  std::function<std::shared_ptr<kernel::Noyau>()> fabrique_;
  std::vector<std::string> sources_;
  tests::DossierTemporaire racine_;
  tests::DossierTemporaire travail_;
  std::shared_ptr<soutien::PortLLMScripte> llm_ = std::make_shared<soutien::PortLLMScripte>();
  std::shared_ptr<conversations::DepotConversations> depot_;
  soutien::FluxEnMemoire flux_;
  std::unique_ptr<ServiceAgentDuPoste> service_;
  std::unique_ptr<Session> session_;
};

TEST_F(ServiceRuns, une_run_avec_accord_va_de_la_demande_a_la_fin_et_son_journal_suit_les_evenements) {
  llm_->diffuser({"J'écris ", "le devis."}, ecrire("devis.txt")).repondre("Le devis est écrit.");
  message("m1", "Écris le devis");

  const auto debut = attendre_le_type("run_started");
  EXPECT_EQ(debut.at("run_seq"), 0);
  EXPECT_EQ(debut.at("command_id"), "m1");
  EXPECT_EQ(debut.at("agent_id"), "assistant");
  const std::string run = debut.at("run_id");
  const auto demande = attendre_le_type("confirmation_request");
  attendre_la_fin("awaiting_confirmation");
  EXPECT_TRUE(dans_l_ordre(types_de(evenements()), {"run_started", "turn_started", "text_delta", "text_delta",
                                                    "tool_call", "confirmation_request", "run_finished"}))
      << flux_.texte();
  EXPECT_FALSE(std::filesystem::exists(travail_ / "chantier" / "devis.txt"));

  envoyer(Json{{"type", "answer_confirmation"},
               {"command_id", "a1"},
               {"run_id", run},
               {"request_id", demande.at("request_id")},
               {"decision", "allow_once"}});
  attendre_la_fin("done");
  const auto tous = evenements();
  EXPECT_TRUE(dans_l_ordre(types_de(tous), {"confirmation_request", "run_finished", "confirmation_answer",
                                            "tool_result", "text", "run_finished"}))
      << flux_.texte();
  EXPECT_TRUE(std::filesystem::exists(travail_ / "chantier" / "devis.txt"));

  // Every journalled event is on disk, in the order it was emitted, and the chain holds.
  const auto journal = depot_->journal("conv-1", run);
  const auto emis = journalises(run, tous);
  ASSERT_EQ(journal.size(), emis.size());
  for (std::size_t i = 0; i < journal.size(); ++i) {
    EXPECT_EQ(emis[i].at("run_seq"), journal[i].seq);
    EXPECT_EQ(emis[i].at("type"), journal[i].type);
    EXPECT_EQ(emis[i].at("at"), journal[i].horodatage);
  }
  EXPECT_EQ(kernel::verifier_chaine(journal), std::nullopt);
  // The conversation keeps its title, its agent and the run's messages, never the start context.
  const auto meta = depot_->metadonnees("conv-1");
  EXPECT_EQ(meta.at("agent"), "assistant");
  EXPECT_EQ(meta.at("title"), conversations::titre_depuis("Écris le devis"));
  // Saved by the run's thread after its end: the last answer is in it once the save is done.
  const auto messages =
      attendre_l_historique([](const auto& m) { return !m.empty() && m.back().texte == "Le devis est écrit."; });
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front().texte, "Écris le devis");
  for (const auto& m : messages) EXPECT_FALSE(m.contexte);
}

TEST_F(ServiceRuns, un_second_message_pendant_la_run_est_refuse_puis_l_arret_porte_sa_raison_jusqu_a_la_reprise) {
  llm_->attendre_l_arret("Je cherche");
  message("m1", "Cherche les devis");
  const std::string run = attendre_le_type("run_started").at("run_id");
  attendre_le_type("text_delta");

  // The run plays on a thread named after it (cut to the 15 bytes a thread name holds).
  bool fil_nomme = false;
  for (const auto& tache : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string nom;
    std::getline(std::ifstream(tache.path() / "comm"), nom);
    fil_nomme = fil_nomme || nom == ("run-" + run).substr(0, 15);
  }
  EXPECT_TRUE(fil_nomme);

  message("m2", "Et aussi les factures");
  const auto occupe = attendre_le_type("error");
  EXPECT_EQ(occupe.at("code"), "busy");
  EXPECT_EQ(occupe.at("command_id"), "m2");
  EXPECT_EQ(occupe.at("message"), "une run de cette conversation tourne ou attend un accord");

  envoyer(Json{{"type", "stop"}, {"command_id", "s1"}, {"run_id", run}, {"reason", "space_switch"}});
  const auto fin = attendre_la_fin("stopped");
  EXPECT_EQ(fin.at("stop_reason"), "space_switch");
  EXPECT_EQ(depot_->metadonnees("conv-1").at("stops").at(run), "space_switch");

  // The replay gives the journal again, the stop's reason with it, never the streamed text.
  const std::size_t avant = evenements().size();
  envoyer(Json{{"type", "resume"}, {"command_id", "r1"}, {"run_id", run}, {"after_run_seq", -1}});
  const auto tous = evenements();
  const std::vector<JsonOrdonne> rejoues(tous.begin() + static_cast<std::ptrdiff_t>(avant), tous.end());
  const auto journal = depot_->journal("conv-1", run);
  ASSERT_EQ(rejoues.size(), journal.size());
  for (const auto& e : rejoues) EXPECT_NE(e.at("type"), "text_delta");
  EXPECT_EQ(rejoues.back().at("type"), "run_finished");
  EXPECT_EQ(rejoues.back().at("stop_reason"), "space_switch");

  // The conversation is free again: the next message starts a new run.
  llm_->repondre("Voici les factures.");
  message("m3", "Et les factures");
  attendre_la_fin("done");
}

TEST_F(ServiceRuns, la_reprise_ne_rejoue_que_les_evenements_posterieurs) {
  sources_ = {"https://exemple.fr/tarifs"};
  llm_->diffuser({"Bonjour"}, kernel::ReponseLLM{.texte = "Bonjour"});
  message("m1", "Dis bonjour");
  const std::string run = attendre_le_type("run_started").at("run_id");
  attendre_la_fin("done");
  // The outside sources come once, after the end, outside the journal.
  const auto sources = attendre_le_type("sources");
  EXPECT_EQ(sources.at("run_id"), run);
  EXPECT_THAT(sources.at("sources"), ElementsAre("https://exemple.fr/tarifs"));
  EXPECT_EQ(types_de(evenements()).back(), "sources");
  const auto journal = depot_->journal("conv-1", run);
  ASSERT_GE(journal.size(), 3u);

  const std::int64_t vu = journal[1].seq;
  const std::size_t avant = evenements().size();
  envoyer(Json{{"type", "resume"}, {"command_id", "r1"}, {"run_id", run}, {"after_run_seq", vu}});
  const auto tous = evenements();
  std::vector<std::int64_t> rejoues;
  for (auto i = avant; i < tous.size(); ++i) {
    EXPECT_TRUE(tous[i].contains("run_seq")) << tous[i].dump();
    if (tous[i].contains("run_seq")) rejoues.push_back(tous[i].at("run_seq").get<std::int64_t>());
  }
  std::vector<std::int64_t> attendus;
  for (const auto& e : journal)
    if (e.seq > vu) attendus.push_back(e.seq);
  EXPECT_EQ(rejoues, attendus);
}

TEST_F(ServiceRuns, un_journal_sans_fin_est_clos_interrompu_une_seule_fois) {
  // A run cut off by the end of the process: its journal stops after its second turn.
  const std::string run = "run-00000000000000ab";
  kernel::Trace trace([] { return kernel::maintenant(); });
  depot_->changer_metadonnees("conv-2", JsonOrdonne{{"title", "Ancienne"}});
  depot_->ajouter("conv-2", run, trace.ajouter("run_started", Json{{"conversation_id", "conv-2"}, {"text", "x"}}));
  depot_->ajouter("conv-2", run, trace.ajouter("turn_started", Json{{"turn", 1}}));
  depot_->ajouter("conv-2", run, trace.ajouter("turn_started", Json{{"turn", 2}}));

  envoyer(Json{{"type", "resume"}, {"command_id", "r1"}, {"run_id", run}, {"after_run_seq", -1}});
  const auto fin = attendre_la_fin("interrupted");
  EXPECT_EQ(fin.at("run_seq"), 3);
  EXPECT_EQ(fin.at("turns"), 2);
  EXPECT_EQ(fin.at("error"), "le runtime s'est arrêté pendant la run");
  auto journal = depot_->journal("conv-2", run);
  ASSERT_EQ(journal.size(), 4u);
  EXPECT_EQ(kernel::verifier_chaine(journal), std::nullopt);

  envoyer(Json{{"type", "resume"}, {"command_id", "r2"}, {"run_id", run}, {"after_run_seq", 2}});
  attendre_la_fin("interrupted", 1);
  EXPECT_EQ(depot_->journal("conv-2", run).size(), 4u);
}

TEST_F(ServiceRuns, l_arret_d_une_run_qui_attend_un_accord_la_refuse_et_l_arrete) {
  llm_->puis([this](const kernel::RequeteLLM&, const kernel::EvenementArret&, const kernel::SurTexte&,
                    const kernel::SurEffacement&) { return ecrire("devis.txt"); });
  message("m1", "Écris le devis");
  const std::string run = attendre_le_type("run_started").at("run_id");
  attendre_la_fin("awaiting_confirmation");

  envoyer(Json{{"type", "stop"}, {"command_id", "s1"}, {"scope", "all"}, {"reason", "logout"}});
  const auto fin = attendre_la_fin("stopped");
  EXPECT_EQ(fin.at("stop_reason"), "logout");
  const auto reponse = attendre_le_type("confirmation_answer");
  EXPECT_EQ(reponse.at("decision"), "deny_and_stop");
  EXPECT_FALSE(std::filesystem::exists(travail_ / "chantier" / "devis.txt"));
  EXPECT_EQ(llm_->restantes(), 0u);
}

TEST_F(ServiceRuns, les_commandes_hors_de_propos_sont_refusees_avec_leur_code) {
  llm_->attendre_l_arret("Je lis");
  message("m1", "Lis");
  const std::string run = attendre_le_type("run_started").at("run_id");
  attendre_le_type("text_delta");

  struct Cas {
    Json commande;
    std::string code;
    std::string message;
  };
  const std::vector<Cas> cas{
      {Json{{"type", "answer_confirmation"},
            {"command_id", "e1"},
            {"run_id", run},
            {"request_id", "acc-1"},
            {"decision", "deny"}},
       "unknown_request", "aucune demande de sous-agent en attente : acc-1"},
      {Json{{"type", "answer_confirmation"},
            {"command_id", "e2"},
            {"run_id", "run-inconnue"},
            {"request_id", "acc-1"},
            {"decision", "deny"}},
       "unknown_run", "aucune run vivante : run-inconnue"},
      {Json{{"type", "stop"}, {"command_id", "e3"}, {"run_id", "run-inconnue"}}, "unknown_run",
       "aucune run vivante : run-inconnue"},
      {Json{{"type", "resume"}, {"command_id", "e4"}, {"run_id", "run-inconnue"}, {"after_run_seq", -1}}, "unknown_run",
       "run inconnue : run-inconnue"},
  };
  for (const auto& c : cas) {
    envoyer(c.commande);
    const std::string id = c.commande.at("command_id");
    const auto erreur =
        attendre([&](const JsonOrdonne& e) { return e.at("type") == "error" && e.value("command_id", "") == id; });
    EXPECT_EQ(erreur.at("code"), c.code) << id;
    EXPECT_EQ(erreur.at("message"), c.message) << id;
  }
  envoyer(Json{{"type", "stop"}, {"command_id", "s1"}, {"run_id", run}});
  EXPECT_EQ(attendre_la_fin("stopped").at("stop_reason"), "user");
}

TEST_F(ServiceRuns, la_fin_de_l_entree_arrete_les_runs_sans_raison_et_attend_leur_fil) {
  llm_->attendre_l_arret("Je travaille");
  message("m1", "Travaille");
  const std::string run = attendre_le_type("run_started").at("run_id");
  attendre_le_type("text_delta");

  session_->fermer();
  // Closing waited for the thread: the end is already written, without a stop reason.
  const auto tous = evenements();
  ASSERT_FALSE(tous.empty());
  EXPECT_EQ(tous.back().at("type"), "run_finished");
  EXPECT_EQ(tous.back().at("reason"), "stopped");
  EXPECT_TRUE(tous.back().value("stop_reason", Json()).is_null()) << flux_.texte();
  EXPECT_EQ(depot_->journal("conv-1", run).back().type, "run_finished");
}

// A run thread whose own teardown is slow: a thread-local object, made during
// the model call, goes only when the thread ends, as the TLS library's
// per-thread state does. It holds the thread alive until the closing has
// begun, so that the closing always meets a thread still tearing itself down.
struct LenteADisparaitre {
  tests::Porte* fermeture;
  std::atomic<bool>* partie;
  ~LenteADisparaitre() {
    (void)fermeture->attendre();
    partie->store(true);
  }
};

TEST_F(ServiceRuns, la_fermeture_attend_que_le_fil_d_une_run_finie_ait_disparu) {
  static tests::Porte fermeture;
  static std::atomic<bool> partie{false};
  llm_->puis([](const kernel::RequeteLLM&, const kernel::EvenementArret&, const kernel::SurTexte&,
                const kernel::SurEffacement&) {
    thread_local LenteADisparaitre lente{&fermeture, &partie};
    (void)lente;
    return kernel::ReponseLLM{.texte = "Fait."};
  });
  message("m1", "Travaille");
  attendre_la_fin("done");

  // The process exits when closing returns: no thread of the service may
  // still be tearing itself down then, or its exit handlers race it.
  fermeture.ouvrir();
  session_->fermer();
  EXPECT_TRUE(partie.load());
}

// A model call deaf to the stop: it answers only once the test opens `porte`.
auto sourd_jusqu_a(std::shared_ptr<tests::Porte> porte) {
  return [porte](const kernel::RequeteLLM&, const kernel::EvenementArret&, const kernel::SurTexte&,
                 const kernel::SurEffacement&) {
    (void)porte->attendre();
    return kernel::ReponseLLM{.texte = "Fini quand même."};
  };
}

TEST_F(ServiceRuns, une_run_sourde_a_l_arret_est_laissee_derriere_apres_le_delai) {
  auto porte = std::make_shared<tests::Porte>();
  llm_->puis(sourd_jusqu_a(porte));
  message("m1", "Longue tâche");
  attendre_le_type("run_started");

  // The closing does not wait for the model call held on the gate.
  const auto debut = std::chrono::steady_clock::now();
  service_->fermer(std::chrono::milliseconds(50));
  EXPECT_LT(std::chrono::steady_clock::now() - debut, tests::DELAI_DE_BLOCAGE);
  // The run's end is still journalled and emitted.
  porte->ouvrir();
  attendre([](const JsonOrdonne& e) { return e.at("type") == "run_finished"; });
}

TEST_F(ServiceRuns, la_fermeture_tient_un_seul_delai_pour_toutes_les_runs) {
  auto porte = std::make_shared<tests::Porte>();
  for (int i = 0; i < 3; ++i) llm_->puis(sourd_jusqu_a(porte));
  for (int i = 0; i < 3; ++i) {
    message("m" + std::to_string(i), "Longue tâche", "conv-" + std::to_string(i));
    attendre_le_type("run_started");
  }
  // Three runs whose model calls are held: the shutdown still returns.
  const auto debut = std::chrono::steady_clock::now();
  service_->fermer(std::chrono::milliseconds(300));
  EXPECT_LT(std::chrono::steady_clock::now() - debut, tests::DELAI_DE_BLOCAGE);
  // The runs still end, journalled and emitted.
  porte->ouvrir();
  attendre_le_rang([](const JsonOrdonne& e) { return e.at("type") == "run_finished"; }, 2);
}

// The disk fills up under one of the store's three writes, through the real
// session: the run still plays, the user is told in French which folder could
// not be written and why, what was saved before stays whole, and once there is
// room again the conversation goes on where it was.
struct PanneDeDisque {
  std::mutex verrou;
  std::string motif;  // guarded by verrou; writes to a file whose path holds it fail

  commun::AppelsFichier appels() {
    commun::AppelsFichier a = commun::AppelsFichier::du_systeme();
    a.ecrire = [this](int fd, const void* p, std::size_t n) -> ssize_t {
      std::error_code ec;
      const std::string chemin = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
      {
        std::lock_guard garde(verrou);
        if (!motif.empty() && chemin.find(motif) != std::string::npos) {
          errno = ENOSPC;
          return -1;
        }
      }
      return ::write(fd, p, n);
    };
    return a;
  }
  void remplir(std::string m) {
    std::lock_guard garde(verrou);
    motif = std::move(m);
  }
};

struct AvecPanne {
  std::shared_ptr<PanneDeDisque> panne = std::make_shared<PanneDeDisque>();
};

class ServiceDisquePlein : public AvecPanne, public ServiceRuns {
 protected:
  ServiceDisquePlein() : ServiceRuns(panne->appels()) {}

  std::vector<JsonOrdonne> erreurs() const {
    std::vector<JsonOrdonne> sortie;
    for (const auto& e : evenements())
      if (e.at("type") == "error") sortie.push_back(e);
    return sortie;
  }
  std::string dossier_de_la_conversation() const { return (racine_.chemin() / "conv-1").string(); }
};

TEST_F(ServiceDisquePlein, un_journal_qui_ne_s_ecrit_plus_est_dit_une_fois_et_la_run_va_au_bout) {
  llm_->repondre("Bonjour.");
  panne->remplir(".jsonl");
  message("m1", "Bonjour");
  attendre_la_fin("done");
  attendre_le_type("error");

  const auto liste = erreurs();
  ASSERT_EQ(liste.size(), 1u) << flux_.texte();
  EXPECT_EQ(liste[0].at("code"), "unavailable");
  EXPECT_EQ(liste[0].at("command_id"), nullptr);
  EXPECT_EQ(liste[0].at("message"), "Le journal de cette conversation n'a pas pu être écrit dans " +
                                        dossier_de_la_conversation() +
                                        " : le disque est plein. La réponse s'affiche, mais cette partie ne "
                                        "pourra pas être rejouée.");
  // The history, another file, is saved once the run's thread ends.
  const auto historique = attendre_l_historique([](const auto& m) { return !m.empty(); });
  ASSERT_FALSE(historique.empty());
  EXPECT_EQ(historique.back().texte, "Bonjour.");
}

TEST_F(ServiceDisquePlein, un_historique_qui_ne_s_enregistre_pas_reste_en_memoire_jusqu_au_message_suivant) {
  llm_->repondre("Premier devis noté.").repondre("Second devis noté.").repondre("Les deux sont notés.");
  message("m1", "Note le premier devis");
  attendre_la_fin("done");
  // The service saves the history after the run's last entry: wait for it.
  attendre_l_historique([](const auto& m) { return m.size() == 2; });

  panne->remplir(".messages.json.tmp-");
  message("m2", "Note le second devis");
  attendre_la_fin("done", 1);
  const auto erreur = attendre_le_type("error");
  EXPECT_EQ(erreur.at("code"), "unavailable");
  EXPECT_EQ(erreur.at("message"),
            "L'échange n'a pas pu être enregistré dans " + dossier_de_la_conversation() +
                " : le disque est plein. Il reste en mémoire tant qu'Orvalin est ouvert et sera enregistré avec le "
                "prochain message ; l'historique précédent est intact.");
  // The file still holds the first exchange, whole.
  const auto avant = depot_->messages("conv-1");
  ASSERT_EQ(avant.size(), 2u);
  EXPECT_EQ(avant[1].texte, "Premier devis noté.");

  panne->remplir("");
  message("m3", "Et maintenant ?");
  attendre_la_fin("done", 2);
  // The exchange that was never saved is saved with the next one.
  const auto textes_enregistres = [&] {
    std::vector<std::string> textes;
    for (const auto& m : depot_->messages("conv-1")) textes.push_back(m.texte);
    return textes;
  };
  attendre_l_historique([](const auto& messages) {
    return std::any_of(messages.begin(), messages.end(), [](const auto& m) { return m.texte == "Les deux sont notés."; });
  });
  EXPECT_THAT(textes_enregistres(), ::testing::IsSupersetOf({"Note le second devis", "Second devis noté."}));
  EXPECT_EQ(erreurs().size(), 1u);
}

TEST_F(ServiceDisquePlein, un_message_dont_la_conversation_ne_s_ecrit_pas_est_refuse_et_rendu) {
  llm_->repondre("Bonjour.");
  panne->remplir(".conversation.json.tmp-");
  message("m1", "Bonjour");
  const auto refus = attendre_le_type("error");
  EXPECT_EQ(refus.at("code"), "unavailable");
  EXPECT_EQ(refus.at("command_id"), "m1");
  EXPECT_EQ(refus.at("message"), "Le message n'a pas pu être enregistré dans " + dossier_de_la_conversation() +
                                     " : le disque est plein. Il n'a pas été envoyé : renvoyez-le une fois de la "
                                     "place libérée.");
  EXPECT_THAT(types_de(evenements()), ::testing::Not(::testing::Contains("run_started")));

  panne->remplir("");
  message("m2", "Bonjour");
  attendre_la_fin("done");
  EXPECT_EQ(depot_->metadonnees("conv-1").at("title"), conversations::titre_depuis("Bonjour"));
}

// Holds the journal write of a run's pause (its `run_finished` waiting for an
// approval) until the test opens the gate: the request is shown, the pause is
// not yet written.
struct PauseRetenue {
  std::shared_ptr<tests::Porte> porte = std::make_shared<tests::Porte>();
  std::shared_ptr<tests::Porte> arrivee = std::make_shared<tests::Porte>();

  commun::AppelsFichier appels() {
    commun::AppelsFichier a = commun::AppelsFichier::du_systeme();
    a.ecrire = [porte = porte, arrivee = arrivee](int fd, const void* p, std::size_t n) -> ssize_t {
      const std::string_view ligne(static_cast<const char*>(p), n);
      if (ligne.find("\"run_finished\"") != std::string_view::npos &&
          ligne.find("awaiting_confirmation") != std::string_view::npos) {
        arrivee->ouvrir();
        porte->attendre();
      }
      return ::write(fd, p, n);
    };
    return a;
  }
};

struct AvecPauseRetenue {
  PauseRetenue pause;
};

class ServicePauseRetenue : public AvecPauseRetenue, public ServiceRuns {
 protected:
  ServicePauseRetenue() : ServiceRuns(pause.appels()) {}
  ~ServicePauseRetenue() override { pause.porte->ouvrir(); }
};

// The user answers as soon as the request shows, before the run has written
// its pause: the answer waits for the pause instead of being refused.
TEST_F(ServicePauseRetenue, un_accord_donne_avant_que_la_pause_soit_ecrite_l_attend_puis_la_run_reprend) {
  llm_->diffuser({"J'écris le devis."}, ecrire("devis.txt")).repondre("Le devis est écrit.");
  message("m1", "Écris le devis");
  const auto demande = attendre_le_type("confirmation_request");
  ASSERT_TRUE(pause.arrivee->attendre());

  std::atomic<pid_t> fil{0};
  std::thread reponse([&] {
    fil = ::gettid();
    envoyer(Json{{"type", "answer_confirmation"},
                 {"command_id", "a1"},
                 {"run_id", demande.at("run_id")},
                 {"request_id", demande.at("request_id")},
                 {"decision", "allow_once"}});
  });
  // The answer is either refused at once or waits for the run's thread.
  EXPECT_TRUE(tests::sonder_jusqu_a([&] {
    const auto tous = evenements();
    const bool refusee = std::any_of(tous.begin(), tous.end(), [](const auto& e) { return e.at("type") == "error"; });
    return refusee || (fil != 0 && tests::endormi_sur_un_futex(fil));
  }));
  pause.porte->ouvrir();
  reponse.join();

  attendre_la_fin("done");
  EXPECT_THAT(types_de(evenements()), ::testing::Not(::testing::Contains("error"))) << flux_.texte();
  EXPECT_TRUE(dans_l_ordre(types_de(evenements()), {"confirmation_request", "run_finished", "confirmation_answer",
                                                    "tool_result", "run_finished"}))
      << flux_.texte();
  EXPECT_TRUE(std::filesystem::exists(travail_ / "chantier" / "devis.txt"));
}

// A workspace switch while the run's thread still writes its pause: that
// thread closes the pause on a new thread once it sees the stop, and the switch
// waits for that one too, so the run has ended, in the former workspace's
// history, when the switch goes on.
TEST_F(ServicePauseRetenue, un_changement_d_espace_attend_aussi_la_fin_d_une_pause_en_cours_d_ecriture) {
  llm_->diffuser({"J'écris le devis."}, ecrire("devis.txt"));
  message("m1", "Écris le devis");
  const std::string run = attendre_le_type("confirmation_request").at("run_id");
  ASSERT_TRUE(pause.arrivee->attendre());

  std::atomic<pid_t> fil{0};
  std::thread changement([&] {
    fil = ::gettid();
    service_->changer_d_espace("");
  });
  // The switch has stopped the run and waits for its thread.
  EXPECT_TRUE(tests::sonder_jusqu_a([&] { return fil != 0 && tests::endormi_sur_un_futex(fil); }));
  pause.porte->ouvrir();
  changement.join();

  const auto tous = evenements();
  const auto fin = std::find_if(tous.begin(), tous.end(), [&](const JsonOrdonne& e) {
    return e.at("type") == "run_finished" && e.at("run_id") == run && e.at("reason") == "stopped";
  });
  ASSERT_NE(fin, tous.end()) << "le changement d'espace est passé avant la fin de la run : " << flux_.texte();
  EXPECT_EQ(fin->at("stop_reason"), "space_switch");
  EXPECT_EQ(journalises(run, tous).back().at("type"), "run_finished");
}

TEST_F(ServiceRuns, une_question_met_la_run_en_attente_et_ses_reponses_la_reprennent) {
  const Json questions{{"questions", Json::array({Json{{"question", "Quel format ?"},
                                                        {"header", "Format"},
                                                        {"options", Json::array({Json{{"label", "PDF (Recommandé)"},
                                                                                      {"description", "Pour envoyer"}},
                                                                                 Json{{"label", "Word"},
                                                                                      {"description", "À retoucher"}}})},
                                                        {"multiSelect", false}}})}};
  llm_->repondre(avec_appels({appel("q1", "ask_user", questions)})).repondre("Je prépare le PDF.");
  message("m1", "Prépare le devis");
  const auto fin = attendre_la_fin("awaiting_answer");
  ASSERT_EQ(fin.at("questions").size(), 1u);
  EXPECT_EQ(fin.at("questions")[0].at("header"), "Format");
  const std::string run = fin.at("run_id");

  envoyer(Json{{"type", "send_message"},
               {"command_id", "m2"},
               {"conversation_id", "conv-1"},
               {"text", "PDF"},
               {"answers", Json::array({Json{{"question", "Quel format ?"}, {"choices", {"PDF (Recommandé)"}}, {"other", nullptr}}})}});
  attendre_la_fin("done");
  const auto reponse = attendre_le_type("question_answer");
  EXPECT_EQ(reponse.at("run_id"), run);
  EXPECT_EQ(reponse.at("answers")[0].at("choices")[0], "PDF (Recommandé)");
  EXPECT_EQ(llm_->requetes().at(1).messages.back().texte.rfind("Réponses de l'utilisateur :\n« Quel format ? » → PDF", 0),
            0u);
}

TEST_F(ServiceRuns, deux_sous_agents_demandent_tour_a_tour_pendant_que_le_parent_joue) {
  const std::string ailleurs = avec_un_redacteur();
  const auto delegation = [](const std::string& n) {
    return appel("a" + n, "agent", Json{{"description", "Écrire"}, {"prompt", "Écris " + n}, {"subagent_type", "redacteur"}});
  };
  llm_->repondre(avec_appels({delegation("1"), delegation("2")}));
  const soutien::PortLLMScripte::Etape enfant = [ailleurs](const kernel::RequeteLLM& requete, const kernel::EvenementArret&,
                                                           const kernel::SurTexte&, const kernel::SurEffacement&) {
    if (requete.messages.back().role == kernel::Role::OUTIL) return kernel::ReponseLLM{.texte = "Fait."};
    const std::string n = requete.messages.back().texte.substr(std::string("Écris ").size());
    return avec_appels({appel("w", "write_file", Json{{"path", ailleurs + "/note" + n + ".md"}, {"content", n}})});
  };
  for (int i = 0; i < 4; ++i) llm_->puis(enfant);
  llm_->repondre("Les deux notes sont écrites.");
  message("m1", "Fais écrire les notes");

  std::vector<std::string> demandes;
  for (int i = 0; i < 2; ++i) {
    const auto demande = attendre([&](const JsonOrdonne& e) {
      return e.at("type") == "confirmation_request" &&
             std::find(demandes.begin(), demandes.end(), e.at("request_id").get<std::string>()) == demandes.end();
    });
    demandes.push_back(demande.at("request_id"));
    EXPECT_EQ(demande.at("subagent"), "redacteur");
    // Only one request is shown at a time, and the parent keeps playing: no end
    // yet, while the conversation reads as waiting.
    for (const auto& e : evenements()) EXPECT_NE(e.at("type"), "run_finished");
    bool attend = false;
    for (const auto& r : service_->conversations())
      if (r["id"] == "conv-1") attend = r["state"] == "awaiting";
    EXPECT_TRUE(attend);
    const std::string run = demande.at("run_id");
    envoyer(Json{{"type", "answer_confirmation"},
                 {"command_id", "c" + std::to_string(i)},
                 {"run_id", run},
                 {"request_id", demandes.back()},
                 {"decision", "allow_once"}});
    if (i == 0) {
      // The same answer again: the counter no longer shows that request.
      envoyer(Json{{"type", "answer_confirmation"},
                   {"command_id", "r0"},
                   {"run_id", run},
                   {"request_id", demandes.back()},
                   {"decision", "allow_once"}});
      const auto erreur = attendre([](const JsonOrdonne& e) {
        return e.at("type") == "error" && e.value("command_id", "") == "r0";
      });
      EXPECT_EQ(erreur.at("code"), "unknown_request");
    }
  }
  attendre_la_fin("done");
  EXPECT_TRUE(std::filesystem::exists(travail_.chemin() / "note1.md"));
  EXPECT_TRUE(std::filesystem::exists(travail_.chemin() / "note2.md"));
}

TEST_F(ServiceRuns, refuser_et_arreter_une_demande_de_sous_agent_arrete_le_groupe) {
  const std::string ailleurs = avec_un_redacteur();
  llm_->repondre(avec_appels({appel("a1", "agent", Json{{"description", "Écrire"}, {"prompt", "Écris"}, {"subagent_type", "redacteur"}})}))
      .repondre(avec_appels({appel("w", "write_file", Json{{"path", ailleurs + "/note.md"}, {"content", "x"}})}));
  message("m1", "Fais écrire la note");
  const auto demande = attendre_le_type("confirmation_request");
  envoyer(Json{{"type", "answer_confirmation"},
               {"command_id", "c1"},
               {"run_id", demande.at("run_id")},
               {"request_id", demande.at("request_id")},
               {"decision", "deny_and_stop"}});
  attendre_la_fin("stopped");
  EXPECT_FALSE(std::filesystem::exists(travail_.chemin() / "note.md"));
  const auto reponse = attendre_le_type("confirmation_answer");
  EXPECT_EQ(reponse.at("decision"), "deny_and_stop");
  EXPECT_EQ(reponse.at("subagent_call"), "a1");
}

}  // namespace
}  // namespace orvalin::api

