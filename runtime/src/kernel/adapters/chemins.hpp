#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace orvalin::kernel::adapters {

// The absolute real form of a path: made absolute against the current folder,
// links and ".." resolved as the system would. A path that does not exist yet
// resolves through its existing ancestors; a missing path is no failure.
std::filesystem::path resoudre(const std::filesystem::path& chemin);

// SHA-256 (lowercase hexadecimal) of a file's bytes; nothing when it cannot be read.
std::optional<std::string> empreinte_du_fichier(const std::filesystem::path& chemin);

}  // namespace orvalin::kernel::adapters
