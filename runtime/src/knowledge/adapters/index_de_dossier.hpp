#pragma once
// The full-text index of one root folder of the user: an SQLite database with
// an FTS5 table of passages, one file per root in the runtime's own `index`
// folder (never in the user's folder, never shared between roots, so that a
// search only ever returns passages of the root it was asked about).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/domain/index.hpp"

namespace orvalin::knowledge::adapters {

// The database could not be created, opened, read or written; the message is French.
class IndexIndisponible : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A path in the form two paths are compared in: on this system the path itself
// (case kept), lexically normal, without a trailing separator.
std::string forme_normalisee(std::string_view chemin);

// What an update reports while it runs and how it learns that it should stop.
struct SuiviDeMiseAJour {
  // Files read so far, of the files that had to be read.
  std::function<void(std::size_t lus, std::size_t a_lire)> avancer = [](std::size_t, std::size_t) {};
  // Asked between two files: true ends the update, keeping what was read.
  std::function<bool()> arrete = [] { return false; };
};

class IndexDeDossier {
 public:
  // Creates the index folder (owner-only), the database file (0600) and its
  // tables when missing. Fails with IndexIndisponible.
  IndexDeDossier(const std::filesystem::path& dossier_des_index, std::string racine);

  // The database file of a root: 24 hexadecimal digits of the SHA-256 of its
  // normalised path, then ".sqlite".
  static std::string nom_de_base(std::string_view racine);

  const std::string& racine() const { return racine_; }
  const std::filesystem::path& base() const { return base_; }

  // Reads again the files that changed since the last update, drops those that
  // are gone; one transaction, rolled back (and the failure passed on) unless
  // it completes or the suivi asks to stop. Fails with IndexIndisponible.
  domain::BilanIndex mettre_a_jour(const SuiviDeMiseAJour& suivi = {});

  // The best passages (bm25) of files under `sous_dossier` (the root when
  // absent), best first, at most `nombre`. A query without a word of two
  // characters finds nothing. Fails with IndexIndisponible.
  std::vector<domain::Passage> chercher(std::string_view requete, std::size_t nombre = 8,
                                        const std::optional<std::string>& sous_dossier = std::nullopt);

 private:
  std::string racine_;
  std::filesystem::path base_;
  std::mutex verrou_;
};

// Calls `visiter` with the name of each sub-folder (`dossier` true) and
// regular file of `dossier`, in the order the directory lists them, by the
// type the directory itself gives (a call per entry only where the file
// system gives none). A symbolic link is never visited: it may lead out of
// the folder, to the root of the disk, or back into it. Nothing when the
// folder cannot be read.
void entrees_sans_liens(const std::filesystem::path& dossier,
                        const std::function<void(std::string_view nom, bool dossier)>& visiter);

// The files the index takes under a root, in the walk's order: a folder's own
// files before its sub-folders, ignored folders pruned, links not followed,
// FICHIERS_MAX at most.
std::vector<std::string> fichiers_de_la_racine(const std::string& racine);

}  // namespace orvalin::knowledge::adapters
