#include "video/adapters/encodeur/encodeur.hpp"

#include <stdexcept>

namespace orvalin::video::adapters {

std::optional<std::filesystem::path> trouver_ffmpeg() { throw std::logic_error("trouver_ffmpeg: pas encore construit"); }
std::optional<std::filesystem::path> ffprobe_de(const std::filesystem::path&) {
  throw std::logic_error("ffprobe_de: pas encore construit");
}
std::optional<double> duree_du_fichier(const std::filesystem::path&, const std::filesystem::path&) {
  throw std::logic_error("duree_du_fichier: pas encore construit");
}

}  // namespace orvalin::video::adapters
