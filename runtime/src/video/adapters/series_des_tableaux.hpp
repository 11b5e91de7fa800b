#pragma once
// The tables a video may take its figures from: the `.csv` files at the root
// of the working folder, each read whole only under TAILLE_MAX bytes.

#include <filesystem>
#include <optional>
#include <vector>

#include "video/domain/series.hpp"

namespace orvalin::video::adapters::series {

// The regular files directly in `dossier` whose extension is .csv in any case,
// sorted by name in any case; empty when `dossier` is not a folder.
std::vector<std::filesystem::path> fichiers_de_donnees(const std::filesystem::path& dossier);

// The table of the file, or none: larger than TAILLE_MAX, unreadable, or not a
// usable table (domain::series::tableau_du_texte).
std::optional<domain::series::Tableau> lire_le_tableau(const std::filesystem::path& chemin);

}  // namespace orvalin::video::adapters::series
