#pragma once
// The search engines behind web_search and the local research: the hub's
// search route first (its search key never leaves the hub), DuckDuckGo's HTML
// results page when the hub cannot answer, with the reason told. Each engine
// returns titles, addresses, snippets and dates only, within the card's domains.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "tools/adapters/lecteur_web.hpp"

namespace orvalin::tools::adapters::web {

inline constexpr std::size_t RESULTATS_MAX = 8;
// DuckDuckGo's host and the hub's route; the base addresses are settings.
inline constexpr std::string_view ADRESSE_DUCKDUCKGO = "https://html.duckduckgo.com";
inline constexpr std::string_view CHEMIN_DUCKDUCKGO = "/html/";
inline constexpr std::string_view ROUTE_RECHERCHE_DU_HUB = "/api/web_search";

struct Resultat {
  std::string titre{};
  std::string url{};
  std::string extrait{};
  std::optional<std::string> date{};
  bool operator==(const Resultat&) const = default;
};

struct Recherche {
  std::vector<Resultat> resultats{};
  std::string moteur{};
  std::optional<std::string> secours{};
};

// An engine that cannot answer; the text, in French, tells why.
struct MoteurIndisponible : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class MoteurDeRecherche {
 public:
  virtual ~MoteurDeRecherche() = default;
  // At most `nombre` results, each within the permitted and outside the
  // excluded domains; raises MoteurIndisponible.
  virtual Recherche chercher(const std::string& requete, std::size_t nombre, const std::vector<std::string>& permis,
                             const std::vector<std::string>& exclus) const = 0;
};

// One result of a DuckDuckGo page, before any domain filtering.
struct ResultatAnalyse {
  std::string url{};
  std::string titre{};
  std::string extrait{};
  bool operator==(const ResultatAnalyse&) const = default;
};

// The first RESULTATS_MAX results of a DuckDuckGo HTML page.
std::vector<ResultatAnalyse> analyser_resultats(std::string_view page);
// The destination of a result link: the `uddg` parameter of DuckDuckGo's
// redirect link, decoded; any other link unchanged.
std::string _lien_reel(std::string_view href);

class MoteurDuckDuckGo : public MoteurDeRecherche {
 public:
  // `base`: scheme and host of the results page (ADRESSE_DUCKDUCKGO, moved by a test bench).
  explicit MoteurDuckDuckGo(Transport transport = {}, std::string base = std::string(ADRESSE_DUCKDUCKGO));
  Recherche chercher(const std::string& requete, std::size_t nombre, const std::vector<std::string>& permis,
                     const std::vector<std::string>& exclus) const override;

 private:
  Transport transport_;
  std::string adresse_;
};

// The hub answered an error status (a redirect included: none is followed).
struct StatutDuHub : std::runtime_error {
  explicit StatutDuHub(long code) : std::runtime_error("HTTP " + std::to_string(code)), statut(code) {}
  long statut;
};
// The hub could not be reached or did not answer JSON; `type` names the failure.
struct HubInjoignable : std::runtime_error {
  HubInjoignable(std::string type_, const std::string& detail) : std::runtime_error(detail), type(std::move(type_)) {}
  std::string type;
};

// How long one exchange with the hub may wait and how much it may read.
struct BornesDuHub {
  std::chrono::milliseconds attente;  // the connection, then each silence between two received bytes
  std::optional<std::chrono::steady_clock::duration> total;  // the whole body's reading; none: unbounded
  std::size_t octets_max;  // a longer body is refused (HubInjoignable "ReponseTropLongue")
};

// The POST of a JSON body (`corps`, already written) to one route of the hub
// with the bearer token, through the network domain's exchange with the
// process's TLS context; follows no redirect. The answer's whole body, or
// StatutDuHub or HubInjoignable. The token goes in the header and nowhere else.
std::string _echanger_avec_le_hub(const std::string& url, const std::string& corps, const std::string& jeton,
                                 const BornesDuHub& bornes);

// The JSON POST of one search to the hub with the bearer token, through the
// network domain's exchange with the process's TLS context; follows no
// redirect. Raises StatutDuHub or HubInjoignable.
commun::Json _envoyer_au_hub(const std::string& url, const commun::Json& corps, const std::string& jeton);

class MoteurHub : public MoteurDeRecherche {
 public:
  using Jeton = std::function<std::optional<std::string>()>;
  using Envoi = std::function<commun::Json(const std::string& url, const commun::Json& corps, const std::string& jeton)>;
  // `url`: the hub's base address followed by ROUTE_RECHERCHE_DU_HUB.
  MoteurHub(Jeton jeton, std::string url, Envoi envoyer = _envoyer_au_hub);
  Recherche chercher(const std::string& requete, std::size_t nombre, const std::vector<std::string>& permis,
                     const std::vector<std::string>& exclus) const override;

 private:
  Jeton jeton_;
  std::string url_;
  Envoi envoyer_;
};

class MoteurAvecSecours : public MoteurDeRecherche {
 public:
  MoteurAvecSecours(std::shared_ptr<const MoteurDeRecherche> principal, std::shared_ptr<const MoteurDeRecherche> secours);
  Recherche chercher(const std::string& requete, std::size_t nombre, const std::vector<std::string>& permis,
                     const std::vector<std::string>& exclus) const override;

 private:
  std::shared_ptr<const MoteurDeRecherche> principal_;
  std::shared_ptr<const MoteurDeRecherche> secours_;
};

}  // namespace orvalin::tools::adapters::web
