#pragma once
// One HTTP request through libcurl, for the authentication service and the
// workspace services: JSON exchanges and presigned transfers.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::identity::adapters {

struct RequeteHttp {
  std::string methode = "GET";  // GET, POST, PUT, PATCH, DELETE
  std::string adresse;
  // Sent as is; nothing: no body (a POST, PUT or PATCH then sends an empty one).
  std::optional<std::string> corps{};
  // Extra headers ("Name: value"); "Name:" removes one libcurl would add.
  std::vector<std::string> entetes{};
  // The body streamed from this file instead of `corps`.
  std::optional<std::filesystem::path> envoi{};
  // A success's body (2xx) streamed into this file, created or replaced and
  // hashed as it passes; any other answer's body stays in `corps`.
  std::optional<std::filesystem::path> reception{};
  std::chrono::milliseconds delai{20'000};
};

struct ReponseHttp {
  long statut = 0;
  std::string corps;
  // The values of every Set-Cookie header, in order.
  std::vector<std::string> set_cookies;
  // With `reception`: the SHA-256 and size of the bytes written to the file.
  std::string sha256_recu{};
  std::uintmax_t taille_recue = 0;
};

// One request; redirects are never followed and only http and https are
// spoken. A network failure, a time-out or a file that cannot be read or
// written is an error whose message is a short diagnostic (libcurl's, never a
// header or a query string); an HTTP status, whatever it is, is an answer.
commun::Resultat<ReponseHttp> requete_http(const RequeteHttp& requete);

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
