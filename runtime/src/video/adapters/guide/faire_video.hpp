#pragma once
// `make_video`: the video tool of runs on the local model. Its name, its
// description and its steps are the motion-designer card's; each call plays
// those steps with the step interpreter over the flow's capabilities, on the
// local capability profile. A local run does not wait for the model to call
// it: the engine calls it first with the arguments `depart_de_la_video` sets
// from the request, then leaves the run the final step's tools.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "video/adapters/guide/capacites_video.hpp"
#include "video/adapters/guide/matiere_du_guide.hpp"
#include "video/adapters/moteur_video.hpp"

namespace orvalin::video::adapters::guide {

// The subject name's length before its characters are made safe.
inline constexpr std::size_t NOM_DU_SUJET_MAX = 40;
// What `valider` answers for a path that is not an absolute .mp4.
inline constexpr std::string_view CHEMIN_MP4_ATTENDU = "path : un chemin absolu qui finit par .mp4 est attendu";
inline constexpr std::string_view SANS_DEROULE = "la fiche motion designer ne déclare pas son déroulé";

// The request's subject as a file name: its proper nouns (the words that begin
// with a capital and do not open a sentence), without accents, case-folded,
// once each and joined by "-", cut to 40 characters and stripped of "-", every
// character but letters, digits and "-" then made "-"; "video" when none.
// No list of words: it holds for any language written with capitals.
std::string nom_du_sujet(std::string_view demande);

// The imposed call's arguments: `path`, the folder's video named after the
// request's subject, numbered "-2", "-3"... while that video or its
// composition (.json) exists; `photos`, the attached images the model can be
// shown, in order, at most PHOTOS_MAX.
commun::Json depart_de_la_video(const std::string& dossier, const std::vector<std::string>& fichiers,
                                const std::string& demande);

// The starts a card's step run may name, by key.
extern const std::map<std::string, kernel::FonctionDeDepart, std::less<>> DEPARTS;

// The motion-designer card's step run; SANS_DEROULE when the card declares no
// playable one, the catalogue's error when the card is missing.
kernel::Deroule deroule_du_motion_designer();

// The capabilities' options (an empty `rendre` or `composer`: the executions
// of a new `render_video` and of a new local `compose_video` over `demandes`
// and `profil`), and what the interpreter reads besides.
struct OptionsDeFaireVideo : OptionsDesCapacites {
  // Whether the run's model sees images, asked at each call; never by default.
  std::function<bool()> voit{};
  // A folder's AGENTS.md text, or null; null by default.
  std::function<std::optional<std::string>(const std::string& dossier)> instructions{};
  // The launcher of the folder's video-project command line; a new Node
  // launcher when null. Ignored when `projet` is given.
  std::shared_ptr<projet::Lanceur> lanceur{};
  // The runtime's local folder, where the project driver keeps a root file's
  // copy while its calibration edits it. Ignored when `projet` is given.
  std::filesystem::path dossier_local{};
};

class FaireVideo final : public kernel::Outil {
 public:
  // The card's step run over every capability of the flow.
  explicit FaireVideo(std::shared_ptr<kernel::PortLLM> llm, OptionsDeFaireVideo options = {});
  // A given step run over given capabilities; the readers of `options` serve
  // the interpreter, its operations and folders are not read.
  FaireVideo(std::shared_ptr<kernel::PortLLM> llm, kernel::Deroule deroule, kernel::Domaine capacites,
             const OptionsDeFaireVideo& options = {});

  // The card's tool name and description, ArgsFaire's schema without titles, a write.
  kernel::SpecOutil spec() const override;
  // ArgsFaire's errors ("place : message" joined by "; "), else
  // CHEMIN_MP4_ATTENDU for a path that is not an absolute .mp4.
  std::optional<std::string> valider(const commun::Json& arguments) const override;
  // `path`, when it is a non-empty text, at write level.
  std::vector<kernel::Cible> cibles(const commun::Json& arguments) const override;
  // AVERTISSEMENT when `path` is a text and its folder's inventory holds an
  // installed video project: the flow then runs the project's own code.
  std::optional<std::string> raison_d_accord(const commun::Json& arguments,
                                             const kernel::ContexteOutil& contexte) const override;
  // The producer's result; the tool's failure text and the reason when a
  // refusal ended the steps; an empty success when neither came.
  kernel::ResultatOutil executer(const commun::Json& arguments, const kernel::ContexteOutil& contexte) override;
  // Ends what the flow's own render and the project's command line started
  // for the run and its derived runs.
  void fin_de_run(const std::string& run_id) override;

  const kernel::Interprete& interprete() const { return outil_->interprete(); }

 private:
  void assembler(std::shared_ptr<kernel::PortLLM> llm, kernel::Deroule deroule, kernel::Domaine capacites,
                 const OptionsDeFaireVideo& options);

  std::shared_ptr<kernel::OutilDeDeroule> outil_;
  // The render tool behind the default render operation; none when one is given.
  std::shared_ptr<kernel::Outil> rendu_;
  // The folder's video project and the inventory its approval is read from.
  std::shared_ptr<projet::ProjetDuDossier> projet_;
  std::function<std::optional<spaces::Inventaire>(const std::filesystem::path& dossier)> inventaire_;
};

}  // namespace orvalin::video::adapters::guide
