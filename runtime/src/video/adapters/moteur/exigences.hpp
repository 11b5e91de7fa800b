#pragma once
// The motion-design grid: three conditions code measures on the laid-out
// scenes of an engine before anything is drawn. It states what fails, with
// the scenes concerned, never how to mend it, and blocks nothing.

#include <vector>

#include "video/adapters/moteur/moteur.hpp"
#include "video/adapters/moteur_video.hpp"

namespace orvalin::video::adapters {

inline constexpr double PART_VISIBLE_MIN = 0.6;  // least share of the material left visible
inline constexpr double TAILLE_MIN = 0.12;       // least share of the frame the material covers
inline constexpr int CHOSES_MAX = 3;             // most elements a scene shows, kickers aside

// The three requirements, always all three and in this order: "matériel
// montré", "scènes qui ne se répètent pas", "une chose à voir d'abord".
std::vector<Exigence> verifier_les_exigences(const Moteur& moteur);

}  // namespace orvalin::video::adapters
