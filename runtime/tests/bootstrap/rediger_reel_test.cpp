// The real orvalin-runtime on a data folder whose tender card has a drafting
// plan, signed in to the fake hub, which answers the whole drafting
// conversation by rule in its own wire format: the grid, `rediger` on the
// hub's capacities (free drafting), then the end, with both files produced;
// on the test data folder's plan and on the shipped data.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agents/agents.hpp"
#include "commun/commun.hpp"
#include "llm/llm.hpp"
#include "platform/platform.hpp"
#include "support/donnees_de_redaction.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"
#include "support/redaction_livree.hpp"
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

// The trade whose shipped data the real runtime drafts on.
constexpr const char* PREMIER_METIER_LIVRE = "peinture";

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

// The whole conversation on the real runtime over the data folder that
// `ecrire_les_donnees` writes in the home folder, the tender file written by
// `ecrire_le_dce`: the method section drafted freely on the hub (its request
// opens on `ouverture_libre`), on the frame named `trame` when one is given.
void rediger_sur_le_hub(tests::ConversationDeRedaction conversation,
                        const std::function<fs::path(const fs::path& maison)>& ecrire_les_donnees,
                        const std::function<void(const tests::ConversationDeRedaction&)>& ecrire_le_dce,
                        const std::string& ouverture_libre, const std::string& trame) {
  tests::DossierTemporaire maison;
  tests::ServiceAuthFactice authentification;
  soutien::ServeurHubFactice hub;
  authentification.ajouter_compte(
      {.email = "claire@plomberie.fr", .mot_de_passe = "robinet-2026", .code_totp = "", .conditions = false});
  const fs::path donnees = ecrire_les_donnees(maison.chemin());
  tests::ecrire_fichier(
      maison / ".config/Orvalin/equipe.json",
      R"({"version": 1, "members": [{"id": "agt-ao", "template": "memoire-technique", "name": "Mémo"}]})");
  conversation.cctp = maison / "chantier" / conversation.cctp.filename();
  ecrire_le_dce(conversation);
  hub.repondre_selon([&conversation](const Json& corps) {
    const auto reponse = conversation.repondre(tour_du_hub(corps));
    if (!reponse.appel) return std::vector<std::string>{lignes::texte(reponse.texte), lignes::decision(reponse.texte)};
    return std::vector<std::string>{lignes::decision("",
                                                     Json::array({{{"id", reponse.appel->id},
                                                                   {"name", reponse.appel->nom},
                                                                   {"arguments", reponse.appel->arguments.dump()}}}),
                                                     "tool_calls")};
  });

  auto env = tests::environnement_de_maison(maison.chemin());
  env["ORVALIN_BASE_AUTH"] = authentification.base();
  env["ORVALIN_BASE_HUB"] = hub.adresse();
  env["ORVALIN_DONNEES"] = donnees.string();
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
  runtime.envoyer(commande(
      "send_message", "m1",
      {{"conversation_id", "memoire-lot-05"},
       {"agent_id", "agt-ao"},
       {"text", "Rédige le mémoire technique du lot 05."},
       {"folders", Json::array({{{"path", conversation.cctp.parent_path().string()}, {"level", "lecture"}}})}}));
  const auto fin = runtime.attendre(fin_de_run, std::chrono::minutes(3));
  ASSERT_TRUE(fin) << runtime.recu();
  EXPECT_EQ((*fin)["reason"], "done") << runtime.recu();
  const auto redige = runtime.attendre(
      [](const Json& l) { return l.value("type", "") == "tool_result" && l.value("tool", "") == "rediger"; });
  ASSERT_TRUE(redige) << runtime.recu();
  EXPECT_EQ((*redige)["ok"], true) << redige->dump();

  // The method section was drafted freely: the hub model is not local and has
  // room. The tool's whole result is read back by the model, on the frame given.
  const auto requetes = hub.requetes();
  if (!trame.empty()) {
    EXPECT_TRUE(std::any_of(requetes.begin(), requetes.end(), [&](const soutien::RequeteRecue& r) {
      return r.corps.find("Trame de méthode : " + trame + ".") != std::string::npos;
    })) << runtime.recu();
  }
  EXPECT_TRUE(std::any_of(requetes.begin(), requetes.end(), [&](const soutien::RequeteRecue& r) {
    return r.corps.find(ouverture_libre) != std::string::npos;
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

TEST(RedigerReel, le_runtime_livre_le_memoire_et_son_docx_sur_le_hub) {
  tests::ConversationDeRedaction conversation;
  conversation.cctp = "Lot_05-CCTP.pdf";
  rediger_sur_le_hub(
      conversation,
      [](const fs::path& maison) {
        tests::ecrire_les_donnees_de_redaction(fs::path(tests::chemin_du_runtime()).parent_path() / "data",
                                               maison / "donnees");
        return maison / "donnees";
      },
      [](const tests::ConversationDeRedaction& c) { tests::ecrire_le_cctp(c.cctp, c.exigences); }, "[libre] ", "");
}

// The shipped data as the program finds it beside itself, on the fixture lot
// of the first trade shipped: the shipped card's passes answered by rule.
TEST(RedigerReel, le_runtime_redige_sur_les_donnees_livrees) {
  const fs::path livrees = fs::path(tests::chemin_du_runtime()).parent_path() / "data";
  const agents::Catalogue catalogue(livrees);
  const auto fiche = catalogue.fiche("memoire-technique");
  ASSERT_TRUE(fiche->redaction);
  const auto passes = std::make_shared<tests::PassesDeLaFiche>(fiche->redaction->table());
  const tests::LotDEssai lot = tests::lot_d_essai(fs::path(getenv("ORVALIN_DOSSIER_DES_TESTS")) / "bootstrap" / "lots" /
                                                  (std::string(PREMIER_METIER_LIVRE) + ".toml"));
  std::string nom;
  for (const auto& t : catalogue.trames("memoire-technique"))
    if (t.value("id", "") == PREMIER_METIER_LIVRE) nom = t.value("nom", PREMIER_METIER_LIVRE);
  ASSERT_FALSE(nom.empty()) << "pas de trame livrée pour " << PREMIER_METIER_LIVRE;
  tests::ConversationDeRedaction conversation;
  conversation.cctp = "CCTP.pdf";
  conversation.exigences = lot.exigences;
  conversation.sous_titre = lot.lot;
  conversation.acheteur = lot.acheteur;
  conversation.passes = [passes](const std::string& demande) { return passes->repondre(demande); };
  rediger_sur_le_hub(
      conversation, [livrees](const fs::path&) { return livrees; },
      [](const tests::ConversationDeRedaction& c) {
        tests::ecrire_les_pieces(c.cctp.parent_path(), c.exigences, c.sous_titre);
      },
      // Its first line: the request's body carries line feeds escaped.
      passes->ouverture("rediger_libre").substr(0, passes->ouverture("rediger_libre").find('\n')), nom);
  EXPECT_EQ(passes->inconnues(), std::vector<std::string>{});
}

}  // namespace
}  // namespace orvalin
