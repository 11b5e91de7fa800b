// The speech bounds of a spoken line's WAV file and the pages of every line.
#include "video/adapters/parole.hpp"

#include <iterator>
#include <string>
#include <string_view>

#include "video/adapters/voix.hpp"

namespace orvalin::video::adapters {
namespace fs = std::filesystem;

std::pair<double, double> bornes_de_la_parole(const fs::path& chemin) {
  const Wav wav = lire_wav(chemin);
  // A view on the samples held by `wav`, not a copy: `wav` must outlive the call below.
  const std::string_view octets(reinterpret_cast<const char*>(wav.donnees.data()), wav.donnees.size());
  return domain::bornes_des_echantillons({wav.frequence, wav.canaux, wav.largeur, octets});
}

std::vector<domain::Page> pages_de_la_voix(const std::vector<domain::PlaceDeVoix>& voix) {
  std::vector<domain::Page> sortie;
  for (const domain::PlaceDeVoix& ligne : voix) {
    // Skipped before its file is opened, so a silent line's WAV cannot make this throw.
    if (ligne.texte.empty()) continue;
    const auto [debut, fin] = bornes_de_la_parole(ligne.fichier);
    // The bounds count from the file's start; the line's instant moves them to the video's clock.
    // Speech from 0.2 to 1.5 in a line placed at 4 is timed from 4.2 to 5.5.
    std::vector<domain::Page> siennes =
        domain::pages(domain::mots_horodates(ligne.texte, ligne.instant + debut, ligne.instant + fin));
    sortie.insert(sortie.end(), std::make_move_iterator(siennes.begin()), std::make_move_iterator(siennes.end()));
  }
  return sortie;
}

}  // namespace orvalin::video::adapters
