/*
 * Serves the built interface over HTTP on the loopback address and answers the page's calls over a
 * WebSocket. `creer` listens first, because the port it obtains goes into the host check, the
 * allowed origin and the content policy. A call goes from `sur_message` through `lire_appel` to
 * `servir`, which passes it to the shell, pairs it with a scenario's dialog answer, acknowledges
 * it as a window operation or refuses it. Shell answers and emitted events may start on another
 * thread, so they reach the sockets through `sur_la_boucle`. The scenario readers only turn text
 * into values and touch no server state.
 */
#include "banc/banc.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "configuration_generee.hpp"
#include "lib/commandes.hpp"
#include "lib/coquille.hpp"

namespace orvalin::coquille::banc {
namespace conf = orvalin::coquille::configuration;
using commun::Json;

std::string politique_du_banc(std::uint16_t port) {
  std::string politique;
  for (const auto& [directive, sources] : conf::CSP) {
    if (!politique.empty()) politique += "; ";
    politique += std::string(directive) + " " + std::string(sources);
    if (directive == "connect-src") politique += " ws://127.0.0.1:" + std::to_string(port);
  }
  return politique;
}

// Works in two stages: the text of the path is checked segment by segment, then the file system
// gives the real location. "/assets/app.js" becomes assets/app.js under the folder, while "/../x",
// "/.env" and "/a//b" stop at the first stage.
std::optional<std::filesystem::path> resoudre_chemin(const std::filesystem::path& dossier, std::string_view chemin) {
  if (chemin.empty() || chemin.front() != '/') return std::nullopt;
  if (chemin == "/") chemin = "/index.html";
  // The built assets have plain names: anything encoded, hidden or relative
  // is refused before the file system is asked.
  if (chemin.find_first_of("%\\") != std::string_view::npos || chemin.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::filesystem::path relatif;
  std::size_t debut = 1;
  // The bound is inclusive so that a trailing slash is seen: for "/a/", `debut` reaches 3, the
  // size of the path, and the empty last segment is refused.
  while (debut <= chemin.size()) {
    auto fin = chemin.find('/', debut);
    if (fin == std::string_view::npos) fin = chemin.size();
    const auto segment = chemin.substr(debut, fin - debut);
    if (segment.empty() || segment.front() == '.') return std::nullopt;
    relatif /= std::string(segment);
    debut = fin + 1;
  }
  std::error_code erreur;
  // The root is resolved too, because the comparison below needs both paths in the same form. A
  // folder given as a relative path or through a link would otherwise never match.
  const auto racine = std::filesystem::canonical(dossier, erreur);
  if (erreur) return std::nullopt;
  // `canonical` fails on a path that does not exist, so a missing file ends here.
  const auto fichier = std::filesystem::canonical(racine / relatif, erreur);
  if (erreur) return std::nullopt;
  // A link inside the folder may point out of it: the real path decides.
  const auto [r, f] = std::mismatch(racine.begin(), racine.end(), fichier.begin(), fichier.end());
  // The comparison goes by whole path components, not characters: with the root /srv/ui, the file
  // /srv/ui-old/x differs at the second name and is refused.
  if (r != racine.end()) return std::nullopt;
  if (!std::filesystem::is_regular_file(fichier, erreur)) return std::nullopt;
  return fichier;
}

// The comparison is case-sensitive, so ".PNG" gets the generic type. `sur_requete` also sends
// nosniff, which stops the browser from guessing, so a new kind of script or style sheet needs its
// own line here.
std::string_view type_de_contenu(const std::filesystem::path& fichier) {
  const auto extension = fichier.extension().string();
  if (extension == ".html") return "text/html; charset=utf-8";
  if (extension == ".js" || extension == ".mjs") return "text/javascript; charset=utf-8";
  if (extension == ".css") return "text/css; charset=utf-8";
  if (extension == ".json") return "application/json";
  if (extension == ".svg") return "image/svg+xml";
  if (extension == ".png") return "image/png";
  if (extension == ".woff2") return "font/woff2";
  if (extension == ".ico") return "image/x-icon";
  return "application/octet-stream";
}

std::string origine_du_banc(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

// The match is exact: "localhost" with the right port is refused, and so is the empty text that
// `entete` gives for a missing header.
bool hote_admis(std::string_view hote, std::uint16_t port) { return hote == "127.0.0.1:" + std::to_string(port); }

// The id has to be a non-negative integer, since the page matches answers to calls by it: -1 or
// "7" is refused.
commun::Resultat<Appel, std::string> lire_appel(std::string_view texte) {
  auto lu = commun::lire_json(texte);
  if (!lu.ok() || !lu->is_object()) return std::string("appel mal formé");
  const Json& objet = *lu;
  const auto id = objet.find("id");
  const auto commande = objet.find("commande");
  if (id == objet.end() || !id->is_number_unsigned() || commande == objet.end() || !commande->is_string())
    return std::string("appel mal formé");
  Appel appel{id->get<std::uint64_t>(), commande->get<std::string>(), Json::object()};
  // Absent arguments, or arguments that are not an object, leave the empty object in place and the
  // call is still accepted.
  if (const auto args = objet.find("args"); args != objet.end() && args->is_object()) appel.args = *args;
  return appel;
}

// The value is inserted as it stands, so the caller must pass valid JSON: id 7 with "null" gives
// {"id":7,"ok":true,"valeur":null}.
std::string reponse_ok(std::uint64_t id, std::string_view valeur_json) {
  return R"({"id":)" + std::to_string(id) + R"(,"ok":true,"valeur":)" + std::string(valeur_json) + "}";
}

// Here the error is plain text, unlike the value in `reponse_ok`. It is written as a JSON string
// so that quotes and line breaks in it cannot break the message.
std::string reponse_erreur(std::uint64_t id, std::string_view erreur) {
  return R"({"id":)" + std::to_string(id) + R"(,"ok":false,"erreur":)" +
         commun::ecrire_json(Json(std::string(erreur)), commun::FormeJson::compacte()) + "}";
}

// Only the event name is escaped; `charge` is inserted as it stands and must already be JSON.
std::string message_evenement(std::string_view evenement, std::string_view charge) {
  return R"({"evenement":)" + commun::ecrire_json(Json(std::string(evenement)), commun::FormeJson::compacte()) +
         R"(,"charge":)" + std::string(charge) + "}";
}

commun::Resultat<GesteDeScenario, std::string> lire_geste_de_scenario(std::string_view ligne) {
  auto lu = commun::lire_json(ligne);
  // Exactly one key is allowed, so a line that holds two gestures is refused instead of having one
  // of them ignored.
  if (!lu.ok() || !lu->is_object() || lu->size() != 1) return std::string("geste mal formé");
  const Json& objet = *lu;
  if (const auto survol = objet.find("survol"); survol != objet.end()) {
    if (!survol->is_boolean()) return std::string("survol : vrai ou faux attendu");
    if (survol->get<bool>())
      return GesteDeScenario{"fenetre://glisser-entree",
                             commun::ecrire_json(commun::JsonOrdonne{{"x", 0}, {"y", 0}}, commun::FormeJson::compacte())};
    return GesteDeScenario{"fenetre://glisser-sortie", "null"};
  }
  const auto depot = objet.find("depot");
  if (depot == objet.end() || !depot->is_object()) return std::string("geste inconnu");
  const auto chemins = depot->find("paths");
  if (chemins == depot->end() || !chemins->is_array()) return std::string("depot : paths attendu");
  commun::JsonOrdonne paths = commun::JsonOrdonne::array();
  for (const auto& c : *chemins) {
    if (!c.is_string() || c.get<std::string>().empty()) return std::string("depot : chaque chemin est un texte non vide");
    paths.push_back(c.get<std::string>());
  }
  // The position may be left out: {"depot": {"paths": ["/a"]}} gives x and y of 0. Once the key is
  // present it must be complete, so null, a missing y or 10.5 is an error.
  std::int64_t x = 0;
  std::int64_t y = 0;
  if (const auto position = depot->find("position"); position != depot->end()) {
    if (!position->is_object() || !position->contains("x") || !position->contains("y") ||
        !(*position)["x"].is_number_integer() || !(*position)["y"].is_number_integer())
      return std::string("depot : position {x, y} entière attendue");
    x = (*position)["x"].get<std::int64_t>();
    y = (*position)["y"].get<std::int64_t>();
  }
  const commun::JsonOrdonne charge = {{"paths", std::move(paths)}, {"position", {{"x", x}, {"y", y}}}};
  return GesteDeScenario{"fenetre://depot", commun::ecrire_json(charge, commun::FormeJson::compacte())};
}

// A dialog answer is tried first. Any other line, unreadable JSON included, goes to the gesture
// reader, whose error is then the one returned.
commun::Resultat<LigneDeScenario, std::string> lire_ligne_de_scenario(std::string_view ligne) {
  auto lu = commun::lire_json(ligne);
  if (lu.ok() && lu->is_object() && lu->size() == 1 && lu->contains("dialogue")) {
    const Json& reponse = (*lu)["dialogue"];
    const auto chemin = [](const Json& c) { return c.is_string() && !c.get<std::string>().empty(); };
    // An empty list passes, because `all_of` is true on an empty range; a list with one empty path
    // does not.
    const bool valide = reponse.is_null() || chemin(reponse) ||
                        (reponse.is_array() && std::all_of(reponse.begin(), reponse.end(), chemin));
    if (!valide) return std::string("dialogue : un chemin, une liste de chemins ou null attendu");
    return LigneDeScenario{ReponseDeDialogue{commun::ecrire_json(reponse, commun::FormeJson::compacte())}};
  }
  auto geste = lire_geste_de_scenario(ligne);
  if (!geste.ok()) return geste.erreur();
  return LigneDeScenario{std::move(geste).valeur()};
}

bool commande_de_dialogue(std::string_view commande) {
  return commande == "plugin:dialog|open" || commande == "plugin:dialog|save";
}

std::string rapport_de_dialogue(std::string_view commande, const Json& args) {
  const auto options = args.find("options");
  const Json& lues = options != args.end() && options->is_object() ? *options : args;
  const Json rapport = {{"dialogue", {{"commande", std::string(commande)}, {"options", lues}}}};
  return commun::ecrire_json(rapport, commun::FormeJson::compacte());
}

// At most one of the two queues holds anything: an answer is stored only when no request waits,
// and a request only when no answer does. After answers A and B, the first request gets A and B
// stays for the next.
void DialoguesDuScenario::repondre(std::string valeur) {
  if (demandes_.empty()) {
    reponses_.push_back(std::move(valeur));
    return;
  }
  // The request leaves the queue before it is called, so a callback that comes back into this
  // object finds the queues already up to date.
  auto demande = std::move(demandes_.front());
  demandes_.pop_front();
  demande(valeur);
}

void DialoguesDuScenario::demander(Repondre repondre) {
  if (reponses_.empty()) {
    demandes_.push_back(std::move(repondre));
    return;
  }
  const std::string valeur = std::move(reponses_.front());
  reponses_.pop_front();
  repondre(valeur);
}

void DialoguesDuScenario::vider() {
  reponses_.clear();
  demandes_.clear();
}

bool operation_de_fenetre(std::string_view commande) {
  for (std::string_view c : {"plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close",
                             "plugin:window|destroy", "plugin:window|start_dragging",
                             "plugin:window|start_resize_dragging"})
    if (c == commande) return true;
  return false;
}

namespace {

// Compares the peer's address as text, so the IPv6 loopback "::1" is refused; `creer` listens on
// IPv4 only. The address object belongs to the socket address and is not released here, but the
// text is a new string and must be freed.
bool adresse_locale(SoupServerMessage* message) {
  GSocketAddress* distante = soup_server_message_get_remote_address(message);
  if (!distante || !G_IS_INET_SOCKET_ADDRESS(distante)) return false;
  GInetAddress* ip = g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(distante));
  gchar* texte = g_inet_address_to_string(ip);
  const bool locale = texte && std::string_view(texte) == "127.0.0.1";
  g_free(texte);
  return locale;
}

std::string entete(SoupServerMessage* message, const char* nom) {
  const char* valeur = soup_message_headers_get_one(soup_server_message_get_request_headers(message), nom);
  return valeur ? valeur : "";
}

// Hands `fonction` to the default main context, from any thread.
template <typename F>
void sur_la_boucle(F fonction) {
  // The function moves to the heap because it may run after the caller has returned; GLib calls
  // the second lambda to delete it. When the calling thread already owns the default context, the
  // function runs before this call returns, so the caller must not hold a lock it needs.
  auto* boite = new F(std::move(fonction));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      +[](gpointer p) -> gboolean {
        (*static_cast<F*>(p))();
        return G_SOURCE_REMOVE;
      },
      boite, +[](gpointer p) { delete static_cast<F*>(p); });
}

// The state is tested at the moment of sending, since a queued answer may find its socket closed
// in the meantime; the text is then dropped.
void envoyer(SoupWebsocketConnection* connexion, const std::string& texte) {
  if (soup_websocket_connection_get_state(connexion) == SOUP_WEBSOCKET_STATE_OPEN)
    soup_websocket_connection_send_text(connexion, texte.c_str());
}

}  // namespace

commun::Resultat<std::shared_ptr<ServeurBanc>, std::string> ServeurBanc::creer(std::filesystem::path dossier) {
  std::error_code e;
  if (!std::filesystem::is_regular_file(dossier / "index.html", e))
    return std::string("interface introuvable : " + (dossier / "index.html").string());
  // The object must be owned by a `shared_ptr`, because `emettre` calls `weak_from_this`. On the
  // error returns below, its destructor releases the server created so far.
  std::shared_ptr<ServeurBanc> moi(new ServeurBanc(std::move(dossier)));
  moi->serveur_ = soup_server_new("server-header", "orvalin-banc", nullptr);
  GInetAddress* boucle = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the system pick a free port, so several rigs can run side by side. The number
  // obtained is read back from the server's URIs below.
  GSocketAddress* adresse = g_inet_socket_address_new(boucle, 0);
  g_object_unref(boucle);
  GError* erreur = nullptr;
  const bool ecoute = soup_server_listen(moi->serveur_, adresse, static_cast<SoupServerListenOptions>(0), &erreur);
  g_object_unref(adresse);
  if (!ecoute) {
    std::string texte = erreur ? erreur->message : "écoute impossible";
    if (erreur) g_error_free(erreur);
    return std::string(texte);
  }
  GSList* uris = soup_server_get_uris(moi->serveur_);
  if (uris) moi->port_ = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  if (moi->port_ == 0) return std::string("port d'écoute inconnu");

  // The handlers hold a bare pointer to the object. It stays valid because `fermer`, which the
  // destructor also runs, disconnects and releases the server first. A null path makes this the
  // handler for every path that no other handler claims.
  soup_server_add_handler(moi->serveur_, nullptr, &ServeurBanc::sur_requete, moi.get(), nullptr);
  // libsoup refuses the upgrade (403) unless the Origin header is exactly the
  // page's own: another site open in the same browser cannot drive the shell.
  const std::string origine = origine_du_banc(moi->port_);
  soup_server_add_websocket_handler(moi->serveur_, std::string(CHEMIN_DU_PONT).c_str(), origine.c_str(), nullptr,
                                    &ServeurBanc::sur_websocket, moi.get(), nullptr);
  return moi;
}

// An earlier explicit call does no harm: the second one finds no sockets and a null server.
ServeurBanc::~ServeurBanc() { fermer(); }

void ServeurBanc::attacher_coquille(const std::weak_ptr<lib::Coquille>& coquille) { coquille_ = coquille; }

void ServeurBanc::fermer() {
  // Dialogs still waiting hold their sockets: they are dropped unanswered.
  dialogues_.vider();
  for (auto* connexion : connexions_) {
    // The handlers go before the close. A "closed" signal would otherwise reach `sur_fermeture`,
    // which erases from the set this loop is walking and releases the same reference.
    g_signal_handlers_disconnect_by_data(connexion, this);
    if (soup_websocket_connection_get_state(connexion) == SOUP_WEBSOCKET_STATE_OPEN)
      soup_websocket_connection_close(connexion, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
    g_object_unref(connexion);
  }
  connexions_.clear();
  if (serveur_) {
    soup_server_disconnect(serveur_);
    g_object_unref(serveur_);
    serveur_ = nullptr;
  }
}

// The caller is checked first, then the method, then the path, so a refused caller learns nothing
// about which files exist.
void ServeurBanc::sur_requete(SoupServer*, SoupServerMessage* message, const char* chemin, GHashTable*, gpointer p) {
  auto* moi = static_cast<ServeurBanc*>(p);
  if (!adresse_locale(message) || !hote_admis(entete(message, "Host"), moi->port_)) {
    soup_server_message_set_status(message, SOUP_STATUS_FORBIDDEN, nullptr);
    return;
  }
  const std::string_view methode = soup_server_message_get_method(message);
  if (methode != "GET" && methode != "HEAD") {
    soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    return;
  }
  const auto fichier = resoudre_chemin(moi->dossier_, chemin ? chemin : "");
  gchar* contenu = nullptr;
  gsize taille = 0;
  // A file that disappears after its path was resolved also ends as a 404.
  if (!fichier || !g_file_get_contents(fichier->c_str(), &contenu, &taille, nullptr)) {
    soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
    return;
  }
  SoupMessageHeaders* entetes = soup_server_message_get_response_headers(message);
  soup_message_headers_replace(entetes, "Content-Security-Policy", politique_du_banc(moi->port_).c_str());
  soup_message_headers_replace(entetes, "X-Content-Type-Options", "nosniff");
  // Nothing is kept by the browser, so a rebuilt interface is read afresh at the next load.
  soup_message_headers_replace(entetes, "Cache-Control", "no-store");
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  // SOUP_MEMORY_TAKE hands the buffer to libsoup, which frees it; freeing `contenu` here as well
  // would release it twice.
  soup_server_message_set_response(message, std::string(type_de_contenu(*fichier)).c_str(), SOUP_MEMORY_TAKE, contenu,
                                   taille);
}

void ServeurBanc::sur_websocket(SoupServer*, SoupServerMessage* message, const char*,
                                SoupWebsocketConnection* connexion, gpointer p) {
  auto* moi = static_cast<ServeurBanc*>(p);
  // The upgrade is already done when this handler runs, so a refusal closes the socket instead of
  // sending an HTTP status. It returns before the socket is stored or given any handler.
  if (!adresse_locale(message) || !hote_admis(entete(message, "Host"), moi->port_)) {
    soup_websocket_connection_close(connexion, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION, "refusé");
    return;
  }
  // Calls carry contract commands of any size (dropped file lists).
  soup_websocket_connection_set_max_incoming_payload_size(connexion, 64u << 20);
  // The set keeps its own reference, so the socket lives on after this handler returns.
  // `sur_fermeture` or `fermer` gives it back.
  moi->connexions_.insert(SOUP_WEBSOCKET_CONNECTION(g_object_ref(connexion)));
  g_signal_connect(connexion, "message", G_CALLBACK(&ServeurBanc::sur_message), moi);
  g_signal_connect(connexion, "closed", G_CALLBACK(&ServeurBanc::sur_fermeture), moi);
}

// Binary messages are ignored. A text that is not a call is only logged, since without a readable
// id there is nothing the page could match an answer to.
void ServeurBanc::sur_message(SoupWebsocketConnection* connexion, gint type, GBytes* octets, gpointer p) {
  auto* moi = static_cast<ServeurBanc*>(p);
  if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
  gsize taille = 0;
  const auto* donnees = static_cast<const char*>(g_bytes_get_data(octets, &taille));
  auto appel = lire_appel(std::string_view(donnees ? donnees : "", taille));
  if (!appel.ok()) {
    std::fprintf(stderr, "[banc] %s\n", appel.erreur().c_str());
    return;
  }
  moi->servir(connexion, *appel);
}

void ServeurBanc::sur_fermeture(SoupWebsocketConnection* connexion, gpointer p) {
  auto* moi = static_cast<ServeurBanc*>(p);
  // The reference is released only by the call that removes the entry, so a repeated signal cannot
  // release it twice.
  if (moi->connexions_.erase(connexion) == 0) return;
  g_signal_handlers_disconnect_by_data(connexion, moi);
  g_object_unref(connexion);
}

// The shell's own commands are tried first, then dialogs, then window operations; a name found in
// none of them is refused. Each accepted call gets its answer under its own id, so answers may
// arrive in another order than the calls.
void ServeurBanc::servir(SoupWebsocketConnection* connexion, const Appel& appel) {
  const auto& shell = lib::COMMANDES_DE_LA_COQUILLE;
  if (std::find(shell.begin(), shell.end(), appel.commande) != shell.end()) {
    auto coquille = coquille_.lock();
    // The shell is held weakly: a call that comes before `attacher_coquille`, or after the shell
    // is gone, gets this error.
    if (!coquille) return envoyer(connexion, reponse_erreur(appel.id, "coquille:runtime_demarrage"));
    // The answer may come from a worker thread: it is sent from the loop,
    // on the socket the call came by, if it is still open then.
    auto* tenue = SOUP_WEBSOCKET_CONNECTION(g_object_ref(connexion));
    const auto id = appel.id;
    // The callback has to run exactly once, because it releases the reference taken on the socket:
    // without an answer the socket would be kept, and a second answer would release it twice. The
    // text is inserted as JSON on success and escaped as plain text on failure.
    lib::invoquer(coquille, appel.commande, appel.args, [tenue, id](lib::ReponseTexte issue) {
      sur_la_boucle([tenue, id, issue = std::move(issue)] {
        envoyer(tenue, issue.ok ? reponse_ok(id, issue.texte) : reponse_erreur(id, issue.texte));
        g_object_unref(tenue);
      });
    });
    return;
  }
  if (commande_de_dialogue(appel.commande)) {
    const std::string rapport = rapport_de_dialogue(appel.commande, appel.args);
    std::fprintf(stderr, "[banc] %s\n", rapport.c_str());
    // The report goes out before the request is queued. An answer given from inside this callback
    // is stored, and `demander` finds it at once.
    if (rapporter_) rapporter_(rapport);
    // The reference sits in a `shared_ptr` because the callback is copyable and may be dropped by
    // `vider` without ever running; the last copy releases the socket in either case.
    std::shared_ptr<SoupWebsocketConnection> tenue(SOUP_WEBSOCKET_CONNECTION(g_object_ref(connexion)),
                                                   [](SoupWebsocketConnection* c) { g_object_unref(c); });
    dialogues_.demander(
        [tenue, id = appel.id](const std::string& valeur) { envoyer(tenue.get(), reponse_ok(id, valeur)); });
    return;
  }
  if (operation_de_fenetre(appel.commande)) {
    std::fprintf(stderr, "[banc] fenêtre : %s\n", appel.commande.c_str());
    envoyer(connexion, reponse_ok(appel.id, "null"));
    // A close request does not close anything: the page gets its null answer first, then the event
    // that tells it a close was asked for. The other operations, "destroy" included, get the null
    // answer alone.
    if (appel.commande == "plugin:window|close")
      envoyer(connexion, message_evenement("fenetre://fermeture-demandee", "null"));
    return;
  }
  envoyer(connexion, reponse_erreur(appel.id, "commande non autorisée : " + appel.commande));
}

void ServeurBanc::repondre_au_dialogue(std::string valeur) { dialogues_.repondre(std::move(valeur)); }

void ServeurBanc::diffuser(const std::string& texte) {
  for (auto* connexion : connexions_) envoyer(connexion, texte);
}

// Events for any window but the main one are dropped. The message is built on the calling thread,
// and the queued function holds the server weakly, so a waiting event neither keeps it alive nor
// touches it once it is gone.
void ServeurBanc::emettre(std::string_view fenetre, std::string_view evenement, std::string charge) {
  if (fenetre != lib::FENETRE_PRINCIPALE) return;
  std::weak_ptr<ServeurBanc> faible = weak_from_this();
  sur_la_boucle([faible, texte = message_evenement(evenement, charge)] {
    if (auto moi = faible.lock()) moi->diffuser(texte);
  });
}

}  // namespace orvalin::coquille::banc
