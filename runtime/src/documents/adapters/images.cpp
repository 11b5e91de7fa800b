/*
 * Sorts the errors that cost a document just one image from all others, and logs an omitted image
 * as a warning.
 */
#include "documents/adapters/images.hpp"

namespace orvalin::documents::adapters {

bool erreurs_d_image(const commun::Erreur& erreur) {
  return erreur.code == tools::CODE_IMAGE_ILLISIBLE || ImageTropGrande::est(erreur);
}

void image_ignoree(const std::filesystem::path& chemin, const commun::Erreur& erreur) {
  commun::journal("orvalin.documents")->warn("image ignorée ({}) : {}", chemin.string(), erreur.message);
}

}  // namespace orvalin::documents::adapters
