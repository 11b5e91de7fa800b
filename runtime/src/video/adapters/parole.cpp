// WAV files read back for the captions: the RIFF chunks walked, the speech
// bounds of the frames, and the pages of every spoken line.
#include "video/adapters/parole.hpp"

#include <cstdint>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <string_view>

namespace orvalin::video::adapters {
namespace fs = std::filesystem;
namespace {

// PCM, and the extensible format whose sub-format a PCM writer sets.
constexpr std::uint16_t FORMAT_PCM = 1;
constexpr std::uint16_t FORMAT_ETENDU = 0xFFFE;

std::uint32_t mot_de_32(std::string_view o, std::size_t i) {
  const auto u = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(o[i + k])); };
  return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
}

std::uint16_t mot_de_16(std::string_view o, std::size_t i) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(o[i]) | static_cast<unsigned char>(o[i + 1]) << 8);
}

[[noreturn]] void illisible(const fs::path& chemin, std::string_view raison) {
  throw WavIllisible("WAV illisible : " + chemin.string() + " (" + std::string(raison) + ")");
}

}  // namespace

Wav lire_le_wav(const fs::path& chemin) {
  std::ifstream flux(chemin, std::ios::binary | std::ios::ate);
  if (!flux) illisible(chemin, "fichier introuvable ou fermé");
  const std::streamoff longueur = flux.tellg();
  Wav wav;
  wav.fichier.resize(static_cast<std::size_t>(std::max<std::streamoff>(longueur, 0)));
  flux.seekg(0);
  if (!flux.read(wav.fichier.data(), static_cast<std::streamsize>(wav.fichier.size())))
    illisible(chemin, "lecture interrompue");
  const std::string_view o = wav.fichier;
  if (o.size() < 12 || o.substr(0, 4) != "RIFF" || o.substr(8, 4) != "WAVE")
    illisible(chemin, "pas un fichier RIFF WAVE");

  bool format_lu = false;
  for (std::size_t i = 12; i + 8 <= o.size();) {
    const std::string_view nom = o.substr(i, 4);
    const std::uint32_t taille = mot_de_32(o, i + 4);
    const std::size_t debut = i + 8;
    const std::size_t reste = o.size() - debut;
    if (nom == "fmt ") {
      if (taille < 16 || reste < 16) illisible(chemin, "bloc fmt trop court");
      const std::uint16_t format = mot_de_16(o, debut);
      if (format != FORMAT_PCM && format != FORMAT_ETENDU)
        illisible(chemin, "format " + std::to_string(format) + " : seul le PCM se lit");
      wav.canaux = mot_de_16(o, debut + 2);
      wav.frequence = static_cast<int>(mot_de_32(o, debut + 4));
      wav.largeur = (mot_de_16(o, debut + 14) + 7) / 8;
      if (wav.canaux == 0 || wav.frequence <= 0 || wav.largeur == 0) illisible(chemin, "format sans échantillons");
      format_lu = true;
    } else if (nom == "data") {
      if (!format_lu) illisible(chemin, "bloc data avant le bloc fmt");
      // A file cut short keeps the frames it holds.
      wav.debut = debut;
      wav.taille = std::min<std::size_t>(taille, reste);
      return wav;
    }
    i = debut + taille + (taille & 1U);
  }
  illisible(chemin, format_lu ? "pas de bloc data" : "pas de bloc fmt");
}

std::pair<double, double> bornes_de_la_parole(const fs::path& chemin) {
  return domain::bornes_des_echantillons(lire_le_wav(chemin).echantillons());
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
