#pragma once
// The invoicing ledger of a workspace (registre.json) and the invoicing
// settings (reglages.toml, or a settings file among the company profile's
// files). The ledger is written whole, atomically; every ledger change of the
// process is made under the one lock VERROU, which the caller takes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <toml++/toml.h>

#include "billing/domain/piece.hpp"
#include "commun/commun.hpp"

namespace orvalin::billing::adapters {

// One lock for every ledger of every workspace of the process. Not re-entrant:
// take it once around each read-modify-write.
inline std::mutex VERROU;

// Names of the two files of the ledger folder.
inline constexpr std::string_view FICHIER_DU_REGISTRE = "registre.json";
inline constexpr std::string_view FICHIER_DES_REGLAGES = "reglages.toml";
// A profile file whose case-folded name starts with this and ends with
// ".toml" may hold the invoicing settings.
inline constexpr std::string_view MOTIF_REGLAGES = "facturation";

class Registre {
 public:
  // `dossier` is asked at every use, so that a change of workspace changes
  // ledger. The folder is created, with its parents, at the first write.
  explicit Registre(std::function<std::filesystem::path()> dossier,
                    commun::AppelsFichier appels = commun::AppelsFichier::du_systeme());

  std::filesystem::path chemin() const;    // registre.json
  std::filesystem::path reglages() const;  // reglages.toml

  // The documents in ledger order; a missing file is an empty ledger. Fails
  // ("registre_illisible") on a text that is not JSON, a document of another
  // kind, without a required key, or with a date that is not ISO.
  commun::Resultat<std::vector<domain::Piece>> lire() const;
  // The same documents, shared with the reading the process keeps: for a
  // caller that only reads them.
  commun::Resultat<std::shared_ptr<const std::vector<domain::Piece>>> lire_partage() const;
  // The whole file rewritten through a temporary ".tmp" file and one move: a
  // failure leaves the old file whole.
  // The last ledger read or written in the process is kept with the exact
  // bytes of its file: a read that finds the same bytes is not parsed again,
  // and a write serializes only the documents that changed since the last
  // write. The file is read at every call all the same, so an edit by hand is
  // always seen.
  commun::Resultat<void> ecrire(const std::vector<domain::Piece>& pieces) const;

 private:
  std::function<std::filesystem::path()> dossier_;
  commun::AppelsFichier appels_;
};

// A document as the ledger stores it, keys in the file's order. `totals` is
// recomputed from the document.
commun::JsonOrdonne en_json(const domain::Piece& piece);
// The reverse of `en_json`; `totals` is never read.
commun::Resultat<domain::Piece> piece_du_json(const commun::JsonOrdonne& objet);

// "YYYY-MM-DD", strictly, and a day that exists.
std::optional<domain::Jour> jour_iso(std::string_view texte);
std::string texte_iso(domain::Jour jour);

// Code of a settings file that cannot be used: it cannot be read, is not
// TOML, or holds a value that cannot be made what its key needs. The message
// names the file and, where there is one, the line.
inline constexpr std::string_view REGLAGES_ILLISIBLES = "reglages_illisibles";

// The file's TOML table; nothing when there is no file. Fails
// (REGLAGES_ILLISIBLES) when the file cannot be read or is not TOML: a file
// the user wrote is never taken for an absent one, so that nothing is built on
// the defaults in its place, nor written over it.
commun::Resultat<std::optional<toml::table>> lire_toml(const std::filesystem::path& chemin);

// A file of the company profile.
struct FichierDuProfil {
  std::string nom;
  std::filesystem::path chemin;
};

// The settings from the first of: `enregistres` (reglages.toml) when it
// exists, even empty; the first profile file named like a settings file that
// exists and is not empty; the defaults (`lus` false). Fails
// (REGLAGES_ILLISIBLES) on the first of those files that exists and cannot be
// read, is not TOML, or holds a value that cannot be made a whole number where
// one is needed.
commun::Resultat<domain::Reglages> lire_reglages(const std::vector<FichierDuProfil>& fichiers,
                                                 const std::optional<std::filesystem::path>& enregistres);
// The settings of one TOML table (what `lire_reglages` does with the file it chose).
commun::Resultat<domain::Reglages> reglages_de(const toml::table& table);

// A value the settings writer carries as it was written in TOML: a date, an
// array, a table (written inline), a number no decimal holds.
struct ValeurToml {
  std::string texte;
  bool operator==(const ValeurToml&) const = default;
};
using ValeurDeReglage = std::variant<bool, std::int64_t, commun::Decimal, std::string, ValeurToml>;
using ReglagesAEcrire = std::vector<std::pair<std::string, ValeurDeReglage>>;

// The entries of the saved settings file in the file's own order, every key
// kept (the settings' own and any other): empty when there is no file. Fails
// as `lire_toml` does.
commun::Resultat<ReglagesAEcrire> reglages_enregistres(const std::filesystem::path& chemin);

// One comment line, then "key = value" per entry in order; written atomically.
// A text that would not read back (not TOML, or a value its key cannot take)
// is not written: fails (REGLAGES_ILLISIBLES) and leaves the file as it was.
commun::Resultat<void> ecrire_reglages(const std::filesystem::path& chemin, const ReglagesAEcrire& valeurs,
                                       const commun::AppelsFichier& appels = commun::AppelsFichier::du_systeme());

}  // namespace orvalin::billing::adapters
