#pragma once
// `MagasinVeille`: the notices a workspace's watch has ever collected, the
// user's state of each, the last pass of each source and the watch's
// settings, in one SQLite file. Nothing is ever deleted.
//
// Every operation opens its own connection (busy time-out 10 s) and closes it
// at the end; every write is one transaction, rolled back when it fails, and
// holds the store's lock throughout. Reads take no lock.

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "tenders/domain/avis.hpp"

namespace orvalin::tenders::adapters {

using namespace domain;

// A database busy with another connection is waited for this long.
inline constexpr int ATTENTE_DU_VERROU_MS = 10000;

// The stored JSON of a notice, every field in its declared order.
std::string donnees_de(const Avis& avis);
// The notice of a stored JSON text; none when it no longer reads as one.
std::optional<Avis> avis_des_donnees(std::string_view donnees);

// The stored forms of the pass time (microseconds, no fraction when zero,
// "+00:00") and of the date of that time in UTC.
std::string moment_stocke(Instant t);
std::optional<Instant> moment_lu(std::string_view texte);

// The saved criteria as their stored JSON, and back (tolerant of missing or
// null keys).
std::string criteres_stockes(const Criteres& criteres);
std::optional<Criteres> criteres_lus(std::string_view texte);

class MagasinVeille final : public Magasin {
 public:
  // Creates the folder and the tables when missing.
  explicit MagasinVeille(std::filesystem::path chemin);

  const std::filesystem::path& chemin() const { return chemin_; }

  std::vector<std::string> enregistrer(const std::vector<Avis>& avis, Instant moment) override;
  // Visible rows by first-seen time, then id. A row whose data no longer
  // reads is left out (and logged once per store object).
  std::vector<Entree> entrees() override;
  // Hands over the cached notices themselves, under the cache's lock.
  void parcourir(const std::function<void(const Avis&, Etat, Instant)>& voir) override;
  void rattacher(const std::map<std::string, std::string>& alias) override;
  void noter_passe(const std::string& source, const std::string& statut, Instant moment, int lus, int nouveaux,
                   const std::string& detail, bool reussite) override;
  std::map<std::string, PasseSource> passes() override;

  // True when exactly one row (hidden or not) took the state.
  bool marquer(const std::string& id, Etat etat);
  std::optional<Criteres> criteres();
  void enregistrer_criteres(const Criteres& criteres);
  std::optional<std::string> reglage(const std::string& cle);
  void regler(const std::string& cle, const std::string& valeur);

 private:
  std::filesystem::path chemin_;
  std::mutex ecriture_;
  // Parsed notices by id, valid while the row's `maj_le` is unchanged.
  struct EnCache {
    std::string maj_le;
    Avis avis;
    // The row's data are known to be `donnees_de(avis)` (written by this store).
    bool donnees_exactes = false;
  };
  std::mutex cache_verrou_;
  std::map<std::string, EnCache> cache_;
  std::set<std::string> illisibles_signales_;
};

}  // namespace orvalin::tenders::adapters
