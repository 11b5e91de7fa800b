#pragma once
// Everything the tender watch fetches goes through one transport: a function
// from a request record to the answer's body. `TransportHttp` is the watch's
// only network point (HTTPS to the allowed hosts, redirects followed here, each
// target checked, answers capped before and after decompression); `Cassette`
// replays recorded answers, or records them through another transport.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "tenders/adapters/plateformes.hpp"

namespace orvalin::tenders::adapters {

using Paires = std::vector<std::pair<std::string, std::string>>;

struct Requete {
  std::string methode = "GET";
  std::string url{};  // absolute, without query
  Paires params{};    // the query string, in order
  std::optional<std::string> corps{};  // JSON text
  Paires entetes{};                    // extra headers; they do not enter the key

  // First 16 hexadecimal digits of the SHA-256 of [method, url, [[name, value]…], body or null]
  // written with ", " and ": ", non-ASCII kept.
  std::string cle() const;
  // The url, then "?" and the parameters form-encoded when there are any.
  std::string adresse() const;

  bool operator==(const Requete&) const = default;
};

using Transport = std::function<std::string(const Requete&)>;

// application/x-www-form-urlencoded: ASCII letters, digits, "_.-~" as they
// are, a space as "+", every other byte of the UTF-8 text as %XX.
std::string encoder_formulaire(const Paires& params);

// Longest answer accepted, as received and once decompressed.
inline constexpr std::size_t TAILLE_MAX = 16777216;
// Redirects followed for one request.
inline constexpr int REDIRECTIONS_MAX = 10;
inline constexpr std::string_view AGENT = "OrvalinAgentPlatform/1 (veille des appels d'offres sur le poste de l'utilisateur)";

// A failure of the exchange: no connection, a time-out, a broken or too long
// answer, an HTTP error status, a stop. `genre` is its short kind, for a
// host's line in a source's detail ("délai dépassé", "réponse trop grande"…).
class ErreurReseau : public std::runtime_error {
 public:
  ErreurReseau(const std::string& message, std::string genre);
  const std::string& genre() const { return genre_; }

 private:
  std::string genre_;
};

// An answer with an error status (304 included): "HTTP {code} : {first 300 bytes of the body}".
class ErreurHttp : public ErreurReseau {
 public:
  ErreurHttp(int statut, std::string corps);
  int statut() const { return statut_; }
  const std::string& corps() const { return corps_; }

 private:
  int statut_;
  std::string corps_;
};

// The transfer was stopped by its stop flag.
class TransfertArrete : public ErreurReseau {
 public:
  TransfertArrete();
};

// An address outside the allowed hosts, or not https: a value error, not a network one.
class HoteNonPermis : public std::invalid_argument {
 public:
  explicit HoteNonPermis(const std::string& hote);
  const std::string& hote() const { return hote_; }

 private:
  std::string hote_;
};

// The official endpoints' hosts and the public TED site.
inline constexpr std::string_view HOTE_BOAMP = "boamp-datadila.opendatasoft.com";
inline constexpr std::string_view HOTE_TED = "api.ted.europa.eu";
inline constexpr std::string_view HOTE_APPROCH = "data.economie.gouv.fr";
inline constexpr std::string_view SITE_TED = "ted.europa.eu";
const std::set<std::string, std::less<>>& officiels();
// The official hosts and every host of the platform table, computed once.
const std::set<std::string, std::less<>>& hotes_permis();

// Who may be read: allowed hosts and the banned test (the platform table's by default).
struct Permissions {
  std::set<std::string, std::less<>> hotes{};
  std::function<bool(std::string_view)> banni{};
};
Permissions permissions_de_la_veille();

// Raises HoteNonPermis unless the address is https and its host (lower case)
// is allowed and not banned.
void verifier_hote(std::string_view adresse, const Permissions& permis);

// The test seam of the real program: the variable holds a JSON object (or the
// path of a file holding it) naming the authority that signed the stand-ins'
// certificates, where each "host:443" really connects ("127.0.0.1:port",
// the loopback only) and a test platform table.
inline constexpr std::string_view VARIABLE_VEILLE_D_ESSAI = "ORVALIN_VEILLE_D_ESSAI";
struct VeilleDEssai {
  std::filesystem::path autorite{};
  std::map<std::string, std::string> correspondances{};
  std::filesystem::path plateformes{};
  bool operator==(const VeilleDEssai&) const = default;
};
// Read once per call; nothing when the variable is unset or empty. A seam
// that does not read, or maps a host anywhere but the loopback, raises
// std::runtime_error: a bench must never reach the network.
std::optional<VeilleDEssai> veille_d_essai(const platform::Environnement& env = platform::environnement_du_processus());
// The process's seam, read at the first call.
const std::optional<VeilleDEssai>& veille_d_essai_du_processus();

// The platform table of the watch: the seam's when it names one, else the shipped one.
const commun::Resultat<TableDesPlateformes>& table_de_la_veille();

// gzip members inflated with zlib, the result capped at `maximum` bytes
// ("réponse trop grande" beyond); a damaged stream is an ErreurReseau.
std::string inflater_gzip(std::string_view octets, std::size_t maximum = TAILLE_MAX);
// One gzip member, modification time zero.
std::string comprimer_gzip(std::string_view octets);

struct ReglagesHttp {
  std::chrono::duration<double> delai{30.0};  // connection, and silence between received bytes
  std::function<bool()> arret{};              // looked at during every transfer
  Permissions permis = permissions_de_la_veille();
  std::optional<VeilleDEssai> essai = veille_d_essai_du_processus();
};

class TransportHttp {
 public:
  TransportHttp();
  explicit TransportHttp(ReglagesHttp reglages);
  std::string operator()(const Requete& requete) const;

 private:
  struct Etat;
  std::shared_ptr<const Etat> etat_;
};

// Recorded answers, one gzip file "{key}.json.gz" per request in a folder,
// described in its index.json. Copies share their list of keys read.
class Cassette {
 public:
  explicit Cassette(std::filesystem::path dossier, Transport enregistrer_par = {});
  std::string operator()(const Requete& requete) const;
  // The keys of the requests received, in order.
  std::vector<std::string> lues() const;

 private:
  struct Etat;
  std::shared_ptr<Etat> etat_;
};

}  // namespace orvalin::tenders::adapters
