#pragma once
// The regular files a list of paths stands for: each file, then the files
// directly inside each folder (in name order). Links inside a folder are not
// followed.

#include <filesystem>
#include <vector>

namespace orvalin::spaces::adapters {

std::vector<std::filesystem::path> fichiers_des_chemins(const std::vector<std::filesystem::path>& chemins);

}  // namespace orvalin::spaces::adapters
