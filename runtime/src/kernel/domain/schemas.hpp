#pragma once
// Schema pieces of the engine's own cards (`ask_user`, `agent`, `sequence`).

#include <cstddef>
#include <string_view>

#include "commun/commun.hpp"

namespace orvalin::kernel::domain {

// A text property with its description.
commun::JsonOrdonne texte_decrit(std::string_view description);

// A closed object whose every property, in its order, is required.
commun::JsonOrdonne objet_ferme(commun::JsonOrdonne proprietes);

// A list of `minimum` to `maximum` elements.
commun::JsonOrdonne liste_bornee(std::string_view description, std::size_t minimum, std::size_t maximum,
                                 commun::JsonOrdonne elements);

}  // namespace orvalin::kernel::domain
