#pragma once
// Text decoding shared by the e-mail readers: bytes in a named character set
// to UTF-8, bad bytes replaced rather than refused.

#include <optional>
#include <string>
#include <string_view>

namespace orvalin::mail::domain {

// The bytes decoded from `jeu` (an ICU converter name or alias) as UTF-8;
// nullopt when no decoder has that name.
std::optional<std::string> decoder(std::string_view octets, const std::string& jeu);

// The bytes as UTF-8, invalid sequences replaced by U+FFFD.
std::string utf8_repare(std::string_view octets);

// Surrounding white space removed (ASCII blanks and Unicode spaces).
std::string sans_blancs_autour(std::string_view texte);

// Case-insensitive equality under Unicode case folding.
bool egaux_sans_casse(std::string_view a, std::string_view b);

}  // namespace orvalin::mail::domain
