#pragma once
// The one way the platform layer hands something to the desktop's opener.

#include <string>

namespace orvalin::platform::detail {

// Absolute path of an executable found on PATH, or empty.
std::string chercher_dans_le_path(const std::string& nom);

// Starts `xdg-open argument` detached (double fork, new session, standard
// streams on /dev/null), with an argument vector, never a shell. True when the
// exec itself succeeded; what the application does next is its own affair.
bool lancer_xdg_open(const std::string& argument);

}  // namespace orvalin::platform::detail
