#pragma once
// The guided flow's branch that makes a motion-design video inside the
// folder's own Remotion project: the code surveys and calibrates the project,
// the model picks three scenes among the calibrated blocks (and a proof card
// from the documents' notes), the code writes, registers and checks the new
// composition with one still per scene, and the project's own command line
// renders it. When the project cannot serve, the reason goes into the state
// and the engine makes the video instead.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "video/adapters/guide/capacites_video.hpp"
#include "video/adapters/projet/elements_du_projet.hpp"

namespace orvalin::video::adapters::guide {

// The milestones of the branch's progress.
inline constexpr std::array<std::string_view, 4> JALONS_DU_PROJET{"le projet vidéo du dossier", "les scènes",
                                                                 "l'assemblage", "le rendu"};

// Section headers of the branch's sources.
inline constexpr std::string_view BLOCS =
    "## The building blocks of the folder's Remotion project (found in its compositions and rendered alone by the "
    "system; the attached sheet shows them, labelled by id, on a magenta test background that will not appear)";
inline constexpr std::string_view NOTES =
    "## What the documents give to a proof card (one id per note: what it says, and the file that says it)";
inline constexpr std::string_view CARTE =
    "## The proof card shown in scene 2, under its title (drawn by the system, values cite their file)";
inline constexpr std::string_view SCENES_CHOISIES = "## Your scenes, as rendered (the attached frames, one per scene)";

// The calibration as the play's state keeps it (its sheet as the path of the
// PNG file written beside the calibration's frames), and back.
commun::JsonOrdonne json_de_l_etalonnage(const projet::Etalonnage& etalonnage,
                                         const std::optional<std::filesystem::path>& planche);
projet::Etalonnage etalonnage_du_json(const commun::JsonOrdonne& valeur);

// The branch's capabilities, over `options.projet` (a new driver when null).
void ajouter_le_projet(kernel::Domaine& domaine, const OptionsDesCapacites& options);

}  // namespace orvalin::video::adapters::guide
