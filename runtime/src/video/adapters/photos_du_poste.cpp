#include "video/adapters/photos_du_poste.hpp"

#include <filesystem>

#include "tools/tools.hpp"

namespace orvalin::video::adapters {

namespace {
std::filesystem::path chemin_de(const std::string& chemin) { return std::filesystem::u8path(chemin); }
}  // namespace

std::optional<std::pair<int, int>> PhotosDuPoste::taille_affichee(const std::string& chemin) const {
  const auto taille = tools::taille_affichee(chemin_de(chemin));
  if (!taille.ok()) return std::nullopt;
  return std::make_pair(taille->largeur, taille->hauteur);
}

std::optional<application::Photos::Logo> PhotosDuPoste::logo(const std::string& chemin) const {
  const auto image = tools::ouvrir_image(chemin_de(chemin));
  if (!image.ok()) return std::nullopt;
  const auto alphas = tools::alphas_des_coins(**image);
  if (!alphas.ok()) return std::nullopt;
  return Logo{(*image)->largeur(), (*image)->hauteur(), *alphas};
}

const application::Photos& photos_du_poste() {
  static const PhotosDuPoste photos;
  return photos;
}

}  // namespace orvalin::video::adapters
