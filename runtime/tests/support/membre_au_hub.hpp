#pragma once
// The real orvalin-runtime with a team of one member, signed in to the fake
// hub whose scripted model calls one tool and then concludes: the fixture of
// the tests that play a card's tool through the program.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"
#include "support/runtime_enfant.hpp"
#include "support/serveur_hub_factice.hpp"
#include "support/service_auth_factice.hpp"

namespace orvalin::tests {

class MembreAuHub : public ::testing::Test {
 protected:
  // A team whose only member `id` plays the card `gabarit`; after the tool's
  // call, every request (the answer, the closing control's) is answered by
  // `conclusion`.
  MembreAuHub(std::string id, const std::string& gabarit, const std::string& nom, std::string conclusion)
      : id_(std::move(id)), conclusion_(std::move(conclusion)) {
    authentification_.ajouter_compte(
        {.email = "claire@maconnerie.fr", .mot_de_passe = "truelle-2026", .code_totp = "", .conditions = false});
    env_ = environnement_de_maison(maison_.chemin());
    env_["ORVALIN_BASE_AUTH"] = authentification_.base();
    env_["ORVALIN_BASE_HUB"] = hub_.adresse();
    ecrire_fichier(maison_.chemin() / ".config/Orvalin/equipe.json",
                   commun::Json{{"version", 1},
                                {"members", {{{"id", id_}, {"template", gabarit}, {"name", nom}}}}}
                       .dump());
    hub_.repondre_selon([conclusion = conclusion_](const commun::Json&) {
      return std::vector<std::string>{soutien::lignes_hub::texte(conclusion),
                                      soutien::lignes_hub::decision(conclusion)};
    });
  }

  // The handshake, then the sign-in.
  void connecter(RuntimeEnfant& runtime) {
    ASSERT_TRUE(runtime.attendre_le_type("handshake")) << runtime.recu();
    runtime.envoyer(commande("login", "l1", {{"email", "claire@maconnerie.fr"}, {"password", "truelle-2026"}}));
    const auto compte = runtime.attendre([](const commun::Json& l) { return l.value("command_id", "") == "l1"; });
    ASSERT_TRUE(compte && (*compte)["connected"] == true) << runtime.recu();
  }

  // The model calls `outil` once with `arguments`, then concludes; every
  // approval asked is given once. The tool's result event once the run ended.
  commun::Json jouer(RuntimeEnfant& runtime, const std::string& id, const std::string& outil,
                     const commun::Json& arguments, const std::string& conversation, const std::string& message) {
    const commun::Json appel =
        commun::Json::array({{{"id", id}, {"name", outil}, {"arguments", arguments.dump()}}});
    hub_.diffuser({soutien::lignes_hub::texte("Je m'en occupe."),
                   soutien::lignes_hub::decision("Je m'en occupe.", appel, "tool_calls")});
    runtime.envoyer(commande("send_message", "m" + id,
                             {{"conversation_id", conversation}, {"agent_id", id_}, {"text", message}}));
    const auto resultat = runtime.attendre([&](const commun::Json& l) {
      if (l.value("type", "") == "confirmation_request")
        runtime.envoyer(commande("answer_confirmation", "a" + l["request_id"].get<std::string>(),
                                 {{"run_id", l["run_id"]}, {"request_id", l["request_id"]}, {"decision", "allow_once"}}));
      return l.value("type", "") == "tool_result" && l.value("call_id", "") == id;
    });
    EXPECT_TRUE(resultat) << runtime.recu();
    if (!resultat) return commun::Json::object();
    // The run's end after the result: a run that asked an approval ended once
    // before, waiting for it.
    const commun::Json run = (*resultat)["run_id"];
    const auto apres = (*resultat)["seq"].get<std::int64_t>();
    EXPECT_TRUE(runtime.attendre([&](const commun::Json& l) {
      return fin_de_run(l) && l["run_id"] == run && l["seq"].get<std::int64_t>() > apres;
    })) << runtime.recu();
    return *resultat;
  }

  // Whether a request sent to the model holds `texte` (a tool's result it read).
  bool lu_par_le_modele(const std::string& texte) const {
    for (const auto& r : hub_.requetes())
      if (r.corps.find(texte) != std::string::npos) return true;
    return false;
  }

  std::string id_;
  std::string conclusion_;
  DossierTemporaire maison_;
  ServiceAuthFactice authentification_;
  soutien::ServeurHubFactice hub_;
  std::map<std::string, std::string> env_;
};

}  // namespace orvalin::tests
