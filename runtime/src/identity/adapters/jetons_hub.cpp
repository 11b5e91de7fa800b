/*
 * Keeps a short-lived access token in memory and renews it with the refresh token read from the
 * credential store. A refresh and a workspace change follow the same path: send the request, store
 * the rotated refresh token, then cache the new access token. verrou_ is held across these
 * requests, so a concurrent caller waits and can then use the token just obtained. Methods that
 * lock must not call one another with the lock held, which is why acces_sous_verrou exists apart
 * from acces.
 */
#include "identity/adapters/jetons_hub.hpp"

#include <chrono>

#include "commun/commun.hpp"
#include "identity/adapters/poste_http.hpp"
#include "identity/domain/etat_compte.hpp"
#include "identity/domain/jeton.hpp"

namespace orvalin::identity::adapters {
namespace {

using commun::Erreur;
using commun::Json;
using commun::Resultat;
using namespace std::chrono_literals;

constexpr auto DELAI_APPEL = 20s;
// A cached access token is reused only while it has more than this left.
constexpr double MARGE_S = 30;

Erreur erreur_llm(std::string message) { return Erreur::de(domain::ERREUR_LLM, std::move(message)); }

// The answer's JSON: a blank body counts as an empty object.
std::optional<Json> lire_corps(const std::string& corps) {
  // A blank body is therefore reported by the callers as an answer without an access token, not as
  // an unreadable one.
  if (domain::rogner(corps).empty()) return Json::object();
  auto j = commun::lire_json(corps);
  if (!j.ok()) return std::nullopt;
  return std::move(j).valeur();
}

std::string texte_du_champ(const Json& j, const char* nom) {
  if (!j.is_object()) return {};
  auto it = j.find(nom);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// The wall clock, not a monotonic one, because the result is compared with the expiry date carried
// by the token.
double horloge_du_systeme() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The paths are appended as they are, so base must not end with a slash.
JetonsHub::JetonsHub(platform::FabriqueTrousseau trousseau, std::string base, Horloge horloge)
    : trousseau_(std::move(trousseau)),
      adresse_rafraichir_(base + "/refresh"),
      adresse_contexte_(base + "/me/context"),
      horloge_(std::move(horloge)) {}

// Keeps two cases apart: no store or no entry gives an empty string, while a store that fails to
// answer gives its error. session_presumee and acces_sous_verrou rely on this difference.
Resultat<std::string> JetonsHub::lire_le_jeton() {
  auto t = trousseau_();
  if (!t) return std::string();
  auto lu = t->get_password(domain::SERVICE_TROUSSEAU, domain::COMPTE_RAFRAICHISSEMENT);
  if (!lu.ok()) {
    commun::journal("orvalin.llm.hub")->warn("trousseau illisible : {}", lu.erreur().message);
    return std::move(lu).erreur();
  }
  return lu->value_or("");
}

// Merges a store failure with an absent token. It takes no lock, so changer_de_contexte can call
// it while holding verrou_.
std::string JetonsHub::jeton_de_rafraichissement() {
  auto lu = lire_le_jeton();
  return lu.ok() ? std::move(lu).valeur() : std::string();
}

bool JetonsHub::disponible() { return !jeton_de_rafraichissement().empty(); }

bool JetonsHub::session_presumee() {
  auto lu = lire_le_jeton();
  return lu.ok() ? !lu->empty() : lu.erreur().code == platform::TROUSSEAU_SANS_REPONSE;
}

// Only the cached token goes; the refresh token stays stored, so the next acces() asks for a new
// access token.
void JetonsHub::oublier() {
  std::lock_guard verrou(verrou_);
  acces_.clear();
}

Resultat<std::string> JetonsHub::acces() {
  std::lock_guard verrou(verrou_);
  return acces_sous_verrou();
}

// Called with verrou_ held. A failed write is only logged, because the access token that came with
// the cookie can still be used.
void JetonsHub::ranger_le_jeton_tourne(const std::map<std::string, std::string>& cookies) {
  auto it = cookies.find(domain::COMPTE_RAFRAICHISSEMENT);
  // An empty or malformed cookie is no new token: storing it would end the session.
  if (it == cookies.end() || !domain::jeton_transmissible(it->second)) return;
  auto t = trousseau_();
  // A missing store is turned into an error, so that both failures end in the same warning.
  auto ecrit = t ? t->set_password(domain::SERVICE_TROUSSEAU, domain::COMPTE_RAFRAICHISSEMENT,
                                   it->second)
                 : Resultat<void>(Erreur::de("trousseau_inaccessible", "trousseau absent"));
  if (!ecrit.ok())
    commun::journal("orvalin.llm.hub")
        ->warn("trousseau : jeton renouvelé impossible à enregistrer ({})", ecrit.erreur().message);
}

// The caller must hold verrou_.
Resultat<std::string> JetonsHub::acces_sous_verrou() {
  // With an expiry at 1000, a clock at 960 leaves 40 seconds and the cached token is reused; at
  // 970 exactly 30 are left, which is not more than the margin, so a refresh follows.
  if (!acces_.empty() && domain::expiration(acces_) - horloge_() > MARGE_S) return acces_;
  auto lu = lire_le_jeton();
  if (!lu.ok()) {
    // The store's own sentence says why it could not be read.
    std::string_view raison = lu.erreur().message;
    // The sentence built below already names the store, so the prefix would repeat it. The view
    // points into lu, which must stay unmoved until the return.
    if (raison.starts_with("trousseau : ")) raison.remove_prefix(std::string_view("trousseau : ").size());
    return erreur_llm("hub : trousseau indisponible (service « orvalin-hub ») : " + std::string(raison));
  }
  const std::string rafraichissement = std::move(lu).valeur();
  if (!domain::jeton_transmissible(rafraichissement))
    return erreur_llm("hub : aucun jeton dans le trousseau (service « orvalin-hub »)");
  auto reponse = poster_json(adresse_rafraichir_, "{}",
                             {"Cookie: refresh_token=" + rafraichissement}, DELAI_APPEL);
  if (!reponse.ok())
    return erreur_llm("hub : rafraîchissement refusé (" + reponse.erreur().message + ")");
  if (reponse->statut < 200 || reponse->statut >= 300)
    return erreur_llm("hub : rafraîchissement refusé (HTTP " + std::to_string(reponse->statut) +
                      ")");
  const auto corps = lire_corps(reponse->corps);
  if (!corps) return erreur_llm("hub : rafraîchissement refusé (réponse illisible)");
  // Stored before the body is checked for an access token: the old refresh token may already be
  // spent, and the new one must survive an otherwise unusable answer.
  ranger_le_jeton_tourne(lire_cookies(reponse->set_cookies));
  acces_ = texte_du_champ(*corps, "access_token");
  // Keeps a malformed token out of the cache, and gives it the same error as a missing one.
  if (!domain::jeton_transmissible(acces_)) acces_.clear();
  if (acces_.empty()) return erreur_llm("hub : réponse de rafraîchissement sans jeton d'accès");
  return acces_;
}

Resultat<std::string> JetonsHub::changer_de_contexte(const std::optional<std::string>& espace) {
  // Must run before the lock below, since acces() takes the same non-recursive mutex.
  auto jeton = acces();
  if (!jeton.ok()) return std::move(jeton).erreur();
  std::lock_guard verrou(verrou_);
  // Read after acces(), which may have rotated it, and under the lock, so that no refresh can
  // replace it before the request is sent.
  std::string rafraichissement = jeton_de_rafraichissement();
  if (!domain::jeton_transmissible(rafraichissement)) rafraichissement.clear();
  Json corps = Json::object();
  // Without a workspace the field is sent as an explicit null, {"enterprise_id":null}, and not
  // left out.
  corps["enterprise_id"] = espace ? Json(*espace) : Json(nullptr);
  auto reponse = poster_json(adresse_contexte_, corps.dump(-1, ' ', true),
                             {"Authorization: Bearer " + *jeton,
                              "Cookie: refresh_token=" + rafraichissement},
                             DELAI_APPEL);
  if (!reponse.ok())
    return erreur_llm("changement d'espace refusé (" + reponse.erreur().message + ")");
  if (reponse->statut < 200 || reponse->statut >= 300)
    return erreur_llm("changement d'espace refusé (HTTP " + std::to_string(reponse->statut) + ")");
  const auto lu = lire_corps(reponse->corps);
  if (!lu) return erreur_llm("changement d'espace refusé (réponse illisible)");
  ranger_le_jeton_tourne(lire_cookies(reponse->set_cookies));
  // Replaces the cached token, so later acces() calls work in the new workspace. After a refused
  // request, the earlier token is still cached.
  acces_ = texte_du_champ(*lu, "access_token");
  if (!domain::jeton_transmissible(acces_)) acces_.clear();
  if (acces_.empty()) return erreur_llm("changement d'espace : réponse sans jeton d'accès");
  return acces_;
}

Resultat<void> JetonsHub::garder(const std::string& rafraichissement, const std::string& email) {
  std::lock_guard verrou(verrou_);
  // Cleared first, so that even if the store fails, the former account's access token is not
  // served again from memory.
  acces_.clear();
  auto t = trousseau_();
  if (!t) return Erreur::de("trousseau_inaccessible", "trousseau absent");
  ESSAYER(t->set_password(domain::SERVICE_TROUSSEAU, domain::COMPTE_RAFRAICHISSEMENT,
                          rafraichissement));
  // An empty address deletes the entry, so that the previous account's address does not remain
  // beside the new session.
  auto adresse = email.empty() ? t->delete_password(domain::SERVICE_TROUSSEAU, domain::COMPTE_EMAIL)
                               : t->set_password(domain::SERVICE_TROUSSEAU, domain::COMPTE_EMAIL, email);
  // When deleting, an entry that was already absent is no failure. Any other error removes the
  // refresh token just written.
  if (!adresse.ok() && adresse.erreur().code != platform::SECRET_ABSENT) {
    (void)t->delete_password(domain::SERVICE_TROUSSEAU, domain::COMPTE_RAFRAICHISSEMENT);
    return std::move(adresse).erreur();
  }
  return {};
}

void JetonsHub::effacer() {
  std::lock_guard verrou(verrou_);
  acces_.clear();
  auto t = trousseau_();
  if (!t) return;
  // A failure on one entry does not stop the deletion of the other.
  for (const char* compte : {domain::COMPTE_RAFRAICHISSEMENT, domain::COMPTE_EMAIL}) {
    auto r = t->delete_password(domain::SERVICE_TROUSSEAU, compte);
    if (!r.ok()) commun::journal("orvalin.llm.hub")->debug("trousseau : {} déjà absent", compte);
  }
}

}  // namespace orvalin::identity::adapters
