#pragma once
// The voice-over: the one voice and how fast it speaks, the silences around a
// scene's line, the spoken lines placed on the video's time line, the credit
// the video carries for its voice, and the rules that turn what a scene shows
// into the sentences said (numbers, units, labels).

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace orvalin::video::domain {

inline constexpr std::string_view VOIX = "fr_FR-mls-medium";  // the one voice model
inline constexpr int LOCUTEUR = 3;                             // its speaker, inside the multi-speaker model
inline constexpr double DEBIT = 0.8;                           // length scale: below 1, faster speech
inline constexpr double AVANT_S = 0.3;                         // silence before a scene's line
inline constexpr double APRES_S = 0.5;                         // silence after a scene's line
// Written as the MP4's comment whenever a voice speaks in it.
inline constexpr std::string_view CREDIT = "Voix : Piper fr_FR-mls-medium (Multilingual LibriSpeech, CC BY 4.0)";

// The units said through the language table, by the key that follows
// "livrables.video_voix_".
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> UNITES_DITES{{
    {"m²", "m2"},
    {"m2", "m2"},
    {"%", "pourcent"},
    {"€", "euro"},
}};

// One spoken line: its WAV file starts `instant` seconds into the video.
struct PlaceDeVoix {
  double instant = 0.0;
  std::filesystem::path fichier{};
  std::string texte{};
  bool operator==(const PlaceDeVoix&) const = default;
};

// Says a text into a WAV file and answers the file's duration in seconds.
// Whatever fails (the program, its time, the file) throws.
using Synthese = std::function<double(const std::string& texte, const std::filesystem::path& wav)>;

// Thrown by a synthesis that saw its run's stop: nothing more is said.
class SyntheseArretee : public std::runtime_error {
 public:
  SyntheseArretee() : std::runtime_error("voix arrêtée") {}
};

// A sentence: the text without its outer white space, "." added unless it
// ends with ".", "!", "?" or "…"; an empty text stays empty.
std::string phrase(std::string_view texte);
// A number as the voice reads it: exactly `decimales` decimals (ties to
// even), thousands grouped by a plain space, a decimal comma: 1 234,5.
std::string nombre_dit(double valeur, int decimales);
// A label said after a number: its first letter lowered when it starts with a
// capital followed by a lower-case letter (Chantiers livrés), an acronym
// (PAC) or a one-letter label as written.
std::string minuscule(std::string_view libelle);
// The language-table key of a unit said in words (UNITES_DITES), or none for
// a unit said as written. The unit is taken without its outer white space.
std::optional<std::string_view> unite_dite(std::string_view unite);

}  // namespace orvalin::video::domain
