#include "commun/identifiant.hpp"

namespace orvalin::commun {

bool est_identifiant_valide(std::string_view nom) {
  if (nom.empty() || nom.size() > 64) return false;
  for (char c : nom) {
    const bool permis = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!permis) return false;
  }
  return true;
}

}  // namespace orvalin::commun
