#pragma once
// The font table as the drawing reads it: the rows live with the domain,
// where the visual pages read them too.

#include "video/domain/faces.hpp"

namespace orvalin::video::adapters {

using domain::face_libre;
using domain::FaceLibre;
using domain::FACES_LIBRES;
using domain::FAMILLE_PAR_DEFAUT;
using domain::fichiers_windows;
using domain::FichiersWindows;
using domain::FICHIERS_WINDOWS;

}  // namespace orvalin::video::adapters
