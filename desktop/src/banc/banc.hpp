#pragma once
// The end-to-end rig: the shell's core without any window system, serving the
// built interface on 127.0.0.1 and carrying the bridge over a WebSocket, so a
// headless browser can drive the real interface against the real runtime.
//
// Wire format on the socket, one JSON text per message:
//   page → rig   {"id": n, "commande": "...", "args": {...}}
//   rig → page   {"id": n, "ok": true, "valeur": ...} | {"id": n, "ok": false, "erreur": "..."}
//                {"evenement": "...", "charge": ...}

#include <libsoup/soup.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "commun/json.hpp"
#include "lib/emetteur.hpp"

namespace orvalin::coquille::lib {
class Coquille;
}

namespace orvalin::coquille::banc {

inline constexpr std::string_view CHEMIN_DU_PONT = "/pont";

// The window's policy with the rig's own socket added to connect-src, and
// nothing else changed.
std::string politique_du_banc(std::uint16_t port);

// The file of `dossier` that the URL path names ("/" is the page); none when
// the path leaves the folder, names a hidden entry, or names no regular file.
std::optional<std::filesystem::path> resoudre_chemin(const std::filesystem::path& dossier, std::string_view chemin);

std::string_view type_de_contenu(const std::filesystem::path& fichier);

// The page's own origin and host: the only ones a connection may come with.
std::string origine_du_banc(std::uint16_t port);
bool hote_admis(std::string_view hote, std::uint16_t port);

// One call read from the socket.
struct Appel {
  std::uint64_t id = 0;
  std::string commande;
  commun::Json args = commun::Json::object();
};
commun::Resultat<Appel, std::string> lire_appel(std::string_view texte);

// The answers and events as the page reads them. `valeur_json` and `charge`
// are already compact JSON text.
std::string reponse_ok(std::uint64_t id, std::string_view valeur_json);
std::string reponse_erreur(std::uint64_t id, std::string_view erreur);
std::string message_evenement(std::string_view evenement, std::string_view charge);

// A window gesture a scenario plays in place of the window system, read from
// the rig's standard input, one JSON object a line. Only the rig's parent can
// write there, and the real shell has no such entry:
//   {"depot": {"paths": ["/…"], "position": {"x": 10, "y": 20}}} → fenetre://depot
//   {"survol": true} or {"survol": false} → fenetre://glisser-entree or fenetre://glisser-sortie
// The payloads are the window's own, position in physical pixels.
struct GesteDeScenario {
  std::string evenement;
  std::string charge;  // compact JSON
};
commun::Resultat<GesteDeScenario, std::string> lire_geste_de_scenario(std::string_view ligne);

// The answer of the next native dialog the page opens, queued by a scenario
// on the same input: {"dialogue": "/chosen/path"}, {"dialogue": ["/a", "/b"]}
// or {"dialogue": null} (cancelled). `valeur` is compact JSON.
struct ReponseDeDialogue {
  std::string valeur;
};
using LigneDeScenario = std::variant<GesteDeScenario, ReponseDeDialogue>;
commun::Resultat<LigneDeScenario, std::string> lire_ligne_de_scenario(std::string_view ligne);

bool commande_de_dialogue(std::string_view commande);

// What the rig reports of an opened dialog, one compact JSON line for the
// scenario: {"dialogue": {"commande": "plugin:dialog|save", "options": {...}}}.
// The options are read as the window reads them (`options`, else the flat arguments).
std::string rapport_de_dialogue(std::string_view commande, const commun::Json& args);

// The dialogs the page opens and the answers a scenario queued, paired in
// order, whichever comes first: an open dialog waits for its answer.
class DialoguesDuScenario {
 public:
  using Repondre = std::function<void(const std::string& valeur)>;
  void repondre(std::string valeur);
  void demander(Repondre repondre);
  std::size_t reponses_en_attente() const { return reponses_.size(); }
  std::size_t demandes_en_attente() const { return demandes_.size(); }
  void vider();

 private:
  std::deque<std::string> reponses_;
  std::deque<Repondre> demandes_;
};

// Window operations the page may ask for; the rig has no window, so they
// answer null. Any other framework command is refused, as in the shell.
bool operation_de_fenetre(std::string_view commande);

// The HTTP and WebSocket server on the default GLib main context. Events the
// core emits from any thread are handed to that context and sent, in order,
// to every open socket.
class ServeurBanc : public lib::Emetteur, public std::enable_shared_from_this<ServeurBanc> {
 public:
  static commun::Resultat<std::shared_ptr<ServeurBanc>, std::string> creer(std::filesystem::path dossier);
  ~ServeurBanc() override;

  void attacher_coquille(const std::weak_ptr<lib::Coquille>& coquille);
  std::uint16_t port() const { return port_; }

  void emettre(std::string_view fenetre, std::string_view evenement, std::string charge) override;

  // A queued dialog answer (main context thread).
  void repondre_au_dialogue(std::string valeur);
  // Called with `rapport_de_dialogue` each time the page opens a dialog.
  void rapporter_les_dialogues(std::function<void(const std::string&)> rapporter) { rapporter_ = std::move(rapporter); }

  // Closes every socket and stops listening (main context thread).
  void fermer();

 private:
  explicit ServeurBanc(std::filesystem::path dossier) : dossier_(std::move(dossier)) {}
  static void sur_requete(SoupServer*, SoupServerMessage* message, const char* chemin, GHashTable*, gpointer moi);
  static void sur_websocket(SoupServer*, SoupServerMessage* message, const char*, SoupWebsocketConnection* connexion,
                            gpointer moi);
  static void sur_message(SoupWebsocketConnection* connexion, gint type, GBytes* octets, gpointer moi);
  static void sur_fermeture(SoupWebsocketConnection* connexion, gpointer moi);
  void servir(SoupWebsocketConnection* connexion, const Appel& appel);
  void diffuser(const std::string& texte);

  std::filesystem::path dossier_;
  SoupServer* serveur_ = nullptr;
  std::uint16_t port_ = 0;
  std::weak_ptr<lib::Coquille> coquille_;
  // Open sockets, each holding a reference; main context thread only.
  std::set<SoupWebsocketConnection*> connexions_;
  DialoguesDuScenario dialogues_;
  std::function<void(const std::string&)> rapporter_;
};

}  // namespace orvalin::coquille::banc
