#pragma once
// The generic tool list of a run: every workstation tool built once by the
// composition root, in the order the model sees them, and the selection that
// fits a run's model.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agents/agents.hpp"
#include "kernel/kernel.hpp"
#include "tools/adapters/fichiers.hpp"
#include "tools/adapters/moteurs.hpp"
#include "tools/domain/politique_web.hpp"

namespace orvalin::tools::application {

struct OptionsDuPoste {
  // Leaves the terminal out of the list.
  bool cloud = false;
  // Closes the list with the web tools.
  bool web = true;
  // The process's one register of known web addresses, which the agent service
  // feeds with the user's addresses; else the web tools get one of their own.
  std::shared_ptr<domain::AdressesConnues> adresses{};
  // The pages the web tools read; none keeps no record.
  std::shared_ptr<domain::PagesLues> pages{};
  // The search engine of web_search; else DuckDuckGo at its production address.
  std::shared_ptr<const adapters::web::MoteurDeRecherche> moteur{};
  // Folder of the full-text index; else `index` beside the executions folder.
  std::optional<std::filesystem::path> index{};
  // Folder of the requirement grids; else `exigences` beside the executions folder.
  std::optional<std::filesystem::path> exigences{};
  // Image paths in, descriptions by file name out; absent, `read_file` cannot
  // describe an image to a model that does not see images.
  adapters::DecrireImages decrire_images{};
  // The video tools (compose_video, render_video, video_frame), after the
  // requirement grid; their domain builds them and hands them in.
  std::vector<std::shared_ptr<kernel::Outil>> video{};
  // The audio and video project tools (make_audio…), after the data tools.
  std::vector<std::shared_ptr<kernel::Outil>> audio{};
};

// New tools on each call, nothing shared with an earlier call; one test journal
// is shared by this call's writing tools and terminal.
std::vector<std::shared_ptr<kernel::Outil>> outils_du_poste(const std::filesystem::path& dossier_des_executions,
                                                            const OptionsDuPoste& options = {});


}  // namespace orvalin::tools::application
