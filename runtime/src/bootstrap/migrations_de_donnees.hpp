#pragma once
// One-time carrying of two earlier data layouts into the current one: the
// projects (folders and notebooks shared by some agents) become folders and
// notes of the team's members, the legacy library becomes the profile's
// common files. Each keeps every legacy file under a new name once done, and
// fails as a whole when anything was not carried over, so that the next start
// plays it again (adding only what is still missing).

#include <cstddef>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "agents/agents.hpp"
#include "commun/commun.hpp"

namespace orvalin::bootstrap {

inline constexpr std::string_view AVANT = ".avant-0114";

// What the projects migration needs of the notebook store.
class CarnetsAReprendre {
 public:
  struct Reprise {
    std::vector<std::string> notes_du_fichier;    // ids of the project notebook's notes
    std::set<std::string> notes_du_membre_apres;  // ids the member's notebook holds afterwards
  };
  virtual ~CarnetsAReprendre() = default;
  // Takes the project notebook's notes over into the member's own notebook; a
  // note whose id is already there is not added again.
  virtual Reprise reprendre(const std::filesystem::path& fichier, const std::string& membre) = 0;
};

// What the library migration needs of the common-files store.
class FichiersCommunsAReprendre {
 public:
  virtual ~FichiersCommunsAReprendre() = default;
  // The legacy library's entries, read as the store reads its own file.
  virtual std::vector<commun::JsonOrdonne> entrees_de(const std::filesystem::path& bibliotheque) = 0;
  // Adds the entries: a path already held is skipped, entries past the cap are refused.
  virtual void ajouter(const std::vector<commun::JsonOrdonne>& entrees) = 0;
  virtual std::set<std::string> chemins() = 0;
};

// Something was not carried over: every legacy file keeps its name.
class MigrationIncomplete : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct BilanProjets {
  std::size_t projets = 0;
  std::size_t dossiers = 0;
  std::size_t notes = 0;
  bool operator==(const BilanProjets&) const = default;
};

struct BilanBibliotheque {
  std::size_t entrees = 0;
  std::size_t retraits = 0;
  bool operator==(const BilanBibliotheque&) const = default;
};

// `cartes` serves the recruitable cards to the team's store (the process's
// catalogue when none).
BilanProjets migrer_les_projets(const commun::Emplacements& emplacements, CarnetsAReprendre& carnets,
                                const agents::Catalogue* cartes = nullptr);
BilanBibliotheque migrer_la_bibliotheque(const commun::Emplacements& emplacements, FichiersCommunsAReprendre& communs,
                                         const agents::Catalogue* cartes = nullptr);

// The marker, in the roaming folder, of the profile's pieces brought into the
// personal workspace's files.
inline constexpr const char* MARQUE_DES_PIECES = ".pieces-dans-l-espace";

// Once: the profile's pieces folder, when it holds files, becomes one entry
// of the common files ("Pièces de l'entreprise"); nothing moves on disk. The
// marker is written also when nothing was added. Whether an entry was added.
bool pieces_dans_mon_espace(const commun::Emplacements& emplacements, FichiersCommunsAReprendre& communs);

}  // namespace orvalin::bootstrap
