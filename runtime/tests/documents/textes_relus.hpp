#pragma once
// Text read back from a PDF, made comparable: the blanks, form feeds and
// carriage returns a reader leaves at line ends, and the empty lines, dropped.

#include <sstream>
#include <string>

namespace orvalin::tests {

inline std::string sans_lignes_vides(const std::string& texte) {
  std::istringstream flux(texte);
  std::string ligne, r;
  while (std::getline(flux, ligne)) {
    while (!ligne.empty() && (ligne.back() == ' ' || ligne.back() == '\f' || ligne.back() == '\r')) ligne.pop_back();
    if (!ligne.empty()) r += ligne + "\n";
  }
  return r;
}

}  // namespace orvalin::tests
