#pragma once
// Word wrap by measured width, for texts drawn line by line outside a
// paragraph: chart labels, the brochure page's title, the title slide.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "documents/adapters/mesureur.hpp"
#include "documents/adapters/polices.hpp"

namespace orvalin::documents::adapters {

// The face drawn for a registered name, Helvetica for a name nothing registered.
std::shared_ptr<const FaceChargee> face_ou_helvetica(std::string_view nom);

// The text's lines at `largeur` points in that face and size: the text is cut
// at its line feeds, then each line is filled with as many words as fit
// (words are separated by ordinary spaces; a no-break space belongs to its
// word). A word wider than the width stands alone on its line, never broken.
// An empty line of the text stays an empty line; an empty text gives one.
std::vector<std::string> decoupe(std::string_view texte, std::string_view face, double taille, double largeur,
                                 const Mesureur& mesureur = {});

}  // namespace orvalin::documents::adapters
