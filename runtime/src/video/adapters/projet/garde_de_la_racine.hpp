#pragma once
// The user's root file while the system edits it for a time (the calibration
// registers a provisional composition there for its render). A copy of the
// file is kept in the runtime's own local folder, keyed by the project's
// resolved path, before the edit; the edit is undone from that copy whatever
// happens, and, should the runtime die meanwhile, at the project's next use.
// The edits of one project's root file are taken one at a time, by this
// runtime's runs and by any other runtime of the user.

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include "commun/commun.hpp"
#include "platform/platform.hpp"

namespace orvalin::video::adapters::projet {

class GardeDeLaRacine {
 public:
  // Takes the project's turn under `dossier_local`, looking at `arreter` while
  // another edit holds it (nothing when it answered true first), then undoes
  // what an earlier edit left in place. Throws std::filesystem::filesystem_error
  // when the local folder cannot be used.
  static std::optional<GardeDeLaRacine> prendre(const std::filesystem::path& dossier_local,
                                                const std::filesystem::path& projet,
                                                const std::function<bool()>& arreter = {});

  // Keeps a copy of `racine` and notes `provisoire`, the file the edit adds
  // beside it; both are undone by `restaurer`. Fails, with nothing kept, when
  // the root file cannot be read or the copy written.
  commun::Resultat<void> garder(const std::filesystem::path& racine, const std::filesystem::path& provisoire);

  // Writes the kept bytes back over the root file (its mode kept), deletes the
  // provisional file, then the copy. Without a copy, nothing to do.
  commun::Resultat<void> restaurer();

  GardeDeLaRacine(GardeDeLaRacine&& autre) noexcept
      : verrou_(std::move(autre.verrou_)), dossier_(std::exchange(autre.dossier_, {})) {}
  GardeDeLaRacine& operator=(GardeDeLaRacine&&) = delete;
  GardeDeLaRacine(const GardeDeLaRacine&) = delete;
  GardeDeLaRacine& operator=(const GardeDeLaRacine&) = delete;
  // Restores what is still kept, then gives the turn back.
  ~GardeDeLaRacine();

  // The folder of a project's copy under the local folder.
  static std::filesystem::path dossier_de_la_copie(const std::filesystem::path& dossier_local,
                                                   const std::filesystem::path& projet);

 private:
  GardeDeLaRacine(platform::VerrouDeFichier verrou, std::filesystem::path dossier)
      : verrou_(std::move(verrou)), dossier_(std::move(dossier)) {}

  platform::VerrouDeFichier verrou_;
  std::filesystem::path dossier_;  // the copy's folder
};

}  // namespace orvalin::video::adapters::projet
