#pragma once
// Font files for the documents tests: the shipped ones, and copies of them
// placed where a test needs a font file.

#include <filesystem>
#include <string>

#include "documents/adapters/polices.hpp"
#include "support/processus.hpp"

namespace orvalin::tests {

// The font files made for the tests (a collection, an fsType-restricted font).
inline const std::filesystem::path POLICES_D_ESSAI =
    ::orvalin::tests::dossier_des_tests() / "documents" / "donnees" / "polices";

// A file of a shipped family: `livree("lora", "Lora-Regular.ttf")`.
inline std::filesystem::path livree(const std::string& dossier, const std::string& fichier) {
  return documents::adapters::dossier_des_polices_livrees() / dossier / fichier;
}

// Copies a font file, making the folders it goes into.
inline void copier(const std::filesystem::path& de, const std::filesystem::path& vers) {
  std::filesystem::create_directories(vers.parent_path());
  std::filesystem::copy_file(de, vers, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace orvalin::tests
