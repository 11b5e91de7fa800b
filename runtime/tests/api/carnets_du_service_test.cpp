// The notebooks wired into the agent service: with a team, a member's run
// starts with that member's notes and its `save_note` writes to that member's
// notebook; without a team, the single notebook serves every run.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "api/api.hpp"
#include "support/attente.hpp"
#include "support/banc_du_noyau.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/llm_scripte.hpp"
#include "support/refus_de_commande.hpp"
#include "support/service_agent_factice.hpp"

namespace orvalin::api {
namespace {

using commun::Json;
using commun::JsonOrdonne;
namespace fs = std::filesystem;

// Two members, "redac" first.
class EquipeDeDeux : public soutien::EquipeFactice {
 public:
  explicit EquipeDeDeux(soutien::JournalDesAppels& j) : EquipeFactice(j) {}
  // "redac" is listed first and `resoudre` falls back on it too; the two must agree for the memory
  // page to serve the first member when none is named.
  Champs etat() override {
    return Champs{{"members", Champs::array({Champs{{"id", "redac"}, {"template", "memoire-technique"}},
                                             Champs{{"id", "jur"}, {"template", "juriste"}}})},
                  {"catalog", Champs::array()}};
  }
  bool connu(const std::string& membre) override { return membre == "redac" || membre == "jur"; }
  // Anything other than "jur" gives "redac", including no member at all: an empty optional never
  // equals a string.
  std::string resoudre(const std::optional<std::string>& m) override { return m == "jur" ? "jur" : "redac"; }
  std::map<std::string, std::vector<EntreeDeFichier>> pieces_des_membres() override { return pieces; }
  api::ChoixDeModele choix_de(const std::string&) override { return {}; }

  // Public so that a test can fill it after `demarrer`; `pieces_des_membres` returns a copy of its
  // current content at each call.
  std::map<std::string, std::vector<EntreeDeFichier>> pieces;
};

// Runs the real service and the real assembly over a temporary folder; the model is scripted and
// the team is a fake. A test calls `demarrer`, seeds notebooks and answers, sends commands through
// the session, waits for the runs to end, then inspects what the model received and what the
// notebooks hold.
class CarnetsDuService : public ::testing::Test {
 protected:
  // Must come first in each test: until then the assembly, the service and the session are null.
  // The assembly is built before the rest because the dependencies and the kernels take their
  // parts from it.
  void demarrer(bool avec_equipe) {
    assemblage_ = assembler(racine_.chemin());
    DependancesDuService d;
    d.depot = std::make_shared<conversations::DepotConversations>(racine_ / "conversations");
    if (avec_equipe) d.equipe = equipe_;
    d.consultation = assemblage_;
    d.profil = assemblage_;
    d.contexte_du_dossier = [](const std::string& dossier) { return spaces::contexte_du_dossier_de_travail(dossier); };
    // Builds a new kernel at each call, over the same scripted model and the assembly's tools. The
    // assembly's hooks must be passed along, or the register would see no tool result and the
    // notes would lose their sources. It captures `this`, so the fixture has to outlive the
    // service.
    auto noyau = [this] {
      kernel::OptionsDuNoyau o;
      o.crochets = assemblage_->crochets;
      return std::make_shared<kernel::Noyau>(llm_, assemblage_->outils, std::move(o));
    };
    d.fabrique = noyau;
    // The member and the model choice are ignored: every member gets the same kernel, so a
    // difference between two members' runs does not come from here.
    d.fabrique_du_membre = [noyau](const std::string&, const std::optional<ModeleEtEffort>&) { return noyau(); };
    service_ = std::make_shared<ServiceAgentDuPoste>(std::move(d));
    // Needs the finished service and the assembly, and comes before the session opens so that the
    // first message already finds its notebook.
    brancher_les_carnets(service_, assemblage_);
    // The session receives a plain pointer and does not keep the service alive; `service_` is
    // declared before `session_` and so is destroyed after it.
    session_ = std::make_unique<Session>(flux_, service_.get());
    session_->ouvrir();
  }
  // Closes the session while the stream and the service still exist. The check covers a test that
  // fails before `demarrer` has created it.
  ~CarnetsDuService() override {
    if (session_) session_->fermer();
  }

  void message(const std::string& id, const std::string& conversation, const std::string& texte,
               std::optional<std::string> agent = std::nullopt) {
    // Goes through the JSON text a client would send. Without an agent the field is left out, not
    // sent as null.
    Json c{{"type", "send_message"}, {"command_id", id}, {"conversation_id", conversation}, {"text", texte}};
    if (agent) c["agent_id"] = *agent;
    session_->recevoir(c.dump());
  }

  // Counts since the session opened, not since the last message.
  std::size_t fins() const {
    std::size_t n = 0;
    // Compared as text: GCC 12 at -O3 warns falsely on the JSON value made from a literal.
    for (const auto& e : flux_.evenements()) {
      const auto& type = e.at("type");
      n += type.is_string() && type.get_ref<const std::string&>() == "run_finished";
    }
    return n;
  }
  // `n` is a running total: after a second message, wait for 2. A failed assertion leaves only
  // this helper and the test goes on, which is why the readers below accept a request that never
  // came.
  void attendre_les_fins(std::size_t n) {
    ASSERT_TRUE(flux_.attendre_que([&](const auto&) { return fins() >= n; })) << flux_.texte();
  }

  // The texts of the start messages the model received in its request number `rang`.
  std::vector<std::string> messages_de_contexte(std::size_t rang) const {
    std::vector<std::string> textes;
    const auto requetes = llm_->requetes();
    if (rang >= requetes.size()) return textes;
    for (const auto& m : requetes[rang].messages)
      if (m.contexte) textes.push_back(m.texte);
    return textes;
  }

  // The start context the model received in its request number `rang`.
  std::string contexte_recu(std::size_t rang) const {
    // Looks for the heading of the notes in all messages. An empty result means that the request
    // exists but carries no notes; a request that was never made gives the marker text instead, so
    // the two cannot be confused.
    std::string texte;
    const auto requetes = llm_->requetes();
    if (rang >= requetes.size()) return "(aucune requête n° " + std::to_string(rang) + ")";
    for (const auto& m : requetes[rang].messages)
      if (m.texte.find("Notes de mémoire") != std::string::npos) texte += m.texte;
    return texte;
  }

  // Members are destroyed in reverse order, so the folder, declared first, goes last, after the
  // session, the service and the assembly that use it.
  tests::DossierTemporaire racine_;
  soutien::JournalDesAppels journal_;
  std::shared_ptr<soutien::PortLLMScripte> llm_ = std::make_shared<soutien::PortLLMScripte>();
  std::shared_ptr<EquipeDeDeux> equipe_ = std::make_shared<EquipeDeDeux>(journal_);
  std::shared_ptr<Assemblage> assemblage_;
  std::shared_ptr<ServiceAgentDuPoste> service_;
  soutien::FluxEnMemoire flux_;
  std::unique_ptr<Session> session_;
};

TEST_F(CarnetsDuService, la_run_d_un_membre_recoit_son_carnet_et_y_garde_ses_notes) {
  demarrer(true);
  // Both members get a note, so that the absence of "Vouvoyer" below means something.
  assemblage_->carnets->de(std::string("jur"))->noter("Relire les pénalités du CCAP");
  assemblage_->carnets->de(std::string("redac"))->noter("Vouvoyer le maître d'ouvrage");
  // One run, two requests: number 0 gets the tool call, number 1, sent after the tool has
  // answered, gets the closing text. The start context is therefore read in request 0.
  llm_->repondre(soutien::avec_appels({soutien::appel("n1", "save_note", {{"text", "Clause de révision à vérifier"}})}))
      .repondre("C'est noté.");
  // The lawyer's working folder, with its instructions.
  const auto dossier_jur = racine_ / "jur";
  fs::create_directories(dossier_jur);
  std::ofstream(dossier_jur / "AGENTS.md") << "Citer l'article du CCAP à chaque remarque.";
  equipe_->pieces = {{"jur", {EntreeDeFichier{dossier_jur.string(), "jur", "folder", 0, {}, ""}}}};
  assemblage_->profil->ecrire(Json{{"identite", {{"raison_sociale", "Couverture Lemoine"}}}});
  message("m1", "marche-ecole", "Relis le CCAP", "jur");
  attendre_les_fins(1);

  const std::string contexte = contexte_recu(0);
  EXPECT_NE(contexte.find("Relire les pénalités du CCAP"), std::string::npos) << contexte;
  EXPECT_EQ(contexte.find("Vouvoyer"), std::string::npos) << contexte;
  // The profile first, then the member's notes, then its working folder.
  const auto messages = messages_de_contexte(0);
  // A missing text gives `messages.size()`, one past the last index.
  const auto rang_de = [&](const std::string& morceau) {
    for (std::size_t i = 0; i < messages.size(); ++i)
      if (messages[i].find(morceau) != std::string::npos) return i;
    return messages.size();
  };
  EXPECT_LT(rang_de("Couverture Lemoine"), rang_de("Relire les pénalités du CCAP"));
  EXPECT_LT(rang_de("Relire les pénalités du CCAP"), rang_de("Citer l'article du CCAP à chaque remarque."));
  // Without this check a missing folder message would pass the comparison above, since "not found"
  // ranks after everything. It also protects the index used next.
  ASSERT_LT(rang_de("Citer l'article du CCAP à chaque remarque."), messages.size());
  EXPECT_NE(messages[rang_de("Citer l'article")].find("Consignes du dossier (AGENTS.md, à sa racine)"),
            std::string::npos);
  const auto notes = assemblage_->carnets->de(std::string("jur"))->entrees();
  // Notes come in writing order: the seeded one at 0, the one from `save_note` at 1.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1].texte, "Clause de révision à vérifier");
  EXPECT_FALSE(notes[1].provenance.empty());
  // The other member's notebook and the common one are unchanged, so the note was written once, to
  // the right place.
  EXPECT_EQ(assemblage_->carnets->de(std::string("redac"))->entrees().size(), 1u);
  EXPECT_TRUE(assemblage_->carnet->entrees().empty());

  // The memory page of a member, and of the first member when none is named.
  const Champs jur = service_->memoire(std::string("jur"));
  EXPECT_EQ(jur["entries"].size(), 2u);
  EXPECT_EQ(jur["notebook"]["agent_id"], "jur");
  EXPECT_EQ(service_->memoire(std::nullopt)["notebook"]["agent_id"], "redac");
}

TEST_F(CarnetsDuService, sans_equipe_le_carnet_unique_sert_chaque_run) {
  demarrer(false);
  assemblage_->carnet->noter("Les devis partent en PDF");
  // The first run uses the first two answers and the second run the third, so the start of the
  // second run is request number 2.
  llm_->repondre(soutien::avec_appels({soutien::appel("n1", "save_note", {{"text", "Client Martin : tuiles rouges"}})}))
      .repondre("C'est noté.")
      .repondre("Bonjour.");
  message("m1", "chez-martin", "Retiens les tuiles rouges");
  attendre_les_fins(1);
  // Sent from another conversation on purpose: the note saved in `chez-martin` must reach it
  // through the single notebook.
  message("m2", "autre", "Et pour les tuiles ?");
  attendre_les_fins(2);
  EXPECT_NE(contexte_recu(0).find("Les devis partent en PDF"), std::string::npos);
  EXPECT_NE(contexte_recu(2).find("Client Martin : tuiles rouges"), std::string::npos) << contexte_recu(2);
  EXPECT_EQ(assemblage_->carnet->entrees().size(), 2u);
}

// One damaged line must not stop the member's messages: the run goes on
// without the notes, the file stays as it was, and the memory page says why.
TEST_F(CarnetsDuService, un_carnet_abime_est_laisse_de_cote_sans_bloquer_la_run) {
  demarrer(true);
  tests::ecrire_fichier(racine_ / "memoire/agents/jur.jsonl", "{abîmé\n");
  llm_->repondre("Bonjour.");
  message("m1", "marche-ecole", "Bonjour", "jur");
  attendre_les_fins(1);
  // An empty string and not the marker: the model was called, without any notes.
  EXPECT_EQ(contexte_recu(0), "");
  EXPECT_EQ(tests::lire_fichier(racine_ / "memoire/agents/jur.jsonl"), "{abîmé\n");
  const auto refus = soutien::refus_de([&] { (void)service_->memoire(std::string("jur")); });
  EXPECT_EQ(refus.code, CodeErreur::unavailable);
  EXPECT_NE(refus.message.find("jur.jsonl illisible, ligne 1"), std::string::npos) << refus.message;
}

}  // namespace
}  // namespace orvalin::api
