#pragma once
// Opening a file with the application the desktop associates with it, and
// showing a file in the file manager.

#include <filesystem>
#include <functional>

namespace orvalin::platform {

enum class Geste { OUVRIR, MONTRER };

// What the tests put in place of the desktop: the gesture and the path really
// handed to the desktop (a program's folder, not the program).
using CrochetDOuverture = std::function<bool(Geste geste, const std::filesystem::path& chemin)>;

// True for a file that would run code when opened: an executable file, or a
// ".desktop", ".sh", ".AppImage" or ".run" file (any case).
bool lance_du_code(const std::filesystem::path& chemin);

// Opens the path with its associated application (xdg-open, started with an
// argument vector, no shell, detached). A file that would run code is never
// opened: its folder is, instead. False when nothing could be started.
bool ouvrir_avec_l_application(const std::filesystem::path& chemin);

// Shows the path selected in the file manager (the FileManager1 ShowItems call
// on the session bus); without a file manager answering it, opens its folder.
bool montrer_dans_le_gestionnaire(const std::filesystem::path& chemin);

// Replaces both gestures for the whole process (tests); an empty function
// restores the desktop's. Returns the previous hook.
CrochetDOuverture remplacer_l_ouvreur_de_fichiers(CrochetDOuverture crochet);

}  // namespace orvalin::platform
