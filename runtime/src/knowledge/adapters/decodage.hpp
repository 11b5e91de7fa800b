#pragma once
// Bytes of a user's file as text: the decoding every text reader shares.

#include <string>
#include <string_view>

namespace orvalin::knowledge::adapters {

// UTF-8 (a leading byte-order mark dropped); failing that Windows-1252 (which
// fails only on its five undefined bytes); failing that UTF-8 with each bad
// sequence replaced by U+FFFD. The result is valid UTF-8.
std::string decoder_texte(std::string_view octets);

// Whether the bytes are valid UTF-8 (surrogates and overlong forms refused).
bool est_utf8(std::string_view octets);

// UTF-8 with each bad sequence replaced by U+FFFD, a leading byte-order mark dropped.
std::string decoder_utf8_avec_remplacement(std::string_view octets);

// Windows-1252; nothing when one of its five undefined bytes occurs.
bool decoder_cp1252(std::string_view octets, std::string& sortie);

// A zero byte among the first 8,192 bytes marks a binary file.
inline constexpr std::size_t OCTETS_SONDES = 8192;
bool semble_binaire(std::string_view octets);

}  // namespace orvalin::knowledge::adapters
