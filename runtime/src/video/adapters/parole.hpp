#pragma once
// The spoken lines of a video read back from their WAV files: where the speech
// lies in each, and the caption pages of all of them.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "video/domain/sous_titres.hpp"
#include "video/domain/voix.hpp"

namespace orvalin::video::adapters {

// A WAV file that cannot be read: its path and what is wrong with it, in French.
class WavIllisible : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A PCM WAV file's format and frames: its chunks walked (any chunk besides
// "fmt " and "data" skipped), the frames those of its "data" chunk, cut
// where the file ends. Throws WavIllisible.
struct Wav {
  int frequence = 0;
  int canaux = 0;
  int largeur = 0;  // bytes a sample
  std::string fichier{};  // the file's bytes
  std::size_t debut = 0;  // where its frames start in them
  std::size_t taille = 0;
  std::string_view donnees() const { return std::string_view(fichier).substr(debut, taille); }
  domain::Echantillons echantillons() const { return {frequence, canaux, largeur, donnees()}; }
};
Wav lire_le_wav(const std::filesystem::path& chemin);

// (start, end) of the file's speech, in seconds. Throws WavIllisible.
std::pair<double, double> bornes_de_la_parole(const std::filesystem::path& chemin);

// The caption pages of the lines that say something, in line order: each
// line's words timed over its speech in the video, then paged on their own.
// Throws WavIllisible.
std::vector<domain::Page> pages_de_la_voix(const std::vector<domain::PlaceDeVoix>& voix);

}  // namespace orvalin::video::adapters
