/*
 * Exercises JetonsHub against a fake auth service and an in-memory key store. acces() serves its
 * cached access token while enough life remains; otherwise it sends the stored refresh token to
 * /refresh, stores the rotated one and caches the new access token. changer_de_contexte() does a
 * similar exchange at /me/context for another workspace. A refresh token is spent once used, so
 * the new one must be stored before the next exchange starts. The tests observe this through the
 * fake's request log and counters, and through the store.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "identity/identity.hpp"
#include "support/service_auth_factice.hpp"
#include "support/trousseau_memoire.hpp"

namespace orvalin::identity {
namespace {

using commun::Json;
using namespace std::chrono_literals;

class JetonsHubTest : public ::testing::Test {
 protected:
  // Seeds the store after jetons is built, which works because the refresh token is looked up when
  // a call needs it.
  void SetUp() override {
    rafraichissement = service.ouvrir_une_session("artisan@exemple.fr");
    trousseau->poser(COMPTE_RAFRAICHISSEMENT, rafraichissement);
  }

  tests::ServiceAuthFactice service;
  std::shared_ptr<tests::TrousseauMemoire> trousseau = std::make_shared<tests::TrousseauMemoire>();
  // The clock given to jetons, in seconds: tests move it instead of sleeping. It is atomic because
  // concurrent calls to acces() may read it from several threads.
  std::atomic<double> maintenant{tests::secondes_maintenant()};
  // Declared after service, trousseau and maintenant, which its initializer uses or captures:
  // members are built in declaration order and destroyed in reverse, so these outlive it.
  JetonsHub jetons{tests::TrousseauMemoire::fabrique(trousseau), service.base(),
                   [this] { return maintenant.load(); }};
  std::string rafraichissement;
};

TEST_F(JetonsHubTest, rafraichit_avec_le_cookie_et_range_le_jeton_tourne) {
  EXPECT_TRUE(jetons.disponible());
  auto acces = jetons.acces();
  ASSERT_TRUE(acces.ok()) << acces.erreur().message;
  EXPECT_EQ(revendications(*acces)->at("email"), "artisan@exemple.fr");

  auto requetes = service.requetes("/refresh");
  ASSERT_EQ(requetes.size(), 1u);
  EXPECT_EQ(requetes[0].corps, "{}");
  EXPECT_EQ(requetes[0].entetes["Cookie"], "refresh_token=" + rafraichissement);
  EXPECT_EQ(requetes[0].entetes["Content-Type"], "application/json");

  // Rotation must reach the store: the old token is now spent, and keeping it would make the next
  // refresh fail.
  const auto stocke = trousseau->lire(COMPTE_RAFRAICHISSEMENT);
  EXPECT_EQ(stocke, service.rafraichissements_emis().back());
  EXPECT_NE(stocke, rafraichissement);
  EXPECT_FALSE(service.session_active(rafraichissement)) << "l'ancien jeton est dépensé";

  // Valid for an hour: the cache serves it.
  EXPECT_EQ(*jetons.acces(), *acces);
  EXPECT_EQ(service.rafraichissements_servis(), 1);
}

TEST_F(JetonsHubTest, reutilise_un_jeton_a_plus_de_30_s_de_son_expiration) {
  struct Cas {
    double reste_s;
    int rafraichissements;
  };
  for (const Cas& c : {Cas{31, 1}, Cas{29, 2}}) {
    SCOPED_TRACE(c.reste_s);
    // Empties the cache so that the first acces() of each row is a refresh, whatever the row
    // before left behind.
    jetons.oublier();
    const int avant = service.rafraichissements_servis();
    // The previous row moved the clock close to its token's expiry; this brings it back to the
    // present.
    maintenant = tests::secondes_maintenant();
    auto premier = jetons.acces();
    ASSERT_TRUE(premier.ok());
    // With an expiry E, the rows set the clock to E - 31, where the token is still reused (1
    // refresh in all), then to E - 29, inside the 30 s margin, where a second refresh is due.
    maintenant = expiration(*premier) - c.reste_s;
    auto second = jetons.acces();
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(service.rafraichissements_servis() - avant, c.rafraichissements);
    EXPECT_EQ(*second == *premier, c.rafraichissements == 1);
  }
}

TEST_F(JetonsHubTest, des_runs_concurrents_ne_depensent_jamais_deux_fois_le_meme_jeton) {
  // Tokens of 10 s are never reused from the cache: every call refreshes.
  service.duree_des_jetons(10);
  // A slow answer widens the window in which two threads could read the same stored token, so a
  // missing serialization would show.
  service.latence_du_rafraichissement(15ms);
  std::atomic<int> echecs{0};
  std::vector<std::thread> runs;
  for (int i = 0; i < 8; ++i)
    runs.emplace_back([&] {
      for (int j = 0; j < 4; ++j)
        if (!jetons.acces().ok()) ++echecs;
    });
  for (auto& t : runs) t.join();
  EXPECT_EQ(echecs.load(), 0);
  // Reading the stored token, sending it and storing its successor must be one uninterrupted step;
  // otherwise two threads would present the same token and the service would count a reuse.
  EXPECT_EQ(service.reutilisations(), 0);
  // 8 threads times 4 calls: one refresh per call, with no sharing and no retry.
  EXPECT_EQ(service.rafraichissements_servis(), 32);
  EXPECT_EQ(trousseau->lire(COMPTE_RAFRAICHISSEMENT), service.rafraichissements_emis().back());
}

TEST_F(JetonsHubTest, une_reponse_sans_cookie_garde_le_jeton_stocke) {
  service.tourner_les_jetons(false);
  ASSERT_TRUE(jetons.acces().ok());
  EXPECT_EQ(trousseau->lire(COMPTE_RAFRAICHISSEMENT), rafraichissement);
  // An empty cookie is no new token either.
  service.forcer("/refresh", {200, Json{{"access_token", tests::jwt_factice({{"exp", 1}})}}.dump(),
                              {"refresh_token=; Max-Age=0"}});
  // The token from the first call is still valid, so without this the cache would answer and the
  // forced reply would go unused.
  jetons.oublier();
  ASSERT_TRUE(jetons.acces().ok());
  EXPECT_EQ(trousseau->lire(COMPTE_RAFRAICHISSEMENT), rafraichissement);
}

TEST_F(JetonsHubTest, echecs_du_rafraichissement) {
  struct Cas {
    std::string nom;
    std::optional<tests::ServiceAuthFactice::ReponseForcee> reponse;
    std::string message;
  };
  // The message tells the causes apart: an HTTP status, a body that is not JSON, or a readable
  // answer without a token. A blank body counts as the last, unlike "<html>".
  const std::vector<Cas> cas{
      {"refusé", tests::ServiceAuthFactice::ReponseForcee{401, R"({"detail":"session.revoked"})", {}},
       "hub : rafraîchissement refusé (HTTP 401)"},
      {"illisible", tests::ServiceAuthFactice::ReponseForcee{200, "<html>", {}},
       "hub : rafraîchissement refusé (réponse illisible)"},
      {"sans jeton", tests::ServiceAuthFactice::ReponseForcee{200, "{}", {}},
       "hub : réponse de rafraîchissement sans jeton d'accès"},
      {"corps vide", tests::ServiceAuthFactice::ReponseForcee{200, "  ", {}},
       "hub : réponse de rafraîchissement sans jeton d'accès"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    service.forcer("/refresh", *c.reponse);
    jetons.oublier();
    auto r = jetons.acces();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur().code, ERREUR_LLM);
    EXPECT_EQ(r.erreur().message, c.message);
  }
  // No failure touches the store, not even a 401, so a later call still has a token to send.
  EXPECT_EQ(trousseau->lire(COMPTE_RAFRAICHISSEMENT), rafraichissement);
}

TEST_F(JetonsHubTest, sans_jeton_stocke_ou_sans_reseau) {
  auto vide = std::make_shared<tests::TrousseauMemoire>();
  JetonsHub sans(tests::TrousseauMemoire::fabrique(vide), service.base());
  EXPECT_FALSE(sans.disponible());
  auto r = sans.acces();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().message, "hub : aucun jeton dans le trousseau (service « orvalin-hub »)");
  EXPECT_TRUE(service.requetes("/refresh").empty());

  std::string base_fermee;
  {
    // Destroyed at the end of the block, this service leaves behind an address where nothing
    // listens.
    tests::ServiceAuthFactice eteint;
    base_fermee = eteint.base();
  }
  JetonsHub hors_ligne(tests::TrousseauMemoire::fabrique(trousseau), base_fermee);
  auto h = hors_ligne.acces();
  ASSERT_FALSE(h.ok());
  // rfind from position 0 tests for a prefix; the text inside the parentheses depends on the
  // network error, so it is left open.
  EXPECT_EQ(h.erreur().message.rfind("hub : rafraîchissement refusé (", 0), 0u) << h.erreur().message;
}

TEST_F(JetonsHubTest, un_trousseau_sans_reponse_arrete_l_appel_avec_sa_raison_sans_rafraichir) {
  // A store whose Secret Service did not answer in time.
  auto muet = std::make_shared<tests::TrousseauEnEchec>(
      commun::Erreur::de(platform::TROUSSEAU_SANS_REPONSE, "trousseau : le service n'a pas répondu en 2 s"));
  JetonsHub j([muet]() -> std::shared_ptr<platform::Trousseau> { return muet; }, service.base());
  EXPECT_FALSE(j.disponible());
  auto r = j.acces();
  ASSERT_FALSE(r.ok());
  // The store's own error code is replaced by ERREUR_LLM; only its reason survives, in the
  // message, without its "trousseau : " prefix.
  EXPECT_EQ(r.erreur().code, domain::ERREUR_LLM);
  EXPECT_EQ(r.erreur().message,
            "hub : trousseau indisponible (service « orvalin-hub ») : le service n'a pas répondu en 2 s");
  EXPECT_TRUE(service.requetes("/refresh").empty());
}

TEST_F(JetonsHubTest, un_jeton_illisible_n_est_jamais_repris_du_cache) {
  // One forced answer for each of the two calls below. Such a token has expiration 0, so acces()
  // hands it over but never finds it fresh enough to reuse.
  for (int i = 0; i < 2; ++i)
    service.forcer("/refresh", {200, R"({"access_token":"pas-un-jwt"})", {}});
  EXPECT_EQ(*jetons.acces(), "pas-un-jwt");
  EXPECT_EQ(*jetons.acces(), "pas-un-jwt");
  EXPECT_EQ(service.requetes("/refresh").size(), 2u);
}

// Zero stands for every failure: no exp, an exp that is text, a payload that is not an object, bad
// base64, a missing segment. Callers then see a token long expired.
TEST(JetonsHubExpiration, lit_exp_ou_zero) {
  const auto charge = [](const std::string& json) { return "e30." + tests::b64url(json) + ".s"; };
  struct Cas {
    std::string jeton;
    double attendu;
  };
  const std::vector<Cas> cas{
      {charge(R"({"exp":1700000000})"), 1700000000},
      {charge(R"({"exp":1700000000.5,"email":"a@b.fr"})"), 1700000000.5},
      {charge(R"({"email":"é"})"), 0},  // padding needed, no exp
      {charge(R"({"exp":"1700000000"})"), 0},
      {charge(R"([1,2])"), 0},
      {"e30.@@@.s", 0},
      {"e30.e30", 0},
      {"sans-point", 0},
      {"", 0},
      {"e30." + tests::b64url("pas du json") + ".s", 0},
  };
  for (const auto& c : cas) EXPECT_EQ(expiration(c.jeton), c.attendu) << c.jeton;
  // The row above gives 0 whether decoding fails or exp is missing, so this proves the decoding.
  // The payload is 14 bytes, hence 19 characters in base64url, one short of a multiple of 4.
  EXPECT_EQ(revendications(charge(R"({"email":"é"})"))->at("email"), "é");
}

// Forgetting drops the cached access token but not the stored refresh token, so the next call can
// refresh without reusing a spent one.
TEST_F(JetonsHubTest, oublier_force_un_nouveau_rafraichissement) {
  ASSERT_TRUE(jetons.acces().ok());
  jetons.oublier();
  ASSERT_TRUE(jetons.acces().ok());
  EXPECT_EQ(service.rafraichissements_servis(), 2);
  EXPECT_EQ(service.reutilisations(), 0);
}

TEST_F(JetonsHubTest, changer_de_contexte_porte_les_droits_de_l_espace) {
  auto personnel = jetons.acces();
  ASSERT_TRUE(personnel.ok());
  // Read after the first refresh, which already rotated the token; the context request must carry
  // this one.
  const auto avant = trousseau->lire(COMPTE_RAFRAICHISSEMENT);

  auto equipe = jetons.changer_de_contexte(std::string("esp-42"));
  ASSERT_TRUE(equipe.ok()) << equipe.erreur().message;
  auto requetes = service.requetes("/me/context");
  ASSERT_EQ(requetes.size(), 1u);
  EXPECT_EQ(commun::lire_json(requetes[0].corps).valeur(), Json({{"enterprise_id", "esp-42"}}));
  EXPECT_EQ(requetes[0].entetes["Authorization"], "Bearer " + *personnel);
  EXPECT_EQ(requetes[0].entetes["Cookie"], "refresh_token=" + *avant);

  const auto claims = revendications(*equipe);
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->at("space").at("id"), "esp-42");
  EXPECT_EQ(claims->at("space_role"), "admin");
  EXPECT_TRUE(claims->contains("perms"));
  // Changing workspace rotates the refresh token as well, and the new one has to be stored.
  EXPECT_NE(trousseau->lire(COMPTE_RAFRAICHISSEMENT), avant);
  EXPECT_EQ(*jetons.acces(), *equipe) << "le jeton de l'espace est celui du cache";

  // Later refreshes keep the workspace: the server re-issued the session for it.
  jetons.oublier();
  EXPECT_EQ(revendications(*jetons.acces())->at("space").at("id"), "esp-42");

  // No workspace is sent as an explicit null, which leads back to a token without a space claim.
  auto retour = jetons.changer_de_contexte(std::nullopt);
  ASSERT_TRUE(retour.ok());
  EXPECT_EQ(commun::lire_json(service.requetes("/me/context").back().corps).valeur(),
            Json({{"enterprise_id", nullptr}}));
  EXPECT_FALSE(revendications(*retour)->contains("space"));
  EXPECT_EQ(service.reutilisations(), 0);
}

TEST_F(JetonsHubTest, echecs_du_changement_d_espace) {
  service.forcer("/me/context", {403, R"({"detail":"forbidden"})", {}});
  auto r = jetons.changer_de_contexte(std::string("esp-1"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().code, ERREUR_LLM);
  EXPECT_EQ(r.erreur().message, "changement d'espace refusé (HTTP 403)");
  // A success status is not enough: without an access token in the answer the change still fails,
  // with its own message.
  service.forcer("/me/context", {200, "{}", {}});
  auto vide = jetons.changer_de_contexte(std::string("esp-1"));
  ASSERT_FALSE(vide.ok());
  EXPECT_EQ(vide.erreur().message, "changement d'espace : réponse sans jeton d'accès");
}

}  // namespace
}  // namespace orvalin::identity
