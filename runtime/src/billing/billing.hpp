#pragma once
// Public face of invoicing: the only header other domains include.

#include "billing/domain/piece.hpp"

namespace orvalin::billing {
using domain::montants_legaux;
}  // namespace orvalin::billing
