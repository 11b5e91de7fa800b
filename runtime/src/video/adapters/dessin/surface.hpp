#pragma once
// A transparent canvas to draw on with Cairo (an ARGB32 image surface and its
// context), and the shapes the video draws on it.
//
// Every shape REPLACES the pixels it covers, alpha included (Cairo's SOURCE
// operator): a later shape hides an earlier one, and a shape in a fully
// transparent colour erases. Edges are antialiased; drawings are made
// supersampled and reduced, so that a thin stroke stays clean.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "video/adapters/dessin/image.hpp"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace orvalin::video::adapters {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

class Surface {
 public:
  // Fully transparent; each side at least 1.
  Surface(int largeur, int hauteur);
  ~Surface();
  Surface(Surface&& autre) noexcept;
  Surface& operator=(Surface&& autre) noexcept;
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  int largeur() const { return largeur_; }
  int hauteur() const { return hauteur_; }
  // The drawing context, its operator SOURCE; to draw what no shape below
  // covers (text, for instance).
  cairo_t* d() const { return d_; }
  cairo_surface_t* surface() const { return surface_; }

  // The drawing as RGBA, straight alpha.
  Image rgba() const;
  // The drawing reduced to (largeur, hauteur) with a Lanczos filter, each
  // pixel's colour weighted by its alpha; RGBA, straight alpha.
  Image reduite(int largeur, int hauteur) const;
  // Lays an RGBA picture over the drawing at (x, y), alpha blending (a
  // pictogram pasted on a figure visual).
  void composer(const Image& rgba, int x, int y);

 private:
  int largeur_ = 0;
  int hauteur_ = 0;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* d_ = nullptr;
};

// A Cairo image surface's pixels, read once its drawing is flushed: native-
// endian ARGB32 words, premultiplied, row by row.
class MotsDeSurface {
 public:
  explicit MotsDeSurface(cairo_surface_t* surface);

  int largeur() const { return largeur_; }
  int hauteur() const { return hauteur_; }
  const std::uint32_t* ligne(int y) const {
    return reinterpret_cast<const std::uint32_t*>(donnees_ + static_cast<std::ptrdiff_t>(y) * pas_);
  }

 private:
  int largeur_ = 0;
  int hauteur_ = 0;
  int pas_ = 0;
  const unsigned char* donnees_ = nullptr;
};

// A stroke width in canvas pixels: max(2, x rounded half to even).
int trait(double x);

// A filled disc; nothing when the radius is 0.5 or less.
void disque(Surface& s, double cx, double cy, double rayon, Rgba couleur);
// A filled polygon through the points (closed).
void polygone(Surface& s, std::span<const Point> points, Rgba couleur);
// A filled rectangle from (x0, y0) to (x1, y1).
void rectangle(Surface& s, double x0, double y0, double x1, double y1, Rgba couleur);
// A filled rectangle with rounded corners of that radius (cut to half the
// shorter side).
void rectangle_arrondi(Surface& s, double x0, double y0, double x1, double y1, double rayon, Rgba couleur);
// The outline of a rectangle with rounded corners, stroked inside its edges.
void contour_arrondi(Surface& s, double x0, double y0, double x1, double y1, double rayon, double epaisseur,
                     Rgba couleur);
// An arc of the circle of that centre and radius, from `debut` to `fin` degrees
// clockwise from three o'clock (-90 is twelve o'clock), stroked inside the
// circle: the outer edge of the stroke lies on the radius.
void arc(Surface& s, double cx, double cy, double rayon, double debut, double fin, double epaisseur, Rgba couleur);
// The whole circle, outlined the same way.
void cercle(Surface& s, double cx, double cy, double rayon, double epaisseur, Rgba couleur);
// A polyline of that width; `arrondie` gives rounded joints and ends.
void ligne(Surface& s, std::span<const Point> points, double epaisseur, Rgba couleur, bool arrondie = false);
// The filled chord of the ellipse in the box (x0, y0)-(x1, y1) between the two
// angles, in degrees clockwise from three o'clock.
void corde(Surface& s, double x0, double y0, double x1, double y1, double debut, double fin, Rgba couleur);

}  // namespace orvalin::video::adapters
