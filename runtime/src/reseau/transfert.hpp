#pragma once
// One HTTP exchange through libcurl's multi interface, read on the caller's
// thread and cancellable: the stop is looked at every few milliseconds whether
// or not the server sends anything, so a silent server (a long prompt being
// read, a stalled stream, a page trickling in) never holds a stopped run. The
// model clients, the web reader and the hub search all go through it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalin::reseau {

struct RequeteHttp {
  std::string adresse{};
  std::vector<std::string> entetes{};  // "Nom: valeur"
  // Sent by POST when present; a GET otherwise.
  std::optional<std::string> corps{};
  // The method, when it is not the one the body implies ("GET" without a
  // body, "POST" with one): the request line says it, the body (if any) follows.
  std::string methode{};
  // Time-out of the connection and of the silence between two received bytes.
  std::chrono::milliseconds delai{std::chrono::minutes(30)};
  // Trust anchors (PEM), handed to libcurl as a blob: the system's store and
  // its added roots are then not read. Empty: libcurl's default store.
  std::string_view ancres_pem{};
  // Or anchors parsed once (libcurl::ancres_partagees), which win over the PEM.
  void* ancres{};
  // "hote:port:ip": the socket opens to that address while the host name still
  // serves for SNI, the certificate and the Host header.
  std::vector<std::string> resolutions{};
  // "hote:port:hote2:port2": where a connection to hote:port really goes.
  std::vector<std::string> correspondances{};
  // The environment's and system's proxy settings are ignored.
  bool sans_proxy = false;
  // Schemes libcurl may speak ("https" for the web reader).
  std::string protocoles = "http,https";
  // The content codings asked for ("gzip, deflate"), which libcurl then
  // undoes; empty: none asked, and none undone.
  std::string encodages{};
  // The most of the body that is wanted (0: all of it). Once that many bytes
  // came, decoded, the exchange ends as a whole body: a small compressed body
  // cannot swell in memory past what the caller reads.
  std::size_t corps_max = 0;
};

// Tells the transfer whether to go on after a piece of the body.
enum class Suite { CONTINUER, ABANDONNER };

struct IssueHttp {
  enum class Etat {
    TERMINE,       // a success status and its whole body
    REFUSE,        // an error status (300 and above); `corps_d_erreur` holds its first bytes
    ARRETE,        // the stop was asked
    ABANDONNE,     // the reader asked to stop
    ECHEC_RESEAU,  // no connection, socket error, time-out, broken exchange
  };
  Etat etat = Etat::TERMINE;
  long statut = 0;  // 0 until the server's status line arrived
  std::string corps_d_erreur{};
  std::string erreur{};  // what failed, for ECHEC_RESEAU
  int code_curl = 0;     // libcurl's code of that failure, 0 for our own read time-out
};

// Longest piece of the body handed to the reader at once by `transferer`.
inline constexpr std::size_t MORCEAU_MAX = 4096;
// How often the stop is looked at while nothing arrives.
inline constexpr std::chrono::milliseconds VEILLE_D_ARRET{20};

// Told whether the exchange must stop (a run's stop event); never set when empty.
using Arret = std::function<bool()>;

// The answer of one exchange, read as it comes: the status and headers first,
// then the body in pieces the caller asks for. Every wait looks at the stop
// at least every VEILLE_D_ARRET. Destroying it closes the connection.
class Flux {
 public:
  Flux(const RequeteHttp& requete, Arret arret = {});
  ~Flux();
  Flux(const Flux&) = delete;
  Flux& operator=(const Flux&) = delete;

  // Waits for the final answer's status and headers; false when the exchange
  // ended without them (network failure, stop): `issue` tells which.
  bool entetes();
  long statut() const;
  // The media type of Content-Type in lower case, without parameters; nothing
  // when the answer has no such header.
  std::optional<std::string> type() const;
  std::optional<std::string> location() const;
  // A header of the final answer by its name in any case, trimmed; the last
  // one when the answer repeats it; nothing when it has none.
  std::optional<std::string> entete(std::string_view nom) const;

  // Up to `n` bytes of the body, waiting until at least one arrives; empty once
  // the body ended, failed or was stopped (`issue` tells which).
  std::string lire(std::size_t n);

  // How the exchange stands: TERMINE while it runs and once the body ended
  // whole (REFUSE is for `transferer`), ARRETE or ECHEC_RESEAU otherwise.
  const IssueHttp& issue() const;

 private:
  struct Etat;
  std::unique_ptr<Etat> etat_;
};

// Sends the request and gives the body of a success status to `sur_morceau`,
// on the caller's thread, in pieces of at most MORCEAU_MAX bytes; before each
// piece, and at least every VEILLE_D_ARRET, the stop is looked at. An error
// status's body is kept up to `erreur_max` bytes instead. Exceptions of
// `sur_morceau` pass through, the connection closed.
IssueHttp transferer(const RequeteHttp& requete, const Arret& arret,
                     const std::function<Suite(std::string_view)>& sur_morceau, std::size_t erreur_max = 4000);

}  // namespace orvalin::reseau
