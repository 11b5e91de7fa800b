#pragma once
// The text under a key of a stored entry, when it is one.

#include <optional>
#include <string>

#include "commun/commun.hpp"

namespace orvalin::api {

inline std::optional<std::string> texte_d_entree(const commun::JsonOrdonne& objet, const char* cle) {
  if (!objet.is_object()) return std::nullopt;
  const auto it = objet.find(cle);
  if (it == objet.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace orvalin::api
