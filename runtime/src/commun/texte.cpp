/*
 * Rebuilds a byte string as well-formed UTF-8, copying valid runs and putting U+FFFD in place of
 * each byte that starts no valid sequence.
 */
#include "commun/texte.hpp"
#include "commun/sequence_utf8.hpp"

#include <cstdint>
#include <cstring>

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
    std::uint64_t huit = 0;
    // The mask tests the top bit of eight bytes at once.
    if (i + sizeof huit <= octets.size() &&
        (std::memcpy(&huit, octets.data() + i, sizeof huit), (huit & 0x8080808080808080ULL) == 0)) {
      i += sizeof huit;
      continue;
    }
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
    // Only one byte is skipped: E2 82 41 gives two replacements, then A.
    debut = ++i;
  }
  sortie.append(octets.substr(debut));
  return sortie;
}

}  // namespace orvalin::commun
