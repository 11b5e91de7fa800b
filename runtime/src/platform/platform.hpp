#pragma once
// The platform's per-user facilities, served on Linux: the home folder, the
// roaming and local application-data roots and the Documents folder.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/modules.hpp"
#include "platform/navigateur.hpp"
#include "platform/groupe_de_processus.hpp"
#include "platform/processus.hpp"
#include "platform/ouverture.hpp"
#include "platform/travaux.hpp"
#include "platform/verrou_de_fichier.hpp"
#include "platform/trousseau.hpp"

namespace orvalin::platform {

// An environment as a mapping of names to values (the process's, or a test's).
using Environnement = std::map<std::string, std::string>;

// The process environment.
Environnement environnement_du_processus();

// Value of `nom` when set and not empty.
std::optional<std::string> variable(const Environnement& env, const std::string& nom);

// The user's home folder: HOME when set and not empty, else the password database.
std::filesystem::path dossier_personnel(const Environnement& env);

// Where roaming application data lives when APPDATA is not given:
// XDG_CONFIG_HOME when absolute, else ~/.config.
std::filesystem::path racine_itinerante_par_defaut(const Environnement& env);

// Where local application data lives when LOCALAPPDATA is not given:
// XDG_DATA_HOME when absolute, else ~/.local/share.
std::filesystem::path racine_locale_par_defaut(const Environnement& env);

// The user's Documents folder as the XDG user dirs name it (user-dirs.dirs,
// XDG_DOCUMENTS_DIR), else ~/Documents. The home path is not guessed when the
// user moved the folder.
std::filesystem::path dossier_documents(const Environnement& env);

}  // namespace orvalin::platform

namespace orvalin::platform {

// The data shipped with the runtime (agent cards, language tables, fonts…):
// ORVALIN_DONNEES when set, else the "data" folder beside the running program
// (in a build, links to runtime/data and the folders the build fills).
std::filesystem::path dossier_des_donnees(const Environnement& env = environnement_du_processus());

}  // namespace orvalin::platform

namespace orvalin::platform {

// The user's interface language name as the system gives it ("fr_FR.UTF-8"):
// the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty.
std::optional<std::string> langue_d_interface(const Environnement& env = environnement_du_processus());

// Puts the calling thread behind every other thread of the process when they
// compete for a core: work that nothing waits for yet (data read ahead of its
// first use) then never delays the start-up. Best effort: a system that
// refuses leaves the thread as it was.
void fil_d_arriere_plan();

}  // namespace orvalin::platform
