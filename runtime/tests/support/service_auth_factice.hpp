#pragma once
// A stand-in for the cloud authentication service on 127.0.0.1 (port chosen
// by the system), speaking its wire format: the JSON routes under
// /api/v1/auth, the refresh token as the `refresh_token` cookie, access
// tokens as unsigned JWTs carrying `email`, `exp` and, after a workspace
// change, `space`, `space_role` and `perms`. It checks the request bodies and
// headers the way the service does, rotates the refresh token at every
// refresh and records any reuse of a spent one. Header-only: include it only
// from test binaries linked with cpp-httplib.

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

namespace orvalin::tests {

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
    port_ = serveur_.bind_to_any_port("127.0.0.1");
    fil_ = std::thread([this] { serveur_.listen_after_bind(); });
    while (!serveur_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
  using Json = commun::Json;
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

  void traiter(const httplib::Request& q, httplib::Response& r, Gestion gestion) {
    const std::string route = q.path.substr(std::string("/api/v1/auth").size());
    std::unique_lock v(verrou_);
    Requete trace{route, q.body, {}};
    for (const char* nom : {"Content-Type", "Authorization", "Cookie"})
      if (q.has_header(nom)) trace.entetes[nom] = q.get_header_value(nom);
    requetes_.push_back(trace);
    if (auto it = forcees_.find(route); it != forcees_.end() && !it->second.empty()) {
      ReponseForcee f = it->second.front();
      it->second.pop_front();
      r.status = f.statut;
      for (const auto& c : f.cookies) r.headers.emplace("Set-Cookie", c);
      r.set_content(f.corps, "application/json");
      return;
    }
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
      claims["space"] = {{"id", *s.espace}, {"kind", "team"}, {"name", "Espace " + *s.espace}};
      claims["space_role"] = "admin";
      claims["perms"] = {{"manage_agents", true}, {"publish", false}};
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
    auto it = acces_.find(entete.substr(7));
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
    if (!porteur(q)) return refuser(r, 401, "session.revoked");
    Session* s = depenser(q, r);
    if (!s) return;
    std::optional<std::string> espace;
    if (c["enterprise_id"].is_string()) espace = c["enterprise_id"].get<std::string>();
    const std::string nouveau = nouveau_rafraichissement(s->email, espace);
    r.headers.emplace("Set-Cookie", "refresh_token=" + nouveau + "; HttpOnly; Path=/api/v1/auth");
    repondre(r, 200, {{"access_token", nouvel_acces(rafraichissements_[nouveau])}});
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
};

}  // namespace orvalin::tests
