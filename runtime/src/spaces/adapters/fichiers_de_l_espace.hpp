#pragma once
// The shared library of a team workspace, as the member's rights open it: the
// listing, a cache of its documents on this computer (each download checked
// against the digest the service gives), the start context that presents
// them, and the upload of local files into a folder of the library. A
// document outside the rights never reaches the disk nor a run's context.
// Logs under orvalin.spaces.fichiers.

#include <array>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "identity/identity.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::spaces::adapters {

// The share levels that open a folder or a document to the member.
inline constexpr std::array<std::string_view, 3> NIVEAUX{"read", "edit", "full"};

// A name as the cache may carry it: runs of characters outside letters,
// digits, "_", space, ".", ",", "(", ")", "'" and "-" become one "_"; spaces
// and dots are stripped from both ends; empty becomes "document"; cut to 120
// characters.
std::string nom_sur(std::string_view nom);

class FichiersDeLEspace {
 public:
  // `cache`: the `espaces` folder of the local data folder.
  explicit FichiersDeLEspace(std::filesystem::path cache);

  // The user switches workspace: nothing is served until the next listing.
  void oublier();
  // Lists the active workspace's library, filtered by the rights; with
  // `synchroniser`, downloads the readable documents missing from the cache
  // first (`arreter`, when given, is asked between documents and ends the
  // synchronisation early). The served state, or the service's error when
  // the listing itself fails.
  identity::ResultatService<commun::Json> lire(identity::ClientEspaces& client, const identity::EspaceActif& espace,
                                               bool synchroniser, const std::function<bool()>& arreter = {});
  // A deep copy of the served state: `usage`, `folders`, `documents`, `shares`.
  commun::Json etat() const;
  // The served documents present in the cache: the only paths an agent is
  // granted in this workspace.
  std::vector<std::string> chemins_servis() const;
  // The start messages that present them (none when there is none).
  std::vector<kernel::Message> contexte() const;
  // Uploads local files into the library folder `dossier` (empty: none);
  // one French refusal per file not uploaded.
  static std::vector<std::string> deposer(identity::ClientEspaces& client, const identity::EspaceActif& espace,
                                          const std::string& dossier,
                                          const std::vector<std::filesystem::path>& chemins);

 private:
  const std::filesystem::path cache_;
  mutable std::mutex verrou_;
  commun::Json etat_;    // guarded by verrou_
  std::string espace_;   // guarded by verrou_
};

}  // namespace orvalin::spaces::adapters
