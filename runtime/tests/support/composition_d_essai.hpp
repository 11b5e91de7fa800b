#pragma once
// The options of a runtime composed in a test over a scratch folder: the
// given model, the credential store in files, French answers, and every
// outside service on a closed loopback port.

#include <filesystem>
#include <memory>
#include <optional>

#include "bootstrap/bootstrap.hpp"

namespace orvalin::tests {

inline bootstrap::OptionsDeComposition options_de_composition(const std::filesystem::path& racine,
                                                              std::shared_ptr<kernel::PortLLM> llm) {
  bootstrap::OptionsDeComposition options;
  options.emplacements = commun::Emplacements::sous(racine, racine / "Documents");
  options.llm = std::move(llm);
  options.trousseau = [d = racine / "trousseau"] { return platform::trousseau_fichier(d); };
  options.langue_du_systeme = [] { return std::optional(langues::Langue::FR); };
  options.services = bootstrap::AdressesDesServices{.authentification = "http://127.0.0.1:9/api/v1/auth",
                                                    .hub = "http://127.0.0.1:9",
                                                    .conditions = "http://127.0.0.1:9/cgu",
                                                    .hote_google = "accounts.google.test"};
  return options;
}

}  // namespace orvalin::tests
