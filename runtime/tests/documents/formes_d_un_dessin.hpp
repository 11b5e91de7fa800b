#pragma once
// The shapes of a vector drawing picked by kind, for the figures tests.

#include <string>
#include <variant>
#include <vector>

#include "documents/adapters/dessin_vectoriel.hpp"

namespace orvalin::tests {

// Every shape of kind F, in drawing order.
template <typename F>
std::vector<F> formes_de(const documents::adapters::DessinVectoriel& d) {
  std::vector<F> r;
  for (const auto& f : d.formes)
    if (const auto* une = std::get_if<F>(&f)) r.push_back(*une);
  return r;
}

inline std::vector<documents::adapters::FormeTexte> textes(const documents::adapters::DessinVectoriel& d) {
  return formes_de<documents::adapters::FormeTexte>(d);
}

// The first text shape drawing exactly `quoi`, null when none does.
inline const documents::adapters::FormeTexte* texte(const documents::adapters::DessinVectoriel& d,
                                                    const std::string& quoi) {
  for (const auto& f : d.formes)
    if (const auto* t = std::get_if<documents::adapters::FormeTexte>(&f); t && t->texte == quoi) return t;
  return nullptr;
}

}  // namespace orvalin::tests
