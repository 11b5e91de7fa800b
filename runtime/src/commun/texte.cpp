#include "commun/texte.hpp"
#include "commun/sequence_utf8.hpp"

#include <cstdint>

namespace orvalin::commun {

namespace {

constexpr std::string_view REMPLACEMENT = "\xEF\xBF\xBD";

}  // namespace

std::string decoder_utf8(std::string_view octets) {
  std::string sortie;
  sortie.reserve(octets.size());
  while (!octets.empty()) {
    const std::size_t n = longueur_de_sequence_utf8(octets);
    if (n == 0) {
      sortie += REMPLACEMENT;
      octets.remove_prefix(1);
    } else {
      sortie.append(octets.substr(0, n));
      octets.remove_prefix(n);
    }
  }
  return sortie;
}

}  // namespace orvalin::commun
