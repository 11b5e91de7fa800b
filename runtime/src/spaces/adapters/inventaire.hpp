#pragma once
// The walk that draws up a folder's inventory: bounded in depth, files and
// time; links are never followed and only regular files are read; nothing
// found is run, installed or rendered.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "spaces/domain/inventaire.hpp"

namespace orvalin::spaces::adapters {

inline constexpr int PROFONDEUR = 6;
inline constexpr std::size_t LIMITE = 5000;
inline constexpr std::chrono::milliseconds DELAI{2000};
inline constexpr std::size_t LECTURE_MAX = 20000;

struct OptionsDInventaire {
  std::size_t limite = LIMITE;
  std::chrono::milliseconds delai = DELAI;
  std::vector<std::string> ignorer{};  // names of files and folders left out
  std::vector<std::filesystem::path> communs{};  // the profile's common paths
};

domain::Inventaire inventorier(const std::filesystem::path& dossier, const OptionsDInventaire& options = {});
// The inventory of the common paths alone; null when it would be empty.
std::optional<domain::Inventaire> inventorier_le_profil(const std::vector<std::filesystem::path>& communs);
// The Remotion project of a folder (its `id` empty), or null.
std::optional<domain::ProjetVideo> projet_remotion(const std::filesystem::path& dossier,
                                                   const std::filesystem::path& racine);

}  // namespace orvalin::spaces::adapters
