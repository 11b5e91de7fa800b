#include "documents/adapters/images.hpp"

namespace orvalin::documents::adapters {

bool erreurs_d_image(const commun::Erreur& erreur) {
  return erreur.code == tools::CODE_IMAGE_ILLISIBLE || ImageTropGrande::est(erreur);
}

void image_ignoree(const std::filesystem::path& chemin, const commun::Erreur& erreur) {
  commun::journal("orvalin.documents")->warn("image ignorée ({}) : {}", chemin.string(), erreur.message);
}

knowledge::ImageRgb recadree(const knowledge::ImageRgb& image, const std::array<int, 4>& boite) {
  const auto [l, t, r, b] = boite;
  knowledge::ImageRgb coupee;
  coupee.largeur = r - l;
  coupee.hauteur = b - t;
  coupee.pixels.reserve(static_cast<std::size_t>(coupee.largeur) * static_cast<std::size_t>(coupee.hauteur) * 3);
  for (int y = t; y < b; ++y) {
    const auto debut = image.pixels.begin() +
                       static_cast<std::ptrdiff_t>((static_cast<std::size_t>(y) * image.largeur + l) * 3);
    coupee.pixels.insert(coupee.pixels.end(), debut, debut + static_cast<std::ptrdiff_t>(coupee.largeur) * 3);
  }
  return coupee;
}

}  // namespace orvalin::documents::adapters
