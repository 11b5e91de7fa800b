// The speech bounds of a spoken line's WAV file and the pages of every line.
#include "video/adapters/parole.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvalin::video::adapters {
namespace fs = std::filesystem;
namespace {

// Stands for the voice's WAV reader until the two meet: the same chunks
// walked, the same refusals in the same words, so that the speech bounds
// read it in place of this one without a change of behaviour.
class WavRefuse : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TramesDuWav {
  int frequence = 0;
  int canaux = 0;
  int largeur = 0;
  std::string fichier{};
  std::size_t debut = 0;
  std::size_t taille = 0;
  domain::Echantillons echantillons() const {
    return {frequence, canaux, largeur, std::string_view(fichier).substr(debut, taille)};
  }
};

constexpr std::uint16_t PCM_DU_WAV = 1;
constexpr std::uint16_t PCM_ETENDU_DU_WAV = 0xFFFE;  // the real tag leads its sub-format

std::uint32_t mot_de_32(std::string_view o, std::size_t i) {
  const auto u = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(o[i + k])); };
  return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
}

std::uint16_t mot_de_16(std::string_view o, std::size_t i) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(o[i]) | static_cast<unsigned char>(o[i + 1]) << 8);
}

[[noreturn]] void refuser(const fs::path& chemin, const std::string& raison) {
  throw WavRefuse("WAV illisible : " + chemin.string() + " (" + raison + ")");
}

TramesDuWav lire_les_trames(const fs::path& chemin) {
  std::ifstream flux(chemin, std::ios::binary | std::ios::ate);
  if (!flux) refuser(chemin, std::strerror(errno));
  TramesDuWav wav;
  wav.fichier.resize(static_cast<std::size_t>(std::max<std::streamoff>(flux.tellg(), 0)));
  flux.seekg(0);
  if (!flux.read(wav.fichier.data(), static_cast<std::streamsize>(wav.fichier.size())))
    refuser(chemin, "fichier tronqué");
  const std::string_view o = wav.fichier;
  if (o.size() < 12) refuser(chemin, "fichier tronqué");
  if (o.substr(0, 4) != "RIFF" || o.substr(8, 4) != "WAVE") refuser(chemin, "ce n'est pas un fichier RIFF WAVE");

  // Bytes past the RIFF's own length are not its chunks.
  const std::size_t fin = std::min<std::size_t>(o.size(), std::size_t{8} + mot_de_32(o, 4));
  bool format = false, donnees = false;
  std::size_t position = 12;
  while (position + 8 <= fin) {
    const std::string_view nom = o.substr(position, 4);
    const std::size_t longueur = mot_de_32(o, position + 4);
    const std::size_t corps = position + 8;
    if (corps + longueur > o.size()) refuser(chemin, "fichier tronqué");
    if (nom == "fmt ") {
      if (longueur < 16) refuser(chemin, "bloc fmt trop court");
      std::uint16_t etiquette = mot_de_16(o, corps);
      if (etiquette == PCM_ETENDU_DU_WAV && longueur >= 40) etiquette = mot_de_16(o, corps + 24);
      if (etiquette != PCM_DU_WAV) refuser(chemin, "format " + std::to_string(etiquette) + " et non PCM");
      wav.canaux = mot_de_16(o, corps + 2);
      wav.frequence = static_cast<int>(mot_de_32(o, corps + 4));
      wav.largeur = (mot_de_16(o, corps + 14) + 7) / 8;
      if (wav.canaux <= 0 || wav.frequence <= 0 || wav.largeur <= 0)
        refuser(chemin, "format sans fréquence, canal ou échantillon");
      format = true;
    } else if (nom == "data") {
      wav.debut = corps;
      wav.taille = longueur;
      donnees = true;
    }
    // Chunks of odd length are followed by a pad byte.
    position = corps + longueur + (longueur & 1U);
  }
  if (!donnees && position < fin) refuser(chemin, "fichier tronqué");
  if (!format) refuser(chemin, "pas de bloc fmt");
  if (!donnees) refuser(chemin, "pas de bloc data");
  return wav;
}

}  // namespace

std::pair<double, double> bornes_de_la_parole(const fs::path& chemin) {
  return domain::bornes_des_echantillons(lire_les_trames(chemin).echantillons());
}

std::vector<domain::Page> pages_de_la_voix(const std::vector<domain::PlaceDeVoix>& voix) {
  std::vector<domain::Page> sortie;
  for (const domain::PlaceDeVoix& ligne : voix) {
    if (ligne.texte.empty()) continue;
    const auto [debut, fin] = bornes_de_la_parole(ligne.fichier);
    std::vector<domain::Page> siennes =
        domain::pages(domain::mots_horodates(ligne.texte, ligne.instant + debut, ligne.instant + fin));
    sortie.insert(sortie.end(), std::make_move_iterator(siennes.begin()), std::make_move_iterator(siennes.end()));
  }
  return sortie;
}

}  // namespace orvalin::video::adapters
