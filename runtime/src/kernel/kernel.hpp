#pragma once
// Public face of the agent engine: the only header other domains include.

#include "kernel/domain/niveau.hpp"

namespace orvalin::kernel {
using domain::Niveau;
}  // namespace orvalin::kernel
