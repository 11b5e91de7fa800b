#pragma once
// The photos and logos of the workstation as the templates read them, through
// the one image opening of the tools (libvips, pixel cap, unsafe loaders shut).

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "video/application/gabarits.hpp"

namespace orvalin::video::adapters {

class PhotosDuPoste final : public application::Photos {
 public:
  // The shown size is kept per file with the file's identity as `stat` gives
  // it (device, inode, size, modification and change times, to the
  // nanosecond): a file replaced, rewritten or touched is read again (but for
  // a rewrite to the same size within one tick of the file system's clock).
  std::optional<std::pair<int, int>> taille_affichee(const std::string& chemin) const override;
  std::optional<Logo> logo(const std::string& chemin) const override;

 private:
  struct Identite {
    std::uint64_t peripherique = 0, inode = 0;
    std::int64_t octets = 0, modifie_s = 0, modifie_ns = 0, change_s = 0, change_ns = 0;
    bool operator==(const Identite&) const = default;
  };
  struct Connue {
    Identite identite;
    std::optional<std::pair<int, int>> taille;
  };
  mutable std::mutex verrou_;
  mutable std::unordered_map<std::string, Connue> tailles_;
};

// The one reader the process shares.
const application::Photos& photos_du_poste();

}  // namespace orvalin::video::adapters
