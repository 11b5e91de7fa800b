#pragma once
// Where the checked installer of the prepared update waits for `installer_maj`.
// The shell's update state (lib::EtatMaj) keeps the update's description; the
// installer itself stays here, as the descriptor of a file nobody can reach by
// name, so it is never copied into memory and never lingers on disk.

#include <mutex>
#include <optional>
#include <string_view>

#include "maj/programme_maj.hpp"

namespace orvalin::coquille::maj {

class ReserveMaj {
 public:
  // Replaces the prepared update; the one it held (and its file) is dropped.
  void fixer(MajPrete maj);
  // Takes the prepared update out when it is of `version`, leaving none.
  std::optional<MajPrete> prendre(std::string_view version);

 private:
  std::mutex verrou_;
  std::optional<MajPrete> maj_;  // guarded by verrou_
};

}  // namespace orvalin::coquille::maj
