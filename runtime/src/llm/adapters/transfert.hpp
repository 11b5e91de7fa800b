#pragma once
// One streamed HTTP POST through libcurl's multi interface, read on the caller's
// thread and cancellable: the stop event is looked at every few milliseconds
// whether or not the server sends anything, so a silent server (a long prompt
// being read, a stalled stream) never holds a stopped run.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/kernel.hpp"

namespace orvalin::llm::adapters {

struct RequeteHttp {
  std::string adresse{};
  std::vector<std::string> entetes{};  // "Nom: valeur"
  std::string corps{};
  // Time-out of the connection and of the silence between two received bytes.
  std::chrono::milliseconds delai{std::chrono::minutes(30)};
};

// Tells the transfer whether to go on after a piece of the body.
enum class Suite { CONTINUER, ABANDONNER };

struct IssueHttp {
  enum class Etat {
    TERMINE,       // a success status and its whole body
    REFUSE,        // an error status (300 and above); `corps_d_erreur` holds its first bytes
    ARRETE,        // the stop event was set
    ABANDONNE,     // the reader asked to stop
    ECHEC_RESEAU,  // no connection, socket error, time-out, broken exchange
  };
  Etat etat = Etat::TERMINE;
  long statut = 0;  // 0 until the server's status line arrived
  std::string corps_d_erreur{};
  std::string erreur{};  // what failed, for ECHEC_RESEAU
  int code_curl = 0;      // libcurl's code of that failure, 0 for our own read time-out
};

// Longest piece of the body handed to the reader at once.
inline constexpr std::size_t MORCEAU_MAX = 4096;
// How often the stop event is looked at while nothing arrives.
inline constexpr std::chrono::milliseconds VEILLE_D_ARRET{20};

// POSTs the request and gives the body of a success status to `sur_morceau`,
// on the caller's thread, in pieces of at most MORCEAU_MAX bytes; before each
// piece, and at least every VEILLE_D_ARRET, the stop event is looked at. An
// error status's body is kept up to `erreur_max` bytes instead. Exceptions of
// `sur_morceau` pass through, the connection closed.
IssueHttp poster_en_flux(const RequeteHttp& requete, const kernel::EvenementArret& arret,
                         const std::function<Suite(std::string_view)>& sur_morceau,
                         std::size_t erreur_max = 4000);

}  // namespace orvalin::llm::adapters
