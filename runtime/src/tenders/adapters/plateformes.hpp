#pragma once
// The buyer-platform table (plateformes.json, shipped data): its hosts, their
// coverage and liveness, the banned hosts, the platforms that cover a zone,
// and each platform's feed address. Read once per process and path, never
// reloaded; a missing or unreadable table is a value the caller turns into
// "platform sources disabled", never a stop of the runtime.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::tenders::adapters {

inline constexpr std::string_view CHEMIN_SAFETENDER = "/tenderlink-rest/tenderlink/supplier_tender/search/";
inline constexpr int PAGE_SAFETENDER = 100;

// The last check of a host.
struct Verification {
  std::string date;  // begins with an ISO date
  std::string statut;  // "vivant": live
  std::string detail{};
  std::optional<std::int64_t> items{};
  std::optional<std::string> plus_recent{};
  std::optional<std::int64_t> octets{};
};

struct Plateforme {
  std::string famille;  // "atexo" or "safetender"
  std::string hote;     // lower case
  std::string nom;
  bool nationale = false;
  std::vector<std::string> couverture{};  // department codes
  std::string releve{};
  std::vector<std::string> alias{};
  std::optional<std::int64_t> taille_max_octets{};
  std::optional<Verification> verification{};

  // Verified live, and national or covering a department.
  bool actif() const;
};

class TableDesPlateformes {
 public:
  // The table from its JSON text; the error names what does not read.
  static commun::Resultat<TableDesPlateformes> depuis_json(std::string_view texte);
  static commun::Resultat<TableDesPlateformes> lire(const std::filesystem::path& chemin);

  // Atexo platforms, then SafeTender ones, in file order, banned ones left out.
  const std::vector<Plateforme>& plateformes() const { return plateformes_; }
  // Their hosts.
  const std::set<std::string>& hotes() const { return hotes_; }
  // Equal to a banned host or under one, whatever the case and a trailing ".".
  bool banni(std::string_view hote) const;
  // The active platforms of the family that are national or cover one of the
  // departments, in table order; none for no department.
  std::vector<Plateforme> pour_la_zone(std::string_view famille, const std::vector<std::string>& departements) const;

 private:
  std::vector<Plateforme> plateformes_;
  std::set<std::string> hotes_;
  std::vector<std::string> bannis_;
};

// The address of the feed, its query parameters in order (SafeTender: first,
// limit; Atexo: none, the feed is read whole).
struct AdresseDeFlux {
  std::string adresse;
  std::vector<std::pair<std::string, std::string>> parametres;
};
AdresseDeFlux adresse_du_flux(const Plateforme& plateforme, int premier = 0);

// What keeps a platform table from serving as written, each fault naming the
// file and the key: not JSON or not an object, `bannis` or a family that is no
// list, a platform that is no object or has no `hote`, a coverage that is
// neither "nationale" nor a list of the 101 department codes, a
// verification's `date` (or `plus_recent`) that does not begin with an ISO
// date. Stricter than the loader, which takes a short date as no check.
std::vector<std::string> defauts_des_plateformes(std::string_view texte, std::string_view fichier);

// runtime data folder / tenders / plateformes.json
std::filesystem::path chemin_des_plateformes();
// The table at that path, read at the first call for it and kept for the
// process. On failure the error's message says why, for the platform sources'
// status and the log.
const commun::Resultat<TableDesPlateformes>& table_des_plateformes(
    const std::filesystem::path& chemin = chemin_des_plateformes());

}  // namespace orvalin::tenders::adapters
