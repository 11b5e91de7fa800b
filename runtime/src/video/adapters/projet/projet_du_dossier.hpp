#pragma once
// The installed Remotion project of a working folder, driven by code: its
// calibration (the provisional composition that shows each surveyed block
// alone, rendered once and removed), the free name of a new composition, the
// assembly of that composition from three chosen scenes with its stills, and
// its render. Every process it starts goes through its launcher and belongs
// to the calling run.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "spaces/spaces.hpp"
#include "video/adapters/moteur_video.hpp"
#include "video/adapters/projet/elements_du_projet.hpp"
#include "video/adapters/projet/lanceur.hpp"

namespace orvalin::video::adapters::projet {

// The calibration's frames, in the project's `out` folder, and the sheet of
// its blocks written beside them.
inline constexpr std::string_view IMAGES_DE_L_ETALONNAGE = "raradedi-etalonnage";
inline constexpr std::string_view PLANCHE_DE_L_ETALONNAGE = "raradedi-etalonnage-blocs.png";

// The reasons the driver answers.
inline constexpr std::string_view SANS_RACINE = "no root file found in the project";
inline constexpr std::string_view SANS_COMPOSANT = "no reusable component found in the project's compositions";
inline constexpr std::string_view ETALONNAGE_ECHOUE = "the calibration render failed: ";
inline constexpr std::string_view SANS_FOND = "no full background among the project's components";
inline constexpr std::string_view ETALONNAGE_ARRETE = "the calibration was stopped with the conversation";

struct OptionsDuProjet {
  // The runtime's own local folder, where a root file's copy is kept while the
  // calibration edits it; the system's temporary folder when empty.
  std::filesystem::path dossier_local{};
  // The engine whose drawing library reduces and labels the frames; the
  // module's when null.
  std::shared_ptr<MoteurVideo> moteur{};
};

class ProjetDuDossier {
 public:
  explicit ProjetDuDossier(std::shared_ptr<Lanceur> lanceur = {}, OptionsDuProjet options = {});

  // The folder of the inventory's first project, in its order, that is
  // installed, has a root file and holds the framework's command-line file.
  static std::optional<std::filesystem::path> trouver(const std::optional<spaces::Inventaire>& inventaire);

  // Surveys and calibrates the project, its processes given to `run_id`; a
  // reason when it cannot serve. The root file is as it was afterwards,
  // whatever happens, and a calibration file left by a runtime that died is
  // removed first. `arreter` is the run's stop.
  commun::Resultat<Etalonnage, std::string> etalonner(const std::filesystem::path& projet, const std::string& run_id,
                                                      const std::function<bool()>& arreter = {}) const;

  // The first of Raradedi1, Raradedi2… neither registered in the project nor
  // a file of its root file's folder.
  static std::string nom_libre(const std::filesystem::path& projet);

  // Writes the composition `nom` from the three scenes into the project,
  // registers it and renders one still per scene with the still tool; a
  // reason when the project cannot be read or a still fails (the file and
  // its registration then stay).
  commun::Resultat<Assemblage, std::string> assembler(const std::filesystem::path& projet, const std::string& nom,
                                                      const std::vector<commun::Json>& scenes,
                                                      const Etalonnage& etalonnage,
                                                      const kernel::ContexteOutil& contexte,
                                                      const std::optional<Carte>& carte = std::nullopt) const;

  // The render tool's result for the composition `nom` into `video`.
  kernel::ResultatOutil rendre(const std::filesystem::path& projet, const std::string& nom,
                               const std::filesystem::path& video, const kernel::ContexteOutil& contexte) const;

  // Stops the processes the launcher started for the run and its derived runs.
  void fin_de_run(const std::string& run_id) const;

  const std::shared_ptr<Lanceur>& lanceur() const { return lanceur_; }

 private:
  std::shared_ptr<Lanceur> lanceur_;
  OptionsDuProjet options_;
};

}  // namespace orvalin::video::adapters::projet
