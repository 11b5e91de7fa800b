#pragma once
// The photos and logos of the workstation as the templates read them, through
// the one image opening of the tools (libvips, pixel cap, unsafe loaders shut).

#include "video/application/gabarits.hpp"

namespace orvalin::video::adapters {

class PhotosDuPoste final : public application::Photos {
 public:
  std::optional<std::pair<int, int>> taille_affichee(const std::string& chemin) const override;
  std::optional<Logo> logo(const std::string& chemin) const override;
};

// The one reader the process shares (it keeps no state).
const application::Photos& photos_du_poste();

}  // namespace orvalin::video::adapters
