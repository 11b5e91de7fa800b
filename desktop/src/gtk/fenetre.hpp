#pragma once
// The main window `principale`, made from the generated configuration: an
// undecorated GTK window holding a web view that shows the compiled-in
// interface, served on the custom scheme under the content security policy.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "commun/resultat.hpp"
#include "gtk/pont.hpp"

namespace orvalin::coquille::gtk {

// Serves the compiled-in assets on the custom scheme of `contexte`; done once
// per web context.
void enregistrer_le_schema(WebKitWebContext* contexte);

class FenetrePrincipale {
 public:
  // From the first window entry of the configuration; "fenêtre absente de la
  // configuration" when there is none. The page is loaded at once.
  static commun::Resultat<std::unique_ptr<FenetrePrincipale>, std::string> creer(std::shared_ptr<Pont> pont);
  ~FenetrePrincipale();
  FenetrePrincipale(const FenetrePrincipale&) = delete;
  FenetrePrincipale& operator=(const FenetrePrincipale&) = delete;

  GtkWindow* fenetre() const { return fenetre_; }
  WebKitWebView* vue() const { return vue_; }
  // False once the window was destroyed.
  bool ouverte() const { return fenetre_ != nullptr; }

 private:
  FenetrePrincipale() = default;
  static gboolean sur_fermeture(GtkWidget*, GdkEvent*, gpointer moi);
  static void sur_destruction(GtkWidget*, gpointer moi);
  static void sur_arret_du_contenu(WebKitWebView*, WebKitWebProcessTerminationReason raison, gpointer moi);

  std::shared_ptr<Pont> pont_;
  GtkWindow* fenetre_ = nullptr;
  WebKitWebView* vue_ = nullptr;
  bool glisser_en_cours_ = false;
  // When the page's process last ended on its own: a page that keeps
  // ending is not loaded again without end.
  std::deque<std::chrono::steady_clock::time_point> arrets_;
  friend struct Depots;
};

}  // namespace orvalin::coquille::gtk
