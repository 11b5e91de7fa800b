#pragma once
#include <filesystem>
#include <optional>

namespace orvalin::kernel::adapters {

// The folder of the running executable, or nothing when the system cannot say.
std::optional<std::filesystem::path> dossier_de_l_executable();

}  // namespace orvalin::kernel::adapters
