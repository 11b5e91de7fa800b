#pragma once
// Small text helpers of the model clients.

#include <string>
#include <string_view>

namespace orvalin::llm::domain {

// The bytes read as UTF-8, each invalid sequence replaced by U+FFFD.
std::string decoder_utf8(std::string_view octets);

// The text without its leading and trailing white space.
std::string_view rogner(std::string_view texte);

// Number of characters of the text once every character outside ASCII is
// escaped as JSON writes it (\uXXXX, a surrogate pair beyond the BMP).
std::size_t longueur_echappee(std::string_view texte);

}  // namespace orvalin::llm::domain
