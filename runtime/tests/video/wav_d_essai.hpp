#pragma once
// WAV files made by the video tests: 16-bit samples of silence, a tone and a
// noise floor, written with the chunks a test asks for.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace orvalin::tests::wav {

inline constexpr double PI = 3.14159265358979323846;

// Samples of `secondes` at `frequence`: a 200 Hz tone of `amplitude` from
// `debut` to `fin` seconds, over a uniform noise of `bruit` everywhere.
inline std::vector<std::int16_t> parole(int frequence, double secondes, double debut, double fin,
                                        int amplitude = 8000, int bruit = 0) {
  const auto n = static_cast<std::size_t>(std::lround(secondes * frequence));
  std::vector<std::int16_t> s(n);
  std::minstd_rand graine(42);
  std::uniform_int_distribution<int> tirage(-bruit, bruit);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / frequence;
    double v = bruit > 0 ? tirage(graine) : 0;
    if (t >= debut && t < fin) v += amplitude * std::sin(2 * PI * 200 * t);
    s[i] = static_cast<std::int16_t>(std::lround(v));
  }
  return s;
}

// Little-endian bytes of 16-bit samples.
inline std::string octets(const std::vector<std::int16_t>& echantillons) {
  std::string o;
  o.reserve(2 * echantillons.size());
  for (std::int16_t e : echantillons) {
    const auto u = static_cast<std::uint16_t>(e);
    o += static_cast<char>(u & 0xFF);
    o += static_cast<char>(u >> 8);
  }
  return o;
}

inline std::string le32(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
          static_cast<char>(v >> 24)};
}
inline std::string le16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

struct Options {
  std::uint16_t format = 1;  // PCM; 3 is IEEE float
  int canaux = 1;
  int bits = 16;
  std::string avant_les_donnees{};  // whole chunks laid between "fmt " and "data"
  std::size_t coupe = 0;            // bytes of data left out of the file, the header unchanged
};

// A PCM WAV of those frames.
inline void ecrire(const std::filesystem::path& chemin, int frequence, std::string_view donnees,
                   const Options& o = {}) {
  const int largeur = (o.bits + 7) / 8;
  std::string fmt = "fmt " + le32(16) + le16(o.format) + le16(static_cast<std::uint16_t>(o.canaux)) +
                    le32(static_cast<std::uint32_t>(frequence)) +
                    le32(static_cast<std::uint32_t>(frequence * o.canaux * largeur)) +
                    le16(static_cast<std::uint16_t>(o.canaux * largeur)) + le16(static_cast<std::uint16_t>(o.bits));
  std::string data = "data" + le32(static_cast<std::uint32_t>(donnees.size())) +
                     std::string(donnees.substr(0, donnees.size() - o.coupe));
  const std::string corps = "WAVE" + fmt + o.avant_les_donnees + data;
  std::ofstream(chemin, std::ios::binary) << "RIFF" << le32(static_cast<std::uint32_t>(corps.size())) << corps;
}

// A 16-bit mono WAV at 22,050 Hz (the voice's rate), speech from `debut` to `fin`.
inline void ecrire_parole(const std::filesystem::path& chemin, double secondes, double debut, double fin) {
  ecrire(chemin, 22050, octets(parole(22050, secondes, debut, fin)));
}

}  // namespace orvalin::tests::wav
