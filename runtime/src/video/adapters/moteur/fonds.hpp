#pragma once
// What lies under a scene's texts: the veil over a full-frame photo, kept as
// its colour and two profiles (one value per row, one per column; the mask at
// a pixel is the larger of its row's and its column's values), the contrast
// of a text against the least favourable part of the picture under it, and
// the slow motion of a background photo.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "video/adapters/dessin/image.hpp"
#include "video/adapters/dessin/texte.hpp"
#include "video/domain/mouvement.hpp"

namespace orvalin::video::adapters {

// Opacity at the frame's edge, at the far end of the text, and the length of
// the fade beyond the text as a share of the frame's height or width.
struct Degrade {
  double bord;
  double fin;
  double fondu;
};
inline constexpr Degrade DEGRADE_VERTICAL{0.95, 0.55, 0.24};
inline constexpr Degrade DEGRADE_HORIZONTAL{0.92, 0.6, 0.25};
// Opacity over the band behind centred texts, far from it, and the fade's
// length as a share of the frame height.
inline constexpr Degrade VOILE_CENTRE{0.72, 0.15, 0.3};
// The strengthening steps of a veil's mask.
inline constexpr std::array<double, 6> RENFORTS{1.0, 1.15, 1.3, 1.5, 1.75, 2.0};
// How far the diagonal gradient's start is mixed from the strong colour
// toward the accent.
inline constexpr double CHAUD = 0.25;

// A frame-sized 8-bit mask made of one value per row and one per column: the
// value at (x, y) is max(lignes[y], colonnes[x]).
struct Masque {
  std::vector<std::uint8_t> lignes{};    // the frame's height
  std::vector<std::uint8_t> colonnes{};  // the frame's width

  static Masque vide(int largeur, int hauteur);
  int largeur() const { return static_cast<int>(colonnes.size()); }
  int hauteur() const { return static_cast<int>(lignes.size()); }
  // The larger value at every row and every column.
  void fusionner(const Masque& autre);
  // Every value times the factor, rounded, capped at 255 (1.0 keeps it).
  Masque renforce(double facteur) const;
  // The whole mask as a one-channel picture.
  Image image() const;
  bool operator==(const Masque&) const = default;
};

// The veil over a full-frame photo: a flat colour through its mask.
struct Voile {
  Rgb couleur{};
  Masque masque{};
  // Lays the veil over an RGB frame of its size.
  void poser(Image& image) const;
  // Lays it over a part of that frame whose top left corner is at (x, y).
  void poser(Image& partie, int x, int y) const;
};

// The contrast ratio of a text in its box's colour against the least
// favourable part of a picture drawn without texts (21 for a box outside it).
double contraste_sous(const Image& image, const Boite& boite);

// The window of a background photo shown at `tau` seconds into a scene of
// `duree` seconds, for the motion `nom` (zoom_in, zoom_out, pan_left,
// pan_right, none), resampled bilinearly to (largeur, hauteur).
Image mouvement(const Image& photo, std::string_view nom, double duree, double tau, int largeur, int hauteur);
// The part (x0, y0)-(x1, y1) of that picture alone, the same pixels.
Image mouvement(const Image& photo, std::string_view nom, double duree, double tau, int largeur, int hauteur,
                domain::Zone partie);

}  // namespace orvalin::video::adapters
