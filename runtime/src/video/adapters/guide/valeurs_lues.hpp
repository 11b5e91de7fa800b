#pragma once
// Reading the play's JSON values back: a field of a mapping as the type
// expected, or its empty value when the field is absent or of another type.
// The guided flow's capabilities share these; none of them throws.

#include <cstddef>
#include <string>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::video::adapters::guide::lus {

inline std::string texte_de(const commun::JsonOrdonne& objet, const char* cle) {
  if (!objet.is_object()) return {};
  const auto it = objet.find(cle);
  return it != objet.end() && it->is_string() ? it->get<std::string>() : std::string();
}

inline bool booleen_de(const commun::JsonOrdonne& objet, const char* cle) {
  if (!objet.is_object()) return false;
  const auto it = objet.find(cle);
  return it != objet.end() && it->is_boolean() && it->get<bool>();
}

inline std::size_t nombre_de(const commun::JsonOrdonne& objet, const char* cle) {
  if (!objet.is_object()) return 0;
  const auto it = objet.find(cle);
  return it != objet.end() && it->is_number_unsigned() ? it->get<std::size_t>() : 0;
}

// The texts of a list field, its other items left out.
inline std::vector<std::string> textes_de(const commun::JsonOrdonne& objet, const char* cle) {
  std::vector<std::string> sortie;
  if (!objet.is_object()) return sortie;
  const auto it = objet.find(cle);
  if (it == objet.end() || !it->is_array()) return sortie;
  for (const auto& e : *it)
    if (e.is_string()) sortie.push_back(e.get<std::string>());
  return sortie;
}

inline const commun::JsonOrdonne& liste_de(const commun::JsonOrdonne& objet, const char* cle) {
  static const commun::JsonOrdonne vide = commun::JsonOrdonne::array();
  if (!objet.is_object()) return vide;
  const auto it = objet.find(cle);
  return it != objet.end() && it->is_array() ? *it : vide;
}

}  // namespace orvalin::video::adapters::guide::lus
