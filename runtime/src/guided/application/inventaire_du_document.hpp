#pragma once
// The files a guided document may read: the files joined to the request,
// then those of the working folder, walked in sorted order down to three
// levels, never into tool or hidden folders, never through a symbolic link
// (a link to the root of the disk or a loop would lead the walk out of the
// folder or around it forever).

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tools.hpp"

namespace orvalin::guided::application {

// Extensions read as text, and (the profiler's own) the table extensions.
inline constexpr std::array<std::string_view, 8> TEXTES{".md",  ".eml", ".htm",  ".rtf",
                                                        ".txt", ".html", ".pdf", ".docx"};
using tools::TABLEAUX;
// Folders never walked.
inline constexpr std::array<std::string_view, 5> DOSSIERS_ECARTES{".git", ".venv", "venv", "__pycache__",
                                                                  "node_modules"};
// Files of the inventory, and parts of a path under the folder.
inline constexpr std::size_t FICHIERS_MAX = 24;
inline constexpr std::size_t PROFONDEUR_MAX = 3;

// The lowercased extension of `chemin` is one of TABLEAUX.
bool est_un_tableau(std::string_view chemin);

// The joined files, then the files under `dossier` (when it is an existing
// folder) whose path below it has at most PROFONDEUR_MAX parts, none of them
// an excluded folder nor beginning with "."; kept when it is a regular file
// (a link is none), its extension is a text or table one, it is not listed
// yet and `lisible` accepts it. AGENTS.md and README.md first, then fewer
// path parts, then the path's text; the first FICHIERS_MAX.
std::vector<std::string> inventaire(const std::filesystem::path& dossier, const std::vector<std::string>& joints,
                                    const std::function<bool(const std::string&)>& lisible);

}  // namespace orvalin::guided::application
