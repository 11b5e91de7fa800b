#pragma once
// What the runtime reads of a signed token without verifying it (the services
// verify the signature): its claims, its expiry, its address.

#include <optional>
#include <string>
#include <string_view>

#include "commun/commun.hpp"

namespace orvalin::identity::domain {

// Base64 with the URL-safe alphabet; the decoder pads with "=" to a multiple
// of 4 itself and gives nothing for an unreadable text.
std::string base64url(std::string_view octets);
std::optional<std::string> depuis_base64url(std::string_view texte);

// The claims of a token: its second part between dots, decoded and parsed as
// a JSON object; nothing when unreadable or not an object.
std::optional<commun::Json> revendications(std::string_view jeton);

// The `exp` claim in seconds since the epoch; 0 when missing or unreadable,
// so that such a token is never reused from a cache.
double expiration(std::string_view jeton);

// Whether a token may be sent in a header: not empty, no control character,
// space or cookie separator (nothing stored or received can add a header).
bool jeton_transmissible(std::string_view jeton);

// The `email` claim, empty when absent.
std::string email_du_jeton(std::string_view jeton);

}  // namespace orvalin::identity::domain
