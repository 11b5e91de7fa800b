#pragma once
// Photos made for the tests: flat RGB pixels, written as JPEG by the image
// module, and the EXIF block a camera or a phone inserts.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"

namespace orvalin::tests {

inline knowledge::ImageRgb unie(int largeur, int hauteur, std::array<std::uint8_t, 3> couleur) {
  knowledge::ImageRgb image{largeur, hauteur, {}};
  image.pixels.reserve(static_cast<std::size_t>(largeur) * static_cast<std::size_t>(hauteur) * 3);
  for (int i = 0; i < largeur * hauteur; ++i) image.pixels.insert(image.pixels.end(), couleur.begin(), couleur.end());
  return image;
}

inline void peindre(knowledge::ImageRgb& image, int x0, int y0, int x1, int y1, std::array<std::uint8_t, 3> couleur) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (int k = 0; k < 3; ++k)
        image.pixels[(static_cast<std::size_t>(y) * image.largeur + x) * 3 + k] = couleur[static_cast<std::size_t>(k)];
}

inline void ecrire_jpeg(const std::filesystem::path& chemin, const knowledge::ImageRgb& image) {
  auto jpeg = tools::jpeg_rgb(image, 95);
  ASSERT_TRUE(jpeg) << jpeg.erreur().message;
  ecrire_fichier(chemin, *jpeg);
}

// The JPEG with an EXIF block inserted after its start marker: the
// orientation, author and copyright tags as a camera writes them (the author
// may be in Latin-1).
inline std::string avec_exif(const std::string& jpeg, std::uint16_t orientation, const std::string& auteur = "",
                             const std::string& droits = "") {
  std::string tiff = std::string("II*\0", 4) + std::string("\x08\0\0\0", 4);
  const auto u16 = [&](std::uint16_t v) {
    tiff += static_cast<char>(v & 0xFF);
    tiff += static_cast<char>(v >> 8);
  };
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) tiff += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const std::uint32_t donnees = 8 + 2 + 3 * 12 + 4;
  u16(3);
  u16(0x0112), u16(3), u32(1), u16(orientation), u16(0);
  u16(0x013B), u16(2), u32(static_cast<std::uint32_t>(auteur.size() + 1)), u32(donnees);
  u16(0x8298), u16(2), u32(static_cast<std::uint32_t>(droits.size() + 1));
  u32(donnees + static_cast<std::uint32_t>(auteur.size() + 1));
  u32(0);
  tiff += auteur + std::string(1, '\0') + droits + std::string(1, '\0');
  const std::string corps = std::string("Exif\0\0", 6) + tiff;
  const std::size_t longueur = corps.size() + 2;
  std::string segment = "\xFF\xE1";
  segment += static_cast<char>(longueur >> 8);
  segment += static_cast<char>(longueur & 0xFF);
  return jpeg.substr(0, 2) + segment + corps + jpeg.substr(2);
}

}  // namespace orvalin::tests
