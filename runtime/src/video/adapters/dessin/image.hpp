#pragma once
// The video's pictures in memory: packed 8-bit rows of grey (or a mask), RGB
// or RGBA (straight alpha), and the sprite, whose colour and mask are split
// once so that pasting it on a frame converts nothing.
//
// The loops a frame runs for every pixel (paste through a mask with an
// opacity, grey levels, differences, histograms) are our own; decoding,
// resampling and blurring go through libvips.

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "knowledge/knowledge.hpp"
#include "video/domain/couleur.hpp"

namespace orvalin::video::adapters {

using domain::Rgb;

// A colour with its straight alpha, each 0 to 255.
struct Rgba {
  int r = 0;
  int g = 0;
  int b = 0;
  int a = 255;
  bool operator==(const Rgba&) const = default;
};
constexpr Rgba avec_alpha(Rgb c, int a = 255) { return {c.r, c.g, c.b, a}; }
inline constexpr Rgba TRANSPARENT{0, 0, 0, 0};

// A length in whole pixels: the nearest integer, halves to even (the default
// rounding mode), as every size and position of the video is rounded.
inline int entier(double x) { return static_cast<int>(std::nearbyint(x)); }

// Packed rows, no padding: `canaux` is 1 (grey or mask), 3 (RGB) or 4 (RGBA,
// straight alpha).
struct Image {
  int largeur = 0;
  int hauteur = 0;
  int canaux = 0;
  std::vector<std::uint8_t> pixels{};

  // Every byte 0: black for grey and RGB, transparent for RGBA.
  static Image vide(int largeur, int hauteur, int canaux);
  // Every pixel the colour (its alpha only where there are four channels).
  static Image unie(int largeur, int hauteur, int canaux, Rgba couleur);

  std::size_t pas() const { return static_cast<std::size_t>(largeur) * static_cast<std::size_t>(canaux); }
  std::uint8_t* ligne(int y) { return pixels.data() + static_cast<std::size_t>(y) * pas(); }
  const std::uint8_t* ligne(int y) const { return pixels.data() + static_cast<std::size_t>(y) * pas(); }
  std::size_t octets() const { return pixels.size(); }
  bool operator==(const Image&) const = default;
};

// A picture ready to paste: `rgb` (three channels) and `masque` (one channel,
// the same size), unpremultiplied.
struct Lutin {
  Image rgb{};
  Image masque{};
  // Transparent room on every side of the picture that a soft shadow spills
  // into: the sprite is pasted that much up and to the left of its box.
  int debord = 0;

  // Splits an RGBA picture (an RGB one gets an opaque mask).
  static Lutin de(const Image& image);
  std::pair<int, int> taille() const { return {rgb.largeur, rgb.hauteur}; }
  // The size of what it shows, its overhang left out.
  std::pair<int, int> boite() const { return {rgb.largeur - 2 * debord, rgb.hauteur - 2 * debord}; }
  // The sprite as one RGBA picture again.
  Image rgba() const;
};

// --- Conversions ---------------------------------------------------------------

// Grey, RGB or RGBA to RGBA (opaque where there was no alpha).
Image en_rgba(const Image& image);
// To RGB: grey repeated, alpha dropped (not flattened).
Image en_rgb(const Image& image);
// Grey levels, BT.601: (299 R + 587 G + 114 B) / 1000, rounded to nearest.
Image gris(const Image& image);
// The alpha channel of an RGBA picture as a mask.
Image alpha(const Image& rgba);
// The frame as the tools take it (image_vue): RGB rows.
knowledge::ImageRgb image_rgb(const Image& image);

// --- Per-pixel loops -------------------------------------------------------------

// Pastes the sprite with its top left corner at (x, y) on an RGB or RGBA
// picture, through its mask times `opacite` (0 to 1, through a 256-entry
// table); what falls outside the picture is cut. On RGBA the result's alpha
// is the union of both.
void coller(Image& fond, const Lutin& lutin, int x, int y, double opacite = 1.0);
// Lays an RGBA picture over an RGBA picture at (x, y), alpha blending.
void composer(Image& fond, const Image& dessus, int x, int y);
// |a - b| per byte; both of one size and one channel count.
Image difference(const Image& a, const Image& b);
// Counts of each byte value over every channel of the picture.
std::array<std::uint64_t, 256> histogramme(const Image& image);

// --- Through libvips -------------------------------------------------------------

enum class Filtre { lanczos, bicubique, bilineaire };

// Resampled to exactly (largeur, hauteur), each side at least 1. An RGBA
// picture is resampled with its colour weighted by its alpha, so transparent
// pixels never darken the edges.
Image redimensionner(const Image& image, int largeur, int hauteur, Filtre filtre = Filtre::lanczos);
// A Gaussian blur of that radius (the standard deviation, in pixels), edges
// extended; RGBA blurred with its colour weighted by its alpha. The kernel
// stops where it falls under `amplitude_min` of its peak: 0.2, the image
// library's own, reaches 1.8 radii; 0.01 reaches 3.03 radii.
Image flou_gaussien(const Image& image, double rayon, double amplitude_min = 0.2);
// The rectangle of the picture; it must lie inside.
Image recadrer(const Image& image, int x, int y, int largeur, int hauteur);

// A file decoded upright (its EXIF orientation applied) as RGB (3) or RGBA
// (4), through the tools' one image opening (pixel cap, unsafe loaders shut).
// The error is the opening's or the codec's own.
commun::Resultat<Image> decoder(const std::filesystem::path& chemin, int canaux);

// PNG bytes of the picture, and back (reference images, captures). The zlib
// level (0 to 9) trades size for time: 1 writes a 1080p frame several times
// faster than the default 6.
commun::Resultat<std::string> png(const Image& image, int compression = 6);
commun::Resultat<Image> lire_png(std::string_view octets);

}  // namespace orvalin::video::adapters
