#pragma once
// Public face of the runtime's start-up: process entry, per-user locations,
// logging with its secret mask and the legacy-folder move (the script mode is the tools' own).

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>

#include "api/api.hpp"
#include "bootstrap/composition.hpp"
#include "bootstrap/migrations_de_donnees.hpp"
#include "commun/commun.hpp"
#include "platform/platform.hpp"

namespace orvalin::bootstrap {

using commun::Emplacements;

using api::VERSION_DU_RUNTIME;

// The process entry: script mode or a session. Returns the exit status.
int principal(int argc, char** argv);

// --- Locations ---------------------------------------------------------

// The locations on this machine: APPDATA / LOCALAPPDATA when set and not
// empty, else the XDG roaming and local roots, each followed by "Orvalin";
// the Documents folder followed by "Orvalin".
Emplacements emplacements_du_poste(
    const platform::Environnement& env = platform::environnement_du_processus(),
    std::optional<std::filesystem::path> documents = std::nullopt);

std::filesystem::path dossier_documents_du_poste(
    const platform::Environnement& env = platform::environnement_du_processus());

// The legacy data folder: ~/.orvalin/donnees.
std::filesystem::path ancien_dossier(
    const platform::Environnement& env = platform::environnement_du_processus());

// Moves what the legacy folder holds into the locations, never overwriting
// anything, never failing.
void migrer_l_ancien_dossier(const std::filesystem::path& ancien, const Emplacements& emplacements);

// --- Logging -----------------------------------------------------------

inline constexpr std::string_view MASQUE = "[MASQUÉ]";

// The text with every recognised secret replaced by the mask.
std::string masquer(std::string_view texte);

// Sets up the product logger's destinations (replacing any earlier ones):
// a stream when given, a rotating file (2,000,000 bytes, 2 backups, UTF-8)
// when given, each with its own secret mask. Level INFO. Fails when the log
// file's folder or the file cannot be made.
commun::Resultat<std::shared_ptr<spdlog::logger>> configurer_journal(
    std::optional<std::filesystem::path> fichier, std::ostream* flux);

// Logs `message` at error level with the exception's type and text; the mask
// covers them like any message.
void journaliser_exception(spdlog::logger& journal, std::string_view message, const std::exception& e);

}  // namespace orvalin::bootstrap
