#include "video/adapters/guide/capacites_video.hpp"

#include "video/adapters/guide/faire_video.hpp"

namespace orvalin::video::adapters::guide {

kernel::Domaine capacites_video(OptionsDesCapacites options) {
  if (!options.moteur) options.moteur = moteur_video_du_module();
  kernel::Domaine domaine;
  ajouter_la_matiere(domaine, options);
  ajouter_le_brief(domaine, options);
  // The branch that works in the folder's own video project: its survey and
  // calibration are not part of this runtime yet, so none of its steps plays.
  for (const char* nom : {"video.a_un_projet", "video.projet_pret", "video.a_des_notes", "video.projet_regarde"})
    domaine.conditions[nom] = [](const kernel::Etat&) { return false; };
  for (const auto& [cle, depart] : DEPARTS) domaine.depart[cle] = depart;
  return domaine;
}

}  // namespace orvalin::video::adapters::guide
