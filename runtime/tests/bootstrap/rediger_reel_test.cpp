// The real orvalin-runtime on a data folder whose tender card has a drafting
// plan, signed in to the fake hub, which answers the whole drafting
// conversation by rule in its own wire format: the grid, `rediger` on the
// hub's capacities (free drafting), then the end, with both files produced.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "llm/llm.hpp"
#include "platform/platform.hpp"
#include "support/donnees_de_redaction.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"
#include "support/redaction_par_regle.hpp"
#include "support/runtime_enfant.hpp"
#include "support/serveur_hub_factice.hpp"
#include "support/service_auth_factice.hpp"

namespace orvalin {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using tests::commande;
using tests::fin_de_run;
namespace lignes = soutien::lignes_hub;

// The turn the hub's body carries: the last user block of its transcript, the
// tools it offers and the tools whose results it holds.
tests::TourDeRedaction tour_du_hub(const Json& corps) {
  tests::TourDeRedaction tour{.avec_outils = corps.contains("tools")};
  std::string texte = corps.value("content_user", "");
  if (const auto fin = texte.rfind(llm::SENTINELLE_DU_CACHE); fin != std::string::npos) texte.resize(fin);
  while (!texte.empty() && texte.back() == '\n') texte.pop_back();
  static constexpr std::string_view UTILISATEUR = "[Utilisateur]\n";
  if (const auto debut = texte.rfind(UTILISATEUR); debut != std::string::npos)
    tour.demande = texte.substr(debut + UTILISATEUR.size());
  static constexpr std::string_view RESULTAT = "[Résultat de l'appel ";
  for (auto at = texte.find(RESULTAT); at != std::string::npos; at = texte.find(RESULTAT, at + 1)) {
    const auto ouvre = texte.find(" (", at);
    const auto ferme = texte.find(")]", ouvre);
    if (ouvre != std::string::npos && ferme != std::string::npos)
      tour.resultats.push_back(texte.substr(ouvre + 2, ferme - ouvre - 2));
  }
  return tour;
}

TEST(RedigerReel, le_runtime_livre_le_memoire_et_son_docx_sur_le_hub) {
  tests::DossierTemporaire maison;
  tests::ServiceAuthFactice authentification;
  soutien::ServeurHubFactice hub;
  authentification.ajouter_compte(
      {.email = "claire@plomberie.fr", .mot_de_passe = "robinet-2026", .code_totp = "", .conditions = false});
  tests::ecrire_les_donnees_de_redaction(fs::path(tests::chemin_du_runtime()).parent_path() / "data",
                                         maison / "donnees");
  tests::ecrire_fichier(maison / ".config/Orvalin/equipe.json",
                        R"({"version": 1, "members": [{"id": "agt-ao", "template": "memoire-technique", "name": "Mémo"}]})");
  tests::ConversationDeRedaction conversation;
  conversation.cctp = maison / "chantier" / "Lot_05-CCTP.pdf";
  tests::ecrire_le_cctp(conversation.cctp, conversation.exigences);
  hub.repondre_selon([&conversation](const Json& corps) {
    const auto reponse = conversation.repondre(tour_du_hub(corps));
    if (!reponse.appel) return std::vector<std::string>{lignes::texte(reponse.texte), lignes::decision(reponse.texte)};
    return std::vector<std::string>{lignes::decision(
        "",
        Json::array({{{"id", reponse.appel->id},
                      {"name", reponse.appel->nom},
                      {"arguments", reponse.appel->arguments.dump()}}}),
        "tool_calls")};
  });

  auto env = tests::environnement_de_maison(maison.chemin());
  env["ORVALIN_BASE_AUTH"] = authentification.base();
  env["ORVALIN_BASE_HUB"] = hub.adresse();
  env["ORVALIN_DONNEES"] = (maison / "donnees").string();
  tests::RuntimeEnfant runtime(tests::chemin_du_runtime(), env);
  ASSERT_TRUE(runtime.attendre_le_type("handshake")) << runtime.recu();
  runtime.envoyer(commande("login", "l1", {{"email", "claire@plomberie.fr"}, {"password", "robinet-2026"}}));
  const auto compte = runtime.attendre([](const Json& l) { return l.value("command_id", "") == "l1"; });
  ASSERT_TRUE(compte && (*compte)["connected"] == true) << runtime.recu();
  runtime.envoyer(commande("set_profile", "p1", {{"profile", tests::profil_d_essai()}}));
  const auto profil = runtime.attendre([](const Json& l) { return l.value("command_id", "") == "p1"; });
  ASSERT_TRUE(profil && profil->value("type", "") == "profile") << runtime.recu();

  // The documents folder is the runtime's, known once it has started.
  const fs::path documents = maison / "Documents" / "Orvalin";
  conversation.pdf = documents / "Mémoire technique.pdf";
  runtime.envoyer(commande("send_message", "m1",
                           {{"conversation_id", "memoire-lot-05"},
                            {"agent_id", "agt-ao"},
                            {"text", "Rédige le mémoire technique du lot 05."},
                            {"folders", Json::array({{{"path", conversation.cctp.parent_path().string()},
                                                      {"level", "lecture"}}})}}));
  const auto fin = runtime.attendre(fin_de_run, std::chrono::minutes(3));
  ASSERT_TRUE(fin) << runtime.recu();
  EXPECT_EQ((*fin)["reason"], "done") << runtime.recu();
  const auto redige = runtime.attendre([](const Json& l) {
    return l.value("type", "") == "tool_result" && l.value("tool", "") == "rediger";
  });
  ASSERT_TRUE(redige) << runtime.recu();
  EXPECT_EQ((*redige)["ok"], true) << redige->dump();

  // The method section was drafted freely: the hub model is not local and has room.
  const auto requetes = hub.requetes();
  EXPECT_TRUE(std::any_of(requetes.begin(), requetes.end(), [](const soutien::RequeteRecue& r) {
    return r.corps.find("[libre] ") != std::string::npos;
  })) << runtime.recu();

  runtime.envoyer(commande("get_productions", "q1"));
  const auto productions = runtime.attendre([](const Json& l) { return l.value("command_id", "") == "q1"; });
  ASSERT_TRUE(productions) << runtime.recu();
  const std::string vues = productions->dump();
  EXPECT_NE(vues.find(conversation.pdf.filename().string()), std::string::npos) << vues;
  EXPECT_NE(vues.find("Mémoire technique.docx"), std::string::npos) << vues;
  EXPECT_TRUE(fs::exists(conversation.pdf)) << runtime.recu();
  EXPECT_TRUE(fs::exists(fs::path(conversation.pdf).replace_extension(".docx"))) << runtime.recu();
  runtime.fermer_l_entree();
  EXPECT_EQ(runtime.attendre_la_fin(), 0) << runtime.recu();
}

}  // namespace
}  // namespace orvalin
