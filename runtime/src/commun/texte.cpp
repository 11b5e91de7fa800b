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
  // Valid runs are copied whole; ASCII bytes, most of any source text, are
  // stepped over without decoding.
  std::size_t debut = 0;
  std::size_t i = 0;
  while (i < octets.size()) {
    if (static_cast<unsigned char>(octets[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = longueur_de_sequence_utf8(octets.substr(i));
    if (n > 0) {
      i += n;
      continue;
    }
    sortie.append(octets.substr(debut, i - debut));
    sortie += REMPLACEMENT;
    debut = ++i;
  }
  sortie.append(octets.substr(debut));
  return sortie;
}

}  // namespace orvalin::commun
