#pragma once
// A stand-in for the cloud authentication service on 127.0.0.1 (port chosen
// by the system), speaking its wire format: the JSON routes under
// /api/v1/auth, the refresh token as the `refresh_token` cookie, access
// tokens as unsigned JWTs carrying `email`, `exp` and, after a workspace
// change, `space`, `space_role` and `perms`. It checks the request bodies and
// headers the way the service does, rotates the refresh token at every
// refresh and records any reuse of a spent one. Header-only: include it only
// from test binaries linked with cpp-httplib.
//
// Team workspaces. The enterprise routes (/me/memberships, /enterprises and
// below, /me/invitations) answer from an in-memory state per workspace that
// their gestures change: members with their role, billing, cap and rights,
// roles, invitations sent and received, credits and credit requests, access
// requests and the company profile. Each checks the bearer token (401
// "session.revoked" without a valid one) and the caller's membership (404 for
// an unknown workspace, 403 for a non-member); a gesture that needs a right
// (`manage_members`, `manage_roles`, `manage_billing`) answers 403 when the
// caller's membership carries `perms` without it (no `perms`: every right).
// Set-up:
//   ajouter_espace(email, EspaceFactice{id, name, color, role, perms, retire})
//     the account's membership; several accounts may share a workspace.
//   ajouter_invitation(email, {"id", "enterprise_id", "enterprise_name",
//     "role", "perms"}) an invitation the account has received; accepting it
//     makes the membership (with those `perms` when given).
// A context change (/me/context) to a workspace where the account is a member
// issues a token whose `space` is {id, kind "team", name, color}, whose
// `space_role` is the membership's role and whose `perms` are the membership's
// (no `perms` claim when it has none); to a workspace the service knows where
// the account is not, or no longer, a member: 403; to a workspace id the
// service knows nothing of: the token says admin with
// {"manage_agents": true, "publish": false}. Tokens issued later (refreshes)
// follow the membership as the gestures changed it (a role changed by PATCH
// shows in `space_role`; the membership's `perms` stay as set up). The
// memberships route lists the personal workspace first (id "personnel", kind
// "personal"), then each team as {enterprise_id, enterprise_name, role, space:
// {id, kind, name, color}, space_role}.
// Observations: requetes(route) (method, path, body, headers),
// requetes_espaces() (every request on the enterprise routes, forced ones
// included), membres(space) (the member list as the service gives it),
// espace(space) (the workspace's whole state as JSON). `forcer(route, ...)`
// works on every route, the path after the base with its ids filled in (e.g.
// "/enterprises/e1/members"); a forced answer is given before any check.
// `habilitation` and `porteur_du_jeton` let another stand-in (the store, see
// store_factice.hpp) tell which account and workspace a token belongs to.

#include <httplib.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commun/commun.hpp"
#include "support/ecoute.hpp"

namespace orvalin::tests {

// The segments of a route's path ("/a/b" gives "a", "b").
inline std::vector<std::string> segments_du_chemin(const std::string& chemin) {
  std::vector<std::string> morceaux;
  std::size_t debut = 1;
  while (debut <= chemin.size()) {
    auto fin = chemin.find('/', debut);
    if (fin == std::string::npos) fin = chemin.size();
    morceaux.push_back(chemin.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return morceaux;
}

// Base64 with the URL-safe alphabet and without padding.
inline std::string b64url(std::string_view octets) {
  std::string sortie(4 * ((octets.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(sortie.data()),
                                reinterpret_cast<const unsigned char*>(octets.data()),
                                static_cast<int>(octets.size()));
  sortie.resize(static_cast<std::size_t>(n));
  while (!sortie.empty() && sortie.back() == '=') sortie.pop_back();
  for (auto& c : sortie) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return sortie;
}

// An unsigned token with these claims.
inline std::string jwt_factice(const commun::Json& revendications) {
  return b64url(R"({"alg":"none","typ":"JWT"})") + "." + b64url(revendications.dump()) + ".sig";
}

inline double secondes_maintenant() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// What a browser does with an http address: one GET, the answer as received.
inline httplib::Result visiter(const std::string& adresse, int delai_s = 10) {
  const auto chemin = adresse.find('/', adresse.find("//") + 2);
  httplib::Client client(adresse.substr(0, chemin));
  client.set_connection_timeout(delai_s, 0);
  client.set_read_timeout(delai_s, 0);
  return client.Get(chemin == std::string::npos ? "/" : adresse.substr(chemin));
}

class ServiceAuthFactice {
 public:
  using Json = commun::Json;
  struct Compte {
    std::string email;
    std::string mot_de_passe;
    std::string code_totp;  // non-empty: a one-time code is asked
    bool conditions = false;  // the terms are still to accept
  };
  struct Requete {
    std::string chemin;
    std::string corps;
    std::map<std::string, std::string> entetes;
    std::string methode;
  };
  // An account's membership of a team workspace.
  struct EspaceFactice {
    std::string id;
    std::string name;
    std::string color = "#2563EB";
    std::string role = "member";
    std::optional<commun::Json> perms;  // nothing: the token carries no `perms` (every right)
    bool retire = false;                // removed from the workspace: a context change answers 403
  };
  // Who holds a token, and the workspace of its context.
  struct Porteur {
    std::string email;
    std::optional<std::string> espace;
  };
  // What a token may do in a workspace: `statut` 200, or the refusal (401 an
  // invalid token, 403 not a member); `perms` nothing means every right.
  struct Habilitation {
    int statut = 401;
    std::string email;
    std::string role;
    std::optional<commun::Json> perms;
    bool permet(const std::string& droit) const {
      if (!perms) return true;
      if (!perms->is_object()) return false;
      auto it = perms->find(droit);
      return it != perms->end() && *it == true;
    }
  };
  struct ReponseForcee {
    int statut = 200;
    std::string corps;
    std::vector<std::string> cookies;  // Set-Cookie values
  };

  explicit ServiceAuthFactice(std::string hote_google = "accounts.google.test")
      : hote_google_(std::move(hote_google)) {
    const std::string racine = "/api/v1/auth";
    serveur_.Post(racine + "/login", [this](auto& q, auto& r) { traiter(q, r, &ServiceAuthFactice::login); });
    serveur_.Post(racine + "/mfa/verify", [this](auto& q, auto& r) { traiter(q, r, &ServiceAuthFactice::mfa); });
    serveur_.Post(racine + "/oauth/native/authorize",
                  [this](auto& q, auto& r) { traiter(q, r, &ServiceAuthFactice::autoriser); });
    serveur_.Post(racine + "/oauth", [this](auto& q, auto& r) { traiter(q, r, &ServiceAuthFactice::oauth); });
    serveur_.Post(racine + "/me/accept-conditions",
                  [this](auto& q, auto& r) { traiter(q, r, &ServiceAuthFactice::conditions); });
    serveur_.Post(racine + "/logout", [this](auto& q, auto& r) { traiter(q, r, &ServiceAuthFactice::logout); });
    serveur_.Post(racine + "/refresh", [this](auto& q, auto& r) { traiter(q, r, &ServiceAuthFactice::refresh); });
    serveur_.Post(racine + "/me/context",
                  [this](auto& q, auto& r) { traiter(q, r, &ServiceAuthFactice::contexte); });
    // The enterprise routes, dispatched on the path's segments.
    const std::string entreprises = racine + "/(me/memberships|me/invitations(/.*)?|enterprises(/.*)?)";
    const auto espaces = [this](const httplib::Request& q, httplib::Response& r) { traiter_espace(q, r); };
    serveur_.Get(entreprises, espaces);
    serveur_.Post(entreprises, espaces);
    serveur_.Put(entreprises, espaces);
    serveur_.Patch(entreprises, espaces);
    serveur_.Delete(entreprises, espaces);
    port_ = serveur_.bind_to_any_port("127.0.0.1");
    fil_ = tests::ecouter_en_fond(serveur_, port_);
  }
  ~ServiceAuthFactice() {
    serveur_.stop();
    fil_.join();
  }
  ServiceAuthFactice(const ServiceAuthFactice&) = delete;
  ServiceAuthFactice& operator=(const ServiceAuthFactice&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/v1/auth"; }
  const std::string& hote_google() const { return hote_google_; }

  // ---- set-up
  void ajouter_compte(Compte c) {
    std::lock_guard v(verrou_);
    comptes_[c.email] = std::move(c);
  }
  // A refresh token valid for this address, as a previous sign-in left it.
  std::string ouvrir_une_session(const std::string& email) {
    std::lock_guard v(verrou_);
    return nouveau_rafraichissement(email, std::nullopt);
  }
  // The next request on this route (path after the base) gets this answer.
  void forcer(const std::string& route, ReponseForcee r) {
    std::lock_guard v(verrou_);
    forcees_[route].push_back(std::move(r));
  }
  void duree_des_jetons(int secondes) { duree_acces_s_.store(secondes); }
  void tourner_les_jetons(bool oui) { tourner_.store(oui); }
  void latence_du_rafraichissement(std::chrono::milliseconds d) { latence_.store(d.count()); }
  // The address that /oauth/native/authorize returns as `auth_url` (empty:
  // Google's page for the attempt).
  void remplacer_auth_url(std::string adresse) {
    std::lock_guard v(verrou_);
    auth_url_forcee_ = std::move(adresse);
  }
  // The Google account that the consent page signs in.
  void compte_google(std::string email) {
    std::lock_guard v(verrou_);
    email_google_ = std::move(email);
  }

  // The account's membership of a team workspace (made when the service does
  // not know the workspace yet; its name and colour are then these).
  void ajouter_espace(const std::string& email, EspaceFactice e) {
    std::lock_guard v(verrou_);
    EspaceEtat& espace = espace_etat(e.id, e.name, e.color);
    if (!e.name.empty()) espace.name = e.name;
    if (!e.color.empty()) espace.color = e.color;
    Adhesion& a = espace.membres[email];
    a.role = e.role;
    a.perms = std::move(e.perms);
    a.retiree = e.retire;
  }
  // An invitation the account received: `enterprise_id` required; `id`,
  // `enterprise_name` and `role` ("member") are filled when missing; `perms`
  // become the membership's when it is accepted. The workspace's admins see it
  // among the invitations sent.
  void ajouter_invitation(const std::string& email, Json invitation) {
    std::lock_guard v(verrou_);
    const std::string id_espace = invitation.at("enterprise_id").get<std::string>();
    EspaceEtat& espace = espace_etat(id_espace, invitation.value("enterprise_name", std::string()), "");
    if (!invitation.contains("id")) invitation["id"] = "inv-" + std::to_string(++compteur_);
    if (!invitation.contains("enterprise_name")) invitation["enterprise_name"] = espace.name;
    if (!invitation.contains("role")) invitation["role"] = "member";
    if (!invitation.contains("status")) invitation["status"] = "pending";
    invitation["email"] = email;
    espace.invitations.push_back(std::move(invitation));
  }

  // ---- Google's side: the address the browser is sent back to after consent
  // on `auth_url` (code and state as Google gives them), or with an error.
  std::string consentement(const std::string& auth_url, const std::string& erreur = "") {
    const std::string state = parametre(auth_url, "state");
    const std::string retour = parametre(auth_url, "redirect_uri");
    if (!erreur.empty()) return retour + "?state=" + state + "&error=" + erreur;
    std::lock_guard v(verrou_);
    return retour + "?state=" + state + "&code=" + tentatives_[state].code;
  }

  // ---- observations
  std::vector<Requete> requetes(const std::string& route) {
    std::lock_guard v(verrou_);
    std::vector<Requete> r;
    for (const auto& q : requetes_)
      if (q.chemin == route) r.push_back(q);
    return r;
  }
  int rafraichissements_servis() { return servis_.load(); }
  int reutilisations() { return reutilisations_.load(); }
  bool session_active(const std::string& refresh) {
    std::lock_guard v(verrou_);
    auto it = rafraichissements_.find(refresh);
    return it != rafraichissements_.end() && it->second.actif;
  }
  // Every request on the enterprise routes, in order.
  std::vector<Requete> requetes_espaces() {
    std::lock_guard v(verrou_);
    std::vector<Requete> r;
    for (const auto& q : requetes_)
      if (route_d_espace(q.chemin)) r.push_back(q);
    return r;
  }
  // The workspace's members as the members route lists them (empty when unknown).
  Json membres(const std::string& espace) {
    std::lock_guard v(verrou_);
    auto it = espaces_.find(espace);
    return it == espaces_.end() ? Json::array() : liste_des_membres(it->second);
  }
  // The workspace's whole state: id, name, color, members, roles, invitations,
  // credits, credit_requests, access_requests, profile (null when unknown).
  Json espace(const std::string& id) {
    std::lock_guard v(verrou_);
    auto it = espaces_.find(id);
    if (it == espaces_.end()) return nullptr;
    const EspaceEtat& e = it->second;
    return {{"id", e.id},           {"name", e.name},
            {"color", e.color},     {"members", liste_des_membres(e)},
            {"roles", e.roles},     {"invitations", e.invitations},
            {"credits", e.credits}, {"credit_requests", e.demandes_de_credits},
            {"access_requests", e.demandes_d_acces}, {"profile", e.profil}};
  }
  // The account and context of a valid access token (nothing: unknown or revoked).
  std::optional<Porteur> porteur_du_jeton(const std::string& jeton) {
    std::lock_guard v(verrou_);
    const Session* s = session_du_jeton(jeton);
    if (!s) return std::nullopt;
    return Porteur{s->email, s->espace};
  }
  // What the bearer of this Authorization header may do in the workspace: a
  // member its membership's role and rights; in a workspace the service knows
  // nothing of, the token's own context gives admin with the default rights
  // of such a token; otherwise 401 (no valid token), 403 (not a member) or 404.
  Habilitation habilitation(const std::string& autorisation, const std::string& espace) {
    std::lock_guard v(verrou_);
    Habilitation h;
    if (autorisation.rfind("Bearer ", 0) != 0) return h;
    const Session* s = session_du_jeton(autorisation.substr(7));
    if (!s) return h;
    h.email = s->email;
    if (auto e = espaces_.find(espace); e != espaces_.end()) {
      auto m = e->second.membres.find(s->email);
      if (m == e->second.membres.end() || m->second.retiree) {
        h.statut = 403;
        return h;
      }
      h.statut = 200;
      h.role = m->second.role;
      h.perms = m->second.perms;
      return h;
    }
    if (s->espace == espace) {
      h.statut = 200;
      h.role = "admin";
      h.perms = perms_sans_adhesion();
      return h;
    }
    h.statut = 404;
    return h;
  }
  // Refresh tokens handed out, in order.
  std::vector<std::string> rafraichissements_emis() {
    std::lock_guard v(verrou_);
    return emis_;
  }

 private:
  struct Session {
    std::string email;
    std::optional<std::string> espace;
    bool actif = true;
  };
  struct Tentative {
    std::string code;
    std::string defi_pkce;
    bool utilisee = false;
  };
  struct Adhesion {
    std::string role = "member";
    std::optional<Json> perms;
    bool retiree = false;
    std::string billing = "own";
    std::optional<long long> plafond;
  };
  struct EspaceEtat {
    std::string id;
    std::string name;
    std::string color;
    std::map<std::string, Adhesion> membres;  // by e-mail address
    Json roles = Json::array();
    Json invitations = Json::array();  // sent, still pending
    Json credits = {{"budget_cents", 0}, {"spent_cents", 0}, {"balance_cents", 0}};
    Json demandes_de_credits = Json::array();
    Json demandes_d_acces = Json::array();
    Json profil = Json::object();
  };
  using Gestion = void (ServiceAuthFactice::*)(const Json&, const httplib::Request&, httplib::Response&);

  static std::string parametre(const std::string& adresse, const std::string& nom) {
    const auto q = adresse.find('?');
    if (q == std::string::npos) return {};
    httplib::Params params;
    httplib::detail::parse_query_text(adresse.substr(q + 1), params);
    auto it = params.find(nom);
    return it == params.end() ? std::string() : it->second;
  }

  static void repondre(httplib::Response& r, int statut, const Json& corps) {
    r.status = statut;
    r.set_content(corps.dump(), "application/json");
  }
  static void refuser(httplib::Response& r, int statut, const std::string& raison) {
    repondre(r, statut, Json{{"detail", raison}});
  }

  static std::string cookie(const httplib::Request& q, const std::string& nom) {
    const std::string entete = q.get_header_value("Cookie");
    std::size_t debut = 0;
    while (debut < entete.size()) {
      auto fin = entete.find(';', debut);
      if (fin == std::string::npos) fin = entete.size();
      std::string paire = entete.substr(debut, fin - debut);
      while (!paire.empty() && paire.front() == ' ') paire.erase(0, 1);
      if (paire.rfind(nom + "=", 0) == 0) return paire.substr(nom.size() + 1);
      debut = fin + 1;
    }
    return {};
  }

  // The answer forced on this route, if one is queued. Under verrou_.
  bool repondre_si_force(const std::string& route, httplib::Response& r) {
    auto it = forcees_.find(route);
    if (it == forcees_.end() || it->second.empty()) return false;
    ReponseForcee f = it->second.front();
    it->second.pop_front();
    r.status = f.statut;
    for (const auto& c : f.cookies) r.headers.emplace("Set-Cookie", c);
    r.set_content(f.corps, "application/json");
    return true;
  }

  void traiter(const httplib::Request& q, httplib::Response& r, Gestion gestion) {
    const std::string route = q.path.substr(std::string("/api/v1/auth").size());
    std::unique_lock v(verrou_);
    Requete trace{route, q.body, {}, q.method};
    for (const char* nom : {"Content-Type", "Authorization", "Cookie"})
      if (q.has_header(nom)) trace.entetes[nom] = q.get_header_value(nom);
    requetes_.push_back(trace);
    if (repondre_si_force(route, r)) return;
    if (q.get_header_value("Content-Type") != "application/json") return refuser(r, 415, "text.error");
    auto corps = commun::lire_json(q.body);
    if (!corps.ok() || !corps->is_object()) return refuser(r, 400, "text.error");
    if (route == "/refresh") {
      // The latency widens the window in which concurrent refreshes would
      // spend the same token.
      v.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(latence_.load()));
      v.lock();
    }
    (this->*gestion)(*corps, q, r);
  }

  std::string nouveau_rafraichissement(const std::string& email, std::optional<std::string> espace) {
    const std::string jeton = "rt-" + std::to_string(++compteur_) + "-" + commun::hex_aleatoire(6);
    rafraichissements_[jeton] = Session{email, std::move(espace), true};
    emis_.push_back(jeton);
    return jeton;
  }

  std::string nouvel_acces(const Session& s) {
    Json claims = {{"sub", "u-" + s.email}, {"email", s.email},
                   {"exp", static_cast<long long>(secondes_maintenant()) + duree_acces_s_.load()},
                   {"n", ++compteur_}};
    if (s.espace) {
      auto e = espaces_.find(*s.espace);
      if (e == espaces_.end()) {
        claims["space"] = {{"id", *s.espace}, {"kind", "team"}, {"name", "Espace " + *s.espace}};
        claims["space_role"] = "admin";
        claims["perms"] = perms_sans_adhesion();
      } else if (auto m = e->second.membres.find(s.email);
                 m != e->second.membres.end() && !m->second.retiree) {
        claims["space"] = {{"id", e->second.id}, {"kind", "team"}, {"name", e->second.name},
                           {"color", e->second.color}};
        claims["space_role"] = m->second.role;
        if (m->second.perms) claims["perms"] = *m->second.perms;
      }
      // A member removed since the context change: the token is the personal one's.
    }
    const std::string jeton = jwt_factice(claims);
    acces_[jeton] = s;
    return jeton;
  }

  void ouvrir_session(httplib::Response& r, const std::string& email) {
    const std::string rafraichissement = nouveau_rafraichissement(email, std::nullopt);
    const auto& compte = comptes_[email];
    Json corps = {{"access_token", nouvel_acces(rafraichissements_[rafraichissement])},
                  {"token_type", "bearer"},
                  {"user", {{"email", email}, {"id", "u-" + email}}},
                  {"conditions_required", compte.conditions}};
    r.headers.emplace("Set-Cookie", "refresh_token=" + rafraichissement +
                                        "; HttpOnly; Secure; SameSite=Strict; Path=/api/v1/auth");
    r.headers.emplace("Set-Cookie", "csrf_token=c" + std::to_string(compteur_) + "; Path=/");
    repondre(r, 200, corps);
  }

  bool exactement(const Json& corps, std::set<std::string> champs) {
    std::set<std::string> recus;
    for (auto it = corps.begin(); it != corps.end(); ++it) recus.insert(it.key());
    return recus == champs;
  }

  const Session* porteur(const httplib::Request& q) {
    const std::string entete = q.get_header_value("Authorization");
    if (entete.rfind("Bearer ", 0) != 0) return nullptr;
    return session_du_jeton(entete.substr(7));
  }

  // An access token issued here whose session is still open.
  const Session* session_du_jeton(const std::string& jeton) {
    auto it = acces_.find(jeton);
    if (it == acces_.end()) return nullptr;
    auto rt = std::find_if(rafraichissements_.begin(), rafraichissements_.end(), [&](auto& p) {
      return p.second.email == it->second.email && p.second.actif;
    });
    return rt == rafraichissements_.end() ? nullptr : &it->second;
  }

  void login(const Json& c, const httplib::Request&, httplib::Response& r) {
    if (!exactement(c, {"email", "password", "remember_me"}) || !c["email"].is_string() ||
        !c["password"].is_string() || c["remember_me"] != true)
      return refuser(r, 422, "text.error");
    auto it = comptes_.find(c["email"].get<std::string>());
    if (it == comptes_.end()) return repondre(r, 401, {{"message", "login.user.not.found"}});
    if (it->second.mot_de_passe != c["password"].get<std::string>())
      return repondre(r, 401, {{"message", "login.error.email.password"}});
    if (!it->second.code_totp.empty()) {
      const std::string defi = "defi-" + std::to_string(++compteur_);
      defis_[defi] = it->first;
      return repondre(r, 200, {{"mfa_required", true}, {"mfa_challenge_token", defi}});
    }
    ouvrir_session(r, it->first);
  }

  void mfa(const Json& c, const httplib::Request&, httplib::Response& r) {
    if (!exactement(c, {"mfa_challenge_token", "totp_code"})) return refuser(r, 422, "text.error");
    auto it = defis_.find(c["mfa_challenge_token"].get<std::string>());
    if (it == defis_.end()) return refuser(r, 401, "session.revoked");
    if (c["totp_code"] != comptes_[it->second].code_totp)
      return repondre(r, 401, {{"detail", {{"message", "mfa.invalid"}}}});
    const std::string email = it->second;
    defis_.erase(it);
    ouvrir_session(r, email);
  }

  void autoriser(const Json& c, const httplib::Request&, httplib::Response& r) {
    if (!exactement(c, {"provider", "redirect_uri", "code_challenge"}) || c["provider"] != "google")
      return refuser(r, 422, "text.error");
    const std::string retour = c["redirect_uri"].get<std::string>();
    const std::string defi = c["code_challenge"].get<std::string>();
    // The only redirect form the service accepts.
    if (retour.rfind("http://127.0.0.1:", 0) != 0 ||
        retour.size() < 15 || retour.substr(retour.size() - 15) != "/oauth/callback" ||
        defi.size() != 43)
      return refuser(r, 400, "text.error");
    const std::string state = "st-" + commun::hex_aleatoire(8);
    tentatives_[state] = Tentative{"gc-" + commun::hex_aleatoire(8), defi, false};
    std::string adresse = auth_url_forcee_;
    if (adresse.empty())
      adresse = "https://" + hote_google_ + "/o/oauth2/v2/auth?client_id=orvalin&state=" + state +
                "&code_challenge_method=S256&redirect_uri=" + httplib::detail::encode_query_param(retour);
    repondre(r, 200, {{"state", state}, {"auth_url", adresse}});
  }

  void oauth(const Json& c, const httplib::Request&, httplib::Response& r) {
    if (!exactement(c, {"provider", "code", "state", "code_verifier", "remember_me"}) ||
        c["remember_me"] != true || c["provider"] != "google")
      return refuser(r, 422, "text.error");
    auto it = tentatives_.find(c["state"].get<std::string>());
    if (it == tentatives_.end() || it->second.utilisee)
      return refuser(r, 400, "oauth.state.invalid_or_expired");
    it->second.utilisee = true;
    const std::string verificateur = c["code_verifier"].get<std::string>();
    unsigned char resume[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(verificateur.data(), verificateur.size(), resume, &n, EVP_sha256(), nullptr);
    if (b64url(std::string_view(reinterpret_cast<char*>(resume), n)) != it->second.defi_pkce ||
        c["code"] != it->second.code)
      return refuser(r, 400, "oauth.google.exchange.failed");
    if (!comptes_.count(email_google_)) comptes_[email_google_] = Compte{email_google_, "", "", false};
    ouvrir_session(r, email_google_);
  }

  void conditions(const Json& c, const httplib::Request& q, httplib::Response& r) {
    if (!c.empty()) return refuser(r, 422, "text.error");
    const Session* s = porteur(q);
    if (!s) return refuser(r, 401, "session.revoked");
    comptes_[s->email].conditions = false;
    r.status = 200;  // an empty body
  }

  void logout(const Json& c, const httplib::Request& q, httplib::Response& r) {
    if (!c.empty()) return refuser(r, 422, "text.error");
    if (!porteur(q)) return refuser(r, 401, "session.revoked");
    auto it = rafraichissements_.find(cookie(q, "refresh_token"));
    if (it == rafraichissements_.end()) return refuser(r, 401, "session.revoked");
    it->second.actif = false;
    repondre(r, 200, Json::object());
  }

  // Rotation: a refresh token serves once; a spent one presented again is a
  // reuse, which revokes nothing here but is counted.
  Session* depenser(const httplib::Request& q, httplib::Response& r) {
    const std::string jeton = cookie(q, "refresh_token");
    auto it = rafraichissements_.find(jeton);
    if (jeton.empty() || it == rafraichissements_.end()) {
      refuser(r, 401, "session.revoked");
      return nullptr;
    }
    if (!it->second.actif) {
      ++reutilisations_;
      refuser(r, 401, "session.revoked");
      return nullptr;
    }
    if (tourner_.load()) it->second.actif = false;
    return &it->second;
  }

  void refresh(const Json& c, const httplib::Request& q, httplib::Response& r) {
    if (q.body != "{}" || !c.empty()) return refuser(r, 422, "text.error");
    Session* s = depenser(q, r);
    if (!s) return;
    ++servis_;
    if (tourner_.load()) {
      const std::string nouveau = nouveau_rafraichissement(s->email, s->espace);
      r.headers.emplace("Set-Cookie", "refresh_token=" + nouveau + "; HttpOnly; Path=/api/v1/auth");
      s = &rafraichissements_[nouveau];
    }
    repondre(r, 200, {{"access_token", nouvel_acces(*s)}});
  }

  void contexte(const Json& c, const httplib::Request& q, httplib::Response& r) {
    if (!exactement(c, {"enterprise_id"}) || !(c["enterprise_id"].is_null() || c["enterprise_id"].is_string()))
      return refuser(r, 422, "text.error");
    const Session* p = porteur(q);
    if (!p) return refuser(r, 401, "session.revoked");
    if (c["enterprise_id"].is_string()) {
      // A workspace the service knows: only its members enter.
      auto e = espaces_.find(c["enterprise_id"].get<std::string>());
      if (e != espaces_.end()) {
        auto m = e->second.membres.find(p->email);
        if (m == e->second.membres.end() || m->second.retiree) return refuser(r, 403, "enterprise.forbidden");
      }
    }
    Session* s = depenser(q, r);
    if (!s) return;
    std::optional<std::string> espace;
    if (c["enterprise_id"].is_string()) espace = c["enterprise_id"].get<std::string>();
    const std::string nouveau = nouveau_rafraichissement(s->email, espace);
    r.headers.emplace("Set-Cookie", "refresh_token=" + nouveau + "; HttpOnly; Path=/api/v1/auth");
    repondre(r, 200, {{"access_token", nouvel_acces(rafraichissements_[nouveau])}});
  }

  // ---- team workspaces

  static Json perms_sans_adhesion() { return {{"manage_agents", true}, {"publish", false}}; }

  static bool route_d_espace(const std::string& chemin) {
    return chemin.rfind("/enterprises", 0) == 0 || chemin == "/me/memberships" ||
           chemin.rfind("/me/invitations", 0) == 0;
  }

  static bool accorde(const Adhesion& a, const char* droit) {
    return Habilitation{200, "", a.role, a.perms}.permet(droit);
  }

  static std::string rogne(const std::string& texte) {
    const auto debut = texte.find_first_not_of(" \t\r\n");
    if (debut == std::string::npos) return {};
    return texte.substr(debut, texte.find_last_not_of(" \t\r\n") - debut + 1);
  }

  static std::string nom_de(const std::string& email) { return email.substr(0, email.find('@')); }

  static bool entier_positif(const Json& v, bool zero_admis) {
    return v.is_number_integer() && (zero_admis ? v.get<long long>() >= 0 : v.get<long long>() > 0);
  }

  // The object's keys all among these.
  static bool parmi(const Json& corps, std::set<std::string> admis) {
    if (!corps.is_object()) return false;
    for (auto it = corps.begin(); it != corps.end(); ++it)
      if (!admis.count(it.key())) return false;
    return true;
  }

  static Json* par_id(Json& liste, const std::string& id) {
    for (auto& x : liste)
      if (x.is_object() && x.value("id", Json()) == id) return &x;
    return nullptr;
  }

  EspaceEtat& espace_etat(const std::string& id, const std::string& name, const std::string& color) {
    auto [it, neuf] = espaces_.try_emplace(id);
    EspaceEtat& e = it->second;
    if (neuf) {
      ordre_des_espaces_.push_back(id);
      e.id = id;
      e.name = name.empty() ? "Espace " + id : name;
      e.color = color.empty() ? "#2563EB" : color;
      e.roles = Json::array({{{"id", "owner"}, {"name", "Propriétaire"}, {"builtin", true}},
                             {{"id", "admin"}, {"name", "Administrateur"}, {"builtin", true}},
                             {{"id", "member"}, {"name", "Membre"}, {"builtin", true}},
                             {{"id", "guest"}, {"name", "Invité"}, {"builtin", true}}});
    }
    return e;
  }

  static Json membre_public(const std::string& email, const Adhesion& a) {
    return {{"user_id", "u-" + email}, {"email", email},     {"name", nom_de(email)},
            {"role", a.role},          {"billing", a.billing},
            {"credit_cap_cents", a.plafond ? Json(*a.plafond) : Json(nullptr)}};
  }

  static Json liste_des_membres(const EspaceEtat& e) {
    Json liste = Json::array();
    for (const auto& [email, a] : e.membres)
      if (!a.retiree) liste.push_back(membre_public(email, a));
    return liste;
  }

  // The personal workspace first, then the teams the account belongs to.
  Json adhesions_de(const std::string& email) {
    Json liste = Json::array({{{"id", "personnel"}, {"kind", "personal"}, {"name", "Mon espace"},
                               {"color", "#6B7280"}, {"role", "owner"}}});
    for (const auto& id : ordre_des_espaces_) {
      const EspaceEtat& e = espaces_.at(id);
      auto m = e.membres.find(email);
      if (m == e.membres.end() || m->second.retiree) continue;
      liste.push_back({{"enterprise_id", e.id},
                       {"enterprise_name", e.name},
                       {"role", m->second.role},
                       {"space", {{"id", e.id}, {"kind", "team"}, {"name", e.name}, {"color", e.color}}},
                       {"space_role", m->second.role}});
    }
    return liste;
  }

  Json invitations_de(const std::string& email) {
    Json liste = Json::array();
    for (const auto& id : ordre_des_espaces_)
      for (const auto& i : espaces_.at(id).invitations)
        if (i.value("email", std::string()) == email) liste.push_back(i);
    return liste;
  }

  void traiter_espace(const httplib::Request& q, httplib::Response& r) {
    const std::string route = q.path.substr(std::string("/api/v1/auth").size());
    std::lock_guard v(verrou_);
    Requete trace{route, q.body, {}, q.method};
    for (const char* nom : {"Content-Type", "Authorization"})
      if (q.has_header(nom)) trace.entetes[nom] = q.get_header_value(nom);
    requetes_.push_back(trace);
    if (repondre_si_force(route, r)) return;
    const Session* s = porteur(q);
    if (!s) return refuser(r, 401, "session.revoked");
    const std::string email = s->email;
    Json corps;  // null: no body
    if (!q.body.empty()) {
      if (q.get_header_value("Content-Type").rfind("application/json", 0) != 0)
        return refuser(r, 415, "text.error");
      auto lu = commun::lire_json(q.body);
      if (!lu.ok()) return refuser(r, 400, "text.error");
      corps = *lu;
    }
    try {
      router(q.method, segments_du_chemin(route), corps, email, r);
    } catch (const Json::exception&) {
      refuser(r, 422, "text.error");  // a field of the wrong type
    }
  }

  void router(const std::string& m, const std::vector<std::string>& p, const Json& c, const std::string& email,
              httplib::Response& r) {
    const std::size_t n = p.size();
    if (p[0] == "me") {
      if (n == 2 && p[1] == "memberships" && m == "GET") return repondre(r, 200, {{"memberships", adhesions_de(email)}});
      if (n == 2 && p[1] == "invitations" && m == "GET")
        return repondre(r, 200, {{"invitations", invitations_de(email)}});
      if (n == 4 && p[1] == "invitations" && p[3] == "accept" && m == "POST") return accepter(p[2], c, email, r);
      return refuser(r, 404, "route.not_found");
    }
    if (n == 1) {
      if (m != "POST") return refuser(r, 405, "method.not_allowed");
      return creer_entreprise(c, email, r);
    }
    auto e = espaces_.find(p[1]);
    if (e == espaces_.end()) return refuser(r, 404, "enterprise.not_found");
    EspaceEtat& espace = e->second;
    auto a = espace.membres.find(email);
    if (a == espace.membres.end() || a->second.retiree) return refuser(r, 403, "enterprise.forbidden");
    const Adhesion moi = a->second;
    const std::string quoi = n >= 3 ? p[2] : "";
    const std::string id = n >= 4 ? p[3] : "";
    const auto exiger = [&](const char* droit) {
      if (accorde(moi, droit)) return true;
      refuser(r, 403, "permission.denied");
      return false;
    };
    if (quoi == "members") {
      if (n == 3 && m == "GET") return repondre(r, 200, {{"members", liste_des_membres(espace)}});
      if (n == 4 && (m == "PATCH" || m == "DELETE")) return gerer_membre(espace, id, m, c, moi, r);
    } else if (quoi == "roles") {
      if (n == 3 && m == "GET") return repondre(r, 200, {{"roles", espace.roles}});
      if (!exiger("manage_roles")) return;
      if (n == 3 && m == "POST") return creer_role(espace, c, r);
      if (n == 4 && (m == "PATCH" || m == "DELETE")) return gerer_role(espace, id, m, c, r);
    } else if (quoi == "invitations") {
      if (!exiger("manage_members")) return;
      if (n == 3 && m == "GET") return repondre(r, 200, {{"invitations", espace.invitations}});
      if (n == 3 && m == "POST") return inviter(espace, c, email, moi, r);
      Json* i = par_id(espace.invitations, id);
      if (n == 5 && p[4] == "resend" && m == "POST") {
        if (!i) return refuser(r, 404, "invitation.not_found");
        (*i)["resent"] = i->value("resent", 0) + 1;
        return repondre(r, 200, {{"ok", true}});
      }
      if (n == 4 && m == "DELETE") {
        if (!i) return refuser(r, 404, "invitation.not_found");
        espace.invitations.erase(espace.invitations.begin() + (i - &espace.invitations[0]));
        return repondre(r, 200, {{"ok", true}});
      }
    } else if (quoi == "credits" && n == 3) {
      if (m == "GET") return repondre(r, 200, espace.credits);
      if (m == "PATCH") {
        if (!exiger("manage_billing")) return;
        if (!parmi(c, {"budget_cents"}) || !entier_positif(c.value("budget_cents", Json()), true))
          return refuser(r, 422, "text.error");
        espace.credits["budget_cents"] = c["budget_cents"];
        return repondre(r, 200, espace.credits);
      }
    } else if (quoi == "credit-requests") {
      if (n == 3 && m == "GET") {
        if (!exiger("manage_billing")) return;
        return repondre(r, 200, {{"requests", espace.demandes_de_credits}});
      }
      if (n == 3 && m == "POST") {
        if (!parmi(c, {"amount_cents", "reason"}) || !entier_positif(c.value("amount_cents", Json()), false))
          return refuser(r, 422, "text.error");
        Json d = {{"id", "cr-" + std::to_string(++compteur_)}, {"user_id", "u-" + email}, {"email", email},
                  {"amount_cents", c["amount_cents"]}, {"reason", c.value("reason", std::string())},
                  {"status", "pending"}};
        espace.demandes_de_credits.push_back(d);
        return repondre(r, 200, d);
      }
      if (n == 5 && p[4] == "decision" && m == "POST") {
        if (!exiger("manage_billing")) return;
        if (!parmi(c, {"approve"}) || !c.value("approve", Json()).is_boolean()) return refuser(r, 422, "text.error");
        Json* d = par_id(espace.demandes_de_credits, id);
        if (!d) return refuser(r, 404, "credit_request.not_found");
        if ((*d)["status"] != "pending") return refuser(r, 409, "credit_request.decided");
        const bool oui = c["approve"].get<bool>();
        (*d)["status"] = oui ? "approved" : "refused";
        if (oui)
          espace.credits["balance_cents"] =
              espace.credits["balance_cents"].get<long long>() + (*d)["amount_cents"].get<long long>();
        return repondre(r, 200, *d);
      }
    } else if (quoi == "access-requests" && n == 3 && m == "POST") {
      if (!c.is_object()) return refuser(r, 422, "text.error");
      Json d = c;
      d["id"] = "ar-" + std::to_string(++compteur_);
      d["email"] = email;
      d["status"] = "pending";
      espace.demandes_d_acces.push_back(d);
      return repondre(r, 200, {{"id", d["id"]}, {"status", "pending"}});
    } else if (quoi == "profile" && n == 3) {
      if (m == "GET") return repondre(r, 200, {{"profile", espace.profil}});
      if (m == "PUT") {
        if (!parmi(c, {"profile"}) || !c.value("profile", Json()).is_object()) return refuser(r, 422, "text.error");
        espace.profil = c["profile"];
        return repondre(r, 200, {{"profile", espace.profil}});
      }
    }
    refuser(r, 404, "route.not_found");
  }

  void creer_entreprise(const Json& c, const std::string& email, httplib::Response& r) {
    if (!parmi(c, {"name", "color"})) return refuser(r, 422, "text.error");
    const std::string nom = rogne(c.value("name", std::string()));
    if (nom.empty()) return refuser(r, 422, "enterprise.name.required");
    const std::string id = "e-" + std::to_string(++compteur_);
    EspaceEtat& e = espace_etat(id, nom, c.value("color", std::string()));
    e.membres[email].role = "owner";
    repondre(r, 200, {{"id", e.id}, {"name", e.name}, {"color", e.color}, {"kind", "team"}, {"role", "owner"}});
  }

  void accepter(const std::string& id, const Json& c, const std::string& email, httplib::Response& r) {
    if (!c.is_null() && !(c.is_object() && c.empty())) return refuser(r, 422, "text.error");
    for (const auto& id_espace : ordre_des_espaces_) {
      EspaceEtat& e = espaces_.at(id_espace);
      Json* i = par_id(e.invitations, id);
      if (!i || i->value("email", std::string()) != email) continue;
      Adhesion& a = e.membres[email];
      a.role = i->value("role", std::string("member"));
      a.retiree = false;
      if (i->contains("perms")) a.perms = (*i)["perms"];
      e.invitations.erase(e.invitations.begin() + (i - &e.invitations[0]));
      return repondre(r, 200, {{"enterprise_id", e.id}, {"role", a.role}});
    }
    refuser(r, 404, "invitation.not_found");
  }

  static bool role_connu(const EspaceEtat& e, const std::string& role) {
    for (const auto& x : e.roles)
      if (x.value("id", std::string()) == role) return true;
    return false;
  }

  void gerer_membre(EspaceEtat& e, const std::string& user_id, const std::string& m, const Json& c,
                    const Adhesion& moi, httplib::Response& r) {
    auto cible = std::find_if(e.membres.begin(), e.membres.end(), [&](const auto& x) {
      return !x.second.retiree && ("u-" + x.first == user_id || x.first == user_id);
    });
    if (m == "DELETE") {
      if (!accorde(moi, "manage_members")) return refuser(r, 403, "permission.denied");
      if (cible == e.membres.end()) return refuser(r, 404, "member.not_found");
      if (cible->second.role == "owner") return refuser(r, 409, "member.owner");
      cible->second.retiree = true;
      return repondre(r, 200, {{"ok", true}});
    }
    if (!parmi(c, {"role", "billing", "credit_cap_cents", "clear_credit_cap"}) || c.empty())
      return refuser(r, 422, "text.error");
    if (c.contains("role") && !accorde(moi, "manage_members")) return refuser(r, 403, "permission.denied");
    if ((c.contains("billing") || c.contains("credit_cap_cents") || c.contains("clear_credit_cap")) &&
        !accorde(moi, "manage_billing"))
      return refuser(r, 403, "permission.denied");
    if (cible == e.membres.end()) return refuser(r, 404, "member.not_found");
    if (c.contains("role")) {
      const std::string role = c["role"].get<std::string>();
      if (role == "owner") return refuser(r, 403, "role.owner");
      if (!role_connu(e, role)) return refuser(r, 422, "role.unknown");
    }
    if (c.contains("billing") && c["billing"] != "space" && c["billing"] != "own") return refuser(r, 422, "text.error");
    if (c.contains("credit_cap_cents") && !entier_positif(c["credit_cap_cents"], true))
      return refuser(r, 422, "text.error");
    if (c.contains("clear_credit_cap") && c["clear_credit_cap"] != true) return refuser(r, 422, "text.error");
    Adhesion& a = cible->second;
    if (c.contains("role")) a.role = c["role"].get<std::string>();
    if (c.contains("billing")) a.billing = c["billing"].get<std::string>();
    if (c.contains("credit_cap_cents")) a.plafond = c["credit_cap_cents"].get<long long>();
    if (c.contains("clear_credit_cap")) a.plafond.reset();
    repondre(r, 200, membre_public(cible->first, a));
  }

  void creer_role(EspaceEtat& e, const Json& c, httplib::Response& r) {
    if (!parmi(c, {"name", "base", "permissions", "agents"}) || !c.value("name", Json()).is_string() ||
        rogne(c["name"].get<std::string>()).empty())
      return refuser(r, 422, "text.error");
    Json role = {{"id", "custom:r" + std::to_string(++compteur_)}, {"base", "member"},
                 {"permissions", Json::object()}, {"agents", "*"}, {"builtin", false}};
    for (auto it = c.begin(); it != c.end(); ++it) role[it.key()] = it.value();
    e.roles.push_back(role);
    repondre(r, 200, role);
  }

  void gerer_role(EspaceEtat& e, const std::string& id, const std::string& m, const Json& c, httplib::Response& r) {
    Json* role = par_id(e.roles, id);
    if (!role) return refuser(r, 404, "role.not_found");
    if ((*role)["builtin"] == true) return refuser(r, 409, "role.builtin");
    if (m == "DELETE") {
      for (const auto& [email, a] : e.membres)
        if (!a.retiree && a.role == id) return refuser(r, 409, "role.in_use");
      e.roles.erase(e.roles.begin() + (role - &e.roles[0]));
      return repondre(r, 200, {{"ok", true}});
    }
    if (!parmi(c, {"name", "base", "permissions", "agents"}) || c.empty()) return refuser(r, 422, "text.error");
    for (auto it = c.begin(); it != c.end(); ++it) (*role)[it.key()] = it.value();
    repondre(r, 200, *role);
  }

  void inviter(EspaceEtat& e, const Json& c, const std::string& email, const Adhesion& moi, httplib::Response& r) {
    if (!parmi(c, {"emails", "role", "share_credits"}) || !c.value("emails", Json()).is_array() || c["emails"].empty())
      return refuser(r, 422, "text.error");
    const std::string role = c.value("role", std::string("member"));
    if (role == "owner" || !role_connu(e, role)) return refuser(r, 422, "role.unknown");
    const bool partage = c.value("share_credits", false);
    if (partage && !accorde(moi, "manage_billing")) return refuser(r, 403, "permission.denied");
    Json creees = Json::array();
    for (const auto& adresse : c["emails"]) {
      Json i = {{"id", "inv-" + std::to_string(++compteur_)},
                {"email", adresse.get<std::string>()},
                {"role", role},
                {"share_credits", partage},
                {"status", "pending"},
                {"enterprise_id", e.id},
                {"enterprise_name", e.name},
                {"invited_by", email}};
      e.invitations.push_back(i);
      creees.push_back(i);
    }
    repondre(r, 200, {{"invitations", creees}});
  }

  httplib::Server serveur_;
  std::thread fil_;
  int port_ = 0;
  const std::string hote_google_;
  std::atomic<int> duree_acces_s_{3600};
  std::atomic<bool> tourner_{true};
  std::atomic<long> latence_{0};
  std::atomic<int> servis_{0};
  std::atomic<int> reutilisations_{0};

  std::mutex verrou_;
  std::map<std::string, Compte> comptes_;                        // guarded by verrou_
  std::map<std::string, Session> rafraichissements_;             // guarded by verrou_
  std::map<std::string, Session> acces_;                         // guarded by verrou_
  std::map<std::string, std::string> defis_;                     // guarded by verrou_
  std::map<std::string, Tentative> tentatives_;                  // guarded by verrou_
  std::map<std::string, std::deque<ReponseForcee>> forcees_;     // guarded by verrou_
  std::vector<Requete> requetes_;                                // guarded by verrou_
  std::vector<std::string> emis_;                                // guarded by verrou_
  std::string auth_url_forcee_;                                  // guarded by verrou_
  std::string email_google_ = "chantier@gmail.test";             // guarded by verrou_
  int compteur_ = 0;                                             // guarded by verrou_
  std::map<std::string, EspaceEtat> espaces_;                    // guarded by verrou_
  std::vector<std::string> ordre_des_espaces_;                   // guarded by verrou_
};

}  // namespace orvalin::tests
