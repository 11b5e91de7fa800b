/*
 * Turns UTF-8 bytes into code points and back, and classifies them. Decoding moves a byte offset
 * forward one code point at a time, which gives each point its bounds. ASCII is handled directly
 * and the rest goes to ICU.
 */
#include "guided/domain/points.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace orvalin::guided::domain {

// `i` must be below the text's size, since the byte there is read at once. With "é" at 0, `i`
// becomes 2.
char32_t point_suivant(std::string_view texte, std::size_t& i) {
  const auto octet = static_cast<unsigned char>(texte[i]);
  if (octet < 0x80) {
    ++i;
    return octet;
  }
  UChar32 c = 0;
  auto position = static_cast<int32_t>(i);
  U8_NEXT_OR_FFFD(reinterpret_cast<const uint8_t*>(texte.data()), position, static_cast<int32_t>(texte.size()), c);
  i = static_cast<std::size_t>(position);
  return static_cast<char32_t>(c);
}

std::vector<Point> points_de(std::string_view texte) {
  std::vector<Point> points;
  // A code point takes at least one byte, so the byte count is an upper bound.
  points.reserve(texte.size());
  for (std::size_t i = 0; i < texte.size();) {
    const std::size_t debut = i;
    const char32_t c = point_suivant(texte, i);
    points.push_back({c, debut, i});
  }
  return points;
}

void ajouter_point(std::string& sortie, char32_t c) {
  if (c < 0x80) {
    sortie.push_back(static_cast<char>(c));
    return;
  }
  char tampon[4];
  int32_t n = 0;
  // This macro checks nothing: `c` must be a valid code point, which fits in four bytes.
  U8_APPEND_UNSAFE(tampon, n, static_cast<UChar32>(c));
  sortie.append(tampon, static_cast<std::size_t>(n));
}

bool est_lettre(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0;
}

bool est_majuscule(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_isupper(static_cast<UChar32>(c)) != 0;
}

bool est_de_mot(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || c == '_' || est_lettre(c);
  // Combining marks count, so an "e" followed by a separate accent stays one word.
  return est_lettre(c) || u_isdigit(static_cast<UChar32>(c)) ||
         (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_N_MASK | U_GC_MN_MASK | U_GC_MC_MASK | U_GC_PC_MASK)) != 0;
}

bool est_blanc(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
  // Includes the no-break space U+00A0.
  return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

}  // namespace orvalin::guided::domain
