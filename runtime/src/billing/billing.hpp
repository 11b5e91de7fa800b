#pragma once
// Public face of invoicing: the only header other domains include.

#include "billing/domain/piece.hpp"

namespace orvalin::billing {
using domain::montants_legaux;
using domain::penalites_de_retard;
}  // namespace orvalin::billing
