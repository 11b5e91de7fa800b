#include <stdexcept>

#include "video/adapters/encodeur/encodeur.hpp"

namespace orvalin::video::adapters {

std::optional<double> sonie_du_fichier(const std::filesystem::path&, const std::filesystem::path&) {
  throw std::logic_error("sonie_du_fichier: pas encore construit");
}

}  // namespace orvalin::video::adapters
