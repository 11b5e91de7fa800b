#pragma once
// The tools that work in the user's own Remotion project as a developer
// would: `video_project` describes the projects of a folder (it only reads
// files), `video_project_still` renders still frames of a composition and
// shows them, `video_project_render` renders it to MP4 and shows a contact
// sheet. Rendering runs the project's own code with the project's own copy of
// the framework, never a package runner: nothing is downloaded or installed.
// `rendre_les_images` renders every frame of a composition for the code that
// measures the project's parts.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/kernel.hpp"
#include "knowledge/knowledge.hpp"
#include "spaces/spaces.hpp"
#include "video/adapters/moteur_video.hpp"
#include "video/adapters/projet/lanceur.hpp"

namespace orvalin::video::adapters::projet {

// The framework's command-line file, relative to the project folder.
inline constexpr std::string_view CLI = "node_modules/@remotion/cli/remotion-cli.js";
inline constexpr int DELAI_STILL_S = 300;    // one still
inline constexpr int DELAI_RENDU_S = 1800;   // a render or a frame sequence
inline constexpr std::size_t IMAGES_MAX = 6;  // frames one still call may ask for
inline constexpr int PLANCHE = 6;             // frames on the render's contact sheet
inline constexpr std::size_t EXPORTS_MAX = 12;  // exported names shown per code folder
inline constexpr std::size_t MODULES_MAX = 40;  // code folders listed beside the root file

inline constexpr std::string_view NOM_DU_PROJET = "video_project";
inline constexpr std::string_view NOM_DU_STILL = "video_project_still";
inline constexpr std::string_view NOM_DU_RENDU_DU_PROJET = "video_project_render";
inline constexpr std::string_view NOM_DES_IMAGES = "video_project_frames";

// The first-use warning of every tool that runs the project's code.
inline constexpr std::string_view AVERTISSEMENT =
    "C'est la première fois dans cette conversation qu'il lance le Remotion de votre dossier : cela exécute le "
    "code du projet vidéo, comme « npx remotion » dans un terminal.";
// Why nothing ran in a project without its packages; `{chemin}` is the project folder.
inline constexpr std::string_view NON_INSTALLE =
    "{chemin} has no node_modules: Remotion is not installed there, nothing was run. Never install on your own: "
    "ask the user whether to run `npm install` in {chemin} (it downloads packages), or make the video another way.";

// The tools' strict arguments.
const kernel::Modele& args_projet();
const kernel::Modele& args_still();
const kernel::Modele& args_rendu();

// A located project: the given path made absolute, and the project read there.
struct ProjetLocalise {
  std::filesystem::path lieu;
  std::optional<spaces::ProjetVideo> projet{};
};
// The project whose package.json stands in `chemin`, when it depends on remotion.
ProjetLocalise localiser_le_projet(const std::filesystem::path& chemin);

// Exported names of a code folder's index file (index.ts, index.tsx, then
// index.js); nothing when the folder has none, an empty list when it cannot be read.
std::optional<std::vector<std::string>> exports_du_dossier(const std::filesystem::path& dossier);
// The library lines of a project: its code folders beside the root file, each
// "  {folder}/ — exports: A, B" (or without names).
std::vector<std::string> lignes_de_la_bibliotheque(const std::filesystem::path& dossier,
                                                   const spaces::ProjetVideo& projet);
// The method of making a new video in the project, its root file named.
std::string methode(std::string_view racine);

// The start of a command (`node` then the CLI file, absolute) and no reason,
// or no command and the reason nothing may run, prefixed with `nom` and " : ".
struct Preparation {
  std::vector<std::string> commande{};
  std::string raison{};
};
Preparation preparer(const std::optional<spaces::ProjetVideo>& projet, const std::filesystem::path& dossier,
                     std::string_view composition, std::string_view nom);

// The render's output file: `output` as written, or out/{composition}.mp4 in the project.
std::filesystem::path sortie_du_projet(const std::filesystem::path& projet, std::string_view composition,
                                       const std::optional<std::string>& output);

using TrouverFfmpeg = std::function<std::optional<std::filesystem::path>()>;

// The contact sheet of a video: PLANCHE frames through the engine, three by
// two, 480 px wide each, on black; none without an encoder, a duration or a frame.
std::optional<knowledge::ImageRgb> planche_du_rendu(MoteurVideo& moteur, const std::filesystem::path& video,
                                                    const TrouverFfmpeg& trouver_ffmpeg);

// The number formed by every digit of a frame file's name (its extension
// left out); 0 without any.
unsigned long long numero_de_l_image(const std::filesystem::path& fichier);

// Every frame of a registered composition as PNG files in `cible` (emptied
// first), in frame order; or no file and the reason.
struct ImagesRendues {
  std::vector<std::filesystem::path> images{};
  std::string raison{};
};
ImagesRendues rendre_les_images(Lanceur& lanceur, const std::filesystem::path& dossier, std::string_view composition,
                                const std::filesystem::path& cible, const std::string& run_id,
                                const std::function<bool()>& arreter = {}, int delai_s = DELAI_RENDU_S);

class ProjetVideoOutil final : public kernel::OutilGenerique {
 public:
  ProjetVideoOutil();

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;
};

class StillDuProjetVideo final : public kernel::OutilGenerique {
 public:
  explicit StillDuProjetVideo(std::shared_ptr<Lanceur> lanceur = {}, int delai_s = DELAI_STILL_S);
  void fin_de_run(const std::string& run_id) override;
  const std::shared_ptr<Lanceur>& lanceur() const { return lanceur_; }

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;

 private:
  std::shared_ptr<Lanceur> lanceur_;
  int delai_s_;
};

class RenduDuProjetVideo final : public kernel::OutilGenerique {
 public:
  explicit RenduDuProjetVideo(std::shared_ptr<Lanceur> lanceur = {}, std::shared_ptr<MoteurVideo> moteur = {},
                              TrouverFfmpeg trouver_ffmpeg = {}, int delai_s = DELAI_RENDU_S);
  void fin_de_run(const std::string& run_id) override;
  // Arguments that do not validate still name the project to approve.
  std::vector<kernel::Cible> cibles(const commun::Json& arguments) const override;
  const std::shared_ptr<Lanceur>& lanceur() const { return lanceur_; }

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;

 private:
  std::shared_ptr<Lanceur> lanceur_;
  std::shared_ptr<MoteurVideo> moteur_;
  TrouverFfmpeg trouver_ffmpeg_;
  int delai_s_;
};

}  // namespace orvalin::video::adapters::projet
