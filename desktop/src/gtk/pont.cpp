/*
 * Carries calls from the page to the shell, and events back. The injected script posts `{commande,
 * args}`; `sur_message` finds the view's record through its content manager, checks the shape and
 * passes on to `servir`, which refuses the call, hands it to the core, or acts itself on the
 * window, the opener or a file dialog. Answers go out through `repondre`, on the main loop. In the
 * other direction `emettre` moves to that loop, picks the views with the right label and has
 * `emettre_a_la_vue` call the script's `recevoir`. Both directions share `vues_`, whose records
 * are emptied when their view is destroyed.
 */
#include "gtk/pont.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

#include "commun/json.hpp"
#include "gtk/autorisations.hpp"
#include "lib/commandes.hpp"
#include "lib/coquille.hpp"

namespace orvalin::coquille::gtk {

// Installs `window.__ORVALIN__` once, and only where the message handler exists. `recevoir` walks
// a copy of the listeners, so a callback may remove itself, and one that throws does not stop the
// others. The close event is followed by a destroy call unless a listener called `preventDefault`
// synchronously: `annule` is read as soon as the callbacks return, so a call made after an `await`
// comes too late.
const char* const SCRIPT_DU_PONT = R"js((() => {
  if (window.__ORVALIN__ || !window.webkit || !window.webkit.messageHandlers.orvalin) return;
  const canal = window.webkit.messageHandlers.orvalin;
  const ecouteurs = new Map();
  const invoquer = (commande, args = {}) => canal.postMessage({ commande, args });
  const recevoir = (evenement, payload) => {
    let annule = false;
    const objet = { event: evenement, payload, preventDefault() { annule = true; } };
    for (const e of [...ecouteurs.values()]) {
      if (e.evenement !== evenement) continue;
      try { e.rappel(objet); } catch (erreur) { console.error(erreur); }
    }
    if (evenement === "fenetre://fermeture-demandee" && !annule) invoquer("plugin:window|destroy");
  };
  const ecouter = async (evenement, rappel) => {
    const id = await invoquer("plugin:event|listen", { event: evenement });
    ecouteurs.set(id, { evenement, rappel });
    return () => {
      ecouteurs.delete(id);
      return invoquer("plugin:event|unlisten", { id });
    };
  };
  Object.defineProperty(window, "__ORVALIN__", { value: Object.freeze({ invoquer, ecouter, recevoir }) });
})();)js";

using commun::Json;

namespace {

// Gives an empty text for a null view or one with no address yet, which `est_contenu_integre` then
// rejects.
std::string uri_de(WebKitWebView* vue) {
  const char* uri = vue ? webkit_web_view_get_uri(vue) : nullptr;
  return uri ? uri : "";
}

// A reply that may be given from another thread: it is always handed to the
// main loop, where WebKit expects it.
struct Reponse {
  // `reponse` and `contexte` are owned references, taken in `repondre` and released in
  // `repondre_maintenant`.
  WebKitScriptMessageReply* reponse;
  JSCContext* contexte;
  bool ok = true;
  std::string texte;  // JSON text of the value, or the error text
};

// Sends the answer and frees `r` with its references, so it must run once per `Reponse`, on the
// main loop. For a success `texte` has to be JSON: a plain string needs its quotes, and "null"
// stands for no value.
void repondre_maintenant(Reponse* r) {
  if (r->ok) {
    JSCValue* valeur = jsc_value_new_from_json(r->contexte, r->texte.c_str());
    webkit_script_message_reply_return_value(r->reponse, valeur);
    g_object_unref(valeur);
  } else {
    webkit_script_message_reply_return_error_message(r->reponse, r->texte.c_str());
  }
  webkit_script_message_reply_unref(r->reponse);
  g_object_unref(r->contexte);
  delete r;
}

// Takes its own references, so callers may release theirs as soon as it returns. When the calling
// thread already owns the main context, GLib runs the callback at once, before this returns; from
// another thread it is queued.
void repondre(WebKitScriptMessageReply* reponse, JSCContext* contexte, bool ok, std::string texte) {
  auto* r = new Reponse{webkit_script_message_reply_ref(reponse), JSC_CONTEXT(g_object_ref(contexte)), ok,
                        std::move(texte)};
  g_main_context_invoke(
      nullptr,
      +[](gpointer p) -> gboolean {
        repondre_maintenant(static_cast<Reponse*>(p));
        return G_SOURCE_REMOVE;
      },
      r);
}

// Turns each `{name, extensions}` into a chooser filter: "pdf" becomes the pattern "*.pdf".
// Entries of the wrong type are passed over rather than failing the call. The chooser takes
// ownership of the filters.
void ajouter_filtres(GtkFileChooser* choix, const Json& arguments) {
  if (!arguments.contains("filters") || !arguments["filters"].is_array()) return;
  for (const auto& f : arguments["filters"]) {
    if (!f.is_object()) continue;
    GtkFileFilter* filtre = gtk_file_filter_new();
    gtk_file_filter_set_name(filtre, f.value("name", std::string()).c_str());
    if (f.contains("extensions") && f["extensions"].is_array())
      for (const auto& e : f["extensions"])
        if (e.is_string()) gtk_file_filter_add_pattern(filtre, ("*." + e.get<std::string>()).c_str());
    gtk_file_chooser_add_filter(choix, filtre);
  }
}

// What an open dialog needs to answer later: owned references to the reply and its context, and
// whether the page expects a list.
struct Dialogue {
  WebKitScriptMessageReply* reponse;
  JSCContext* contexte;
  bool plusieurs;
};

// Settles the page's call when the dialog ends. Any issue but acceptance gives null; acceptance
// gives an array of paths if `plusieurs` is set, even for one file, and otherwise a single string.
void sur_reponse_du_dialogue(GtkNativeDialog* dialogue, gint issue, gpointer p) {
  auto* d = static_cast<Dialogue*>(p);
  Json valeur = nullptr;
  if (issue == GTK_RESPONSE_ACCEPT) {
    GSList* fichiers = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialogue));
    Json chemins = Json::array();
    for (GSList* f = fichiers; f; f = f->next) {
      chemins.push_back(static_cast<char*>(f->data));
      // GTK hands over both the names and the list: each name is freed once copied into the JSON,
      // then the list itself.
      g_free(f->data);
    }
    g_slist_free(fichiers);
    if (d->plusieurs)
      valeur = chemins;
    else if (!chemins.empty())
      valeur = chemins[0];
  }
  repondre(d->reponse, d->contexte, true, commun::ecrire_json(valeur));
  webkit_script_message_reply_unref(d->reponse);
  g_object_unref(d->contexte);
  delete d;
  // A native dialog is not owned by GTK, so this drops the reference held since its creation in
  // `servir`. It comes last because the file names are read from the dialog above.
  g_object_unref(dialogue);
}

}  // namespace

// Names are matched to the letter: "NorthEast" is known, "northeast" is not, and `servir` turns
// the empty result into an error.
std::optional<GdkWindowEdge> bord_de_fenetre(std::string_view direction) {
  static constexpr std::pair<std::string_view, GdkWindowEdge> BORDS[] = {
      {"North", GDK_WINDOW_EDGE_NORTH},         {"South", GDK_WINDOW_EDGE_SOUTH},
      {"East", GDK_WINDOW_EDGE_EAST},           {"West", GDK_WINDOW_EDGE_WEST},
      {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST}, {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
      {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST}, {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST},
  };
  for (const auto& [nom, bord] : BORDS)
    if (nom == direction) return bord;
  return std::nullopt;
}

// Returns as soon as the program has started: true means that `xdg-open` was found and launched,
// not that a page was shown. GLib reaps the child, as no flag asks to do it here.
bool ouvrir_avec_xdg_open(const std::string& adresse) {
  // An argument vector, never a shell line: the address cannot become a command.
  gchar* arguments[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(adresse.c_str()), nullptr};
  GError* erreur = nullptr;
  const gboolean ok = g_spawn_async(nullptr, arguments, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                                    &erreur);
  if (!ok) {
    std::fprintf(stderr, "[coquille] navigateur : %s\n", erreur ? erreur->message : "échec");
    if (erreur) g_error_free(erreur);
  }
  return ok;
}

// The bridge must be held by a shared pointer from the start, because `emettre` relies on
// `weak_from_this`.
std::shared_ptr<Pont> Pont::creer(OuvrirAdresse ouvrir) { return std::shared_ptr<Pont>(new Pont(std::move(ouvrir))); }

// A manager can outlive the bridge, since its web view holds it too. The handler carrying `this`
// is therefore removed before the map's reference is dropped.
Pont::~Pont() {
  for (auto& [gestionnaire, vue] : vues_) {
    g_signal_handlers_disconnect_by_data(gestionnaire, this);
    g_object_unref(gestionnaire);
  }
}

// Held weakly, so the bridge does not keep the core alive; `servir` locks it for each call that
// needs it.
void Pont::attacher_coquille(const std::weak_ptr<lib::Coquille>& coquille) { coquille_ = coquille; }

WebKitUserContentManager* Pont::nouveau_gestionnaire(std::string fenetre, GtkWindow* gtk_fenetre) {
  WebKitUserContentManager* gestionnaire = webkit_user_content_manager_new();
  // Injected before the page's own scripts, so they find `__ORVALIN__` on their first line, and in
  // the top frame alone.
  WebKitUserScript* script =
      webkit_user_script_new(SCRIPT_DU_PONT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(gestionnaire, script);
  webkit_user_script_unref(script);
  // Connected before the handler is registered, so that no message can come in unheard. The name
  // "orvalin" must be the same in the signal detail, in the registration and in the injected
  // script.
  g_signal_connect(gestionnaire, "script-message-with-reply-received::orvalin", G_CALLBACK(Pont::sur_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(gestionnaire, "orvalin", nullptr);
  auto vue = std::make_unique<Vue>();
  vue->label = std::move(fenetre);
  vue->fenetre = gtk_fenetre;
  // The map takes a reference of its own; the one returned belongs to the caller, who must release
  // it.
  vues_[WEBKIT_USER_CONTENT_MANAGER(g_object_ref(gestionnaire))] = std::move(vue);
  return gestionnaire;
}

void Pont::attacher_vue(WebKitUserContentManager* gestionnaire, WebKitWebView* vue) {
  auto it = vues_.find(gestionnaire);
  if (it == vues_.end()) return;
  // The record sits behind a `unique_ptr`, so its address, given to the handler below, does not
  // move when the map changes.
  it->second->vue = vue;
  // A destroyed view or window is forgotten, never reached again.
  g_signal_connect(vue, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                     auto* v = static_cast<Vue*>(p);
                     v->vue = nullptr;
                     v->fenetre = nullptr;
                     v->ecouteurs.clear();
                   }),
                   it->second.get());
}

// Expects a live view: a null argument would match a record whose view is already gone.
Pont::Vue* Pont::vue_de(WebKitWebView* vue) {
  for (auto& [gestionnaire, v] : vues_)
    if (v->vue == vue) return v.get();
  return nullptr;
}

// Entry point for the page's calls. Its own errors are answered directly, since WebKit calls it on
// the main loop; the rest goes through `servir`. TRUE tells WebKit that the reply is taken care
// of, now or later.
gboolean Pont::sur_message(WebKitUserContentManager* gestionnaire, JSCValue* valeur,
                           WebKitScriptMessageReply* reponse, gpointer donnees) {
  auto* pont = static_cast<Pont*>(donnees);
  JSCContext* contexte = jsc_value_get_context(valeur);
  auto it = pont->vues_.find(gestionnaire);
  // The manager is known from its creation, but the record has a view only between `attacher_vue`
  // and the view's destruction.
  if (it == pont->vues_.end() || !it->second->vue || !it->second->fenetre) {
    webkit_script_message_reply_return_error_message(reponse, "vue inconnue");
    return TRUE;
  }
  gchar* texte = jsc_value_to_json(valeur, 0);
  auto message = commun::lire_json(texte ? texte : "null");
  g_free(texte);
  // A value that cannot be written as JSON is read as "null" and fails the object test. A missing
  // `commande` is read as null, hence not a string.
  if (!message.ok() || !message->is_object() || !(*message)["commande"].is_string()) {
    webkit_script_message_reply_return_error_message(reponse, "appel mal formé");
    return TRUE;
  }
  const auto commande = (*message)["commande"].get<std::string>();
  // Missing or non-object arguments become `{}`, so `servir` can count on an object.
  Json arguments = message->contains("args") ? (*message)["args"] : Json::object();
  if (!arguments.is_object()) arguments = Json::object();
  pont->servir(*it->second, commande, commun::ecrire_json(arguments), contexte, reponse);
  return TRUE;
}

// Runs one command. The grant is checked before anything else, and each path answers exactly once,
// though the core and the dialogs do so later.
void Pont::servir(Vue& vue, const std::string& commande, const std::string& arguments_json, JSCContext* contexte,
                  WebKitScriptMessageReply* reponse) {
  const auto refus = refus_d_appel(vue.label, uri_de(vue.vue), commande);
  if (refus) return repondre(reponse, contexte, false, *refus);
  // Read without a check: the text must be valid JSON, which holds because `sur_message` has just
  // written it from a parsed object.
  const Json arguments = *commun::lire_json(arguments_json);
  const auto nul = [&] { repondre(reponse, contexte, true, "null"); };

  if (std::find(lib::COMMANDES_DE_LA_COQUILLE.begin(), lib::COMMANDES_DE_LA_COQUILLE.end(), commande) !=
      lib::COMMANDES_DE_LA_COQUILLE.end()) {
    auto coquille = coquille_.lock();
    if (!coquille) return repondre(reponse, contexte, false, "coquille:runtime_demarrage");
    // The core may answer after this function has returned, so the reply and its context are kept
    // by raw references. The callback releases them and must therefore run exactly once: never
    // would leak them, twice would release them too often.
    auto* r = webkit_script_message_reply_ref(reponse);
    auto* c = JSC_CONTEXT(g_object_ref(contexte));
    lib::invoquer(coquille, commande, arguments, [r, c](lib::ReponseTexte issue) {
      repondre(r, c, issue.ok, std::move(issue.texte));
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
    return;
  }
  if (commande == "plugin:event|listen") {
    if (!arguments.contains("event") || !arguments["event"].is_string())
      return repondre(reponse, contexte, false, "argument « event » manquant");
    // The counter belongs to the bridge, not to the view, so two views never get the same number.
    // The digits alone are already valid JSON for the answer.
    const auto id = prochain_ecouteur_++;
    vue.ecouteurs[id] = arguments["event"].get<std::string>();
    return repondre(reponse, contexte, true, std::to_string(id));
  }
  if (commande == "plugin:event|unlisten") {
    // An absent, non-numeric or unknown id changes nothing and is still answered with null, so
    // unlistening twice does no harm.
    if (arguments.contains("id") && arguments["id"].is_number_unsigned())
      vue.ecouteurs.erase(arguments["id"].get<std::uint64_t>());
    return nul();
  }
  if (commande == "plugin:window|minimize") {
    gtk_window_iconify(vue.fenetre);
    return nul();
  }
  if (commande == "plugin:window|toggle_maximize") {
    if (gtk_window_is_maximized(vue.fenetre))
      gtk_window_unmaximize(vue.fenetre);
    else
      gtk_window_maximize(vue.fenetre);
    return nul();
  }
  if (commande == "plugin:window|start_dragging" || commande == "plugin:window|start_resize_dragging") {
    // The undecorated window is moved by its bar and resized by its edges
    // through the window manager. The press that started the drag is already
    // gone: the drag starts from where the pointer is now, with the first button.
    std::optional<GdkWindowEdge> bord;
    if (commande == "plugin:window|start_resize_dragging") {
      // Checked before the pointer is looked up, so an unknown direction is refused without
      // starting a drag.
      bord = bord_de_fenetre(arguments.value("direction", std::string()));
      if (!bord) return repondre(reponse, contexte, false, "direction de redimensionnement inconnue");
    }
    // There is no GDK window until the widget is realized; the null then runs down the chain and
    // ends in "pas de pointeur".
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(vue.fenetre));
    GdkSeat* siege = gdk ? gdk_display_get_default_seat(gdk_window_get_display(gdk)) : nullptr;
    GdkDevice* pointeur = siege ? gdk_seat_get_pointer(siege) : nullptr;
    if (!pointeur) return repondre(reponse, contexte, false, "pas de pointeur");
    gint x = 0, y = 0;
    gdk_device_get_position(pointeur, nullptr, &x, &y);
    if (bord)
      gtk_window_begin_resize_drag(vue.fenetre, *bord, 1, x, y, GDK_CURRENT_TIME);
    else
      gtk_window_begin_move_drag(vue.fenetre, 1, x, y, GDK_CURRENT_TIME);
    return nul();
  }
  if (commande == "plugin:window|close") {
    // The answer goes first, because the request may destroy the view at once when no listener is
    // registered.
    nul();
    return demander_fermeture(vue.vue);
  }
  if (commande == "plugin:window|destroy") {
    // Answered first for the same reason. The destruction empties `vue` through the handler set in
    // `attacher_vue`, so nothing may use its pointers afterwards.
    nul();
    gtk_widget_destroy(GTK_WIDGET(vue.fenetre));
    return;
  }
  if (commande == "plugin:opener|open_url") {
    const std::string adresse = arguments.value("url", std::string());
    // Being allowed to call the command is not enough: the address must also fall within the scope
    // before it is handed to the opener.
    if (auto refus_adresse = refus_d_adresse(vue.label, commande, adresse))
      return repondre(reponse, contexte, false, *refus_adresse);
    if (!ouvrir_(adresse)) return repondre(reponse, contexte, false, "le navigateur n'a pas pu être ouvert");
    return nul();
  }
  if (commande == "plugin:dialog|open" || commande == "plugin:dialog|save") {
    // The page passes its choices as `options`; a flat object is read the same way.
    const Json& options = arguments.contains("options") && arguments["options"].is_object() ? arguments["options"]
                                                                                            : arguments;
    const bool enregistrer = commande == "plugin:dialog|save";
    // `directory` and `multiple` count only for opening; saving always names a single file.
    const bool dossier = !enregistrer && options.value("directory", false);
    const bool plusieurs = !enregistrer && options.value("multiple", false);
    GtkFileChooserNative* dialogue = gtk_file_chooser_native_new(
        options.value("title", std::string()).c_str(), vue.fenetre,
        enregistrer ? GTK_FILE_CHOOSER_ACTION_SAVE
                    : (dossier ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN),
        nullptr, nullptr);
    auto* choix = GTK_FILE_CHOOSER(dialogue);
    gtk_file_chooser_set_select_multiple(choix, plusieurs);
    if (enregistrer) gtk_file_chooser_set_do_overwrite_confirmation(choix, TRUE);
    if (options.contains("defaultPath") && options["defaultPath"].is_string()) {
      const auto chemin = options["defaultPath"].get<std::string>();
      // For saving, "/home/u/notes.txt" is split into the folder "/home/u" and the proposed name
      // "notes.txt". An existing folder is used whole, without a proposed name, and so is any path
      // given for opening.
      if (enregistrer && !g_file_test(chemin.c_str(), G_FILE_TEST_IS_DIR)) {
        gchar* nom = g_path_get_basename(chemin.c_str());
        gchar* parent = g_path_get_dirname(chemin.c_str());
        gtk_file_chooser_set_current_folder(choix, parent);
        gtk_file_chooser_set_current_name(choix, nom);
        g_free(nom);
        g_free(parent);
      } else {
        gtk_file_chooser_set_current_folder(choix, chemin.c_str());
      }
    }
    ajouter_filtres(choix, options);
    // The dialog does not block: `servir` returns while it is open, and `sur_reponse_du_dialogue`
    // later answers the page and frees `d`.
    auto* d = new Dialogue{webkit_script_message_reply_ref(reponse), JSC_CONTEXT(g_object_ref(contexte)), plusieurs};
    g_signal_connect(dialogue, "response", G_CALLBACK(sur_reponse_du_dialogue), d);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialogue), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialogue));
    return;
  }
  // Reached by a command that the configuration grants but no branch above handles.
  repondre(reponse, contexte, false, "commande inconnue : " + commande);
}

namespace {
// Copies of the event's texts, since the caller's views may be gone by the time the main loop
// runs.
struct Emission {
  std::weak_ptr<Pont> pont;
  std::string fenetre;
  std::string evenement;
  std::string charge;
};
}  // namespace

// May be called from another thread: the views are touched only in the callback, which owns the
// `Emission` and frees it on every way out. The weak pointer lets a queued event be dropped
// quietly if the bridge has gone in the meantime.
void Pont::emettre(std::string_view fenetre, std::string_view evenement, std::string charge) {
  auto* e = new Emission{weak_from_this(), std::string(fenetre), std::string(evenement), std::move(charge)};
  g_main_context_invoke(
      nullptr,
      +[](gpointer p) -> gboolean {
        std::unique_ptr<Emission> emission(static_cast<Emission*>(p));
        auto pont = emission->pont.lock();
        if (!pont) return G_SOURCE_REMOVE;
        for (auto& [gestionnaire, vue] : pont->vues_)
          if (vue->label == emission->fenetre && vue->vue)
            pont->emettre_a_la_vue(vue->vue, emission->evenement, emission->charge);
        return G_SOURCE_REMOVE;
      },
      e);
}

// Delivers one event by running a short script in the page, without waiting for its result. An
// event for a foreign page, or with a payload that is not JSON, is dropped without an error.
void Pont::emettre_a_la_vue(WebKitWebView* vue, std::string_view evenement, const std::string& charge) {
  // A page from anywhere else never hears the shell.
  if (!est_contenu_integre(uri_de(vue))) return;
  // Only a whole JSON text goes in: it is then a plain script expression, and
  // its members keep their order. The name goes through the writer too.
  if (!commun::lire_json(charge).ok()) return;
  // The `&&` makes the script do nothing in a page where the bridge object was not installed.
  const std::string script = "window.__ORVALIN__ && window.__ORVALIN__.recevoir(" +
                             commun::ecrire_json(Json(std::string(evenement))) + ", " + charge + ");";
  webkit_web_view_evaluate_javascript(vue, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Asks the page first when it listens for the event: its script then calls
// `plugin:window|destroy`, unless a listener prevented it. With no listener, or with a foreign
// page in the view, nobody could answer, so the window is destroyed at once.
void Pont::demander_fermeture(WebKitWebView* vue) {
  Vue* v = vue_de(vue);
  if (!v) return;
  const bool ecoute = std::any_of(v->ecouteurs.begin(), v->ecouteurs.end(), [](const auto& e) {
    return e.second == EVENEMENT_FERMETURE_DEMANDEE;
  });
  if (ecoute && est_contenu_integre(uri_de(vue)))
    emettre_a_la_vue(vue, EVENEMENT_FERMETURE_DEMANDEE, "null");
  else
    gtk_widget_destroy(GTK_WIDGET(v->fenetre));
}

}  // namespace orvalin::coquille::gtk
