/*
 * Picks the images joined to a request and words the French line that names each one, joined or
 * not; the rank set by the selection is meant for the caption.
 */
#include "llm/adapters/images.hpp"

namespace orvalin::llm::adapters {

ImagesRetenues images_retenues(const std::vector<kernel::Message>& messages, int borne) {
  ImagesRetenues retenues;
  // Returning here also keeps a negative bound out of the cast below, where it would become a huge
  // size and retain everything.
  if (borne <= 0) return retenues;
  std::size_t debut = 0;
  for (std::size_t i = messages.size(); i-- > 0;) {
    if (messages[i].role == kernel::Role::ASSISTANT) {
      debut = i + 1;
      break;
    }
  }
  std::vector<std::pair<std::size_t, std::size_t>> candidates;
  for (std::size_t i = debut; i < messages.size(); ++i)
    for (std::size_t j = 0; j < messages[i].images.size(); ++j) candidates.emplace_back(i, j);
  const std::size_t garde = std::min(candidates.size(), static_cast<std::size_t>(borne));
  int rang = 1;
  // With five candidates and a bound of 3, k starts at 2: the three newest get ranks 1, 2 and 3.
  for (std::size_t k = candidates.size() - garde; k < candidates.size(); ++k) retenues[candidates[k]] = rang++;
  return retenues;
}

std::string legende_d_image(const kernel::ImageVue& image, std::optional<int> rang) {
  std::string taille;
  // A zero in either dimension drops the size from the line.
  if (image.largeur != 0 && image.hauteur != 0)
    taille = ", " + std::to_string(image.largeur) + " × " + std::to_string(image.hauteur) + " px";
  if (rang) return "[image jointe " + std::to_string(*rang) + " : " + image.source + taille + "]";
  return "[image : " + image.source + taille + "]";
}

std::string note_d_image_ancienne(const kernel::ImageVue& image) {
  return "[image " + image.source +
         " déjà vue, non jointe à cette requête : rouvre-la avec view_image ou view_page si tu en as encore "
         "besoin]";
}

}  // namespace orvalin::llm::adapters
