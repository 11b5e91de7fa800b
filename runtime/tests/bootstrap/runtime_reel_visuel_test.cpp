// The real orvalin-runtime's create_visual, offered to a member whose card
// lists it, on the scripted model of the fake hub: a poster that prints a
// phone number nobody gave is refused unrendered; in a conversation where the
// user gives the number, the same poster is rendered by the workstation's
// browser into the documents folder's `Visuels`.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"
#include "support/runtime_enfant.hpp"
#include "support/serveur_hub_factice.hpp"
#include "support/service_auth_factice.hpp"
#include "tools/tools.hpp"

namespace orvalin {
namespace {

namespace fs = std::filesystem;
using commun::Json;
namespace lignes = soutien::lignes_hub;
using tests::commande;
using tests::fin_de_run;

class VisuelDuRuntime : public ::testing::Test {
 protected:
  VisuelDuRuntime() {
    authentification_.ajouter_compte(
        {.email = "claire@maconnerie.fr", .mot_de_passe = "truelle-2026", .code_totp = "", .conditions = false});
    env_ = tests::environnement_de_maison(maison_.chemin());
    env_["ORVALIN_BASE_AUTH"] = authentification_.base();
    env_["ORVALIN_BASE_HUB"] = hub_.adresse();
    // A team whose only member is the graphic designer, whose card lists create_visual.
    tests::ecrire_fichier(maison_.chemin() / ".config/Orvalin/equipe.json",
                          R"({"version": 1, "members": [{"id": "agt-graphiste", "template": "graphiste", )"
                          R"("name": "Graphiste"}]})");
    // After the call, every request (the answer, the closing control's) is
    // answered by the same conclusion.
    hub_.repondre_selon([](const Json&) {
      return std::vector<std::string>{lignes::texte("Voici l'affiche."), lignes::decision("Voici l'affiche.")};
    });
  }

  // The model calls create_visual once with `arguments`, then concludes; the
  // tool's result event once the run ended.
  Json jouer(tests::RuntimeEnfant& runtime, const std::string& id, const Json& arguments,
             const std::string& conversation, const std::string& message) {
    const Json appel = Json::array({{{"id", id}, {"name", "create_visual"}, {"arguments", arguments.dump()}}});
    hub_.diffuser({lignes::texte("Je fais l'affiche."), lignes::decision("Je fais l'affiche.", appel, "tool_calls")});
    runtime.envoyer(commande("send_message", "m" + id, {{"conversation_id", conversation}, {"text", message}}));
    const auto resultat = runtime.attendre(
        [&](const Json& l) { return l.value("type", "") == "tool_result" && l.value("call_id", "") == id; });
    EXPECT_TRUE(resultat) << runtime.recu();
    if (!resultat) return Json::object();
    const Json run = (*resultat)["run_id"];
    EXPECT_TRUE(runtime.attendre([&](const Json& l) { return fin_de_run(l) && l["run_id"] == run; }))
        << runtime.recu();
    return *resultat;
  }

  // Whether a request sent to the model holds `texte` (a tool's result it read).
  bool lu_par_le_modele(const std::string& texte) const {
    for (const auto& r : hub_.requetes())
      if (r.corps.find(texte) != std::string::npos) return true;
    return false;
  }

  tests::DossierTemporaire maison_;
  tests::ServiceAuthFactice authentification_;
  soutien::ServeurHubFactice hub_;
  std::map<std::string, std::string> env_;
};

TEST_F(VisuelDuRuntime, une_affiche_au_numero_invente_est_refusee_puis_rendue_au_numero_donne) {
  if (!tools::navigateur()) GTEST_SKIP() << "pas de navigateur sur ce poste";
  tests::RuntimeEnfant runtime(tests::chemin_du_runtime(), env_);
  ASSERT_TRUE(runtime.attendre_le_type("handshake")) << runtime.recu();
  runtime.envoyer(commande("login", "l1", {{"email", "claire@maconnerie.fr"}, {"password", "truelle-2026"}}));
  const auto compte = runtime.attendre([](const Json& l) { return l.value("command_id", "") == "l1"; });
  ASSERT_TRUE(compte && (*compte)["connected"] == true) << runtime.recu();

  const Json affiche{{"format", "square"},
                     {"layout", "bold_title"},
                     {"name", "Portes ouvertes"},
                     {"headline", "Portes ouvertes"},
                     {"info", {"Samedi 14 mars, 9 h – 17 h"}},
                     {"contact", {"06 12 34 56 78"}}};
  const fs::path visuels = maison_.chemin() / "Documents" / "Orvalin" / "Visuels";

  const Json refuse = jouer(runtime, "v1", affiche, "affiche", "Fais une affiche carrée pour nos portes ouvertes de samedi.");
  EXPECT_EQ(refuse["ok"], false) << refuse.dump();
  EXPECT_TRUE(refuse["produced_files"].empty()) << refuse.dump();
  EXPECT_TRUE(lu_par_le_modele("create_visual : « 06 12 34 56 78 » : absent de la demande, des fichiers lus et du "
                               "Profil."));
  EXPECT_FALSE(fs::exists(visuels / "Portes ouvertes.png"));

  const Json rendu = jouer(runtime, "v2", affiche, "affiche-avec-numero",
                           "Fais une affiche carrée pour nos portes ouvertes de samedi, avec notre numéro : "
                           "06 12 34 56 78.");
  EXPECT_EQ(rendu["ok"], true) << rendu.dump();
  ASSERT_EQ(rendu["produced_files"].size(), 1u) << rendu.dump();
  EXPECT_EQ(rendu["produced_files"][0]["path"], (visuels / "Portes ouvertes.png").string()) << rendu.dump();
  EXPECT_GT(fs::file_size(visuels / "Portes ouvertes.png"), 1000u);
  EXPECT_TRUE(lu_par_le_modele("Visuel rendu : " + (visuels / "Portes ouvertes.png").string() +
                               " — publication carrée (1080 × 1080)."));

  runtime.fermer_l_entree();
  EXPECT_EQ(runtime.attendre_la_fin(), 0) << runtime.recu();
}

}  // namespace
}  // namespace orvalin
