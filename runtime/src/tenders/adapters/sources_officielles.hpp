#pragma once
// The three official sources of the watch: the BOAMP open-data records, the
// TED notice search and the APProch dataset of planned purchases. Each builds
// its queries from the criteria in code (departments checked against the
// table, CPV codes as digits), goes through the transport and maps what it
// reads into notices.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tenders/adapters/collecte.hpp"
#include "tenders/adapters/transport.hpp"
#include "tenders/domain/avis.hpp"

namespace orvalin::tenders::adapters {

using domain::Criteres;
using domain::SourceAvis;

inline constexpr int PAGE_BOAMP = 100;
inline constexpr int PLAFOND_BOAMP = 10000;
inline constexpr int PAGE_TED = 250;
inline constexpr int PAGES_TED = 20;
inline constexpr std::string_view TYPES_TED[] = {"cn-standard", "cn-social", "cn-desg"};
inline constexpr int PAGE_APPROCH = 100;
inline constexpr int PAGES_APPROCH = 20;
inline constexpr int FENETRE_APPROCH = 30;
// Attempts of one TED page while TED refuses CPV codes one by one.
inline constexpr int ESSAIS_TED = 9;

inline constexpr std::string_view CHEMIN_BOAMP = "/api/explore/v2.1/catalog/datasets/boamp/records";
inline constexpr std::string_view CHEMIN_TED = "/v3/notices/search";
inline constexpr std::string_view CHEMIN_APPROCH = "/api/explore/v2.1/catalog/datasets/projets-dachats-publics/records";

// What the embedded BOAMP data (`donnees`) yields.
struct DonneesBoamp {
  std::vector<std::string> cpv{};
  std::string lieu{};
  std::string url_dossier{};
  std::optional<double> montant{};
  std::optional<std::string> procedure{};
  std::string texte{};
  bool operator==(const DonneesBoamp&) const = default;
};
DonneesBoamp lire_donnees_boamp(const JsonLu& donnees);

// One record each; a missing required key raises Derive naming it.
Avis avis_boamp(const JsonLu& enregistrement);
Avis avis_ted(const JsonLu& notice);
Avis avis_approch(const JsonLu& enregistrement);
// The lower bound of an APProch amount band ("40k - 100k€" gives 40000).
std::optional<double> montant_approch(const JsonLu& valeur);
// Each digits-only family prefix padded with "0" to 8 digits, unique, in order.
std::vector<std::string> codes_cpv(const Criteres& criteres);

class SourceBoamp : public SourceAvis {
 public:
  explicit SourceBoamp(Transport transport) : transport_(std::move(transport)) {}
  std::string nom() const override { return "boamp"; }
  Lot interroger(const Criteres& criteres, Jour depuis, Jour aujourd_hui) override;

 private:
  Transport transport_;
};

class SourceTed : public SourceAvis {
 public:
  explicit SourceTed(Transport transport) : transport_(std::move(transport)) {}
  std::string nom() const override { return "ted"; }
  Lot interroger(const Criteres& criteres, Jour depuis, Jour aujourd_hui) override;

 private:
  Transport transport_;
};

class SourceApproch : public SourceAvis {
 public:
  explicit SourceApproch(Transport transport) : transport_(std::move(transport)) {}
  std::string nom() const override { return "approch"; }
  Lot interroger(const Criteres& criteres, Jour depuis, Jour aujourd_hui) override;

 private:
  Transport transport_;
};

// BOAMP, TED, APProch: also their order of precedence in de-duplication.
std::vector<std::unique_ptr<SourceAvis>> sources_officielles(const Transport& transport);

}  // namespace orvalin::tenders::adapters
