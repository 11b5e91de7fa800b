#pragma once
// The one bridge between the page and the shell. Calls arrive through a
// script message handler with reply ("orvalin"), are checked against the
// capabilities and the page's origin, then served: the five shell commands
// by the core, the window, event, dialog and opener operations here. Events
// leave by evaluate_javascript, only towards pages of the compiled-in content
// in windows of the addressed label.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "lib/emetteur.hpp"

namespace orvalin::coquille::lib {
class Coquille;
}

namespace orvalin::coquille::gtk {

inline constexpr std::string_view EVENEMENT_FERMETURE_DEMANDEE = "fenetre://fermeture-demandee";
inline constexpr std::string_view EVENEMENT_GLISSER_ENTREE = "fenetre://glisser-entree";
inline constexpr std::string_view EVENEMENT_GLISSER_SORTIE = "fenetre://glisser-sortie";
inline constexpr std::string_view EVENEMENT_DEPOT = "fenetre://depot";

// The page's side of the bridge, injected before any script of the page:
// window.__ORVALIN__.invoquer(commande, args) → Promise,
// window.__ORVALIN__.ecouter(evenement, rappel) → Promise of the unlisten function.
extern const char* const SCRIPT_DU_PONT;

// Opens an address in the system browser (replaced in tests).
using OuvrirAdresse = std::function<bool(const std::string& adresse)>;
// The window edge that a resize drag named by the page starts from ("North",
// "SouthEast"…, as the page's edges name them); none for any other name.
std::optional<GdkWindowEdge> bord_de_fenetre(std::string_view direction);

bool ouvrir_avec_xdg_open(const std::string& adresse);

class Pont : public lib::Emetteur, public std::enable_shared_from_this<Pont> {
 public:
  // Built on the thread of the GTK main loop, which serves every call.
  static std::shared_ptr<Pont> creer(OuvrirAdresse ouvrir = ouvrir_avec_xdg_open);
  ~Pont() override;

  // The core that serves the shell's commands (created after the bridge,
  // since it needs the bridge as its emitter).
  void attacher_coquille(const std::weak_ptr<lib::Coquille>& coquille);

  // Gives the view a content manager that carries the bridge; call before the
  // view loads anything. `fenetre` is the label the capabilities know it by.
  WebKitUserContentManager* nouveau_gestionnaire(std::string fenetre, GtkWindow* gtk_fenetre);
  void attacher_vue(WebKitUserContentManager* gestionnaire, WebKitWebView* vue);

  // From any thread: handed to the main loop.
  void emettre(std::string_view fenetre, std::string_view evenement, std::string charge) override;
  // To one view (window events: drops, close request).
  void emettre_a_la_vue(WebKitWebView* vue, std::string_view evenement, const std::string& charge);

  // The close request of a window: to the page when it listens for it (it
  // may cancel), otherwise the window is destroyed at once.
  void demander_fermeture(WebKitWebView* vue);

 private:
  struct Vue {
    std::string label;
    GtkWindow* fenetre = nullptr;  // null once destroyed
    WebKitWebView* vue = nullptr;
    std::map<std::uint64_t, std::string> ecouteurs;  // id → event name
  };
  explicit Pont(OuvrirAdresse ouvrir) : ouvrir_(std::move(ouvrir)) {}
  static gboolean sur_message(WebKitUserContentManager* gestionnaire, JSCValue* valeur,
                              WebKitScriptMessageReply* reponse, gpointer donnees);
  void servir(Vue& vue, const std::string& commande, const std::string& arguments_json, JSCContext* contexte,
              WebKitScriptMessageReply* reponse);
  Vue* vue_de(WebKitWebView* vue);

  OuvrirAdresse ouvrir_;
  std::weak_ptr<lib::Coquille> coquille_;
  // Views and their listeners; touched on the main loop's thread only.
  std::map<WebKitUserContentManager*, std::unique_ptr<Vue>> vues_;
  std::uint64_t prochain_ecouteur_ = 1;
};

}  // namespace orvalin::coquille::gtk
