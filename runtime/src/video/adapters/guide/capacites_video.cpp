/*
 * Builds the flow's domain by passing one set of options through three registration functions,
 * then adding the starts.
 */
#include "video/adapters/guide/capacites_video.hpp"

#include "video/adapters/guide/faire_video.hpp"
#include "video/adapters/guide/projet_du_guide.hpp"

namespace orvalin::video::adapters::guide {

kernel::Domaine capacites_video(OptionsDesCapacites options) {
  if (!options.moteur) options.moteur = moteur_video_du_module();
  kernel::Domaine domaine;
  ajouter_la_matiere(domaine, options);
  // Runs after the material, since it reads sources the domain must already hold.
  ajouter_le_brief(domaine, options);
  ajouter_le_projet(domaine, options);
  for (const auto& [cle, depart] : DEPARTS) domaine.depart[cle] = depart;
  return domaine;
}

}  // namespace orvalin::video::adapters::guide
