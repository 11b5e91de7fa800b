/*
 * Turns named operations on the workspace services into HTTP requests, and their outcomes into
 * JSON or a sentence for the user. ClientEspaces::appeler fills a row of ROUTES through route,
 * picks the service's base, gets a token from the session and hands all of it to the Transport.
 * TransportHTTP sends it with requete_http and sorts the answer: a success is parsed, a refusal
 * goes through refus and phrase_de_refus, and a silence becomes injoignable. File transfers skip
 * the routes and the token; ClientEspaces checks their presigned address first. Technical causes
 * go to the log, not to the caller.
 */
#include "identity/adapters/services.hpp"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "identity/adapters/poste_http.hpp"
#include "identity/domain/etat_compte.hpp"
#include "identity/domain/jeton.hpp"

namespace orvalin::identity::adapters::services {

using commun::Json;

// Rows are found by `nom`, the first match winning, so names must stay distinct. Each "{name}" in
// a path must be a key of the caller's Parametres. The length is part of the type declared in
// services.hpp: a new row needs it raised there too.
const std::array<Route, 32> ROUTES{{
    {"espaces", "GET", Service::auth, "/me/memberships"},
    {"creer_espace", "POST", Service::auth, "/enterprises"},
    {"invitations_recues", "GET", Service::auth, "/me/invitations"},
    {"accepter_invitation", "POST", Service::auth, "/me/invitations/{invitation_id}/accept"},
    {"membres", "GET", Service::auth, "/enterprises/{space_id}/members"},
    {"modifier_membre", "PATCH", Service::auth, "/enterprises/{space_id}/members/{user_id}"},
    {"retirer_membre", "DELETE", Service::auth, "/enterprises/{space_id}/members/{user_id}"},
    {"roles", "GET", Service::auth, "/enterprises/{space_id}/roles"},
    {"creer_role", "POST", Service::auth, "/enterprises/{space_id}/roles"},
    {"modifier_role", "PATCH", Service::auth, "/enterprises/{space_id}/roles/{role_id}"},
    {"supprimer_role", "DELETE", Service::auth, "/enterprises/{space_id}/roles/{role_id}"},
    {"invitations", "GET", Service::auth, "/enterprises/{space_id}/invitations"},
    {"inviter", "POST", Service::auth, "/enterprises/{space_id}/invitations"},
    {"renvoyer_invitation", "POST", Service::auth, "/enterprises/{space_id}/invitations/{invitation_id}/resend"},
    {"revoquer_invitation", "DELETE", Service::auth, "/enterprises/{space_id}/invitations/{invitation_id}"},
    {"credits", "GET", Service::auth, "/enterprises/{space_id}/credits"},
    {"modifier_budget", "PATCH", Service::auth, "/enterprises/{space_id}/credits"},
    {"demandes_de_credits", "GET", Service::auth, "/enterprises/{space_id}/credit-requests"},
    {"demander_des_credits", "POST", Service::auth, "/enterprises/{space_id}/credit-requests"},
    {"repondre_demande", "POST", Service::auth, "/enterprises/{space_id}/credit-requests/{request_id}/decision"},
    {"agents_de_l_espace", "GET", Service::store, "/store/spaces/{space_id}/agents"},
    {"bibliotheque", "GET", Service::store, "/store/spaces/{space_id}/library"},
    {"creer_dossier", "POST", Service::store, "/store/spaces/{space_id}/library/folders"},
    {"deposer_document", "POST", Service::store, "/store/spaces/{space_id}/library/documents"},
    {"terminer_depot", "POST", Service::store, "/store/spaces/{space_id}/library/documents/{document_id}/complete"},
    {"telecharger_document", "GET", Service::store,
     "/store/spaces/{space_id}/library/documents/{document_id}/download"},
    {"partages", "GET", Service::store, "/store/spaces/{space_id}/library/shares"},
    {"partager", "PUT", Service::store, "/store/spaces/{space_id}/library/shares"},
    {"retirer_partage", "DELETE", Service::store, "/store/spaces/{space_id}/library/shares/{share_id}"},
    {"demander_l_acces", "POST", Service::auth, "/enterprises/{space_id}/access-requests"},
    {"profil", "GET", Service::auth, "/enterprises/{space_id}/profile"},
    {"modifier_profil", "PUT", Service::auth, "/enterprises/{space_id}/profile"},
}};

namespace {

auto journal() { return commun::journal(JOURNAL); }

// The one answer for whatever failed without a refusal from the service; callers log the cause
// beforehand, since it is lost here.
ErreurService injoignable() { return {"unavailable", std::string(INJOIGNABLE)}; }

// Every byte but the unreserved characters (letters, digits, "-", ".", "_",
// "~") as %XX: a value always stays one path segment. A value "." or ".."
// has its dots encoded too, so that no normaliser takes it for a step.
std::string encoder(std::string_view valeur) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  // Only a value made up entirely of one or two dots is affected: ".." becomes "%2E%2E", while
  // "v1.2" passes unchanged.
  const bool que_des_points = valeur == "." || valeur == "..";
  std::string s;
  s.reserve(valeur.size() * 3);
  // Read as unsigned, so that the shift and mask below give indexes from 0 to 15 for bytes above
  // 0x7F too.
  for (const unsigned char c : valeur) {
    const bool libre = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       (c == '.' && !que_des_points) || c == '_' || c == '~';
    if (libre) {
      s += static_cast<char>(c);
    } else {
      // One byte gives three characters: "/" is 0x2F, so the high half gives 2 and the low half F,
      // hence "%2F". A UTF-8 letter of two bytes gives two such groups.
      s += '%';
      s += HEX[c >> 4];
      s += HEX[c & 0x0F];
    }
  }
  return s;
}

// An address as the logs may show it: without its query or fragment (a
// presigned address carries its authorisation there).
std::string sans_requete(std::string_view adresse) {
  // With neither mark, find_first_of gives npos and the whole address is kept; "a/b?x=1#y" gives
  // "a/b".
  return std::string(adresse.substr(0, adresse.find_first_of("?#")));
}

// A header value must not be able to start another header.
bool valeur_d_entete_sure(std::string_view valeur) {
  // Refuses the control characters, carriage return and line feed among them, and DEL. Bytes from
  // 0x80 up pass, as does an empty value.
  return std::none_of(valeur.begin(), valeur.end(),
                      [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// A body that is not JSON, such as a proxy's HTML page, counts as an empty object, and the
// sentence then comes from the status alone. Only 403 and 404 have a code of their own: a 401 or a
// 409 is "unavailable" and differs by its message.
ErreurService refus(long statut, const std::string& corps) {
  auto lu = commun::lire_json(corps);
  const Json erreur = lu.ok() ? std::move(lu).valeur() : Json::object();
  const char* code = statut == 403 ? "forbidden" : statut == 404 ? "not_found" : "unavailable";
  return {code, phrase_de_refus(statut, erreur)};
}

bool reussite(long statut) { return statut >= 200 && statut < 300; }

// Why a presigned transfer failed (empty: it did not): the network's
// diagnostic, or the status of a refusal.
std::string echec_du_transfert(const commun::Resultat<ReponseHttp>& reponse) {
  // Comes first because the status can be read only from a reponse that holds an answer.
  if (!reponse.ok()) return reponse.erreur().message;
  if (!reussite(reponse->statut)) return "HTTP " + std::to_string(reponse->statut);
  return {};
}

}  // namespace

std::pair<std::string, std::string> route(std::string_view nom, const Parametres& parametres) {
  const auto r = std::find_if(ROUTES.begin(), ROUTES.end(), [nom](const Route& x) { return x.nom == nom; });
  // Thrown rather than returned: the name comes from the program, not from a service.
  if (r == ROUTES.end()) throw std::invalid_argument("route inconnue : " + std::string(nom));
  std::string chemin;
  std::string_view reste = r->chemin;
  // Each turn copies the text before the brace, adds the encoded value and moves `reste` past the
  // closing brace. With space_id "a/b" and role_id "7", "/enterprises/{space_id}/roles/{role_id}"
  // becomes "/enterprises/a%2Fb/roles/7". Inserted values are not scanned again, so a brace inside
  // one does no harm. Parameters the path does not name are ignored.
  for (auto ouverture = reste.find('{'); ouverture != std::string_view::npos; ouverture = reste.find('{')) {
    const auto fermeture = reste.find('}', ouverture);
    const std::string_view cle = reste.substr(ouverture + 1, fermeture - ouverture - 1);
    const auto valeur = parametres.find(cle);
    if (valeur == parametres.end())
      throw std::invalid_argument("paramètre « " + std::string(cle) + " » manquant pour la route " + std::string(nom));
    chemin.append(reste.substr(0, ouverture));
    chemin += encoder(valeur->second);
    reste = reste.substr(fermeture + 1);
  }
  chemin.append(reste);
  return {std::string(r->methode), std::move(chemin)};
}

// Prefers the service's own sentence, then the quota sentence, then the one for the status, then
// the default.
std::string phrase_de_refus(long statut, const Json& corps) {
  Json message;
  if (corps.is_object()) {
    const auto detail = corps.find("detail");
    // A null or empty "detail" counts as absent, which lets the top-level "message" be used
    // instead.
    const bool detail_donne = detail != corps.end() && !detail->is_null() && *detail != Json("");
    if (detail_donne && detail->is_object())
      message = detail->value("message", Json());
    else if (detail_donne)
      message = *detail;
    else
      message = corps.value("message", Json());
  }
  // A space is what tells a sentence from a machine word: "Nom déjà pris" is shown as it is, while
  // "not_found" falls through to the phrases below. A list or a number as "detail" falls through
  // as well.
  if (message.is_string() && message.get_ref<const std::string&>().find(' ') != std::string::npos)
    return message.get<std::string>();
  // The quota word is recognised in the message or in "error", whatever the status.
  const bool quota = message == Json("quota_exceeded") ||
                     (corps.is_object() && corps.value("error", Json()) == Json("quota_exceeded"));
  // Takes the last row of PHRASES, so the quota sentence must stay last in that table.
  if (quota) return std::string(PHRASES.back().second);
  for (const auto& [s, phrase] : PHRASES)
    if (s == statut) return std::string(phrase);
  // Reached for a status without a row, such as 500.
  return std::string(REFUS_PAR_DEFAUT);
}

// ---- TransportHTTP -------------------------------------------------------

TransportHTTP::TransportHTTP(DelaisHTTP delais) : delais_(delais) {}

ResultatService<Json> TransportHTTP::json(std::string_view methode, const std::string& adresse,
                                          const std::optional<Json>& corps, const std::string& jeton) {
  // Checked before the token is put into a header line; an unusable one sends nothing, and the log
  // does not show it.
  if (!domain::jeton_transmissible(jeton)) {
    journal()->warn("service injoignable : jeton d'accès inutilisable");
    return injoignable();
  }
  RequeteHttp requete;
  requete.methode = std::string(methode);
  requete.adresse = adresse;
  requete.entetes = {"Authorization: Bearer " + jeton, "Accept: application/json"};
  if (corps) {
    requete.corps = corps->dump(-1, ' ', true);
    requete.entetes.emplace_back("Content-Type: application/json");
  }
  requete.delai = delais_.json;

  auto reponse = requete_http(requete);
  if (!reponse.ok()) {
    journal()->warn("service injoignable : {}", reponse.erreur().message);
    return injoignable();
  }
  // Redirects are not followed, so a 3xx lands here as a refusal too. The log gets the path only,
  // without the query.
  if (!reussite(reponse->statut)) {
    journal()->info("service : HTTP {} sur {}", reponse->statut, chemin_de(adresse));
    return refus(reponse->statut, reponse->corps);
  }
  // A success without content, such as a 204, would fail to parse as JSON; callers get an empty
  // object instead.
  if (domain::rogner(reponse->corps).empty()) return Json::object();
  auto lu = commun::lire_json(reponse->corps);
  if (!lu.ok()) {
    journal()->warn("service injoignable : réponse illisible de {} ({})", chemin_de(adresse), lu.erreur().message);
    return injoignable();
  }
  return std::move(lu).valeur();
}

ResultatService<Transfert> TransportHTTP::octets(const std::string& adresse, const std::filesystem::path& fichier) {
  // The bytes land beside the destination and replace it only once all came:
  // a failure leaves nothing of its own behind.
  std::filesystem::path partiel = fichier;
  // The random suffix keeps two downloads to the same destination from writing into one partial
  // file. Staying in the same directory lets the rename work without crossing file systems.
  partiel += ".partiel-" + commun::hex_aleatoire(6);
  RequeteHttp requete;
  requete.adresse = adresse;
  requete.reception = partiel;
  requete.delai = delais_.octets;

  auto reponse = requete_http(requete);
  std::string echec = echec_du_transfert(reponse);
  if (echec.empty()) {
    std::error_code ec;
    // Reached only after a 2xx whose file was closed without error. The previous destination stays
    // in place until this call succeeds.
    std::filesystem::rename(partiel, fichier, ec);
    if (!ec) return Transfert{reponse->sha256_recu, reponse->taille_recue};
    echec = "fichier de destination impossible à remplacer (" + ec.message() + ")";
  }
  std::error_code ignore;
  // Needed after a refusal too, since requete_http creates the file before sending. A file that
  // was never created is no problem: the error is ignored and the transfer's own cause is what
  // gets logged.
  std::filesystem::remove(partiel, ignore);
  journal()->warn("téléchargement impossible : {}", echec);
  return injoignable();
}

ResultatService<void> TransportHTTP::deposer(const std::string& adresse, const std::filesystem::path& fichier,
                                             const std::string& type) {
  // `type` is pasted into a header line below, so it is checked before the request is built.
  if (!valeur_d_entete_sure(type)) {
    journal()->warn("dépôt impossible : type de contenu inutilisable");
    return injoignable();
  }
  RequeteHttp requete;
  requete.methode = "PUT";
  requete.adresse = adresse;
  // A path rather than a body: requete_http streams the file, so its size does not weigh on
  // memory.
  requete.envoi = fichier;
  requete.entetes = {"Content-Type: " + type};
  requete.delai = delais_.deposer;

  auto reponse = requete_http(requete);
  const std::string echec = echec_du_transfert(reponse);
  if (echec.empty()) return commun::Rien{};
  journal()->warn("dépôt impossible : {}", echec);
  return injoignable();
}

// ---- ClientEspaces -------------------------------------------------------

ClientEspaces::ClientEspaces(std::shared_ptr<Transport> transport,
                             std::shared_ptr<application::SessionDeJetons> session, Bases bases)
    : transport_(std::move(transport)), session_(std::move(session)), bases_(std::move(bases)) {}

ResultatService<Json> ClientEspaces::appeler(std::string_view nom, const std::optional<Json>& corps,
                                             const Parametres& parametres) {
  // Runs first because it throws on an unknown name; the search below therefore finds its row, and
  // `r` can be read without a test.
  const auto [methode, chemin] = route(nom, parametres);
  const auto r = std::find_if(ROUTES.begin(), ROUTES.end(), [nom](const Route& x) { return x.nom == nom; });
  const std::string& base = r->service == Service::auth ? bases_.auth : bases_.store;
  auto jeton = session_->acces();
  // The session's failure keeps its own message and the code ERREUR_LLM, which tells it apart from
  // a service's refusal. No request to the service is made.
  if (!jeton.ok()) return ErreurService{domain::ERREUR_LLM, jeton.erreur().message};
  // Base and path are joined as they are; the paths in ROUTES begin with "/", so a base must not
  // end with one.
  return transport_->json(methode, base + chemin, corps, *jeton);
}

ResultatService<std::string> ClientEspaces::changer_de_contexte(const std::optional<std::string>& espace) {
  auto jeton = session_->changer_de_contexte(espace);
  if (!jeton.ok()) return ErreurService{domain::ERREUR_LLM, jeton.erreur().message};
  return std::move(jeton).valeur();
}

// Decides from the scheme, after requiring an address that parses and has a host. With an http
// store base, both http and https addresses pass; with an https base, or one that cannot be
// parsed, only https does.
bool ClientEspaces::adresse_presignee_admise(const std::string& adresse) const {
  const auto parties = decouper_adresse(adresse);
  if (!parties || parties->hote.empty()) return false;
  if (parties->schema == "https") return true;
  if (parties->schema != "http") return false;
  const auto base = decouper_adresse(bases_.store);
  return base && base->schema == "http";
}

ResultatService<Transfert> ClientEspaces::telecharger(const std::string& adresse,
                                                      const std::filesystem::path& fichier) {
  // The check stands here and not in the transport: a direct call to Transport::octets or
  // Transport::deposer does without it.
  if (!adresse_presignee_admise(adresse)) {
    journal()->warn("téléchargement impossible : adresse refusée ({})", sans_requete(adresse));
    return injoignable();
  }
  return transport_->octets(adresse, fichier);
}

ResultatService<void> ClientEspaces::deposer(const std::string& adresse, const std::filesystem::path& fichier,
                                             const std::string& type) {
  if (!adresse_presignee_admise(adresse)) {
    // The refused address is logged without its query, where a presigned address carries its
    // signature.
    journal()->warn("dépôt impossible : adresse refusée ({})", sans_requete(adresse));
    return injoignable();
  }
  return transport_->deposer(adresse, fichier, type);
}

}  // namespace orvalin::identity::adapters::services
