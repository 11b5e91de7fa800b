#pragma once
// Small text helpers every domain needs.

#include <string>
#include <string_view>

namespace orvalin::commun {

// The pieces joined with `separateur` between two of them.
template <typename Morceaux>
std::string joindre(const Morceaux& morceaux, std::string_view separateur = "") {
  std::string sortie;
  bool premier = true;
  for (const auto& m : morceaux) {
    if (!premier) sortie += separateur;
    sortie += m;
    premier = false;
  }
  return sortie;
}

// The first `n` code points of a UTF-8 text, never cut inside a sequence.
inline std::string_view premiers_points(std::string_view texte, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < texte.size(); ++k) {
    ++i;
    while (i < texte.size() && (static_cast<unsigned char>(texte[i]) & 0xC0) == 0x80) ++i;
  }
  return texte.substr(0, i);
}

// The bytes read as UTF-8, each invalid sequence replaced by U+FFFD.
std::string decoder_utf8(std::string_view octets);

}  // namespace orvalin::commun
