// The real orvalin-runtime's tender watch, reached only through its test seam:
// the official endpoints are HTTPS stand-ins on 127.0.0.1, the platform table
// holds no platform. A pass asked for answers at once with the running state,
// then ends with a `tenders` event of its own, without `command_id`, listing
// the notice the BOAMP stand-in served. A notice analysed goes to the member
// whose card prepares go / no go sheets, whose run writes the sheet.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <string>

#include "commun/commun.hpp"
#include "documents/textes_relus.hpp"
#include "support/banc_de_veille.hpp"
#include "support/disque_minuscule.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"
#include "support/runtime_enfant.hpp"
#include "support/serveur_hub_factice.hpp"
#include "support/service_auth_factice.hpp"

namespace orvalin {
namespace {

namespace fs = std::filesystem;
using commun::Json;
namespace lignes = soutien::lignes_hub;

// Today shifted by some days, in the local zone, written with `format`.
std::string jour_local_decale(int jours, const char* format = "%Y-%m-%d") {
  const std::time_t t = std::time(nullptr) + static_cast<std::time_t>(jours) * 86400;
  std::tm local{};
  localtime_r(&t, &local);
  char tampon[16];
  std::strftime(tampon, sizeof tampon, format, &local);
  return tampon;
}

// The answer to that command (an event without a command carries a null id).
bool reponse_a(const Json& ligne, const std::string& commande) {
  return ligne.contains("command_id") && ligne["command_id"] == commande;
}

bool fin_de_passe(const Json& l) {
  return l.value("type", "") == "tenders" && (!l.contains("command_id") || l["command_id"].is_null());
}

// BOAMP serves one call for tenders in Haute-Savoie, due in `echeance`; TED none.
void servir_une_annonce(soutien::BancDeVeille& banc, const std::string& echeance) {
  banc.site().servir("/api/explore/v2.1/catalog/datasets/boamp/records",
                     [echeance](const httplib::Request& req, httplib::Response& res) {
                       Json page{{"total_count", 0}, {"results", Json::array()}};
                       if (req.get_param_value("where").find("APPEL_OFFRE") != std::string::npos &&
                           req.get_param_value("offset") == "0") {
                         page["total_count"] = 1;
                         page["results"].push_back(
                             {{"idweb", "26-4242"},
                              {"objet", "Travaux de peinture de l'école"},
                              {"code_departement", {"74"}},
                              {"dateparution", jour_local_decale(-1)},
                              {"datelimitereponse", echeance},
                              {"nature", "APPEL_OFFRE"},
                              {"etat", "INITIAL"},
                              {"annonce_lie", nullptr},
                              {"contractfolderid", ""},
                              {"nomacheteur", "Commune d'Annecy"},
                              {"donnees", R"({"FNSimple": {"initial": {"natureMarche": {"classPrincipale": "45442100-8"}}}})"},
                              {"url_avis", "https://www.boamp.fr/avis/detail/26-4242"},
                              {"type_marche", {"TRAVAUX"}}});
                       }
                       res.set_content(page.dump(), "application/json");
                     });
  banc.site().servir("/v3/notices/search", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"notices": [], "totalNoticeCount": 0})", "application/json");
  });
}

// A scratch home whose services all sit on a closed loopback port (nothing
// leaves the machine) and whose watch reaches the stand-ins.
std::map<std::string, std::string> environnement_de(const tests::DossierTemporaire& maison,
                                                    const soutien::BancDeVeille& banc) {
  const fs::path plateformes = maison / "plateformes.json";
  tests::ecrire_fichier(plateformes, R"({"bannis": [], "atexo": [], "safetender": []})");
  auto env = tests::environnement_de_maison(maison.chemin());
  env.insert({{"ORVALIN_URL_CGU", "http://127.0.0.1:9"}, {"ORVALIN_VEILLE_D_ESSAI", banc.seam(plateformes)}});
  return env;
}

// A pass on Haute-Savoie's painting works, to its end.
std::optional<Json> passe_sur_la_haute_savoie(tests::RuntimeEnfant& runtime, const std::string& id) {
  runtime.envoyer({{"type", "run_tender_watch"},
                   {"command_id", id},
                   {"criteria", {{"departments", {"74"}}, {"trades", {"peinture"}}, {"amount_min", nullptr},
                                 {"amount_max", nullptr}}}});
  return runtime.attendre(fin_de_passe, std::chrono::seconds(60));
}

TEST(RuntimeReelDeVeille, une_passe_demandee_finit_par_un_evenement_tenders_sans_command_id) {
  tests::DossierTemporaire maison;
  soutien::BancDeVeille banc;
  const std::string echeance = jour_local_decale(20);
  servir_une_annonce(banc, echeance);
  tests::RuntimeEnfant runtime(tests::chemin_du_runtime(), environnement_de(maison, banc));
  ASSERT_TRUE(runtime.attendre_le_type("handshake")) << runtime.recu();

  runtime.envoyer({{"type", "run_tender_watch"},
                   {"command_id", "v1"},
                   {"criteria", {{"departments", {"74"}}, {"trades", {"peinture"}}, {"amount_min", nullptr},
                                 {"amount_max", nullptr}}}});
  const auto reponse = runtime.attendre([](const Json& l) { return reponse_a(l, "v1"); });
  ASSERT_TRUE(reponse) << runtime.recu();
  EXPECT_EQ((*reponse)["type"], "tenders") << reponse->dump();
  EXPECT_TRUE((*reponse)["watch"]["running"].get<bool>());
  EXPECT_FALSE((*reponse)["criteria"]["from_profile"].get<bool>());

  const auto fin = runtime.attendre(fin_de_passe, std::chrono::seconds(60));
  ASSERT_TRUE(fin) << runtime.recu();
  const Json& f = *fin;
  EXPECT_FALSE(f["watch"]["running"].get<bool>());
  ASSERT_EQ(f["items"].size(), 1u) << f.dump();
  EXPECT_EQ(f["items"][0]["id"], "boamp:26-4242");
  EXPECT_EQ(f["items"][0]["deadline"], echeance);
  EXPECT_EQ(f["items"][0]["days_left"], 20);
  // CPV, zone and deadline known; amount and documents not published: 8 to 10.
  EXPECT_EQ(f["items"][0]["score_low"], 8.0);
  EXPECT_EQ(f["items"][0]["recommendation"], "repondre");
  std::map<std::string, std::string> statuts;
  for (const auto& s : f["watch"]["sources"]) statuts[s["source"]] = s["status"];
  EXPECT_EQ(statuts["boamp"], "ok") << f["watch"].dump();
  EXPECT_EQ(statuts["ted"], "vide") << f["watch"].dump();
  EXPECT_EQ(f["watch"]["new_since_last"], 1);

  // The watch answers its other commands too.
  runtime.envoyer({{"type", "mark_tender"}, {"command_id", "v2"}, {"tender_id", "boamp:26-4242"}, {"action", "follow"}});
  const auto suivi = runtime.attendre([](const Json& l) { return reponse_a(l, "v2"); });
  ASSERT_TRUE(suivi) << runtime.recu();
  EXPECT_EQ((*suivi)["counts"]["suivis"], 1) << suivi->dump();
  runtime.fermer_l_entree();
  EXPECT_EQ(runtime.attendre_la_fin(), 0);
}


// The notice analysed from the watch goes to the tender member, not to the
// first member of the team: the prepared request names it, its run is offered
// `go_no_go`, the scripted model calls it on the notice written for the
// analysis, the facts are checked on that file and the sheet is written.
TEST(RuntimeReelDeVeille, l_analyse_d_un_avis_va_au_membre_des_appels_d_offres_qui_en_fait_la_fiche) {
  tests::DossierTemporaire maison;
  soutien::BancDeVeille banc;
  servir_une_annonce(banc, jour_local_decale(20));
  tests::ServiceAuthFactice authentification;
  authentification.ajouter_compte(
      {.email = "claire@peinture.fr", .mot_de_passe = "rouleau-2026", .code_totp = "", .conditions = false});
  soutien::ServeurHubFactice hub;
  fs::create_directories(maison / ".config/Orvalin");
  std::ofstream(maison / ".config/Orvalin/equipe.json") << R"({"version": 1, "members": [
      {"id": "agt-lea", "template": "assistant", "name": "Léa"},
      {"id": "agt-marc", "template": "memoire-technique", "name": "Marc"}]})";
  auto env = environnement_de(maison, banc);
  env["ORVALIN_BASE_AUTH"] = authentification.base();
  env["ORVALIN_BASE_HUB"] = hub.adresse();
  tests::RuntimeEnfant runtime(tests::chemin_du_runtime(), env);
  ASSERT_TRUE(runtime.attendre_le_type("handshake")) << runtime.recu();
  runtime.envoyer({{"type", "login"}, {"command_id", "l1"}, {"email", "claire@peinture.fr"}, {"password", "rouleau-2026"}});
  const auto compte = runtime.attendre([](const Json& l) { return reponse_a(l, "l1"); });
  ASSERT_TRUE(compte && (*compte)["connected"] == true) << runtime.recu();
  ASSERT_TRUE(passe_sur_la_haute_savoie(runtime, "v1")) << runtime.recu();

  runtime.envoyer({{"type", "analyze_tender"}, {"command_id", "a1"}, {"tender_id", "boamp:26-4242"}});
  const auto analyse = runtime.attendre([](const Json& l) { return reponse_a(l, "a1"); });
  ASSERT_TRUE(analyse && (*analyse)["type"] == "tenders") << runtime.recu();
  const Json preparee = (*analyse)["prepared"];
  EXPECT_EQ(preparee["agent_id"], "agt-marc") << preparee.dump();
  const std::string avis = preparee["path"];
  const std::string echeance = jour_local_decale(20, "%d/%m/%Y");
  ASSERT_NE(tests::lire_fichier(avis).find("Date limite de réception des offres : " + echeance), std::string::npos)
      << tests::lire_fichier(avis);

  // The member's call, the tool's own request for the facts, the answer.
  const Json appel = Json::array({{{"id", "g1"},
                                   {"name", "go_no_go"},
                                   {"arguments", Json{{"files", {avis}}, {"title", "Peinture de l'école"}}.dump()}}});
  hub.diffuser({lignes::decision("", appel, "tool_calls")});
  const std::string faits = Json{{"points",
                                  {{{"rubrique", "objet"},
                                    {"valeur", "Travaux de peinture de l'école"},
                                    {"piece", fs::path(avis).filename().string()},
                                    {"page", 1},
                                    {"citation", "Travaux de peinture de l'école"}},
                                   {{"rubrique", "date_limite"},
                                    {"valeur", echeance},
                                    {"piece", fs::path(avis).filename().string()},
                                    {"page", 1},
                                    {"citation", "Date limite de réception des offres : " + echeance}},
                                   {{"rubrique", "visite"},
                                    {"valeur", "Visite obligatoire"},
                                    {"piece", fs::path(avis).filename().string()},
                                    {"page", 1},
                                    {"citation", "La visite des lieux est obligatoire"}}}}}
                                .dump();
  hub.diffuser({lignes::decision(faits)});
  hub.diffuser({lignes::texte("La fiche est prête."), lignes::decision("La fiche est prête.")});
  runtime.envoyer({{"type", "send_message"},
                   {"command_id", "m1"},
                   {"conversation_id", "avis-26-4242"},
                   {"text", preparee["prompt"]},
                   {"agent_id", preparee["agent_id"]}});
  const auto fin = runtime.attendre([](const Json& l) { return l.value("type", "") == "run_finished"; });
  ASSERT_TRUE(fin) << runtime.recu();
  EXPECT_EQ((*fin)["reason"], "done") << runtime.recu();

  const auto requetes = hub.requetes();
  ASSERT_EQ(requetes.size(), 3u) << runtime.recu();
  const Json premiere = Json::parse(requetes[0].corps);
  bool offert = false;
  for (const auto& o : premiere["tools"]) offert = offert || o["function"]["name"] == "go_no_go";
  EXPECT_TRUE(offert) << premiere["tools"].dump();
  // The tool's own request: the card's instruction, then the notice's page.
  const Json faits_demandes = Json::parse(requetes[1].corps);
  EXPECT_TRUE(faits_demandes["content_user"].get<std::string>().find("Relève dans les pages fournies") !=
              std::string::npos)
      << faits_demandes["content_user"];
  EXPECT_EQ(faits_demandes["response_format"]["type"], "json_schema");

  const auto resultat = runtime.attendre(
      [](const Json& l) { return l.value("type", "") == "tool_result" && l.value("call_id", "") == "g1"; });
  ASSERT_TRUE(resultat) << runtime.recu();
  EXPECT_EQ((*resultat)["ok"], true) << resultat->dump();
  const std::string texte = Json::parse(requetes[2].corps)["content_user"];
  // The two facts the notice states are kept; the visit it does not state is
  // left out, and the criteria and pieces it lacks ask for checking.
  EXPECT_NE(texte.find("Recommandation : À vérifier"), std::string::npos) << texte;
  EXPECT_NE(texte.find("- Objet du marché : Travaux de peinture de l'école ("), std::string::npos) << texte;
  EXPECT_NE(texte.find("- Date limite de remise des offres : " + echeance), std::string::npos) << texte;
  EXPECT_NE(texte.find("- Visite des lieux : non trouvé"), std::string::npos) << texte;
  EXPECT_NE(texte.find("Critères de jugement et pondérations : non trouvé dans le dossier"), std::string::npos)
      << texte;
  EXPECT_NE(texte.find("Écartés (citation non retrouvée à la page dite) : 1"), std::string::npos) << texte;
  const fs::path fiche = maison / "Documents/Orvalin/Go no go - Peinture de lécole.pdf";
  EXPECT_NE(texte.find("Fiche : " + fiche.string() + " (1 page(s))"), std::string::npos) << texte;
  EXPECT_EQ(tests::champs_de_pdfinfo(fiche)["Pages"], "1");

  runtime.fermer_l_entree();
  EXPECT_EQ(runtime.attendre_la_fin(), 0) << runtime.recu();
}

// The workspace's store, where the runtime keeps it in a scratch home.
fs::path magasin_de(const tests::DossierTemporaire& maison) {
  return maison / ".local/share/Orvalin/espaces/personnel/veille.sqlite";
}

// The answer to `commande`, sent under the id `id`.
std::optional<Json> reponse(tests::RuntimeEnfant& runtime, Json commande, const std::string& id) {
  commande["command_id"] = id;
  runtime.envoyer(commande);
  return runtime.attendre([&id](const Json& l) { return reponse_a(l, id); });
}

const Json CRITERES{{"departments", {"74"}}, {"trades", {"peinture"}}, {"amount_min", nullptr}, {"amount_max", nullptr}};

// A store file that no longer reads: every tender command answers
// `unavailable` with the sentence that names the file and says it is damaged,
// and the file is left byte for byte as it was.
TEST(RuntimeReelDeVeille, un_magasin_abime_est_nomme_par_chaque_commande_et_reste_tel_quel) {
  tests::DossierTemporaire maison;
  soutien::BancDeVeille banc;
  servir_une_annonce(banc, jour_local_decale(20));
  const fs::path magasin = magasin_de(maison);
  std::string abime = "SQLite format 2\n";
  for (int i = 0; i < 3000; ++i) abime += static_cast<char>(i * 37 % 256);
  tests::ecrire_fichier(magasin, abime);
  tests::RuntimeEnfant runtime(tests::chemin_du_runtime(), environnement_de(maison, banc));
  ASSERT_TRUE(runtime.attendre_le_type("handshake")) << runtime.recu();

  const std::string phrase = "veille des appels d'offres indisponible : le fichier " + magasin.string() +
                             " est abîmé, il ne se lit plus comme une base SQLite ; il est laissé tel quel";
  const std::vector<Json> commandes{
      {{"type", "list_tenders"}},
      {{"type", "list_tenders"}, {"view", "suivis"}},
      {{"type", "mark_tender"}, {"tender_id", "boamp:26-4242"}, {"action", "follow"}},
      {{"type", "run_tender_watch"}, {"criteria", CRITERES}},
      {{"type", "run_tender_watch"}},
      {{"type", "analyze_tender"}, {"tender_id", "boamp:26-4242"}},
  };
  int n = 0;
  for (const Json& commande : commandes) {
    const auto r = reponse(runtime, commande, "c" + std::to_string(++n));
    ASSERT_TRUE(r) << commande.dump() << "\n" << runtime.recu();
    EXPECT_EQ((*r)["type"], "error") << r->dump();
    EXPECT_EQ((*r)["code"], "unavailable") << r->dump();
    EXPECT_EQ((*r)["message"], phrase) << r->dump();
  }
  EXPECT_EQ(tests::lire_fichier(magasin), abime);
  EXPECT_FALSE(fs::exists(magasin.string() + "-journal"));
  runtime.fermer_l_entree();
  EXPECT_EQ(runtime.attendre_la_fin(), 0) << runtime.recu();
}

// A full disk (a tmpfs of a few pages, the runtime's own view): saving the
// criteria answers `unavailable` naming the store and the disk's mount point;
// a pass that cannot store what it collected ends showing that sentence in
// each source's row, never an SQL statement; what the store held still reads.
TEST(RuntimeReelDeVeille, sur_un_disque_plein_la_reponse_nomme_le_magasin_et_le_point_de_montage) {
  tests::DossierTemporaire maison;
  soutien::BancDeVeille banc;
  servir_une_annonce(banc, jour_local_decale(20));
  const fs::path magasin = magasin_de(maison);
  const fs::path disque = magasin.parent_path().parent_path();  // .../espaces
  const auto raison = tests::dans_un_disque_minuscule(disque, 256, [&] {
    tests::RuntimeEnfant runtime(tests::chemin_du_runtime(), environnement_de(maison, banc));
    ASSERT_TRUE(runtime.attendre_le_type("handshake")) << runtime.recu();
    const auto avant = reponse(runtime, {{"type", "list_tenders"}}, "l1");
    ASSERT_TRUE(avant && (*avant)["type"] == "tenders") << runtime.recu();
    ASSERT_TRUE(fs::exists(magasin));
    ASSERT_GT(tests::remplir_le_disque(disque), 0u);

    const std::string phrase = "veille des appels d'offres indisponible : le disque qui porte " + magasin.string() +
                               " est plein (point de montage " + disque.string() +
                               ") ; libérez de la place, puis réessayez";
    const auto criteres = reponse(runtime, {{"type", "run_tender_watch"}, {"criteria", CRITERES}}, "v1");
    ASSERT_TRUE(criteres) << runtime.recu();
    EXPECT_EQ((*criteres)["type"], "error") << criteres->dump();
    EXPECT_EQ((*criteres)["code"], "unavailable") << criteres->dump();
    EXPECT_EQ((*criteres)["message"], phrase) << criteres->dump();

    // The pass collects the notice, then cannot store it.
    const auto lancee = reponse(runtime, {{"type", "run_tender_watch"}}, "v2");
    ASSERT_TRUE(lancee && (*lancee)["type"] == "tenders") << runtime.recu();
    const auto fin = runtime.attendre(fin_de_passe, std::chrono::seconds(60));
    ASSERT_TRUE(fin) << runtime.recu();
    EXPECT_FALSE((*fin)["watch"]["running"].get<bool>());
    EXPECT_TRUE((*fin)["items"].empty()) << fin->dump();
    ASSERT_FALSE((*fin)["watch"]["sources"].empty()) << fin->dump();
    for (const auto& source : (*fin)["watch"]["sources"]) {
      EXPECT_EQ(source["status"], "echec") << source.dump();
      EXPECT_EQ(source["detail"], "passe : " + phrase) << source.dump();
    }

    // Nothing was lost: the store still reads as it was, criteria included.
    const auto apres = reponse(runtime, {{"type", "list_tenders"}}, "l2");
    ASSERT_TRUE(apres && (*apres)["type"] == "tenders") << runtime.recu();
    EXPECT_EQ((*apres)["criteria"], (*avant)["criteria"]);
    EXPECT_EQ((*apres)["counts"], (*avant)["counts"]);
    runtime.fermer_l_entree();
    EXPECT_EQ(runtime.attendre_la_fin(), 0) << runtime.recu();
  });
  if (raison) GTEST_SKIP() << "pas de disque minuscule sur cette machine : " << *raison;
}

}  // namespace
}  // namespace orvalin
