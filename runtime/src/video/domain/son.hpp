#pragma once
// What a video sounds like, decided by code from the composition alone: the
// short effects and when they play, the music under the video, the voice
// laid over it, and the loudness the mix is normalised to. The encoder gets
// its extra inputs and one filter graph ending in the pad [son].

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "video/domain/composition.hpp"
#include "video/domain/voix.hpp"

namespace orvalin::video::domain {

inline constexpr double ECART_MIN_S = 0.5;        // least gap between two kept effects
inline constexpr double SONIE_RESEAUX = -14.0;    // LUFS, destination `social`
inline constexpr double SONIE_AUTRE = -16.0;      // LUFS, every other destination
inline constexpr double CRETE_VRAIE = -1.5;       // dBTP
inline constexpr double TOLERANCE_SONIE = 2.0;    // LU, the render's loudness check
inline constexpr int ETENDUE_DE_SONIE = 11;       // LU, the normalisation's range
inline constexpr int FREQUENCE_DU_SON = 48000;    // Hz, stereo everywhere

// Every input of a mix is first brought to this.
inline constexpr std::string_view STEREO_48K = "aformat=sample_rates=48000:channel_layouts=stereo";
// The music ducks under the voice: [m] compressed by the voice's copy [vc].
inline constexpr std::string_view MUSIQUE_SOUS_LA_VOIX =
    "[m][vc]sidechaincompress=threshold=0.03:ratio=8:attack=20:release=300[md]";

// The shipped sound bank: the folder `sons` of the runtime's data.
std::filesystem::path banque();

// The shortest sound ffmpeg's loudnorm normalises: a shorter one comes out at
// a loudness of its own (a short voice quieter than it went in).
inline constexpr double SON_NORMALISABLE_MIN_S = 3.0;
// The close of every mix graph: normalised to `sonie` LUFS, CRETE_VRAIE and
// ETENDUE_DE_SONIE, resampled to FREQUENCE_DU_SON, stereo, into the pad [son].
// A mix of `longueur` seconds (at FREQUENCE_DU_SON) under
// SON_NORMALISABLE_MIN_S is looped past that length for the normalisation,
// and its second pass is kept: normalised as a longer sound, at its own length.
// Without a length (a video's sound, cut by its encoder), as it is.
std::string normalisation_du_son(double sonie, double longueur = 0);
// A number with exactly `decimales` decimals and a point, whatever the locale.
std::string fixe(double valeur, int decimales);
// A gain as ffmpeg reads it: its shortest form, at least one decimal, "dB".
std::string decibels(double gain);

// One effect placed on the video's time line: a file of the bank.
struct Effet {
  double instant = 0.0;
  std::string son{};
  bool operator==(const Effet&) const = default;
};

// The effects of a composition, in time order.
std::vector<Effet> effets_du_son(const Composition& composition);
// -14 LUFS for `social`, -16 otherwise.
double sonie_visee(const Composition& composition);
// The music to play: the user's file, else the bank loop of the sound, else none.
std::optional<std::string> musique(const Composition& composition);

struct EntreesEtFiltre {
  std::vector<std::string> entrees{};  // ffmpeg arguments after the encoder's own inputs
  std::string filtre{};                // the -filter_complex graph, ending in [son]
};
// None when the video is silent. `premiere` is ffmpeg's index of the first
// added input.
std::optional<EntreesEtFiltre> entrees_et_filtre(const Composition& composition, double duree, int premiere,
                                                 const std::vector<PlaceDeVoix>& voix = {});

}  // namespace orvalin::video::domain
