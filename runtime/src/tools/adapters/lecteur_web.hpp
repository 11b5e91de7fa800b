#pragma once
// The one reader of web pages, shared by every run: HTTPS only, the address
// guard at every hop, the socket pinned to the address the guard verified (no
// second resolution can lead it inward), same-host redirects only, robots.txt
// honoured, pages kept 15 minutes. Beside it, the raw transport and the
// process's TLS context that the search engines use too.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kernel/kernel.hpp"
#include "platform/platform.hpp"

namespace orvalin::tools::adapters::web {

inline constexpr std::chrono::seconds DELAI_S{15};
inline constexpr std::chrono::seconds DELAI_TOTAL_S{30};
inline constexpr std::size_t BLOC = 65536;
inline constexpr std::size_t OCTETS_MAX = 3 * 1024 * 1024;
inline constexpr int SAUTS_MAX = 5;
inline constexpr std::chrono::seconds CACHE_S{900};
inline constexpr std::size_t CACHE_MAX = 64;
inline constexpr std::chrono::seconds ROBOTS_S{86400};
inline constexpr std::chrono::seconds ROBOTS_ERREUR_S{300};
inline constexpr std::string_view AGENT = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) OrvalinAgent/0.1";
inline constexpr std::string_view NOM_ROBOTS = "OrvalinAgent";

// The test seam of the real program: a JSON file naming the loopback servers
// that stand for the web and the authority that signed their certificates.
inline constexpr std::string_view VARIABLE_WEB_D_ESSAI = "ORVALIN_WEB_D_ESSAI";

// The content codings every request asks for; libcurl undoes them.
inline constexpr std::string_view ENCODAGES = "gzip, deflate";
// Bytes of a page in which its own <meta> charset is looked for.
inline constexpr std::size_t OCTETS_DU_META = 1024;

struct Reponse {
  int statut = 0;
  std::string type = "text/plain";  // media type, lower case, without parameters
  std::string corps{};              // content coding undone; at most OCTETS_MAX; empty for an error status
  std::optional<std::string> location{};
  // The charset parameter of the Content-Type header, lower case; nothing when absent.
  std::optional<std::string> jeu{};
};

// The charset parameter of a Content-Type value (« text/html; charset="ISO-8859-1" »), lower case.
std::optional<std::string> jeu_du_type(std::string_view content_type);

// A page's bytes as UTF-8: by its byte-order mark, else the charset the server
// declared, else (for HTML) the page's own <meta> charset among its first
// OCTETS_DU_META bytes, else UTF-8 when it is valid and Windows-1252 when not.
// A label no converter knows passes to the next source; bytes a charset does
// not map become U+FFFD.
std::string texte_de_la_page(std::string_view corps, const std::optional<std::string>& jeu, bool html);

struct Demande {
  std::string url{};
  std::vector<std::string> entetes{};  // "Nom: valeur"
  // The verified IP address the socket must open to; nothing for a search engine.
  std::optional<std::string> adresse{};
  // Sent by POST when present (a search form); a GET otherwise.
  std::optional<std::string> corps{};
  // The run's stop, watched during the whole transfer; never set when empty.
  std::function<bool()> arret{};
};

struct PageLue {
  std::string url{};
  std::string titre{};
  std::string texte{};
  std::string nature{};  // "pdf", "html" or "texte"
  std::string date{};    // the reading day, ISO 8601
  bool operator==(const PageLue&) const = default;
};

struct Redirection {
  std::string depuis{};
  std::string vers{};
  bool operator==(const Redirection&) const = default;
};

struct Refus {
  std::string raison{};
  bool operator==(const Refus&) const = default;
};

using Lecture = std::variant<PageLue, Redirection, Refus>;

// A network failure, a time-out or the deadline; its text goes into "page injoignable (…)".
struct ErreurReseau : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The run's stop was set while the exchange was under way.
struct LectureArretee : ErreurReseau {
  LectureArretee() : ErreurReseau("lecture arrêtée par l'utilisateur") {}
};

// The TLS client context of the process: its trust anchors (Mozilla's roots as
// Debian ships them, carried in the program) and, for a test bench only, the
// extra authority and the map of the public addresses to loopback servers.
struct ContexteTls {
  std::string ancres_pem{};
  std::size_t nombre_d_ancres = 0;
  // The anchors parsed once, shared by every connection; without it each
  // connection parses `ancres_pem` again.
  std::shared_ptr<void> ancres{};
  // "ip:port" (a pinned connection) or "hote:port" → "127.0.0.1:port". When
  // not empty, a connection to anything else than the loopback is refused.
  std::map<std::string, std::string> correspondances{};
  // A test bench's names and their addresses; when not empty, no other name resolves.
  std::map<std::string, std::vector<std::string>> noms{};
};

// The roots carried in the program (PEM).
std::string_view ancres_embarquees();

// What the test seam names, read only when the variable is set: the extra
// authority's PEM file, the connection map and the names of its sites
// ({"autorite": path, "correspondances": {"93.184.216.34:443":
// "127.0.0.1:4431", ...}, "noms": {"www.exemple.fr": ["93.184.216.34"], ...}}).
struct WebDEssai {
  std::string autorite_pem{};
  std::map<std::string, std::string> correspondances{};
  std::map<std::string, std::vector<std::string>> noms{};
};
std::optional<WebDEssai> web_d_essai(const platform::Environnement& env = platform::environnement_du_processus());

// A context over the carried roots, plus a test bench's authority and map.
// Fails with std::runtime_error when a PEM does not parse.
ContexteTls construire_contexte_tls(const std::optional<WebDEssai>& essai = std::nullopt);

// Built on the first call (the carried roots and the test seam), then shared.
const ContexteTls& contexte_tls();
// How many times the process built it (0 before the first read, then 1).
std::size_t constructions_du_contexte_tls();

// One read of at most `n` bytes of a body; empty at its end.
using FluxDeCorps = std::function<std::string(std::size_t n)>;
using HorlogeMonotone = std::function<std::chrono::steady_clock::time_point()>;

// The body read in blocks of at most BLOC, up to `maximum` bytes (a longer body
// is cut without error), the deadline tested between blocks: past it, an
// ErreurReseau "échéance de lecture dépassée (30 s)".
std::string lire_par_blocs(const FluxDeCorps& flux, std::size_t maximum, std::chrono::steady_clock::time_point echeance,
                           const HorlogeMonotone& horloge);

// One HTTP exchange, no redirect followed; raises ErreurReseau on a network
// failure, a time-out or the deadline, LectureArretee on a stop. With a
// verified address: no proxy, the socket opened to that address.
Reponse telecharger(const Demande& requete);
Reponse telecharger(const Demande& requete, const ContexteTls& contexte,
                    std::chrono::steady_clock::duration delai_total = DELAI_TOTAL_S);

// The distinct IP addresses of a host name, every family, sorted as text;
// empty on a resolution error.
std::vector<std::string> _resoudre(const std::string& nom);

using Transport = std::function<Reponse(const Demande&)>;
using Resolveur = std::function<std::vector<std::string>(const std::string&)>;

// The names a context's test bench gives, sorted as text, and none other; the
// system's resolver (`_resoudre`) when it gives none.
Resolveur resolveur_du_contexte(const ContexteTls& contexte);

class Lecteur {
 public:
  explicit Lecteur(Transport transport = {}, Resolveur resoudre = {}, HorlogeMonotone horloge = {},
                   std::function<std::string()> aujourd_hui = {}, std::size_t cache_max = CACHE_MAX);

  // One address read; `arret` is the run's stop event, or nothing.
  Lecture lire(const std::string& url, const kernel::EvenementArret* arret = nullptr);
  std::size_t taille_du_cache() const;

 private:
  struct RobotsEnCache;
  Lecture lire_sans_cache(const std::string& url, const std::function<bool()>& arret);
  bool robots_permet(const std::string& url, const std::string& adresse, const std::function<bool()>& arret);
  void garder(const std::string& url, const Lecture& lecture);
  Lecture page(const std::string& url, const Reponse& reponse) const;

  Transport transport_;
  Resolveur resoudre_;
  HorlogeMonotone horloge_;
  std::function<std::string()> aujourd_hui_;
  std::size_t cache_max_;
  mutable std::mutex verrou_;
  std::map<std::string, std::pair<std::chrono::steady_clock::time_point, Lecture>> cache_;  // guarded by verrou_
  std::map<std::string, std::shared_ptr<const RobotsEnCache>> robots_;                      // guarded by verrou_
};

}  // namespace orvalin::tools::adapters::web
