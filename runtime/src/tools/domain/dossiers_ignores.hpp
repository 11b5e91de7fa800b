#pragma once
// Folders that walks of the user's disk never enter: environments, builds and
// caches, whose files are not the user's work.

#include <array>
#include <string_view>

namespace orvalin::tools::domain {

// Compared with a folder's name in lower case.
inline constexpr std::array<std::string_view, 7> DOSSIERS_IGNORES{
    "site-packages", "env", "dist", "venv", "build", "__pycache__", "node_modules"};

}  // namespace orvalin::tools::domain
