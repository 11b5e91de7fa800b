// The audio tool's default voice. Piper is looked for nowhere yet: without it
// the tool answers how to install it, as it does on a workstation without
// Piper.
#include "video/adapters/faire_audio.hpp"

namespace orvalin::video::adapters {

std::optional<FaireAudio::Synthese> voix_de_piper(std::function<bool()>) { return std::nullopt; }

std::string_view piper_a_installer() {
  return "La voix off a besoin de Piper (programme libre, lancé à part comme ffmpeg) et de la voix "
         "fr_FR-mls-medium (CC BY 4.0) : Piper n'est pas installé sur ce poste.";
}

}  // namespace orvalin::video::adapters
