/*
 * Exercises the account hub from end to end against a fake authentication service and an in-memory
 * credential store, covering password sign-in, one-time codes, pending conditions, Google sign-in
 * through a browser, sign-out and logging. The shared fixture wires a hub to both fakes, so a test
 * can act on the hub, then check the requests the service received and the entries the store
 * holds. Google attempts get a simulated browser that records the address, then visits the
 * redirect from another thread while the hub waits for it. Replies forced on one path of the
 * service stand in for server failures. Error cases also check that the store stays empty, because
 * a session must be stored whole or not at all.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "identity/identity.hpp"
#include "support/attente.hpp"
#include "support/service_auth_factice.hpp"
#include "support/trousseau_memoire.hpp"

namespace orvalin::identity {
namespace {

using commun::Json;
using Forcee = tests::ServiceAuthFactice::ReponseForcee;
using namespace std::chrono_literals;

// Already trimmed and in lower case, the form in which the hub reports and stores an address, so
// tests can compare against it directly even when they type it differently.
constexpr const char* EMAIL = "artisan@exemple.fr";
constexpr const char* MOT_DE_PASSE = "Chantier 2024!";

// Members are built in declaration order and destroyed in reverse, and the fixture depends on it:
// the hub's initialiser reads the service's address, and browser tasks use the service and the
// lock until they finish.
class CompteHubTest : public ::testing::Test {
 protected:
  CompteHubTest() {
    // The three accounts differ in what follows a correct password: the first is signed in at
    // once, the one with "123456" gets a code challenge, and the one whose last flag is true must
    // accept the conditions.
    service.ajouter_compte({EMAIL, MOT_DE_PASSE, "", false});
    service.ajouter_compte({"mfa@exemple.fr", "mdp", "123456", false});
    service.ajouter_compte({"nouveau@exemple.fr", "mdp", "", true});
  }
  ~CompteHubTest() override {
    // Tasks capture the fixture or the service through their walk, so they have to end before any
    // member is destroyed. Waiting in the destructor body guarantees that, since members go only
    // after it.
    for (auto& n : navigations) n.wait();
  }

  // Called from the initialiser of the hub member, so it may read only members declared before
  // that one; here it needs the service alone.
  ReglagesCompte reglages() const { return {service.base(), service.hote_google(), "https://cgu.test/"}; }

  // The browser as the user drives it: the consent page of the address, then
  // the redirect that it gives, visited on a thread of its own.
  platform::OuvreurDeNavigateur navigateur(std::function<std::string(const std::string&)> parcours) {
    // Returns true at once, as a browser that did open would, and leaves the walk to a background
    // task. Walking the consent page inline would block the hub's call to the opener before it
    // could go on to wait for the redirect.
    return [this, parcours](const std::string& adresse) {
      {
        std::lock_guard v(verrou);
        ouvertures.push_back(adresse);
        // The walk and the address are captured by value because the task outlives this call. An
        // empty result from the walk means that the user never comes back, so no redirect is
        // visited.
        navigations.push_back(std::async(std::launch::async, [parcours, adresse] {
          const std::string retour = parcours(adresse);
          if (!retour.empty()) tests::visiter(retour);
        }));
      }
      // Rung after the lock is released: a woken test checks its condition through
      // nombre_d_ouvertures, which takes the same lock.
      navigateur_ouvert.sonner();
      return true;
    };
  }
  platform::OuvreurDeNavigateur consentant() {
    return navigateur([this](const std::string& a) { return service.consentement(a); });
  }
  // A browser that opens but whose user does nothing: the opener still reports true, so the
  // attempt stays pending until its delay or an interruption. An opener that returns false is a
  // different case, with its own error sentence.
  platform::OuvreurDeNavigateur absent() {
    return navigateur([](const std::string&) { return std::string(); });
  }

  // Takes the lock itself, so it must not be called with verrou held; std::mutex is not recursive.
  std::size_t nombre_d_ouvertures() {
    std::lock_guard v(verrou);
    return ouvertures.size();
  }

  Json corps(const tests::ServiceAuthFactice::Requete& r) { return commun::lire_json(r.corps).valeur(); }

  tests::ServiceAuthFactice service;
  std::shared_ptr<tests::TrousseauMemoire> trousseau = std::make_shared<tests::TrousseauMemoire>();
  tests::Sonnette navigateur_ouvert;  // rung once an address is opened, after `ouvertures` has it
  std::mutex verrou;
  std::vector<std::string> ouvertures;           // guarded by verrou
  std::vector<std::future<void>> navigations;    // guarded by verrou
  // Kept last, since its initialiser uses both the store and the service. The lambda opens nothing
  // and returns false; the Google tests hand their own opener to each attempt.
  CompteHub compte{tests::TrousseauMemoire::fabrique(trousseau), reglages(),
                   [](const std::string&) { return false; }};
};

TEST_F(CompteHubTest, connexion_par_mot_de_passe_range_la_session_dans_le_trousseau) {
  EXPECT_EQ(compte.etat(), EtatCompte{});
  // Spaces and capitals are put in on purpose: the state, the login request and the stored entry
  // must all carry the normalised address, while the password goes out unchanged.
  auto etat = compte.connecter("  Artisan@Exemple.FR ", MOT_DE_PASSE);
  ASSERT_TRUE(etat.ok()) << etat.erreur().message;
  EXPECT_EQ(*etat, (EtatCompte{true, EMAIL, false, false, false}));

  auto login = service.requetes("/login");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0].entetes["Content-Type"], "application/json");
  EXPECT_EQ(corps(login[0]),
            Json({{"email", EMAIL}, {"password", MOT_DE_PASSE}, {"remember_me", true}}));
  EXPECT_EQ(trousseau->lire(COMPTE_RAFRAICHISSEMENT), service.rafraichissements_emis().back());
  EXPECT_EQ(trousseau->lire(COMPTE_EMAIL), EMAIL);
  // Exactly two entries, the refresh token and the email; the access token is not kept in the
  // store.
  EXPECT_EQ(trousseau->nombre_d_entrees(), 2u);

  // The tokens of the account follow the stored session.
  auto acces = compte.jetons()->acces();
  ASSERT_TRUE(acces.ok());
  EXPECT_EQ(revendications(*acces)->at("email"), EMAIL);
}

TEST_F(CompteHubTest, le_code_a_usage_unique_est_demande_puis_valide) {
  auto etat = compte.connecter("mfa@exemple.fr", "mdp");
  ASSERT_TRUE(etat.ok());
  EXPECT_EQ(*etat, (EtatCompte{false, std::nullopt, true, false, false}));
  EXPECT_EQ(trousseau->nombre_d_entrees(), 0u);

  auto refuse = compte.valider_code(" 000000 ");
  ASSERT_FALSE(refuse.ok());
  EXPECT_EQ(refuse.erreur().code, ERREUR_CONNEXION);
  EXPECT_EQ(refuse.erreur().message, "Code incorrect. Réessayez.");
  EXPECT_TRUE(compte.etat().code_attendu) << "le défi reste pour une nouvelle saisie";

  auto valide = compte.valider_code("\t123456 \n");
  ASSERT_TRUE(valide.ok()) << valide.erreur().message;
  EXPECT_EQ(*valide, (EtatCompte{true, "mfa@exemple.fr", false, false, false}));
  auto mfa = service.requetes("/mfa/verify");
  ASSERT_EQ(mfa.size(), 2u);
  EXPECT_EQ(corps(mfa[1]).at("totp_code"), "123456");
  // The second try reuses the challenge token of the first, which shows that a wrong code does not
  // use up the challenge. A success does: the next call below finds no code expected.
  EXPECT_EQ(corps(mfa[1]).at("mfa_challenge_token"), corps(mfa[0]).at("mfa_challenge_token"));

  auto sans_defi = compte.valider_code("123456");
  ASSERT_FALSE(sans_defi.ok());
  EXPECT_EQ(sans_defi.erreur().message, "Aucun code attendu : reconnectez-vous.");
}

TEST_F(CompteHubTest, phrases_des_refus_et_des_reponses_sans_session) {
  // An access token whose expiry lies far in the future, so that the missing refresh token cookie
  // is the sole reason for the refusal.
  const std::string sans_cookie = Json{{"access_token", tests::jwt_factice({{"exp", 9e9}})}}.dump();
  struct Cas {
    Forcee reponse;
    std::string phrase;
  };
  // Each case pairs a reply with the sentence shown to the user. Known keys are translated, a
  // readable sentence passes through as it is, and unknown keys or unusable bodies give the
  // general failure. The text may sit in message, in detail or in detail.message: the 403 case has
  // an empty message, so its detail "login.account.disabled" is used and gives "Ce compte est
  // désactivé.". A 200 without a complete session or challenge is also a failure.
  const std::vector<Cas> cas{
      {{401, R"({"detail":{"message":"mfa.invalid"}})", {}}, "Code incorrect. Réessayez."},
      {{400, R"({"message":"Votre abonnement a expiré le 3 mai."})", {}},
       "Votre abonnement a expiré le 3 mai."},
      {{400, R"({"message":"cle.inconnue"})", {}}, ECHEC},
      {{401, R"({"message":"login.error.email.password"})", {}}, "Email ou mot de passe incorrect."},
      {{403, R"({"message":"","detail":"login.account.disabled"})", {}}, "Ce compte est désactivé."},
      {{429, R"({"detail":"login.error.email.password.wait"})", {}},
       "Trop de tentatives. Réessayez dans quelques minutes."},
      {{422, R"({"detail":[{"loc":"email"}]})", {}}, ECHEC},
      {{500, "", {}}, ECHEC},
      {{502, "<html>Bad gateway</html>", {}}, ECHEC},
      {{200, "pas du json", {}}, INJOIGNABLE},
      {{200, sans_cookie, {"autre=1"}}, ECHEC},
      {{200, R"({"refresh_token":"x"})", {"refresh_token=rt-x"}}, ECHEC},
      {{200, R"({"mfa_required":true})", {}}, ECHEC},
      {{200, R"({"mfa_required":true,"mfa_challenge_token":""})", {}}, ECHEC},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.reponse.corps);
    // Forced again on each turn, because a forced reply does not last: the conditions test below
    // forces one 503 and its next call succeeds.
    service.forcer("/login", c.reponse);
    auto r = compte.connecter(EMAIL, MOT_DE_PASSE);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur().code, ERREUR_CONNEXION);
    EXPECT_EQ(r.erreur().message, c.phrase);
    EXPECT_EQ(trousseau->nombre_d_entrees(), 0u) << "jamais de session partielle";
    EXPECT_EQ(compte.etat(), EtatCompte{});
  }
}

TEST_F(CompteHubTest, serveur_injoignable) {
  std::string base_fermee;
  {
    // The service lives only in this inner scope, so the address kept from it belongs to a server
    // that has already stopped when the hub calls it.
    tests::ServiceAuthFactice eteint;
    base_fermee = eteint.base();
  }
  CompteHub hors_ligne(tests::TrousseauMemoire::fabrique(trousseau), {base_fermee, "g.test", ""});
  auto r = hors_ligne.connecter(EMAIL, MOT_DE_PASSE);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().message, INJOIGNABLE);
}

TEST_F(CompteHubTest, un_trousseau_qui_refuse_ne_garde_aucune_session_partielle) {
  // Only the email write is refused. An empty store afterwards therefore proves that the refresh
  // token was not left there on its own, whichever of the two is written first.
  trousseau->refuser_les_ecritures_de(COMPTE_EMAIL);
  auto r = compte.connecter(EMAIL, MOT_DE_PASSE);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().message, ECHEC);
  EXPECT_EQ(trousseau->nombre_d_entrees(), 0u);
}

TEST_F(CompteHubTest, un_nouveau_compte_accepte_les_conditions_avant_d_etre_connecte) {
  auto etat = compte.connecter("nouveau@exemple.fr", "mdp");
  ASSERT_TRUE(etat.ok());
  EXPECT_EQ(*etat, (EtatCompte{false, "nouveau@exemple.fr", false, false, true}));
  EXPECT_EQ(trousseau->nombre_d_entrees(), 0u) << "rien n'est stocké avant l'acceptation";
  EXPECT_EQ(compte.url_cgu(), "https://cgu.test/");

  // The failure comes first to show that the held session survives it: the second call succeeds
  // without a new sign-in, and only then does the store receive the session.
  service.forcer("/me/accept-conditions", {503, "", {}});
  auto echec = compte.accepter_conditions();
  ASSERT_FALSE(echec.ok());
  EXPECT_TRUE(compte.etat().conditions) << "la session retenue reste en place";

  auto accepte = compte.accepter_conditions();
  ASSERT_TRUE(accepte.ok()) << accepte.erreur().message;
  EXPECT_EQ(*accepte, (EtatCompte{true, "nouveau@exemple.fr", false, false, false}));
  auto requete = service.requetes("/me/accept-conditions").back();
  EXPECT_EQ(requete.corps, "{}");
  // A search with rfind limited to position 0 tests a prefix: the result is 0 only if the header
  // starts with that text.
  EXPECT_EQ(requete.entetes["Authorization"].rfind("Bearer ey", 0), 0u);
  EXPECT_EQ(trousseau->lire(COMPTE_EMAIL), "nouveau@exemple.fr");

  auto rien = compte.accepter_conditions();
  ASSERT_FALSE(rien.ok());
  EXPECT_EQ(rien.erreur().message, "Aucune condition à accepter : reconnectez-vous.");
}

TEST_F(CompteHubTest, connexion_google_par_le_navigateur_et_la_reception_locale) {
  service.compte_google("Chef.Chantier@gmail.test");
  auto etat = compte.connecter_google({consentant(), 10s});
  ASSERT_TRUE(etat.ok()) << etat.erreur().message;
  EXPECT_EQ(*etat, (EtatCompte{true, "chef.chantier@gmail.test", false, false, false}));

  auto autorisation = service.requetes("/oauth/native/authorize");
  ASSERT_EQ(autorisation.size(), 1u);
  const Json demande = corps(autorisation[0]);
  EXPECT_EQ(demande.at("provider"), "google");
  const std::string retour = demande.at("redirect_uri");
  EXPECT_EQ(retour.rfind("http://127.0.0.1:", 0), 0u);
  // The expected ending "/oauth/callback" is 15 characters long, hence the 15 taken off the size;
  // the port before it varies, so only the two ends of the address are compared.
  EXPECT_EQ(retour.substr(retour.size() - 15), "/oauth/callback");
  ASSERT_EQ(ouvertures.size(), 1u);
  EXPECT_EQ(ouvertures[0].rfind("https://accounts.google.test/", 0), 0u);
  // The exchange carried the verifier of the challenge (checked by the service).
  auto echange = service.requetes("/oauth");
  ASSERT_EQ(echange.size(), 1u);
  EXPECT_EQ(corps(echange[0]).at("remember_me"), true);
  EXPECT_EQ(corps(echange[0]).at("code_verifier").get<std::string>().size(), 43u);
  // The receiver is closed once the attempt is over.
  EXPECT_FALSE(tests::visiter(retour + "?state=x", 1));
}

TEST_F(CompteHubTest, une_redirection_au_state_faux_laisse_la_connexion_attendre) {
  auto etat = compte.connecter_google({navigateur([this](const std::string& a) {
                                         const std::string bon = service.consentement(a);
                                         // The same redirect with its state altered, "state=st-"
                                         // becoming "state=zz-", is visited first and must get a
                                         // 400. The good one, returned to the fixture, is visited
                                         // next and can succeed only if the receiver is still
                                         // listening.
                                         auto faux = tests::visiter(
                                             std::regex_replace(bon, std::regex("state=st-"), "state=zz-"));
                                         EXPECT_TRUE(faux && faux->status == 400);
                                         return bon;
                                       }),
                                       10s});
  ASSERT_TRUE(etat.ok()) << etat.erreur().message;
  EXPECT_TRUE(etat->connecte);
}

TEST_F(CompteHubTest, issues_manquees_de_la_connexion_google) {
  struct Cas {
    std::string nom;
    platform::OuvreurDeNavigateur ouvrir;
    std::chrono::milliseconds delai;
    std::string phrase;
  };
  const std::vector<Cas> cas{
      {"refus", navigateur([this](const std::string& a) { return service.consentement(a, "access_denied"); }),
       10s, "Accès refusé dans Google."},
      {"délai", absent(), 300ms, "Délai dépassé : la connexion Google n'a pas abouti. Réessayez."},
      {"sans code", navigateur([](const std::string& a) {
         // Takes everything after "redirect_uri=" (13 characters) to the end of the address, so
         // this needs to be its last parameter.
         const auto retour = httplib::detail::decode_url(a.substr(a.find("redirect_uri=") + 13), false);
         // Cuts the state at the next "&". With "state=" at index 30 and "&" at 40, the length is
         // 40 - 30 - 6 = 4 characters. Sending back the right state without a code gets past the
         // state check and reaches the missing-code error.
         const auto state = a.substr(a.find("state=") + 6, a.find('&', a.find("state=")) - a.find("state=") - 6);
         return retour + "?state=" + state;
       }),
       10s, "La connexion Google a échoué. Réessayez."},
      {"navigateur absent", [](const std::string&) { return false; }, 10s,
       "Impossible d'ouvrir le navigateur de ce PC pour la connexion Google."},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // Only the "délai" case is meant to run out, after 300 ms; the other delays are long enough
    // for the event itself to decide the outcome, and the sentence tells them apart.
    auto r = compte.connecter_google({c.ouvrir, c.delai});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur().code, ERREUR_CONNEXION);
    EXPECT_EQ(r.erreur().message, c.phrase);
    EXPECT_FALSE(compte.etat().attente);
  }
  // None of the failures got as far as exchanging a code. The authorisation requests go to a
  // longer path and are not counted here.
  EXPECT_TRUE(service.requetes("/oauth").empty());
  EXPECT_EQ(trousseau->nombre_d_entrees(), 0u);
}

TEST_F(CompteHubTest, une_adresse_d_autorisation_hors_de_google_n_ouvre_jamais_le_navigateur) {
  // Each address breaks one expectation on the scheme, host, port or user part while most still
  // contain the genuine host name, so a search for that name in the text would let them through.
  for (const std::string adresse :
       {"http://accounts.google.test/o/oauth2/v2/auth", "https://hameconnage.test/accounts.google.test",
        "https://accounts.google.test.hameconnage.test/", "https://accounts.google.test:8443/",
        "https://moi@accounts.google.test/", "https://accounts.google.test@hameconnage.test/",
        "javascript:alert(1)", "accounts.google.test/o/oauth2"}) {
    SCOPED_TRACE(adresse);
    service.remplacer_auth_url(adresse);
    auto r = compte.connecter_google({consentant(), 10s});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur().message, ECHEC);
  }
  std::lock_guard v(verrou);
  EXPECT_TRUE(ouvertures.empty());
}

TEST_F(CompteHubTest, une_seconde_tentative_google_interrompt_la_premiere) {
  auto premiere = std::async(std::launch::async, [&] { return compte.connecter_google({absent(), 20s}); });
  // Waits for both the pending state and the opened address, so that the second attempt really
  // meets a first one under way. The first would otherwise last 20 s, far from ending by itself.
  ASSERT_TRUE(navigateur_ouvert.attendre_que([&] { return compte.etat().attente && nombre_d_ouvertures() > 0; }));
  auto seconde = compte.connecter_google({consentant(), 10s});
  auto r1 = premiere.get();
  ASSERT_FALSE(r1.ok());
  EXPECT_EQ(r1.erreur().code, CONNEXION_INTERROMPUE);
  ASSERT_TRUE(seconde.ok()) << seconde.erreur().message;
  EXPECT_TRUE(seconde->connecte);
  EXPECT_FALSE(compte.etat().attente);
}

TEST_F(CompteHubTest, annuler_la_connexion_google_rend_la_main_aussitot) {
  // Cancelling with nothing pending is allowed and leaves the empty state.
  EXPECT_EQ(compte.annuler_connexion(), EtatCompte{});
  auto attente = std::async(std::launch::async, [&] { return compte.connecter_google({absent(), 60s}); });
  // Cancelled while it waits for the browser's return.
  ASSERT_TRUE(navigateur_ouvert.attendre_que([&] { return compte.etat().attente && nombre_d_ouvertures() > 0; }));
  const auto debut = std::chrono::steady_clock::now();
  EXPECT_TRUE(compte.annuler_connexion().attente == false);
  auto r = attente.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().code, CONNEXION_INTERROMPUE);
  // Well before the wait's own 60 s: the cancel woke it.
  EXPECT_LT(std::chrono::steady_clock::now() - debut, tests::DELAI_DE_BLOCAGE);
}

TEST_F(CompteHubTest, la_deconnexion_revoque_la_session_et_vide_le_trousseau) {
  ASSERT_TRUE(compte.connecter(EMAIL, MOT_DE_PASSE).ok());
  // Copied before sign-out, which empties the store; the copy is needed below to check that the
  // older token is dead as well as its successor.
  const std::string stocke = *trousseau->lire(COMPTE_RAFRAICHISSEMENT);
  auto etat = compte.deconnecter();
  EXPECT_EQ(etat, EtatCompte{});
  EXPECT_EQ(trousseau->nombre_d_entrees(), 0u);
  auto logout = service.requetes("/logout");
  ASSERT_EQ(logout.size(), 1u);
  // The refresh spent the signed-in token; the revoked one is its successor.
  const std::string revoque = service.rafraichissements_emis().back();
  EXPECT_EQ(logout[0].entetes["Cookie"], "refresh_token=" + revoque);
  EXPECT_EQ(logout[0].entetes["Authorization"].rfind("Bearer ", 0), 0u);
  EXPECT_EQ(logout[0].corps, "{}");
  EXPECT_FALSE(service.session_active(revoque));
  EXPECT_FALSE(service.session_active(stocke));
  EXPECT_FALSE(compte.jetons()->disponible());
}

TEST_F(CompteHubTest, la_deconnexion_hors_ligne_vide_quand_meme_le_poste) {
  std::string base_fermee;
  {
    tests::ServiceAuthFactice eteint;
    base_fermee = eteint.base();
  }
  trousseau->poser(COMPTE_RAFRAICHISSEMENT, "rt-ancien");
  trousseau->poser(COMPTE_EMAIL, EMAIL);
  CompteHub hors_ligne(tests::TrousseauMemoire::fabrique(trousseau), {base_fermee, "g.test", ""});
  // A new hub reads its state from the store alone: these two entries are enough to show it signed
  // in, with no server to ask.
  EXPECT_EQ(hors_ligne.etat(), (EtatCompte{true, EMAIL, false, false, false}));
  EXPECT_EQ(hors_ligne.deconnecter(), EtatCompte{});
  EXPECT_EQ(trousseau->nombre_d_entrees(), 0u);
  EXPECT_EQ(hors_ligne.deconnecter(), EtatCompte{}) << "une seconde déconnexion ne change rien";
}

// A store that did not answer in time says nothing of the session: the
// account is not shown signed out for it (the model call then gives the
// store's sentence), whereas a store that answered with a failure is.
TEST_F(CompteHubTest, un_trousseau_sans_reponse_ne_fait_pas_passer_le_poste_pour_deconnecte) {
  struct Cas {
    const char* code;
    bool connecte;
  };
  for (const Cas& c : {Cas{platform::TROUSSEAU_SANS_REPONSE, true}, Cas{"trousseau_illisible", false}}) {
    SCOPED_TRACE(c.code);
    auto echec = std::make_shared<tests::TrousseauEnEchec>(commun::Erreur::de(c.code, "trousseau : en échec"));
    CompteHub sur_echec([echec]() -> std::shared_ptr<platform::Trousseau> { return echec; }, reglages());
    const EtatCompte etat = sur_echec.etat();
    EXPECT_EQ(etat.connecte, c.connecte);
    EXPECT_EQ(etat.email, std::nullopt);
  }
}

TEST_F(CompteHubTest, connexion_en_une_fois_ne_demande_le_code_que_s_il_est_attendu) {
  int demandes = 0;
  auto code = [&] {
    ++demandes;
    return std::string(" 123456");
  };
  // Both calls share one store, so the second starts with the first account's session already in
  // it and must still end up reporting the new address.
  auto simple = connecter(EMAIL, MOT_DE_PASSE, code, tests::TrousseauMemoire::fabrique(trousseau), reglages());
  ASSERT_TRUE(simple.ok());
  EXPECT_EQ(demandes, 0);
  auto avec_code = connecter("mfa@exemple.fr", "mdp", code, tests::TrousseauMemoire::fabrique(trousseau), reglages());
  ASSERT_TRUE(avec_code.ok()) << avec_code.erreur().message;
  EXPECT_EQ(demandes, 1);
  EXPECT_EQ(avec_code->email, "mfa@exemple.fr");
}

TEST_F(CompteHubTest, aucun_secret_ne_passe_par_le_journal) {
  std::ostringstream capture;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(capture);
  commun::destinations_du_journal()->add_sink(sink);
  // The lowest level is turned on so that even the most detailed messages are captured and
  // searched.
  commun::fixer_niveau_du_journal(spdlog::level::trace);

  service.forcer("/login", {401, R"({"message":"login.error.email.password"})", {}});
  (void)compte.connecter(EMAIL, MOT_DE_PASSE);
  service.forcer("/login", {200, R"({"access_token":"eyJsecret"})", {}});
  (void)compte.connecter(EMAIL, MOT_DE_PASSE);
  ASSERT_TRUE(compte.connecter("mfa@exemple.fr", "mdp").ok());
  (void)compte.valider_code("654321");
  ASSERT_TRUE(compte.valider_code("123456").ok());
  // A refused refresh is logged but does not end the session: the access request after it must
  // still succeed.
  service.forcer("/refresh", {401, "{}", {}});
  (void)compte.jetons()->acces();
  ASSERT_TRUE(compte.jetons()->acces().ok());
  service.forcer("/logout", {500, "{}", {}});
  compte.deconnecter();

  commun::destinations_du_journal()->remove_sink(sink);
  commun::fixer_niveau_du_journal(spdlog::level::info);
  const std::string journal = capture.str();
  // These two expected messages prove that the capture worked; on an empty journal the searches
  // for secrets below would pass without showing anything.
  EXPECT_NE(journal.find("HTTP 401 sur /api/v1/auth/login"), std::string::npos) << journal;
  EXPECT_NE(journal.find("déconnexion : révocation côté serveur impossible"), std::string::npos);
  // Prefixes stand for whole families of tokens: "eyJ" is how a JWT begins, being the base64 of an
  // opening brace and quote, and "rt-" begins the refresh tokens used in these tests.
  for (const std::string& secret : {std::string(MOT_DE_PASSE), std::string("654321"),
                                   std::string("123456"), std::string("eyJ"), std::string("rt-")})
    EXPECT_EQ(journal.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace orvalin::identity
