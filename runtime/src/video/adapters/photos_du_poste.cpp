/*
 * Answers for the shown size and the logo data of a picture given by path; sizes are remembered,
 * logos are read anew on each call. A size request takes the file's identity first, and opens the
 * picture only when no entry with that identity is kept. The mutex guards the map because one
 * const instance is shared by the process.
 */
#include "video/adapters/photos_du_poste.hpp"

#include <sys/stat.h>

#include <filesystem>

#include "tools/tools.hpp"

namespace orvalin::video::adapters {

namespace {
std::filesystem::path chemin_de(const std::string& chemin) { return std::filesystem::u8path(chemin); }

// Enough for every photo of a few videos; past it the sizes are read anew.
constexpr std::size_t TAILLES_GARDEES = 512;
}  // namespace

std::optional<std::pair<int, int>> PhotosDuPoste::taille_affichee(const std::string& chemin) const {
  const auto lire = [&]() -> std::optional<std::pair<int, int>> {
    const auto taille = tools::taille_affichee(chemin_de(chemin));
    if (!taille.ok()) return std::nullopt;
    return std::make_pair(taille->largeur, taille->hauteur);
  };
  struct stat etat {};
  // Without a regular file there is no identity to trust later, so the answer is not kept.
  if (::stat(chemin.c_str(), &etat) != 0 || !S_ISREG(etat.st_mode)) return lire();
  // Taken before the read: if the file changes meanwhile, the entry carries the old identity and
  // the next call reads again.
  const Identite identite{static_cast<std::uint64_t>(etat.st_dev), static_cast<std::uint64_t>(etat.st_ino),
                          static_cast<std::int64_t>(etat.st_size),  etat.st_mtim.tv_sec,
                          etat.st_mtim.tv_nsec,                      etat.st_ctim.tv_sec,
                          etat.st_ctim.tv_nsec};
  {
    const std::lock_guard garde(verrou_);
    const auto connue = tailles_.find(chemin);
    if (connue != tailles_.end() && connue->second.identite == identite) return connue->second.taille;
  }
  // Read outside the lock, so a slow picture does not hold up other threads; two may read the same
  // file, and the later one overwrites the entry.
  auto taille = lire();
  const std::lock_guard garde(verrou_);
  if (tailles_.size() >= TAILLES_GARDEES) tailles_.clear();
  // A failed read is kept too, and not retried until the file changes.
  tailles_.insert_or_assign(chemin, Connue{identite, taille});
  return taille;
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
