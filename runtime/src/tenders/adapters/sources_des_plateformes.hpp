#pragma once
// The buyer-platform feeds: the public RSS feeds of Atexo platforms, read at
// most once an hour per host for the same criteria with If-Modified-Since, and
// the anonymous search of SafeTender portals, placed by department from their
// titles. A feed is read whole and filtered here (zone, then trade); a failing
// host stops neither its source nor the pass.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tenders/adapters/collecte.hpp"
#include "tenders/adapters/communes.hpp"
#include "tenders/adapters/plateformes.hpp"
#include "tenders/adapters/sources_officielles.hpp"
#include "tenders/adapters/transport.hpp"
#include "tenders/domain/avis.hpp"

namespace orvalin::tenders::adapters {

using domain::Criteres;
using domain::Instant;
using domain::SourceAvis;

inline constexpr std::string_view ACCEPT_RSS = "application/rss+xml, application/xml;q=0.9, */*;q=0.1";
// An Atexo host is read at most once in this interval for the same criteria.
inline constexpr std::chrono::hours INTERVALLE{1};
inline constexpr int PAGES_SAFETENDER = 5;
inline constexpr std::string_view CHAMPS_SAFETENDER[] = {"tenderId", "object", "organismName", "deadline", "state"};
// The first bytes where a document type declaration is looked for.
inline constexpr std::size_t ENTETE_RSS = 4096;

// What an Atexo host returned is not an Atexo RSS feed.
class FluxIllisible : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};
// A SafeTender answer no longer has the expected shape.
class SourceChangee : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// --- Feed read log -------------------------------------------------------------

struct Lecture {
  Instant lu_le{};
  std::string modifie{};  // the feed's build date as received
  std::string criteres{};  // fingerprint of the criteria of that read
  bool operator==(const Lecture&) const = default;
};

// First 12 hexadecimal digits of the SHA-256 of [sorted departments, sorted family ids].
std::string empreinte(const Criteres& criteres);

class Carnet {
 public:
  virtual ~Carnet() = default;
  virtual std::optional<Lecture> lecture(const std::string& hote) = 0;
  virtual void noter(const std::string& hote, const Lecture& lecture) = 0;
};

class CarnetEnMemoire : public Carnet {
 public:
  std::optional<Lecture> lecture(const std::string& hote) override;
  void noter(const std::string& hote, const Lecture& lecture) override;

 private:
  std::mutex verrou_;
  std::map<std::string, Lecture> lectures_;
};

// The log kept as one JSON object in a setting of the watch store: host ->
// {criteres, lu_le (ISO 8601 with its offset), modifie}. `lire` gives the
// setting's text (nothing when unset), `ecrire` replaces it.
class CarnetDuMagasin : public Carnet {
 public:
  CarnetDuMagasin(std::function<std::optional<std::string>()> lire, std::function<void(const std::string&)> ecrire);
  std::optional<Lecture> lecture(const std::string& hote) override;
  void noter(const std::string& hote, const Lecture& lecture) override;

 private:
  std::function<std::optional<std::string>()> lire_;
  std::function<void(const std::string&)> ecrire_;
};

// An ISO 8601 time with its offset ("Z" or ±HH:MM), seconds and fractions
// optional; none when it does not read.
std::optional<Instant> instant_iso(std::string_view texte);

// --- RSS -----------------------------------------------------------------------

// One item: "_title", "_link", "_pubDate" and each category's domain -> its texts.
using Element = std::map<std::string, std::vector<std::string>>;
struct FluxRss {
  std::string construit_le{};  // lastBuildDate, else pubDate, trimmed
  std::vector<Element> elements{};
};
FluxRss lire_rss(std::string_view octets);

// The day of an RFC 822 time as written, in its own offset; none when it does not read.
std::optional<Jour> date_rfc822(std::string_view texte);

// The consultation id and its canonical address on the platform's host.
struct DossierAtexo {
  std::string id;
  std::string adresse;
};
std::optional<DossierAtexo> dossier_atexo(std::string_view lien, std::string_view hote);
std::optional<Avis> avis_atexo(const Element& element, std::string_view hote);

// --- SafeTender ----------------------------------------------------------------

struct PageSafetender {
  std::vector<JsonLu> consultations{};
  std::optional<long long> total{};
};
PageSafetender lire_safetender(std::string_view octets);

// The Europe/Paris day of an instant given in milliseconds since 1970 (UTC);
// none out of years 1 to 9999.
std::optional<Jour> jour_a_paris(double millisecondes);

std::vector<std::string> lieu_safetender(std::string_view titre, std::string_view acheteur,
                                         const Plateforme& plateforme, const TableDesCommunes& communes);
std::optional<Avis> avis_safetender(const JsonLu& consultation, const Plateforme& plateforme,
                                    const TableDesCommunes& communes);

// --- Sources -------------------------------------------------------------------

using Maintenant = std::function<Instant()>;

// The tally of a pass over hosts.
struct Releve {
  std::vector<Avis> avis{};
  int lus = 0;
  int requetes = 0;
  int hotes_lus = 0;
  int hotes_sautes = 0;
  int hotes_inchanges = 0;
  std::vector<std::string> pannes{};
  std::vector<std::string> derives{};
  // Keeps a notice, or names it as a drift when its id is longer than the contract allows.
  void retenir(std::string_view source, Avis avis_retenu);
  Lot lot(std::string_view source) const;
};

// The zone filter: fewer than 20 departments, one of them watched.
bool dans_la_zone(const Avis& avis, const Criteres& criteres);

// Where the platform table comes from; the watch's by default.
using TableDePlateformes = std::function<const commun::Resultat<TableDesPlateformes>&()>;
using TableDeCommunes = std::function<const commun::Resultat<TableDesCommunes>&()>;

class SourceAtexo : public SourceAvis {
 public:
  SourceAtexo(Transport transport, std::shared_ptr<Carnet> carnet = {}, Maintenant maintenant = {},
              TableDePlateformes table = {});
  std::string nom() const override { return "atexo"; }
  Lot interroger(const Criteres& criteres, Jour depuis, Jour aujourd_hui) override;

 private:
  Transport transport_;
  std::shared_ptr<Carnet> carnet_;
  Maintenant maintenant_;
  TableDePlateformes table_;
};

class SourceSafetender : public SourceAvis {
 public:
  explicit SourceSafetender(Transport transport, TableDePlateformes table = {}, TableDeCommunes communes = {});
  std::string nom() const override { return "safetender"; }
  Lot interroger(const Criteres& criteres, Jour depuis, Jour aujourd_hui) override;

 private:
  Transport transport_;
  TableDePlateformes table_;
  TableDeCommunes communes_;
};

// BOAMP, TED, Atexo, SafeTender, APProch: their order of precedence in
// de-duplication. Without a log, the Atexo source keeps one in memory; the
// "now" provider is UTC time by default.
std::vector<std::unique_ptr<SourceAvis>> sources_de_la_veille(const Transport& transport,
                                                              std::shared_ptr<Carnet> carnet = {},
                                                              Maintenant maintenant = {});

}  // namespace orvalin::tenders::adapters
