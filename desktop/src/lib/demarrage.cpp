/*
 * Builds the update-check options by searching the arguments for three flags, in any order; other
 * words are ignored.
 */
#include "lib/demarrage.hpp"

#include <algorithm>

namespace orvalin::coquille::lib {

OptionsVerification lire_ligne_de_commande(const std::vector<std::string>& arguments) {
  OptionsVerification options;
  const auto verifier = std::find(arguments.begin(), arguments.end(), "--verifier-maj");
  // The word after the flag becomes the report path. With the flag in last place rapport stays
  // empty, so the start remains a normal one.
  if (verifier != arguments.end() && std::next(verifier) != arguments.end()) options.rapport = *std::next(verifier);
  options.telecharger = std::find(arguments.begin(), arguments.end(), "--telecharger") != arguments.end();
  options.installer = std::find(arguments.begin(), arguments.end(), "--installer") != arguments.end();
  return options;
}

OptionsVerification lire_ligne_de_commande(int argc, const char* const* argv) {
  return lire_ligne_de_commande(std::vector<std::string>(argv, argv + argc));
}

}  // namespace orvalin::coquille::lib
