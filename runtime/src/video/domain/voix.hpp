#pragma once
// The voice-over as the sound mix and the encoder see it: spoken lines placed
// on the video's time line, and the credit the video carries for its voice.

#include <filesystem>
#include <string>
#include <string_view>

namespace orvalin::video::domain {

// Written as the MP4's comment whenever a voice speaks in it.
inline constexpr std::string_view CREDIT = "Voix : Piper fr_FR-mls-medium (Multilingual LibriSpeech, CC BY 4.0)";

// One spoken line: its WAV file starts `instant` seconds into the video.
struct PlaceDeVoix {
  double instant = 0.0;
  std::filesystem::path fichier{};
  std::string texte{};
  bool operator==(const PlaceDeVoix&) const = default;
};

}  // namespace orvalin::video::domain
