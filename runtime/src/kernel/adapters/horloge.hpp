#pragma once
#include <string>

namespace orvalin::kernel::adapters {

// The trace clock: current UTC time with milliseconds, as 2026-10-15T08:30:12.345+00:00.
std::string maintenant();

}  // namespace orvalin::kernel::adapters
