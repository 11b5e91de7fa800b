#pragma once
// The report of a video made inside the user's Remotion project: where it was
// made, what each scene shows and with which of the project's components, the
// proof card, the checks the system ran and what of the folder served.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "video/adapters/projet/elements_du_projet.hpp"

namespace orvalin::video::adapters::projet {

// The report's lines joined with line breaks. `projet` is written relative to
// `dossier_de_travail` with forward slashes (in full when it lies elsewhere),
// the composition file relative to `projet`; `scenes` are the chosen scenes
// the composition was written from; `documents_lus` pairs each document's
// path with its text.
std::string compte_rendu_du_projet(const std::filesystem::path& projet, const std::filesystem::path& dossier_de_travail,
                                   const Assemblage& assemblage, const std::vector<commun::Json>& scenes,
                                   const Etalonnage& etalonnage,
                                   const std::vector<std::pair<std::string, std::string>>& documents_lus,
                                   const std::optional<Carte>& carte);

}  // namespace orvalin::video::adapters::projet
