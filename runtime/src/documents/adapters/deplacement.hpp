#pragma once
// Moving a document's files to another folder, possibly on another file
// system, all or nothing: when one file cannot follow, the files already
// moved go back where they were.

#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::documents::adapters {

// The code of a move the system refuses (the file is held by another
// application, or the folder denies it): EACCES, EPERM, EBUSY.
inline constexpr std::string_view DEPLACEMENT_REFUSE = "deplacement_refuse";
// The code of any other failed move.
inline constexpr std::string_view DEPLACEMENT_IMPOSSIBLE = "deplacement_impossible";

// Moves one file to a destination that does not exist yet. Across file
// systems (EXDEV) the file is copied whole, flushed to disk and only then
// removed from its old place; a source that cannot be removed leaves the
// copy removed and the move refused. `appels.renommer` is the first rename.
commun::Resultat<void> deplacer_un_fichier(const std::filesystem::path& source,
                                           const std::filesystem::path& destination,
                                           const commun::AppelsFichier& appels = commun::AppelsFichier::du_systeme());

using Deplaceur = std::function<commun::Resultat<void>(const std::filesystem::path&, const std::filesystem::path&)>;

// Moves each (source, destination) pair in order. When a pair fails, the
// pairs already moved are moved back, the last first, and that pair's
// failure is returned.
commun::Resultat<void> deplacer_ensemble(
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& paires, const Deplaceur& deplaceur);

}  // namespace orvalin::documents::adapters
