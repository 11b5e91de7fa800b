/*
 * Turns one reading of the system clock into UTC text, the whole seconds and the milliseconds
 * being formatted apart.
 */
#include "kernel/adapters/horloge.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace orvalin::kernel::adapters {

std::string maintenant() {
  using namespace std::chrono;
  const auto instant = system_clock::now();
  // Rounding down, not toward zero, keeps the remainder between 0 and 999 even before 1970.
  const auto secondes = floor<seconds>(instant);
  const auto millis = duration_cast<milliseconds>(instant - secondes).count();
  const std::time_t t = system_clock::to_time_t(secondes);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char tampon[48];
  std::snprintf(tampon, sizeof tampon, "%04d-%02d-%02dT%02d:%02d:%02d.%03d+00:00", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
  return tampon;
}

}  // namespace orvalin::kernel::adapters
