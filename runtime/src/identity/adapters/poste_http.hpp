#pragma once
// One JSON POST to the authentication service, through libcurl.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::identity::adapters {

struct ReponseHttp {
  long statut = 0;
  std::string corps;
  // The values of every Set-Cookie header, in order.
  std::vector<std::string> set_cookies;
};

// POSTs `corps` with Content-Type "application/json" and the extra headers
// ("Name: value"). Redirects are not followed. A network failure or a
// time-out is an error whose message is libcurl's diagnostic (never a header).
commun::Resultat<ReponseHttp> poster_json(const std::string& adresse, const std::string& corps,
                                          const std::vector<std::string>& entetes,
                                          std::chrono::milliseconds delai);

// The cookies of an answer, all its Set-Cookie headers read together (a
// later value of a name wins).
std::map<std::string, std::string> lire_cookies(const std::vector<std::string>& set_cookies);

// The path part of an address ("/api/v1/auth/login"), for the logs.
std::string chemin_de(const std::string& adresse);

// Scheme, host and port of an address, as libcurl reads it; nothing when the
// address is not a well-formed absolute one.
struct PartiesAdresse {
  std::string schema;
  std::string hote;
  std::string port;  // empty when not written
  bool avec_identifiants = false;
};
std::optional<PartiesAdresse> decouper_adresse(const std::string& adresse);

}  // namespace orvalin::identity::adapters
