#pragma once
// Piper, the text-to-speech program the voice-over runs as its own process
// like ffmpeg, which the runtime finds in the user's Piper folder and never
// installs; the synthesis of a line through it, and the length of the WAV
// files it writes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "video/domain/voix.hpp"

namespace orvalin::video::adapters {

// A line's synthesis may take this long.
inline constexpr std::chrono::seconds DELAI_DE_PIPER{120};
// Where the install message sends the user: the release of Piper whose
// archive holds the `piper` folder, and the published folder of the voice.
inline constexpr std::string_view VERSION_DE_PIPER = "2023.11.14-2";
inline constexpr std::string_view ADRESSE_DES_VERSIONS_DE_PIPER = "https://github.com/rhasspy/piper/releases/download/";
inline constexpr std::string_view ADRESSE_DE_LA_VOIX =
    "https://huggingface.co/rhasspy/piper-voices/tree/main/fr/fr_FR/mls/medium/";
// The Linux archive of that release for the processor the runtime was built for.
#if defined(__aarch64__)
inline constexpr std::string_view ARCHIVE_DE_PIPER = "piper_linux_aarch64.tar.gz";
#elif defined(__arm__)
inline constexpr std::string_view ARCHIVE_DE_PIPER = "piper_linux_armv7l.tar.gz";
#else
inline constexpr std::string_view ARCHIVE_DE_PIPER = "piper_linux_x86_64.tar.gz";
#endif

// The located program: the executable, the voice model beside its
// configuration (the model's name followed by ".json"), the speaker.
struct Piper {
  std::filesystem::path exe{};
  std::filesystem::path modele{};
  int locuteur = domain::LOCUTEUR;
  bool operator==(const Piper&) const = default;
};

// The user's Piper folder: LOCALAPPDATA when set and not empty, else the
// local application-data root (XDG_DATA_HOME, ~/.local/share); then
// Orvalin/piper. It holds `piper` and voix/fr_FR-mls-medium.onnx with its
// .onnx.json.
std::filesystem::path dossier_piper(const platform::Environnement& env = platform::environnement_du_processus());
// Piper when the program, the model and the model's configuration are all
// files of that folder; else nothing.
std::optional<Piper> trouver_piper(const platform::Environnement& env = platform::environnement_du_processus());
// What the tools tell the model when Piper is missing: how to suggest its
// installation to the user, into the Piper folder of `env`.
std::string INSTALLER_PIPER(const platform::Environnement& env = platform::environnement_du_processus());

// Piper's command line for one line of speech written to `wav`.
std::vector<std::string> commande_de_piper(const Piper& piper, const std::filesystem::path& wav);

// Piper ended with a code other than 0: the process failed.
class EchecDePiper : public std::runtime_error {
 public:
  EchecDePiper(int code, const std::string& erreur);
  int code() const { return code_; }

 private:
  int code_;
};

struct OptionsDeSynthese {
  // The run's stop, looked at while Piper runs: once it holds, Piper's group
  // is ended and the synthesis throws domain::SyntheseArretee.
  std::function<bool()> arret{};
  std::chrono::milliseconds delai = DELAI_DE_PIPER;
};

// Says `texte` (UTF-8, on Piper's standard input) into `wav` and answers the
// WAV's duration in seconds. Throws std::system_error when Piper cannot start
// or passes its time, EchecDePiper when it fails, domain::SyntheseArretee on
// the stop, WavIllisible when the file it wrote cannot be read.
double synthese(const Piper& piper, const std::string& texte, const std::filesystem::path& wav,
                const OptionsDeSynthese& options = {});
// The same as a synthesis the voice placing and the audio tool take.
domain::Synthese synthese_de(Piper piper, OptionsDeSynthese options = {});

// A WAV file that is no PCM RIFF WAVE or is cut short.
class WavIllisible : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A PCM WAV file as read: its format and its sample bytes, channels interleaved.
struct Wav {
  int frequence = 0;  // frames a second
  int canaux = 0;
  int largeur = 0;    // bytes per sample
  std::vector<std::uint8_t> donnees{};
  // Whole frames of the data.
  std::size_t trames() const;
  double duree() const;
};

// Reads a WAV file, walking its RIFF chunks (those other than "fmt " and
// "data", a LIST of tags, say, are passed over). Throws WavIllisible.
Wav lire_wav(const std::filesystem::path& chemin);
// Its frames divided by its frame rate, in seconds. Throws WavIllisible.
double duree_du_wav(const std::filesystem::path& chemin);

}  // namespace orvalin::video::adapters
