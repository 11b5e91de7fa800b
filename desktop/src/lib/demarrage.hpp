#pragma once
// What the program's command line chooses: the normal start, or the update
// check that writes a report and ends.

#include <optional>
#include <string>
#include <vector>

namespace orvalin::coquille::lib {

struct OptionsVerification {
  std::optional<std::string> rapport;  // present exactly in update-check mode
  bool telecharger = false;
  bool installer = false;

  bool mode_verification() const { return rapport.has_value(); }
  bool operator==(const OptionsVerification&) const = default;
};

// The arguments, program path first.
OptionsVerification lire_ligne_de_commande(const std::vector<std::string>& arguments);
OptionsVerification lire_ligne_de_commande(int argc, const char* const* argv);

}  // namespace orvalin::coquille::lib
