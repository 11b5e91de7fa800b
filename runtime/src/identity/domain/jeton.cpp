/*
 * Reads a token's claims without checking its signature, and converts to and from URL-safe base64.
 * expiration and email_du_jeton both go through revendications, which decodes the token afresh on
 * each call, and turn a failure into 0 or an empty text.
 */
#include "identity/domain/jeton.hpp"

#include <openssl/evp.h>

#include <vector>

namespace orvalin::identity::domain {

std::string base64url(std::string_view octets) {
  std::string s = commun::base64(octets);
  while (!s.empty() && s.back() == '=') s.pop_back();
  for (auto& c : s) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return s;
}

std::optional<std::string> depuis_base64url(std::string_view texte) {
  std::string s(texte);
  for (auto& c : s) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
  }
  // A single leftover character carries 6 bits, too few for a byte.
  if (s.size() % 4 == 1) return std::nullopt;
  while (s.size() % 4 != 0) s += '=';
  std::size_t remplissage = 0;
  // EVP_DecodeBlock counts padding as decoded zero bytes, so it is subtracted below: "QQ" becomes
  // "QQ==", decodes to 3 bytes, and 3 - 2 leaves the one byte "A".
  for (auto it = s.rbegin(); it != s.rend() && *it == '=' && remplissage < 2; ++it) ++remplissage;
  std::vector<unsigned char> sortie(3 * (s.size() / 4) + 1);
  const int n = EVP_DecodeBlock(sortie.data(), reinterpret_cast<const unsigned char*>(s.data()),
                                static_cast<int>(s.size()));
  if (n < 0 || static_cast<std::size_t>(n) < remplissage) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(sortie.data()),
                     static_cast<std::size_t>(n) - remplissage);
}

std::optional<commun::Json> revendications(std::string_view jeton) {
  const auto premier = jeton.find('.');
  if (premier == std::string_view::npos) return std::nullopt;
  auto reste = jeton.substr(premier + 1);
  const auto second = reste.find('.');
  // The second dot is optional; whatever follows it is ignored.
  if (second != std::string_view::npos) reste = reste.substr(0, second);
  const auto octets = depuis_base64url(reste);
  if (!octets) return std::nullopt;
  auto json = commun::lire_json(*octets);
  if (!json.ok() || !json->is_object()) return std::nullopt;
  return std::move(json).valeur();
}

double expiration(std::string_view jeton) {
  const auto claims = revendications(jeton);
  if (!claims) return 0;
  auto it = claims->find("exp");
  if (it == claims->end() || !it->is_number()) return 0;
  return it->get<double>();
}

bool jeton_transmissible(std::string_view jeton) {
  if (jeton.empty() || jeton.size() > 16 * 1024) return false;
  // Unsigned, so that bytes above 0x7f do not turn negative and fail the 0x20 test.
  for (unsigned char c : jeton)
    if (c <= 0x20 || c == 0x7f || c == ';' || c == ',') return false;
  return true;
}

std::string email_du_jeton(std::string_view jeton) {
  const auto claims = revendications(jeton);
  if (!claims) return {};
  auto it = claims->find("email");
  if (it == claims->end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace orvalin::identity::domain
