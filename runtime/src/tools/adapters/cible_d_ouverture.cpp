/*
 * Decides what to open for a path by testing its extension first and asking the platform only if
 * that has not settled it.
 */
#include "tools/adapters/cible_d_ouverture.hpp"

#include <algorithm>
#include <filesystem>

#include "platform/platform.hpp"
#include "tools/domain/texte_de_fichier.hpp"

namespace orvalin::tools::adapters {

namespace fs = std::filesystem;

namespace {

std::string extension_sans_point(const fs::path& chemin) {
  std::string extension = domain::extension_minuscule(chemin);
  // The list is written without dots, so ".py" must become "py" to match.
  if (!extension.empty()) extension.erase(0, 1);
  return extension;
}

}  // namespace

std::string cible_d_ouverture(const std::string& chemin) {
  const fs::path p(chemin);
  const std::string extension = extension_sans_point(p);
  const bool executable = extension.empty() ||
                          std::find(EXTENSIONS_EXECUTABLES.begin(), EXTENSIONS_EXECUTABLES.end(), extension) !=
                              EXTENSIONS_EXECUTABLES.end() ||
                          platform::lance_du_code(p);
  // "/a/b/run.py" gives "/a/b"; "/a/b/notes.txt" comes back whole unless the platform reports that
  // it runs code.
  if (!executable) return chemin;
  const fs::path dossier = p.parent_path();
  return dossier.empty() ? chemin : dossier.string();
}

}  // namespace orvalin::tools::adapters
