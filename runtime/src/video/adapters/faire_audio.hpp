#pragma once
// `make_audio`: a text said by the local voice, over an optional music that
// fades under it, mixed by ffmpeg to the loudness of its destination. The
// model gives the text, the music and the destination; the speech, the mix,
// its measure and the report of it are the code's.

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/kernel.hpp"
#include "video/domain/voix.hpp"

namespace orvalin::video::adapters {

inline constexpr std::string_view NOM_DE_L_OUTIL_AUDIO = "make_audio";
// The mix's time-out.
inline constexpr std::chrono::seconds DELAI_DU_MELANGE{300};

namespace audio {
inline constexpr std::size_t TEXTE_MAX = 3000;   // characters said in one call
inline constexpr double AVANT_S = 0.4;           // silence before the voice, its delay in the mix
inline constexpr double APRES_S = 1.2;           // tail after the voice, with music
inline constexpr double APRES_SANS_MUSIQUE_S = 0.3;
inline constexpr double GAIN_MUSIQUE_DB = -8.0;  // the music under the voice, the bank's or the user's
// The bank loops the model names.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> MUSIQUES{
    {{"calm", "musique_calme.ogg"}, {"lively", "musique_entrainante.ogg"}}};
}  // namespace audio

// `ArgsAudio`, the tool's strict arguments.
const kernel::Modele& args_audio();

// The ffmpeg arguments that mix the voice (delayed by audio::AVANT_S) with
// the music looped under it, or padded with silence without music, to
// `sonie` LUFS in `sortie`: MP3 (LAME, VBR 2) for ".mp3" in any case, else
// 16-bit PCM.
std::vector<std::string> commande_de_melange(const std::filesystem::path& ffmpeg, const std::filesystem::path& voix,
                                             double duree_de_la_voix,
                                             const std::optional<std::filesystem::path>& musique, double sonie,
                                             const std::filesystem::path& sortie);

class FaireAudio final : public kernel::OutilGenerique {
 public:
  using Synthese = domain::Synthese;
  // The workstation's own voice, which ends at once when `arreter` answers
  // true; none when it is not installed.
  using VoixDuPoste = std::function<std::optional<Synthese>(std::function<bool()> arreter)>;
  using TrouverFfmpeg = std::function<std::optional<std::filesystem::path>()>;

  // Without `synthese`, the workstation's voice is looked for at each call.
  explicit FaireAudio(std::optional<Synthese> synthese = std::nullopt, VoixDuPoste voix_du_poste = {},
                      TrouverFfmpeg trouver_ffmpeg = {});

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;

 private:
  std::optional<Synthese> synthese_;
  VoixDuPoste voix_du_poste_;
  TrouverFfmpeg trouver_ffmpeg_;
};

// Piper's synthesis, ended by `arreter`, when Piper and its voice are in the
// user's Piper folder; else none.
std::optional<FaireAudio::Synthese> voix_de_piper(std::function<bool()> arreter);

}  // namespace orvalin::video::adapters
