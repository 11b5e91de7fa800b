#pragma once
#include <chrono>
#include <string>

namespace orvalin::commun {

// ISO 8601 in UTC to the millisecond: 2026-10-15T08:30:12.345+00:00.
std::string horodatage_utc(std::chrono::system_clock::time_point t);
// The same to the second: 2026-10-15T08:30:12+00:00.
std::string horodatage_utc_a_la_seconde(std::chrono::system_clock::time_point t);

}  // namespace orvalin::commun
