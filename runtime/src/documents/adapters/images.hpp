#pragma once
// Images in a document go through the image library's own guards (the size
// read from the header before any decoding); an image that cannot be used is
// left out of the document and logged, never a failed render.

#include <array>
#include <filesystem>

#include "commun/commun.hpp"
#include "tools/tools.hpp"

namespace orvalin::documents::adapters {

using tools::ImageTropGrande;
using tools::JpegReduit;
using tools::ouvrir_image;
using tools::verifier_la_taille;

// True for the errors that make an image unusable: a missing, unreadable,
// unrecognised or truncated file, an image the library refuses for its size,
// and ImageTropGrande. Callers test exactly these around each image they open
// and then call image_ignoree; any other error is the render's own.
bool erreurs_d_image(const commun::Erreur& erreur);

// Logs "image ignorée ({chemin}) : {erreur}" at warning level; the render goes on.
void image_ignoree(const std::filesystem::path& chemin, const commun::Erreur& erreur);

using tools::recadree;

}  // namespace orvalin::documents::adapters
