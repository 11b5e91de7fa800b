/*
 * Holds at most one prepared update between the pass that checked it and the request that installs
 * it.
 */
#include "maj/reserve_maj.hpp"

#include <utility>

namespace orvalin::coquille::maj {

void ReserveMaj::fixer(MajPrete maj) {
  std::optional<MajPrete> ancienne;  // closed after the lock is released
  std::lock_guard verrou(verrou_);
  ancienne = std::exchange(maj_, std::move(maj));
}

std::optional<MajPrete> ReserveMaj::prendre(std::string_view version) {
  std::optional<MajPrete> prise;
  {
    std::lock_guard verrou(verrou_);
    if (!maj_ || maj_->description.version != version) return std::nullopt;
    // Moving alone would leave maj_ engaged around an emptied installer.
    prise = std::exchange(maj_, std::nullopt);
  }
  return prise;
}

}  // namespace orvalin::coquille::maj
