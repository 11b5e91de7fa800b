// Eight runs streaming at once through one session, with a stop and a replay
// racing them: every event line finds its entry already in the conversation's
// journal, `seq` goes up by one from line to line, and each run's entries keep
// their order on disk and on the wire, a replay included.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/api.hpp"
#include "conversations/conversations.hpp"
#include "kernel/kernel.hpp"
#include "support/attente.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/llm_scripte.hpp"
#include "support/outils_d_essai.hpp"
#include "support/service_agent_factice.hpp"

namespace orvalin::api {
namespace {

using commun::Json;
using commun::JsonOrdonne;

constexpr int RUNS = 8;
constexpr auto ATTENTE = std::chrono::seconds(60);

// Each run: TOURS turns of streamed pieces and a `read_file` call, then a last
// text. The run of the conversation "conv-0" waits in its first call until it
// is stopped.
class ModeleBavard final : public kernel::PortLLM {
 public:
  static constexpr int TOURS = 8;
  ModeleBavard(std::string fichier, bool attend_l_arret) : fichier_(std::move(fichier)), attend_(attend_l_arret) {}

  kernel::ReponseLLM completer(const kernel::RequeteLLM&, const kernel::EvenementArret& arret,
                               const kernel::SurTexte& sur_texte, const kernel::SurEffacement&) override {
    if (attend_) {
      while (!arret.attendre(std::chrono::seconds(1))) {
      }
      return kernel::ReponseLLM{.texte = "Arrêtée."};
    }
    const int tour = ++tours_;
    for (int i = 0; i < 5; ++i)
      if (sur_texte) sur_texte("morceau " + std::to_string(i) + " ");
    if (tour <= TOURS)
      return kernel::ReponseLLM{.texte = "Je lis la pièce.",
                                .appels = {kernel::AppelOutil{.id = "c" + std::to_string(tour), .nom = "read_file",
                                                              .arguments = Json{{"path", fichier_}}}}};
    return kernel::ReponseLLM{.texte = "Le devis est prêt."};
  }

 private:
  std::string fichier_;
  bool attend_;
  std::atomic<int> tours_{0};
};

// The output: on each journalled event, the conversation's journal must
// already hold that entry; lines are kept for the checks after the runs.
class FluxQuiVerifie final : public Flux {
 public:
  explicit FluxQuiVerifie(std::shared_ptr<conversations::DepotConversations> depot) : depot_(std::move(depot)) {}

  std::size_t write(std::string_view texte) override {
    const auto evenement = JsonOrdonne::parse(std::string(texte));
    if (evenement.contains("run_seq")) {
      const std::string run = evenement.at("run_id");
      const auto conversation = depot_->conversation_de(run);
      bool trouve = false;
      if (conversation)
        for (const auto& entree : depot_->journal(*conversation, run))
          if (entree.seq == evenement.at("run_seq").get<std::int64_t>()) trouve = true;
      if (!trouve) ++avant_le_journal_;
    }
    std::lock_guard garde(verrou_);
    lignes_.push_back(evenement);
    if (evenement.at("type") == "run_finished") ++fins_;
    change_.notify_all();
    return texte.size();
  }
  void flush() override {}

  template <class Condition>
  bool attendre(Condition condition) {
    std::unique_lock garde(verrou_);
    return change_.wait_for(garde, ATTENTE, [&] { return condition(lignes_); });
  }
  bool attendre_les_fins(int n) {
    return attendre([&](const std::vector<JsonOrdonne>&) { return fins_ >= n; });
  }
  std::vector<JsonOrdonne> lignes() {
    std::lock_guard garde(verrou_);
    return lignes_;
  }
  int avant_le_journal() const { return avant_le_journal_; }

 private:
  std::shared_ptr<conversations::DepotConversations> depot_;
  std::atomic<int> avant_le_journal_{0};
  std::mutex verrou_;
  std::condition_variable change_;
  std::vector<JsonOrdonne> lignes_;  // guarded by verrou_
  int fins_ = 0;                     // guarded by verrou_
};

std::string run_de(const std::vector<JsonOrdonne>& lignes, const std::string& conversation, const std::string& commande) {
  for (const auto& e : lignes)
    if (e.at("type") == "run_started" && e.at("command_id") == commande) return e.at("run_id");
  ADD_FAILURE() << "pas de run_started pour " << conversation;
  return {};
}

TEST(ServiceConcurrence, huit_runs_un_arret_et_une_reprise_gardent_journal_avant_evenement_et_ordre) {
  tests::DossierTemporaire racine;
  tests::DossierTemporaire travail;
  std::filesystem::create_directories(travail.chemin() / "chantier");
  const std::string fichier = (travail.chemin() / "chantier" / "cctp.txt").string();
  {
    std::ofstream f(fichier);
    f << "Lot plomberie : dépose et repose des sanitaires.";
  }
  const std::string dossier = kernel::resoudre(travail.chemin() / "chantier").string();

  auto depot = std::make_shared<conversations::DepotConversations>(racine.chemin());
  DependancesDuService d;
  d.depot = depot;
  d.id_agent = "assistant";
  auto fabriques = std::make_shared<std::atomic<int>>(0);
  d.fabrique = [fichier, fabriques] {
    const bool premiere = (*fabriques)++ == 0;
    return std::make_shared<kernel::Noyau>(
        std::make_shared<ModeleBavard>(fichier, premiere),
        std::vector<std::shared_ptr<kernel::Outil>>{std::make_shared<soutien::LireFichierEssai>()});
  };
  ServiceAgentDuPoste service(std::move(d));
  FluxQuiVerifie flux(depot);
  Session session(flux, &service);
  session.ouvrir();

  for (int r = 0; r < RUNS; ++r)
    session.recevoir(Json{{"type", "send_message"},
                          {"command_id", "m" + std::to_string(r)},
                          {"conversation_id", "conv-" + std::to_string(r)},
                          {"text", "Chiffre le lot plomberie"},
                          {"folders", Json::array({Json{{"path", dossier}, {"level", "lecture"}}})}}
                         .dump());
  const auto lignes_du_debut = flux.lignes();
  const std::string arretee = run_de(lignes_du_debut, "conv-0", "m0");
  const std::string reprise = run_de(lignes_du_debut, "conv-5", "m5");

  // The replay of a run while it streams, then the stop of the waiting one.
  ASSERT_TRUE(flux.attendre([&](const std::vector<JsonOrdonne>& lignes) {
    for (const auto& e : lignes)
      if (e.contains("run_seq") && e.at("run_id") == reprise && e.at("run_seq").get<std::int64_t>() >= 3) return true;
    return false;
  }));
  session.recevoir(Json{{"type", "resume"}, {"command_id", "r1"}, {"run_id", reprise}, {"after_run_seq", -1}}.dump());
  session.recevoir(Json{{"type", "stop"}, {"command_id", "s1"}, {"run_id", arretee}, {"reason", "user"}}.dump());
  ASSERT_TRUE(flux.attendre_les_fins(RUNS)) << "des runs ne sont pas allées au bout";
  session.fermer();

  const auto lignes = flux.lignes();
  EXPECT_EQ(flux.avant_le_journal(), 0) << "un événement est sorti avant sa ligne de journal";
  for (std::size_t i = 0; i < lignes.size(); ++i) ASSERT_EQ(lignes[i].at("seq"), static_cast<std::int64_t>(i));
  for (const auto& e : lignes) EXPECT_NE(e.at("type"), "error") << e.dump();

  for (int r = 0; r < RUNS; ++r) {
    const std::string conversation = "conv-" + std::to_string(r);
    const std::string run = run_de(lignes, conversation, "m" + std::to_string(r));
    // On disk: numbers 0, 1, 2… in line order, ending with the run's end.
    const auto entrees = depot->journal(conversation, run);
    ASSERT_FALSE(entrees.empty());
    for (std::size_t i = 0; i < entrees.size(); ++i) ASSERT_EQ(entrees[i].seq, static_cast<std::int64_t>(i));
    ASSERT_EQ(entrees.back().type, "run_finished");
    EXPECT_EQ(entrees.back().donnees().value("reason", ""), r == 0 ? "stopped" : "done") << conversation;

    // On the wire: 0, 1, 2… and, for the replayed run, one restart from 0
    // that goes on to the end without gap or repeat.
    std::vector<std::int64_t> numeros;
    for (const auto& e : lignes)
      if (e.contains("run_seq") && e.at("run_id") == run) numeros.push_back(e.at("run_seq").get<std::int64_t>());
    std::size_t reprises = 0;
    for (std::size_t i = 1; i < numeros.size(); ++i) {
      if (numeros[i] == 0) {
        ++reprises;
        continue;
      }
      ASSERT_EQ(numeros[i], numeros[i - 1] + 1) << conversation << " au rang " << i;
    }
    EXPECT_EQ(numeros.front(), 0);
    EXPECT_EQ(numeros.back(), entrees.back().seq) << conversation;
    EXPECT_EQ(reprises, r == 5 ? 1u : 0u) << conversation;
  }
}


// The search of a text's source links reads the conversation's file list and
// the cited files: while it runs, the other conversations' events go on. Here
// the first run's search waits for the second run to end, which it can only
// do if the search holds no lock the second run's entries need.
TEST(ServiceConcurrence, la_recherche_des_liens_d_un_texte_ne_retient_pas_les_autres_conversations) {
  tests::DossierTemporaire racine;
  soutien::FluxEnMemoire flux;
  tests::Porte recherche_commencee;
  // The run of command `commande` has ended, as the client sees it.
  const auto finie = [](const std::vector<JsonOrdonne>& evenements, const std::string& commande) {
    std::string run;
    for (const auto& e : evenements) {
      if (e.at("type") == "run_started" && e.at("command_id") == commande) run = e.at("run_id");
      if (!run.empty() && e.at("type") == "run_finished" && e.at("run_id") == run) return true;
    }
    return false;
  };

  // The first run answers at once; the second once the first's search has begun.
  auto cite = std::make_shared<soutien::PortLLMScripte>();
  cite->repondre("Voir le CCTP.");
  auto autre = std::make_shared<soutien::PortLLMScripte>();
  autre->puis([&](const kernel::RequeteLLM&, const kernel::EvenementArret&, const kernel::SurTexte&,
                  const kernel::SurEffacement&) {
    recherche_commencee.attendre();
    return kernel::ReponseLLM{.texte = "Le devis est prêt."};
  });
  DependancesDuService d;
  d.depot = std::make_shared<conversations::DepotConversations>(racine.chemin());
  d.id_agent = "assistant";
  auto fabriques = std::make_shared<std::atomic<int>>(0);
  d.fabrique = [cite, autre, fabriques] {
    return std::make_shared<kernel::Noyau>((*fabriques)++ == 0 ? cite : autre,
                                           std::vector<std::shared_ptr<kernel::Outil>>{});
  };
  ServiceAgentDuPoste service(std::move(d));
  std::atomic<bool> autre_finie_pendant_la_recherche{false};
  service.fichiers().trouveur_de_liens = [&](const std::string& texte, const std::vector<std::string>&,
                                             const std::vector<std::string>&,
                                             const std::function<bool(const std::string&)>&,
                                             const std::function<std::optional<int>(const std::string&)>&) {
    if (texte == "Voir le CCTP.") {
      recherche_commencee.ouvrir();
      autre_finie_pendant_la_recherche =
          flux.attendre_que([&](const std::vector<JsonOrdonne>& tous) { return finie(tous, "m2"); });
    }
    return Champs::array();
  };

  Session session(flux, &service);
  session.ouvrir();
  session.recevoir(Json{{"type", "send_message"}, {"command_id", "m1"}, {"conversation_id", "cite"},
                        {"text", "Où est le CCTP ?"}}.dump());
  session.recevoir(Json{{"type", "send_message"}, {"command_id", "m2"}, {"conversation_id", "autre"},
                        {"text", "Le devis ?"}}.dump());
  ASSERT_TRUE(flux.attendre_que([&](const std::vector<JsonOrdonne>& tous) { return finie(tous, "m1"); }))
      << flux.texte();
  session.fermer();
  EXPECT_TRUE(autre_finie_pendant_la_recherche) << "l'autre conversation a attendu la fin de la recherche des liens";
  // The runs' ends, by command, in the order written.
  std::map<std::string, std::string> commande_du_run;
  std::vector<std::string> fins;
  for (const auto& e : flux.evenements()) {
    if (e.at("type") == "run_started") commande_du_run[e.at("run_id")] = e.at("command_id");
    if (e.at("type") == "run_finished") fins.push_back(commande_du_run[e.at("run_id")]);
  }
  EXPECT_EQ(fins, (std::vector<std::string>{"m2", "m1"}));
}

}  // namespace
}  // namespace orvalin::api
