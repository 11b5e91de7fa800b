#pragma once
#include <string>
#include <string_view>

namespace orvalin::commun {

// SHA-256 of the bytes, as 64 lowercase hexadecimal characters.
std::string sha256_hex(std::string_view octets);

// `n` random bytes from the system's cryptographic source, as lowercase hexadecimal.
std::string hex_aleatoire(std::size_t n);

// Standard Base64 ("+", "/", padded with "=").
std::string base64(std::string_view octets);

}  // namespace orvalin::commun
