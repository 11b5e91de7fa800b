#pragma once
// The engagement types of a card: for each kind of clause the company may
// answer by an engagement, the words that recognise it and the sentence
// template that writes the engagement from the clause's values.

#include <string>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::kernel::redaction {

struct TypeDEngagement {
  std::string id{};
  std::string nom{};                  // the id when the file gives none
  std::vector<std::string> indices{};  // the clause holds one of them, when there are any
  std::string gabarit{};              // trimmed, with `{name}` slots
  std::string moyen{};                // an optional second sentence naming the means, trimmed
  bool operator==(const TypeDEngagement&) const = default;
};

// The `types` tables of the parsed engagements file, in order; an absent or
// empty file gives none. A type without `id` or `gabarit`, or a field of
// another type than its own, fails with DonneesInvalides naming it.
std::vector<TypeDEngagement> types_d_engagement_depuis(const commun::JsonOrdonne& fichier);

}  // namespace orvalin::kernel::redaction
