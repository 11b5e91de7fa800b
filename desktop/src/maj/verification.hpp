#pragma once
// The command-line update check: one check, an optional download or install,
// and a JSON report left in a file, without window or runtime.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commun/json.hpp"
#include "lib/demarrage.hpp"
#include "maj/tache_maj.hpp"

namespace orvalin::coquille::maj {

// Runs the check and writes the report; answers the exit code, which is 0
// whatever the outcome. A report that cannot be written is named on standard
// error, since nothing else would ever tell.
int verifier_en_ligne_de_commande(const lib::OptionsVerification& options, const FabriqueProgramme& fabrique,
                                  const std::string& version_courante);

// The report object (members in alphabetical order) for an outcome.
commun::Json rapport_de_verification(const lib::OptionsVerification& options, const FabriqueProgramme& fabrique,
                                     const std::string& version_courante);

}  // namespace orvalin::coquille::maj
