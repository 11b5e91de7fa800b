/*
 * Builds the main window around a web view, feeds that view from the embedded assets and ties its
 * life to the bridge. `creer` registers the scheme, gets a content manager from the bridge, makes
 * the view with it, connects the signals and loads the page last; the page's requests then come
 * back to `servir_actif`, and its navigations to `decider`. Drags, close requests and ends of the
 * web process arrive as signals carrying a raw pointer to the window object, which is why the
 * destructor disconnects them. `fenetre_` and `vue_` turn null once GTK has destroyed the window.
 */
#include "gtk/fenetre.hpp"

#include <libsoup/soup.h>

#include <cstdio>

#include "commun/json.hpp"
#include "configuration_generee.hpp"
#include "gtk/actifs.hpp"
#include "gtk/autorisations.hpp"

namespace orvalin::coquille::gtk {
namespace conf = orvalin::coquille::configuration;

namespace {

// Answers one request on the custom scheme. Both ways out finish the request, with an error or a
// response, because WebKit leaves the load pending until one is given.
void servir_actif(WebKitURISchemeRequest* requete, gpointer) {
  const std::string uri = webkit_uri_scheme_request_get_uri(requete);
  const char* chemin = webkit_uri_scheme_request_get_path(requete);
  // The whole address is checked as well as the path: the path alone says nothing of the host, so
  // "/index.html" asked of another host would otherwise be served.
  const auto actif = est_contenu_integre(uri) && chemin ? trouver_actif(chemin) : std::nullopt;
  if (!actif) {
    GError* erreur = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "introuvable : %s", uri.c_str());
    webkit_uri_scheme_request_finish_error(requete, erreur);
    g_error_free(erreur);
    return;
  }
  // The stream reads the asset in place, without a copy and with no function to free it, so the
  // bytes must outlive the request.
  GInputStream* flux = g_memory_input_stream_new_from_data(actif->octets, static_cast<gssize>(actif->taille), nullptr);
  WebKitURISchemeResponse* reponse = webkit_uri_scheme_response_new(flux, static_cast<gint64>(actif->taille));
  webkit_uri_scheme_response_set_status(reponse, 200, "OK");
  const std::string type(type_de_contenu(actif->chemin));
  // The headers given replace the response's own: the type goes in them too.
  SoupMessageHeaders* entetes = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(entetes, "Content-Type", type.c_str());
  soup_message_headers_append(entetes, "Content-Security-Policy", std::string(conf::EN_TETE_CSP).c_str());
  soup_message_headers_append(entetes, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(reponse, entetes);
  webkit_uri_scheme_response_set_content_type(reponse, type.c_str());
  webkit_uri_scheme_request_finish_with_response(requete, reponse);
  // WebKit holds its own references by now; these two give up the local ones.
  g_object_unref(reponse);
  g_object_unref(flux);
}

// The view never leaves the compiled-in content: any other navigation, a new
// window or a frame from elsewhere is refused.
gboolean decider(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Responses get WebKit's default handling. This test must come before the cast below, since a
  // response decision is not a navigation decision.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A new-window request fails the type test, so it is refused even for a page of the application.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri &&
      (est_contenu_integre(uri) || std::string_view(uri) == "about:blank"))
    return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

// Files dropped on the window: the paths and the drop position in physical
// pixels, delivered to the page in place of WebKit's own handling (which would
// open the file in the view).
struct Depots {
  // Runs again at each pointer move, so `glisser_en_cours_` limits the entry event to one per
  // drag. Stopping the emission keeps WebKit's own handler from running after this one.
  static gboolean mouvement(GtkWidget* w, GdkDragContext* ctx, gint x, gint y, guint temps, gpointer p) {
    auto* moi = static_cast<FenetrePrincipale*>(p);
    g_signal_stop_emission_by_name(w, "drag-motion");
    if (!moi->glisser_en_cours_) {
      moi->glisser_en_cours_ = true;
      moi->pont_->emettre_a_la_vue(moi->vue_, EVENEMENT_GLISSER_ENTREE, position(w, x, y).dump());
    }
    // Tells the source that a drop would be taken here, as a copy; together with TRUE it marks
    // this spot as a drop zone.
    gdk_drag_status(ctx, GDK_ACTION_COPY, temps);
    return TRUE;
  }
  // The exit is announced only if an entry was, so the page sees the two in pairs.
  static void sortie(GtkWidget* w, GdkDragContext*, guint, gpointer p) {
    auto* moi = static_cast<FenetrePrincipale*>(p);
    g_signal_stop_emission_by_name(w, "drag-leave");
    if (moi->glisser_en_cours_) moi->pont_->emettre_a_la_vue(moi->vue_, EVENEMENT_GLISSER_SORTIE, "null");
    moi->glisser_en_cours_ = false;
  }
  // The drop itself carries no data: this asks for the URI list, and GTK delivers it later to
  // `donnees`.
  static gboolean lacher(GtkWidget* w, GdkDragContext* ctx, gint, gint, guint temps, gpointer) {
    g_signal_stop_emission_by_name(w, "drag-drop");
    gtk_drag_get_data(w, ctx, gdk_atom_intern_static_string("text/uri-list"), temps);
    return TRUE;
  }
  static void donnees(GtkWidget* w, GdkDragContext* ctx, gint x, gint y, GtkSelectionData* selection, guint,
                      guint temps, gpointer p) {
    auto* moi = static_cast<FenetrePrincipale*>(p);
    g_signal_stop_emission_by_name(w, "drag-data-received");
    moi->glisser_en_cours_ = false;
    commun::JsonOrdonne chemins = commun::JsonOrdonne::array();
    gchar** uris = gtk_selection_data_get_uris(selection);
    // A null list skips the loop. An entry that is not a local file URI gives no path and is left
    // out, so a dropped web link adds nothing to `paths`.
    for (gchar** u = uris; u && *u; ++u) {
      gchar* chemin = g_filename_from_uri(*u, nullptr, nullptr);
      if (chemin) chemins.push_back(chemin);
      g_free(chemin);
    }
    g_strfreev(uris);
    // The source hears failure when no path came out, and FALSE tells it not to delete its data.
    // The page gets the event in both cases, possibly with an empty `paths`.
    gtk_drag_finish(ctx, !chemins.empty(), FALSE, temps);
    commun::JsonOrdonne charge = {{"paths", chemins}, {"position", position(w, x, y)}};
    moi->pont_->emettre_a_la_vue(moi->vue_, EVENEMENT_DEPOT,
                                 commun::ecrire_json(charge, commun::FormeJson::compacte()));
  }
  // GTK counts in logical pixels: at a scale factor of 2, the point (100, 40) becomes (200, 80).
  static commun::JsonOrdonne position(GtkWidget* w, gint x, gint y) {
    const int echelle = gtk_widget_get_scale_factor(w);
    return {{"x", x * echelle}, {"y", y * echelle}};
  }
};

void enregistrer_le_schema(WebKitWebContext* contexte) {
  const std::string schema(conf::SCHEMA);
  webkit_web_context_register_uri_scheme(contexte, schema.c_str(), servir_actif, nullptr, nullptr);
  WebKitSecurityManager* securite = webkit_web_context_get_security_manager(contexte);
  // Declared secure so that WebKit does not treat the page as insecure content, and CORS-enabled
  // so that cross-origin requests to the scheme are possible.
  webkit_security_manager_register_uri_scheme_as_secure(securite, schema.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(securite, schema.c_str());
}

commun::Resultat<std::unique_ptr<FenetrePrincipale>, std::string> FenetrePrincipale::creer(
    std::shared_ptr<Pont> pont) {
  if (conf::FENETRES.empty()) return std::string("fenêtre absente de la configuration");
  const auto& entree = conf::FENETRES.front();
  // Every window made here uses the default web context, so the flag keeps a second call from
  // registering the same scheme on it again.
  static bool schema_enregistre = false;
  if (!schema_enregistre) {
    enregistrer_le_schema(webkit_web_context_get_default());
    schema_enregistre = true;
  }

  // The constructor is private, which rules out `std::make_unique`.
  std::unique_ptr<FenetrePrincipale> f(new FenetrePrincipale());
  f->pont_ = std::move(pont);
  f->fenetre_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(f->fenetre_, std::string(entree.titre).c_str());
  gtk_window_set_default_size(f->fenetre_, entree.largeur, entree.hauteur);
  gtk_window_set_decorated(f->fenetre_, entree.decorations);
  gtk_window_set_resizable(f->fenetre_, entree.redimensionnable);
  gtk_window_set_deletable(f->fenetre_, entree.fermable);
  gtk_window_set_accept_focus(f->fenetre_, entree.focus);

  // The manager has to exist before the view, because the view accepts one only at construction.
  WebKitUserContentManager* gestionnaire = f->pont_->nouveau_gestionnaire(std::string(entree.label), f->fenetre_);
  f->vue_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", gestionnaire, nullptr));
  // Must precede the load: until the view is attached, the bridge answers the page's calls with
  // "vue inconnue".
  f->pont_->attacher_vue(gestionnaire, f->vue_);
  // Gives up the reference `nouveau_gestionnaire` returned; the view and the bridge keep theirs.
  g_object_unref(gestionnaire);
  WebKitSettings* reglages = webkit_web_view_get_settings(f->vue_);
  webkit_settings_set_enable_developer_extras(reglages, FALSE);
  // The variable's mere presence counts, even with an empty value.
  if (g_getenv("ORVALIN_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(reglages, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(reglages, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(reglages, FALSE);
  g_signal_connect(f->vue_, "decide-policy", G_CALLBACK(decider), nullptr);
  if (entree.depot_de_fichiers) {
    g_signal_connect(f->vue_, "drag-motion", G_CALLBACK(Depots::mouvement), f.get());
    g_signal_connect(f->vue_, "drag-leave", G_CALLBACK(Depots::sortie), f.get());
    g_signal_connect(f->vue_, "drag-drop", G_CALLBACK(Depots::lacher), f.get());
    g_signal_connect(f->vue_, "drag-data-received", G_CALLBACK(Depots::donnees), f.get());
  }
  gtk_container_add(GTK_CONTAINER(f->fenetre_), GTK_WIDGET(f->vue_));
  g_signal_connect(f->vue_, "web-process-terminated", G_CALLBACK(sur_arret_du_contenu), f.get());
  g_signal_connect(f->fenetre_, "delete-event", G_CALLBACK(sur_fermeture), f.get());
  g_signal_connect(f->fenetre_, "destroy", G_CALLBACK(sur_destruction), f.get());

  const std::string page = origine_integree() + "/" + std::string(entree.page);
  webkit_web_view_load_uri(f->vue_, page.c_str());
  if (entree.visible) gtk_widget_show_all(GTK_WIDGET(f->fenetre_));
  if (entree.visible && entree.focus) gtk_window_present(f->fenetre_);
  return f;
}

// After an earlier destruction `fenetre_` is null and nothing is left to do. Otherwise the
// handlers go first, so that destroying the window does not call back into this object. `pont_` is
// released only after this body, so the bridge is still there to note that the view is gone.
FenetrePrincipale::~FenetrePrincipale() {
  if (fenetre_) {
    g_signal_handlers_disconnect_by_data(fenetre_, this);
    if (vue_) g_signal_handlers_disconnect_by_data(vue_, this);
    gtk_widget_destroy(GTK_WIDGET(fenetre_));
  }
}

// TRUE stops GTK's default, which would destroy the window before the page had its say.
gboolean FenetrePrincipale::sur_fermeture(GtkWidget*, GdkEvent*, gpointer moi) {
  auto* f = static_cast<FenetrePrincipale*>(moi);
  f->pont_->demander_fermeture(f->vue_);
  return TRUE;  // the page, or the bridge, destroys the window when it may
}

// The page's web process died (a crash, or its memory limit): the window
// would stay blank for good, so the page is loaded again; the runtime and
// the account were never in that process. Three ends within a minute stop
// the reloading, which would only loop.
void FenetrePrincipale::sur_arret_du_contenu(WebKitWebView* vue, WebKitWebProcessTerminationReason raison,
                                             gpointer moi) {
  auto* f = static_cast<FenetrePrincipale*>(moi);
  if (raison == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* cause = raison == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "limite de mémoire dépassée" : "plantage";
  // Ends at 0, 40 and 70 s: at 70 the first is over a minute old and dropped, two remain and the
  // page is reloaded. Ends at 0, 20 and 50 s leave three, and the reloading stops.
  const auto maintenant = std::chrono::steady_clock::now();
  while (!f->arrets_.empty() && maintenant - f->arrets_.front() > std::chrono::minutes(1)) f->arrets_.pop_front();
  f->arrets_.push_back(maintenant);
  if (f->arrets_.size() >= 3) {
    std::fprintf(stderr, "[coquille] contenu de la fenêtre arrêté (%s), 3 fois en une minute : pas de rechargement\n",
                 cause);
    return;
  }
  std::fprintf(stderr, "[coquille] contenu de la fenêtre arrêté (%s) : page rechargée\n", cause);
  webkit_web_view_reload(vue);
}

// Reached when the bridge destroys the window. Clearing both pointers makes `ouverte` false and
// keeps the destructor from destroying the window a second time.
void FenetrePrincipale::sur_destruction(GtkWidget*, gpointer moi) {
  auto* f = static_cast<FenetrePrincipale*>(moi);
  f->fenetre_ = nullptr;
  f->vue_ = nullptr;
}

}  // namespace orvalin::coquille::gtk
