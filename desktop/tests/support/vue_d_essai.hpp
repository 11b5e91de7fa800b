#pragma once
// What the window tests share: running JavaScript in a web view, and its
// screenshot, while the main loop runs.

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <string>

#include "support/boucle_principale.hpp"

namespace orvalin::coquille::tests {

// Runs an async function body in the page and answers its JSON result, or
// "!" followed by the error text. A call given up at its deadline leaves its
// state to the callback, which frees it when the answer comes at last.
inline std::string executer(WebKitWebView *vue, const std::string &corps,
                            std::chrono::milliseconds delai = std::chrono::seconds(20)) {
  struct Etat {
    bool fini = false;
    bool abandonne = false;
    std::string resultat;
  };
  auto *etat = new Etat;
  webkit_web_view_call_async_javascript_function(
      vue, corps.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject *source, GAsyncResult *r, gpointer p) {
        auto *e = static_cast<Etat *>(p);
        GError *erreur = nullptr;
        JSCValue *valeur = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), r, &erreur);
        if (valeur) {
          gchar *json = jsc_value_is_undefined(valeur) ? g_strdup("null") : jsc_value_to_json(valeur, 0);
          e->resultat = json ? json : "null";
          g_free(json);
          g_object_unref(valeur);
        } else {
          e->resultat = std::string("!") + (erreur ? erreur->message : "?");
        }
        g_clear_error(&erreur);
        if (e->abandonne) {
          delete e;
          return;
        }
        e->fini = true;
      },
      etat);
  if (!attendre([&] { return etat->fini; }, delai)) {
    etat->abandonne = true;
    return "!délai";
  }
  std::string resultat = std::move(etat->resultat);
  delete etat;
  return resultat;
}

// The visible part of the view as the page painted it.
struct Capture {
  int largeur = 0;
  int hauteur = 0;
  // Distinct colours on a grid of one pixel in 8: a blank view gives one.
  std::size_t couleurs = 0;
};

// Takes the screenshot and, when `png` is not empty, saves it there. None
// (a size of 0) when the view gives none in time.
inline Capture capturer(WebKitWebView *vue, const std::string &png = "") {
  struct Etat {
    bool fini = false;
    bool abandonne = false;
    cairo_surface_t *surface = nullptr;
  };
  auto *etat = new Etat;
  webkit_web_view_get_snapshot(
      vue, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject *source, GAsyncResult *r, gpointer p) {
        auto *e = static_cast<Etat *>(p);
        e->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), r, nullptr);
        if (e->abandonne) {
          if (e->surface) cairo_surface_destroy(e->surface);
          delete e;
          return;
        }
        e->fini = true;
      },
      etat);
  Capture c;
  if (!attendre([&] { return etat->fini; })) {
    etat->abandonne = true;
    return c;
  }
  cairo_surface_t *surface = etat->surface;
  delete etat;
  if (!surface) return c;
  cairo_surface_flush(surface);
  c.largeur = cairo_image_surface_get_width(surface);
  c.hauteur = cairo_image_surface_get_height(surface);
  const int pas = cairo_image_surface_get_stride(surface);
  const unsigned char *pixels = cairo_image_surface_get_data(surface);
  std::set<std::uint32_t> couleurs;
  for (int y = 0; y < c.hauteur; y += 8)
    for (int x = 0; x < c.largeur; x += 8)
      couleurs.insert(*reinterpret_cast<const std::uint32_t *>(pixels + y * pas + x * 4));
  c.couleurs = couleurs.size();
  if (!png.empty()) cairo_surface_write_to_png(surface, png.c_str());
  cairo_surface_destroy(surface);
  return c;
}

}  // namespace orvalin::coquille::tests
