#pragma once
// The tools that search a folder of the user's disk: `search_file_contents`
// finds the lines of its text files that hold a text, `find_files` finds files
// by a name pattern, newest first. Each checks every file against a permission
// set of its own that grants the root alone, so that secret files and links
// leaving the root are never read nor listed; neither walk follows a link.

#include <cstddef>

#include "kernel/kernel.hpp"

namespace orvalin::tools::adapters {

inline constexpr std::size_t RESULTATS_DE_RECHERCHE_MAX = 100;
inline constexpr std::size_t FICHIERS_TROUVES_MAX = 100;
inline constexpr std::size_t FICHIERS_PARCOURUS_MAX = 20000;
// Characters kept of a line found.
inline constexpr std::size_t EXTRAIT_MAX = 200;

// `search_file_contents`.
class ChercherDansLesFichiers final : public kernel::OutilGenerique {
 public:
  ChercherDansLesFichiers();

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;
};

// `find_files`.
class TrouverDesFichiers final : public kernel::OutilGenerique {
 public:
  TrouverDesFichiers();

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;
};

}  // namespace orvalin::tools::adapters
