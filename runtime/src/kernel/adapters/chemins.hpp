#pragma once
#include <filesystem>

namespace orvalin::kernel::adapters {

// The absolute real form of a path: made absolute against the current folder,
// links and ".." resolved as the system would. A path that does not exist yet
// resolves through its existing ancestors; a missing path is no failure.
std::filesystem::path resoudre(const std::filesystem::path& chemin);

}  // namespace orvalin::kernel::adapters
