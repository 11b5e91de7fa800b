#pragma once
// The UTF-8 well-formedness rule shared by the text helpers and the JSON
// writer (internal to commun: not part of its public face).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvalin::commun {

// Length of the well-formed UTF-8 sequence at the start of `s` (1 for ASCII),
// 0 when it is ill-formed: overlong forms, surrogates and code points above
// U+10FFFF are refused, as the Unicode standard's table of well-formed
// sequences has it.
inline std::size_t longueur_de_sequence_utf8(std::string_view s) {
  const auto o = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t c = o(0);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  std::uint8_t min2 = 0x80, max2 = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) min2 = 0xA0;
    if (c == 0xED) max2 = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) min2 = 0x90;
    if (c == 0xF4) max2 = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  if (o(1) < min2 || o(1) > max2) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (o(i) < 0x80 || o(i) > 0xBF) return 0;
  return n;
}

}  // namespace orvalin::commun
