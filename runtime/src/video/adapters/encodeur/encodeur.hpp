#pragma once
// The workstation's ffmpeg, which the runtime finds and never installs: its
// finding, its sibling ffprobe, and the short calls other tools make of them
// (a media file's length, a file's loudness).

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

namespace orvalin::video::adapters {

// The encoder's video filter: drawn RGB to BT.709 limited-range 4:2:0.
inline constexpr std::string_view CONVERSION_BT709 =
    "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p,"
    "setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709:range=tv";
// The matching stream tags.
inline constexpr std::array<std::string_view, 8> ETIQUETTES_BT709{
    "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"};
// A frame may take this long to reach the encoder; a tenth of it is waited per
// frame when the encoder finishes.
inline constexpr double DELAI_PAR_IMAGE_S = 2.0;
// The one-shot calls' time-out.
inline constexpr std::chrono::seconds DELAI_D_UN_APPEL{60};
// A loudness measure's time-out.
inline constexpr std::chrono::seconds DELAI_DE_SONIE{120};

// What the model is told when ffmpeg is missing: how to offer its install.
inline constexpr std::string_view INSTALLER_FFMPEG =
    "ffmpeg n'est pas installé sur ce poste : il mélange le son. Propose à l'utilisateur de l'installer avec "
    "run_powershell : `sudo apt install ffmpeg` (l'installation se demande toujours).";

// ORVALIN_FFMPEG when it names a file, else `ffmpeg` on the PATH, else the
// winget installs under LOCALAPPDATA (highest version first), else its link.
std::optional<std::filesystem::path> trouver_ffmpeg();
// ffprobe beside that ffmpeg (ffmpeg.exe gives ffprobe.exe), when it exists.
std::optional<std::filesystem::path> ffprobe_de(const std::filesystem::path& ffmpeg);
// The file's length in seconds through ffprobe; none without ffprobe or a
// number. Throws std::system_error when ffprobe cannot start or passes 60 s.
std::optional<double> duree_du_fichier(const std::filesystem::path& ffmpeg, const std::filesystem::path& fichier);
// The integrated loudness (LUFS) of the file's first audio track; none without
// a track, a reading, or for silence. Throws std::system_error when ffmpeg
// cannot start or passes 120 s.
std::optional<double> sonie_du_fichier(const std::filesystem::path& ffmpeg, const std::filesystem::path& fichier);

// Where ffmpeg writes before its file replaces `sortie`: beside it, hidden,
// under a name of its own, so that a failed run leaves the earlier file whole;
// the name keeps the output's extension, from which ffmpeg picks its format.
std::filesystem::path nom_provisoire(const std::filesystem::path& sortie);

}  // namespace orvalin::video::adapters
