/*
 * Steps the stagnation guard by one turn, returning a new value and leaving the current one
 * unchanged.
 */
#include "kernel/domain/run.hpp"

namespace orvalin::kernel::domain {

Surplace Surplace::apres_un_tour(std::int64_t tour, std::int64_t apport, bool mutation) const {
  if (mutation) return Surplace{.compte = 0, .dernier_apport = apport};
  const bool deux_tours_vides =
      dernier_apport.has_value() && apport < SEUIL_CARACTERES && *dernier_apport < SEUIL_CARACTERES;
  // Five empty turns from the start give counts 0, 0, 1, 2, 3, so `atteint` holds at turn 5.
  if (tour >= TOUR_MINIMAL && deux_tours_vides) return Surplace{.compte = compte + 1, .dernier_apport = apport};
  return Surplace{.compte = 0, .dernier_apport = apport};
}

}  // namespace orvalin::kernel::domain
