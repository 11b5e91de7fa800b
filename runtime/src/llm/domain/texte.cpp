/*
 * Trims ASCII white space and computes the JSON-escaped length of a UTF-8 text by looking at lead
 * bytes.
 */
#include "llm/domain/texte.hpp"

#include <cstdint>

namespace orvalin::llm::domain {

// The result points into the caller's buffer, which must outlive it.
std::string_view rogner(std::string_view texte) {
  constexpr std::string_view blancs = " \t\n\r\f\v";
  const auto debut = texte.find_first_not_of(blancs);
  if (debut == std::string_view::npos) return {};
  const auto fin = texte.find_last_not_of(blancs);
  return texte.substr(debut, fin - debut + 1);
}

// Worked case: "aé😀" gives 1 + 6 + 12 = 19.
std::size_t longueur_echappee(std::string_view texte) {
  std::size_t n = 0;
  for (char c : texte) {
    const auto o = static_cast<std::uint8_t>(c);
    if (o < 0x80) ++n;
    else if (o >= 0xF0) n += 12;  // a surrogate pair
    else if (o >= 0xC0) n += 6;
    // continuation bytes add nothing
  }
  return n;
}

}  // namespace orvalin::llm::domain
