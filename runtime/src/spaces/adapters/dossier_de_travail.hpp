#pragma once
// The agent's working folder at the head of its runs: where it works, what it
// may do there, and the folder's instructions file (AGENTS.md, else CLAUDE.md)
// with its "@path" inclusions unfolded inside the folder, as quoted data.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/kernel.hpp"

namespace orvalin::spaces::adapters {

inline constexpr std::array<std::string_view, 2> FICHIERS_D_INSTRUCTIONS = {"AGENTS.md", "CLAUDE.md"};
inline constexpr int SAUTS_D_IMPORT = 4;
inline constexpr std::size_t INSTRUCTIONS_MAX = 30000;

struct Instructions {
  std::string nom;    // the file's name
  std::string texte;  // unfolded, cut to INSTRUCTIONS_MAX characters
};

// Null when the folder has no instructions file or it cannot be read.
std::optional<Instructions> instructions_du_dossier(const std::filesystem::path& dossier);

// One user message: the working folder, then its instructions when it has some.
std::vector<kernel::Message> contexte_du_dossier_de_travail(const std::filesystem::path& dossier);

}  // namespace orvalin::spaces::adapters
