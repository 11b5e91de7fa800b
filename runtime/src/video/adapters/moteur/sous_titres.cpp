// Captions of the voice-over. Timing the spoken words and paging them comes
// with the voice: until then no page is ever placed, so frames carry no
// caption and the checks hold no caption check.
#include "video/adapters/moteur/moteur.hpp"

namespace orvalin::video::adapters {

void Moteur::poser_les_sous_titres(const std::vector<domain::PlaceDeVoix>&) {
  // Kept frames were drawn before any caption was placed: draw them again.
  images_cles.clear();
}

bool Moteur::a_des_sous_titres() const { return false; }

void Moteur::dessiner_le_sous_titre(Image&, double) const {}

Controle Moteur::controle_des_sous_titres() const { return {"sous-titres", true, ""}; }

}  // namespace orvalin::video::adapters
