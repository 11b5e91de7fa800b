#pragma once
// The system browser.

#include <functional>
#include <string>

namespace orvalin::platform {

using OuvreurDeNavigateur = std::function<bool(const std::string& adresse)>;

// Opens an https address in the user's browser (xdg-open, started without a
// shell and detached). False when the address is not https or the opener
// could not be started. A hook set by the tests takes its place.
bool ouvrir_dans_le_navigateur(const std::string& adresse);

// Replaces the opener for the whole process (tests); an empty function
// restores the system's. Returns the previous hook.
OuvreurDeNavigateur remplacer_l_ouvreur_de_navigateur(OuvreurDeNavigateur crochet);

}  // namespace orvalin::platform
