#pragma once
// `render_video` and `video_frame`: a composition file encoded into an MP4
// (voiced when it asks for a voice and Piper is there), its key frames and
// contact sheet written beside it and the code's checks answered to the
// model with the sheet attached; one frame of a composition or of a rendered
// video shown to the model. Both reach the engine through `MoteurVideo`, and
// every process a render starts joins the job of its run.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "platform/platform.hpp"
#include "video/adapters/faire_audio.hpp"
#include "video/adapters/moteur_video.hpp"
#include "video/domain/composition.hpp"
#include "video/domain/voix.hpp"

namespace orvalin::video::adapters {

inline constexpr std::string_view NOM_DU_RENDU = "render_video";
inline constexpr std::string_view NOM_DE_L_IMAGE_DE_VIDEO = "video_frame";

// What a model that does not see images is told.
inline constexpr std::string_view AVEUGLE =
    "le modèle de cette conversation ne voit pas les images ; les contrôles du code restent valables.";
// The validation errors a composition file's refusal lists.
inline constexpr std::size_t ERREURS_LISTEES = 12;
// The name of the check that says the video was written.
inline constexpr std::string_view RENDU_SANS_ERREUR = "rendu sans erreur";
// Said when a composition in another language than French asks for a voice:
// the one voice speaks French only.
inline constexpr std::string_view VOIX_EN_FRANCAIS_SEULEMENT =
    "Voix off : la voix installée ne parle que français ; la vidéo anglaise est rendue sans voix.";

namespace rendu {
// The render's and the frame tool's message when ffmpeg is missing: unlike
// make_audio's, it says what ffmpeg does for a video and what works meanwhile.
inline constexpr std::string_view INSTALLER_FFMPEG =
    "ffmpeg n'est pas installé sur ce poste : il assemble la vidéo. Propose à l'utilisateur de l'installer avec "
    "run_powershell : `sudo apt install ffmpeg` (l'installation se demande toujours à l'utilisateur). En "
    "attendant, video_frame montre déjà les images de la composition.";
}  // namespace rendu

// `ArgsRendre` and the frame tool's `ArgsImage`, strict.
const kernel::Modele& args_rendre();
const kernel::Modele& args_image_de_video();

// A composition file read as UTF-8 (a leading byte-order mark skipped) and
// validated whole; else the text of the failure: "{chemin} illisible
// ({raison})." or "composition hors schéma :" and, one a line, the first
// ERREURS_LISTEES errors as "- {place} : {message}", the place "composition"
// for the document as a whole.
commun::Resultat<domain::Composition> lire_le_fichier_de_composition(const std::filesystem::path& chemin);

// `output` when given and not empty, else the composition's path with its
// last extension made ".mp4" (added when it has none).
std::filesystem::path sortie_du_rendu(const std::string& composition, const std::optional<std::string>& output);
// The key frames' folder beside the output: its name without extension and "-images".
std::filesystem::path dossier_des_images_cles(const std::filesystem::path& sortie);

// "[Contrôles de Orvalin]" and one line a check: ✓ or ✗, its name, and
// " : {detail}" when it has one.
std::string bloc_des_controles(const std::vector<Controle>& controles);

// What a render needs of the runs' process jobs.
class Travaux {
 public:
  virtual ~Travaux() = default;
  // Puts a process that has just started into the job of the run.
  virtual void rattacher(const std::string& run_id, std::shared_ptr<platform::ProcessusEnfant> processus) = 0;
  // Stops and forgets the processes of the run and of the calls derived from it.
  virtual void finir(const std::string& run_id) = 0;
};

// The workstation's jobs (`platform::TravauxDesRuns`).
std::shared_ptr<Travaux> travaux_des_runs();

class RendreVideo final : public kernel::OutilGenerique {
 public:
  using Synthese = domain::Synthese;
  // The workstation's voice, as make_audio takes it: none when Piper is not installed.
  using VoixDuPoste = FaireAudio::VoixDuPoste;
  using TrouverFfmpeg = FaireAudio::TrouverFfmpeg;

  // Without `travaux`, a job set of its own; without a voice or an ffmpeg
  // lookup, Piper's and the workstation's.
  explicit RendreVideo(std::shared_ptr<Travaux> travaux = nullptr,
                       std::shared_ptr<MoteurVideo> moteur = moteur_video_du_module(), VoixDuPoste voix_du_poste = {},
                       TrouverFfmpeg trouver_ffmpeg = {});

  // Ends every process the run's renders started.
  void fin_de_run(const std::string& run_id) override;

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;

 private:
  std::shared_ptr<Travaux> travaux_;
  std::shared_ptr<MoteurVideo> moteur_;
  VoixDuPoste voix_du_poste_;
  TrouverFfmpeg trouver_ffmpeg_;
};

class ImageDeVideo final : public kernel::OutilGenerique {
 public:
  using TrouverFfmpeg = RendreVideo::TrouverFfmpeg;

  explicit ImageDeVideo(std::shared_ptr<MoteurVideo> moteur = moteur_video_du_module(),
                        TrouverFfmpeg trouver_ffmpeg = {});

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;

 private:
  std::shared_ptr<MoteurVideo> moteur_;
  TrouverFfmpeg trouver_ffmpeg_;
};

}  // namespace orvalin::video::adapters
