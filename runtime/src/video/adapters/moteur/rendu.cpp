// Encoding through ffmpeg.
#include <stdexcept>

#include "video/adapters/moteur/moteur.hpp"

namespace orvalin::video::adapters {

Rapport Moteur::rendre(const std::filesystem::path&, const OptionsDeRendu&) {
  throw std::logic_error("rendre: pas encore construit");
}
std::optional<Image> image_d_une_video(const std::filesystem::path&, const std::filesystem::path&, double) {
  throw std::logic_error("image_d_une_video: pas encore construit");
}

}  // namespace orvalin::video::adapters
