#pragma once
// The capabilities of the guided video flow: the named pieces (`video.*`) a
// card's step sequence calls to make a short video with a small local model.
// A capability reads and writes the play's state and never asks the model
// anything itself; the card holds the order of the steps, the interpreter
// their kinds. Every call of `make_video` plays over a state of its own, and
// the domain holds nothing mutable.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "spaces/spaces.hpp"
#include "video/adapters/moteur_video.hpp"
#include "video/adapters/projet/projet_du_dossier.hpp"

namespace orvalin::video::adapters::guide {

// A tool's execution: the arguments mapping and the call's context.
using OperationOutil = std::function<kernel::ResultatOutil(const commun::Json&, const kernel::ContexteOutil&)>;

struct OptionsDesCapacites {
  // The company profile; null when there is none, or when nothing in it is
  // filled, so that an empty profile never counts as material.
  std::function<std::optional<commun::JsonOrdonne>()> profil{};
  // `render_video`'s and the local `compose_video`'s executions.
  OperationOutil rendre{};
  OperationOutil composer{};
  // A folder's inventory, or null; none by default.
  std::function<std::optional<spaces::Inventaire>(const std::filesystem::path& dossier)> inventaire{};
  // The member's chosen specialisation, or null; none by default.
  std::function<std::optional<std::string>()> specialisation{};
  // The shared productions folder (the Documents folder), or none.
  std::optional<std::filesystem::path> dossier_partage{};
  // The user's own private folder under which a video asked in the shared
  // folder gets its conversation's working folder (owner-only, links
  // refused). Empty: the video's folder serves as working folder.
  std::filesystem::path dossier_des_conversations{};
  // The engine the requirement grid lays compositions out with; the module's
  // when null.
  std::shared_ptr<MoteurVideo> moteur{};
  // The driver of the folder's own video project; a new one, over a new Node
  // launcher, when null.
  std::shared_ptr<projet::ProjetDuDossier> projet{};
  // Accepted and unused: the interpreter serves the user's messages itself.
  std::function<std::vector<std::string>(const std::string& conversation_id)> demandes{};
};

// Every capability of the flow, in one domain.
kernel::Domaine capacites_video(OptionsDesCapacites options);

// The material: the call's arguments, the photos, the folder's exploration,
// its documents, data file and earlier episodes.
void ajouter_la_matiere(kernel::Domaine& domaine, const OptionsDesCapacites& options);
// The brief, the composition, the grid, the narration and the render. Reads
// the sources `video.lus`, `video.photos_du_montage` and `video.donnees_lues`
// the domain holds already.
void ajouter_le_brief(kernel::Domaine& domaine, const OptionsDesCapacites& options);

}  // namespace orvalin::video::adapters::guide
