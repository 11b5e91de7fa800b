/*
 * Turns each way of signing in into requests to the authentication service, and sorts a successful
 * answer into a stored session, a pending one-time code, or a session held back until the terms
 * are accepted. Password and Google answers go through session_ou_defi, then ranger, then garder;
 * the answer to a one-time code enters at ranger. verrou_etat_ guards the challenge and the held
 * session, and stays locked across the requests that may change them. verrou_google_ guards only
 * the current browser attempt, so a cancel reaches it while another call waits on the network.
 */
#include "identity/adapters/compte_hub.hpp"

#include "commun/commun.hpp"
#include "identity/adapters/poste_http.hpp"
#include "identity/domain/jeton.hpp"

namespace orvalin::identity::adapters {
namespace {

using commun::Erreur;
using commun::Json;
using commun::Resultat;
using domain::EtatCompte;
using namespace std::chrono_literals;

// Shorter than poster's default of 20 seconds, because deconnecter erases the stored session only
// once the /logout request has ended.
constexpr auto DELAI_DECONNEXION = 6s;

auto journal() { return commun::journal("orvalin.llm.hub"); }

Erreur erreur_connexion(std::string phrase) {
  return Erreur::de(domain::ERREUR_CONNEXION, std::move(phrase));
}

// An absent field, a value of another type and a body that is not an object all give an empty
// string, so callers have a single case to test.
std::string champ_texte(const Json& j, const char* nom) {
  if (!j.is_object()) return {};
  auto it = j.find(nom);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON true counts: the string "true" or the number 1 gives false.
bool champ_vrai(const Json& j, const char* nom) {
  if (!j.is_object()) return false;
  auto it = j.find(nom);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

// Changes A to Z only, whatever the locale; other bytes stay as they are.
std::string en_minuscules(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

// jetons_ is built from the members, since the parameters have been moved from by then. This
// relies on trousseau_ and reglages_ being declared before jetons_ in the class.
CompteHub::CompteHub(platform::FabriqueTrousseau trousseau, ReglagesCompte reglages,
                     platform::OuvreurDeNavigateur ouvrir_navigateur)
    : trousseau_(std::move(trousseau)),
      reglages_(std::move(reglages)),
      ouvrir_(std::move(ouvrir_navigateur)),
      jetons_(std::make_shared<JetonsHub>(trousseau_, reglages_.base)) {}

CompteHub::~CompteHub() { annuler_connexion(); }

Resultat<CompteHub::Reponse> CompteHub::poster(const std::string& route, const Json& corps,
                                               std::vector<std::string> entetes,
                                               std::chrono::milliseconds delai) {
  const std::string adresse = reglages_.base + route;
  // The last argument escapes non-ASCII characters, so the body sent is plain ASCII.
  auto reponse = poster_json(adresse, corps.dump(-1, ' ', true), entetes, delai);
  if (!reponse.ok()) {
    journal()->warn("serveur d'authentification injoignable : {}", reponse.erreur().message);
    return erreur_connexion(domain::INJOIGNABLE);
  }
  // A blank body is read as an empty object, so a 2xx answer without content is a success and not
  // an unreadable one.
  const bool blanc = domain::rogner(reponse->corps).empty();
  auto lu = blanc ? Resultat<Json>(Json::object()) : commun::lire_json(reponse->corps);
  // The status is tested before the parse result: a 502 carrying an HTML page is reported as a
  // service error built from an empty object, and not as an unreachable server.
  if (reponse->statut < 200 || reponse->statut >= 300) {
    journal()->info("serveur d'authentification : HTTP {} sur {}", reponse->statut,
                    chemin_de(adresse));
    return erreur_connexion(domain::phrase_d_erreur(lu.ok() ? *lu : Json::object()));
  }
  if (!lu.ok()) {
    journal()->warn("serveur d'authentification injoignable : {}", "réponse illisible");
    return erreur_connexion(domain::INJOIGNABLE);
  }
  return Reponse{std::move(lu).valeur(), lire_cookies(reponse->set_cookies)};
}

// The challenge and the held session are dropped only once the store has accepted the new session.
// If it refuses, they stay, and the step that led here can be tried again.
Resultat<void> CompteHub::garder(const std::string& rafraichissement, const std::string& email) {
  auto garde = jetons_->garder(rafraichissement, email);
  if (!garde.ok()) {
    journal()->warn("trousseau : session impossible à enregistrer ({})", garde.erreur().message);
    return erreur_connexion(domain::ECHEC);
  }
  defi_.reset();
  retenue_.reset();
  return {};
}

// Needs both tokens: the access token from the JSON body and the refresh token from the cookie,
// whose name is also the name of its entry in the credential store. Success does not mean signed
// in: the session may be waiting for the terms.
Resultat<void> CompteHub::ranger(const Reponse& reponse, const std::string& email_connu) {
  const std::string acces = champ_texte(reponse.corps, "access_token");
  auto cookie = reponse.cookies.find(domain::COMPTE_RAFRAICHISSEMENT);
  if (!domain::jeton_transmissible(acces) || cookie == reponse.cookies.end() ||
      !domain::jeton_transmissible(cookie->second)) {
    journal()->warn("serveur d'authentification : réponse de connexion sans jeton");
    return erreur_connexion(domain::ECHEC);
  }
  // The address comes from the first source that has one: the caller, then user.email in the
  // answer, then the access token. Google sign-in passes an empty address and so depends on the
  // last two.
  std::string email = email_connu;
  if (email.empty()) {
    auto user = reponse.corps.find("user");
    if (user != reponse.corps.end()) email = champ_texte(*user, "email");
  }
  if (email.empty()) email = domain::email_du_jeton(acces);
  email = domain::normaliser_email(email);
  // With terms still to accept, the session is kept in memory only, and the store is not written
  // until accepter_conditions succeeds. The challenge goes, as this answer has already met it.
  if (champ_vrai(reponse.corps, "conditions_required")) {
    defi_.reset();
    retenue_ = SessionRetenue{acces, cookie->second, email};
    return {};
  }
  return garder(cookie->second, email);
}

// A pending second factor is also a success here; callers learn of it from code_attendu in the
// state they return.
Resultat<void> CompteHub::session_ou_defi(const Reponse& reponse, const std::string& email) {
  if (!champ_vrai(reponse.corps, "mfa_required")) return ranger(reponse, email);
  const std::string defi = champ_texte(reponse.corps, "mfa_challenge_token");
  if (defi.empty()) {
    journal()->warn("serveur d'authentification : défi de double facteur absent");
    return erreur_connexion(domain::ECHEC);
  }
  defi_ = Defi{defi, email};
  return {};
}

// The caller must hold verrou_etat_. verrou_google_ is taken inside it, so taking the two in the
// opposite order elsewhere could deadlock.
EtatCompte CompteHub::etat_sous_verrou() {
  EtatCompte e;
  e.connecte = jetons_->session_presumee();
  if (e.connecte) {
    if (auto t = trousseau_()) {
      auto lu = t->get_password(domain::SERVICE_TROUSSEAU, domain::COMPTE_EMAIL);
      if (lu.ok() && lu->has_value()) e.email = **lu;
    }
  }
  // A held session's address replaces the stored one, which may belong to the account signed in
  // before.
  if (retenue_) e.email = retenue_->email;
  if (e.email && e.email->empty()) e.email.reset();
  e.code_attendu = defi_.has_value();
  {
    std::lock_guard verrou(verrou_google_);
    e.attente = attente_ != nullptr;
  }
  e.conditions = retenue_.has_value();
  return e;
}

EtatCompte CompteHub::etat() {
  std::lock_guard verrou(verrou_etat_);
  return etat_sous_verrou();
}

Resultat<EtatCompte> CompteHub::connecter(std::string_view email, std::string_view mot_de_passe) {
  std::lock_guard verrou(verrou_etat_);
  // Dropped before the request, so that after a failed sign-in valider_code cannot use the
  // challenge of an earlier one.
  defi_.reset();
  const std::string adresse = domain::normaliser_email(email);
  Json corps = {{"email", adresse}, {"password", std::string(mot_de_passe)}, {"remember_me", true}};
  auto reponse = poster("/login", corps);
  if (!reponse.ok()) return std::move(reponse).erreur();
  ESSAYER(session_ou_defi(*reponse, adresse));
  return etat_sous_verrou();
}

Resultat<EtatCompte> CompteHub::valider_code(std::string_view code) {
  std::lock_guard verrou(verrou_etat_);
  if (!defi_) return erreur_connexion("Aucun code attendu : reconnectez-vous.");
  // A copy, because ranger receives the address by reference and clears defi_ on its way.
  const Defi defi = *defi_;
  Json corps = {{"mfa_challenge_token", defi.jeton}, {"totp_code", domain::rogner(code)}};
  auto reponse = poster("/mfa/verify", corps);
  // defi_ is still set on this path, so after a refused code another one can be entered without
  // giving the password again.
  if (!reponse.ok()) return std::move(reponse).erreur();
  ESSAYER(ranger(*reponse, defi.email));
  return etat_sous_verrou();
}

bool CompteHub::adresse_google_admise(const std::string& adresse) const {
  if (reglages_.hote_google.empty()) return false;
  const auto parties = decouper_adresse(adresse);
  if (!parties) return false;
  return en_minuscules(parties->schema) == "https" && !parties->avec_identifiants &&
         en_minuscules(parties->hote) == en_minuscules(reglages_.hote_google) &&
         (parties->port.empty() || parties->port == "443");
}

// The latest attempt wins: it takes the place of the earlier one in attente_, and each attempt
// later compares itself with attente_ to learn whether it is still current.
Resultat<EtatCompte> CompteHub::connecter_google(OptionsGoogle options) {
  auto attente = std::make_shared<AttenteLoopback>();
  std::shared_ptr<AttenteLoopback> precedente;
  {
    std::lock_guard verrou(verrou_google_);
    precedente = std::exchange(attente_, attente);
  }
  // Wakes the earlier call, which then ends as CONNEXION_INTERROMPUE. Done outside the lock, on
  // the local pointer.
  if (precedente) precedente->annuler();

  // A lambda, so that each early return still reaches the closing of the local server and the
  // clearing of attente_ below.
  auto derouler = [&]() -> Resultat<void> {
    // The verifier stays in this call until the final exchange; the first request carries only the
    // challenge derived from it.
    const auto [verificateur, defi_pkce] = generer_pkce();
    // The server must listen before the authorization request, because its port is part of
    // redirect_uri.
    auto retour_local = attente->ouvrir();
    if (!retour_local.ok()) {
      journal()->warn("connexion Google : {}", retour_local.erreur().message);
      return erreur_connexion(domain::ECHEC);
    }
    Json demande = {{"provider", "google"},
                    {"redirect_uri", *retour_local},
                    {"code_challenge", defi_pkce}};
    auto autorisation = poster("/oauth/native/authorize", demande);
    if (!autorisation.ok()) return std::move(autorisation).erreur();
    const std::string state = champ_texte(autorisation->corps, "state");
    const std::string adresse = champ_texte(autorisation->corps, "auth_url");
    if (state.empty() || !adresse_google_admise(adresse)) {
      journal()->warn("serveur d'authentification : URL d'autorisation refusée");
      return erreur_connexion(domain::ECHEC);
    }
    // Must come before the browser opens: until a state is set, the local server answers 400 to
    // every redirect.
    attente->attendre_state(state);
    const auto& ouvrir = options.ouvrir ? options.ouvrir : ouvrir_;
    if (!ouvrir || !ouvrir(adresse))
      return erreur_connexion("Impossible d'ouvrir le navigateur de ce PC pour la connexion Google.");
    const Retour retour = attente->attendre(options.delai);
    {
      std::lock_guard verrou(verrou_google_);
      // The comparison catches an attempt replaced or cancelled just after its redirect arrived:
      // retour then holds a valid code, since a later cancel does not overwrite a result.
      if (attente_ != attente || retour.erreur == "cancelled")
        return Erreur::de(domain::CONNEXION_INTERROMPUE, "");
    }
    if (retour.erreur == "timeout")
      return erreur_connexion("Délai dépassé : la connexion Google n'a pas abouti. Réessayez.");
    if (retour.erreur == "access_denied") return erreur_connexion("Accès refusé dans Google.");
    if (retour.code.empty()) return erreur_connexion("La connexion Google a échoué. Réessayez.");

    // Taken only now, so that the wait for the browser does not block the other account calls.
    // verrou_google_ was released at the end of the block above.
    std::lock_guard verrou(verrou_etat_);
    defi_.reset();
    retenue_.reset();
    Json echange = {{"provider", "google"},
                    {"code", retour.code},
                    {"state", state},
                    {"code_verifier", verificateur},
                    {"remember_me", true}};
    auto reponse = poster("/oauth", echange);
    if (!reponse.ok()) return std::move(reponse).erreur();
    return session_ou_defi(*reponse, "");
  };
  auto resultat = derouler();

  attente->fermer();
  {
    std::lock_guard verrou(verrou_google_);
    // A newer attempt may have taken the slot, and clearing it then would make that one look
    // cancelled.
    if (attente_ == attente) attente_.reset();
  }
  if (!resultat.ok()) return std::move(resultat).erreur();
  // etat() locks verrou_etat_ itself, which works because the lambda's lock ended with the lambda.
  return etat();
}

EtatCompte CompteHub::annuler_connexion() {
  std::shared_ptr<AttenteLoopback> attente;
  {
    std::lock_guard verrou(verrou_google_);
    attente = std::exchange(attente_, nullptr);
  }
  // The waiting attempt is woken before etat() is called, so the cancel takes effect even if
  // etat() must wait for verrou_etat_.
  if (attente) attente->annuler();
  return etat();
}

Resultat<EtatCompte> CompteHub::accepter_conditions() {
  std::lock_guard verrou(verrou_etat_);
  if (!retenue_) return erreur_connexion("Aucune condition à accepter : reconnectez-vous.");
  // A copy, since garder clears retenue_. If the request or the store fails, retenue_ remains and
  // the terms can be accepted again.
  const SessionRetenue session = *retenue_;
  // Uses the held access token directly, because jetons_ knows nothing of this session until
  // garder stores it.
  auto reponse =
      poster("/me/accept-conditions", Json::object(), {"Authorization: Bearer " + session.acces});
  if (!reponse.ok()) return std::move(reponse).erreur();
  ESSAYER(garder(session.rafraichissement, session.email));
  return etat_sous_verrou();
}

EtatCompte CompteHub::deconnecter() {
  // Before the lock, not after: annuler_connexion calls etat(), which locks the same non-recursive
  // mutex.
  annuler_connexion();
  std::lock_guard verrou(verrou_etat_);
  defi_.reset();
  retenue_.reset();
  // Revoke the session on the server too, so its refresh token does not stay
  // valid there; the workstation is emptied whatever the outcome.
  bool revoque = false;
  // Read before the refresh token, because acces() may refresh and so rotate it. In the opposite
  // order, /logout could be sent a token already replaced.
  auto acces = jetons_->acces();
  const std::string rafraichissement = jetons_->jeton_de_rafraichissement();
  if (acces.ok() && domain::jeton_transmissible(*acces) &&
      domain::jeton_transmissible(rafraichissement)) {
    revoque = poster("/logout", Json::object(),
                     {"Authorization: Bearer " + *acces, "Cookie: refresh_token=" + rafraichissement},
                     DELAI_DECONNEXION)
                  .ok();
  }
  if (!revoque)
    journal()->info("déconnexion : révocation côté serveur impossible, session effacée du poste");
  // Comes after the request, which needs both tokens.
  jetons_->effacer();
  return etat_sous_verrou();
}

// The challenge lives only in the CompteHub object, so both steps must run on the same one. A
// failure, or a sign-in that needs no code, returns at once without calling demander_code.
Resultat<EtatCompte> connecter(std::string_view email, std::string_view mot_de_passe,
                               const std::function<std::string()>& demander_code,
                               platform::FabriqueTrousseau trousseau, ReglagesCompte reglages) {
  CompteHub compte(std::move(trousseau), std::move(reglages));
  auto etat = compte.connecter(email, mot_de_passe);
  if (!etat.ok() || !etat->code_attendu) return etat;
  return compte.valider_code(demander_code ? demander_code() : std::string());
}

}  // namespace orvalin::identity::adapters
