// The real orvalin-runtime's tender watch, reached only through its test seam:
// the official endpoints are HTTPS stand-ins on 127.0.0.1, the platform table
// holds no platform. A pass asked for answers at once with the running state,
// then ends with a `tenders` event of its own, without `command_id`, listing
// the notice the BOAMP stand-in served.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <map>
#include <string>

#include "commun/commun.hpp"
#include "support/banc_de_veille.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"
#include "support/runtime_enfant.hpp"

namespace orvalin {
namespace {

namespace fs = std::filesystem;
using commun::Json;

std::string jour_local_decale(int jours) {
  const std::time_t t = std::time(nullptr) + static_cast<std::time_t>(jours) * 86400;
  std::tm local{};
  localtime_r(&t, &local);
  char tampon[16];
  std::strftime(tampon, sizeof tampon, "%Y-%m-%d", &local);
  return tampon;
}

// The answer to that command (an event without a command carries a null id).
bool reponse_a(const Json& ligne, const std::string& commande) {
  return ligne.contains("command_id") && ligne["command_id"] == commande;
}

TEST(RuntimeReelDeVeille, une_passe_demandee_finit_par_un_evenement_tenders_sans_command_id) {
  tests::DossierTemporaire maison;
  soutien::BancDeVeille banc;
  const std::string echeance = jour_local_decale(20);
  banc.site().servir("/api/explore/v2.1/catalog/datasets/boamp/records",
                     [&](const httplib::Request& req, httplib::Response& res) {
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
  const fs::path plateformes = maison / "plateformes.json";
  tests::ecrire_fichier(plateformes, R"({"bannis": [], "atexo": [], "safetender": []})");

  // Every service of the runtime on a closed loopback port: nothing leaves the machine.
  const std::string ferme = "http://127.0.0.1:9";
  const std::map<std::string, std::string> env{
      {"HOME", maison.chemin().string()},
      {"PATH", "/usr/bin:/bin"},
      {"LANG", "fr_FR.UTF-8"},
      {"XDG_CONFIG_HOME", (maison / ".config").string()},
      {"XDG_DATA_HOME", (maison / ".local/share").string()},
      {"XDG_CACHE_HOME", (maison / ".cache").string()},
      {"ASAN_OPTIONS", "detect_leaks=0"},
      {"UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1"},
      {"ORVALIN_BASE_AUTH", ferme},
      {"ORVALIN_BASE_HUB", ferme},
      {"ORVALIN_URL_CGU", ferme},
      {"ORVALIN_HOTE_GOOGLE", "127.0.0.1:9"},
      {"ORVALIN_BASE_DUCKDUCKGO", ferme},
      {"ORVALIN_BASE_STORE", ferme},
      {"ORVALIN_BASE_MODELES", ferme},
      {"ORVALIN_VEILLE_D_ESSAI", banc.seam(plateformes)}};
  tests::RuntimeEnfant runtime(tests::chemin_du_runtime(), env);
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

  const auto fin = runtime.attendre(
      [](const Json& l) {
        return l.value("type", "") == "tenders" && (!l.contains("command_id") || l["command_id"].is_null());
      },
      std::chrono::seconds(60));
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

}  // namespace
}  // namespace orvalin
