#pragma once
// Running this thread's GLib main loop until a condition holds, for the
// shell's tests that drive a server, a client or a window from it.

#include <glib.h>

#include <chrono>

namespace orvalin::coquille::tests {

// Runs the main loop until `fini` holds or the time runs out. The loop blocks
// between events: the server, the client, the window and the events pushed
// from other threads all wake it. A source at the deadline only ends a hang,
// and a short periodic one wakes the loop to look again at what changes
// without telling this process (a web view's page, in its own process).
template <typename F>
bool attendre(F fini, std::chrono::milliseconds delai = std::chrono::seconds(30)) {
  bool echu = false;
  const guint limite = g_timeout_add(
      static_cast<guint>(delai.count()),
      +[](gpointer p) -> gboolean {
        *static_cast<bool *>(p) = true;
        return G_SOURCE_REMOVE;
      },
      &echu);
  const guint reveil = g_timeout_add(
      10, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool tenu = fini();
  while (!tenu && !echu) {
    g_main_context_iteration(nullptr, TRUE);
    tenu = fini();
  }
  g_source_remove(reveil);
  if (!echu) g_source_remove(limite);
  return tenu;
}

}  // namespace orvalin::coquille::tests
