#pragma once
// Effect guards: what a call did to the world, read only from the tool's spec
// and the result's own proof.

#include "kernel/domain/outils.hpp"

namespace orvalin::kernel::domain {

// The call changed the world, or may have without proof of the contrary.
bool a_produit_un_effet(const SpecOutil& spec, const ResultatOutil& resultat);

// An effect with a proven mutation: the only proof that resets the stagnation guard.
bool a_produit_une_mutation(const SpecOutil& spec, const ResultatOutil& resultat);

}  // namespace orvalin::kernel::domain
