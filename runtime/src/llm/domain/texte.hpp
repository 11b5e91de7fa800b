#pragma once
// Small text helpers of the model clients.

#include <string>
#include <string_view>

#include "commun/commun.hpp"

namespace orvalin::llm::domain {

using commun::decoder_utf8;

// The text without its leading and trailing white space.
std::string_view rogner(std::string_view texte);

// Number of characters of the text once every character outside ASCII is
// escaped as JSON writes it (\uXXXX, a surrogate pair beyond the BMP).
std::size_t longueur_echappee(std::string_view texte);

}  // namespace orvalin::llm::domain
