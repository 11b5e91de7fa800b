// The Cairo canvas and its shapes.

#include "video/adapters/dessin/surface.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <stdexcept>

#include <cairo.h>

#include "video/adapters/dessin/vips_interne.hpp"

namespace orvalin::video::adapters {

namespace {

double radians(double degres) { return degres * std::numbers::pi / 180.0; }

// Takes straight (unpremultiplied) channels of 0 to 255; Cairo does the premultiplying itself. The
// source stays set on the context, so each shape sets its own colour before it fills or strokes.
void couleur(cairo_t* d, Rgba c) {
  cairo_set_source_rgba(d, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

// A box of canvas pixels, from (x0, y0) included to (x1, y1) excluded.
struct Zone {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
};

// Cairo's ARGB32 (native-endian words, premultiplied) to RGBA bytes, still
// premultiplied: the whole canvas, or only the zone.
Image lire_premultipliee(cairo_surface_t* surface, std::optional<Zone> zone = std::nullopt) {
  const MotsDeSurface toile(surface);
  const Zone z = zone.value_or(Zone{0, 0, toile.largeur(), toile.hauteur()});
  Image image = Image::vide(z.x1 - z.x0, z.y1 - z.y0, 4);
  for (int y = 0; y < image.hauteur; ++y) {
    const std::uint32_t* mots = toile.ligne(z.y0 + y) + z.x0;
    std::uint8_t* d = image.ligne(y);
    for (int x = 0; x < image.largeur; ++x, d += 4) {
      const std::uint32_t p = mots[x];
      // Shifting the whole word, rather than copying its bytes, gives the same order on any
      // endianness: the word 0x80402010 (alpha first) comes out as the bytes 40 20 10 80.
      d[0] = static_cast<std::uint8_t>(p >> 16);
      d[1] = static_cast<std::uint8_t>(p >> 8);
      d[2] = static_cast<std::uint8_t>(p);
      d[3] = static_cast<std::uint8_t>(p >> 24);
    }
  }
  return image;
}

// The smallest zone holding every pixel of the canvas that is not wholly
// transparent (Cairo keeps such a pixel's colour at 0: the whole word is 0);
// nothing when the canvas is blank. Only the blank part is read through.
std::optional<Zone> zone_peinte(cairo_surface_t* surface) {
  const MotsDeSurface toile(surface);
  const int largeur = toile.largeur();
  const int hauteur = toile.hauteur();
  const auto vide = [&](int y) {
    const std::uint32_t* mots = toile.ligne(y);
    std::uint32_t ou = 0;
    for (int x = 0; x < largeur; ++x) ou |= mots[x];
    return ou == 0;
  };
  // The columns start inside out (x0 at the right edge, x1 at 0), so the first painted row scanned
  // sets both. The rows start at the full height and are trimmed from each end.
  Zone z{largeur, 0, 0, hauteur};
  while (z.y0 < hauteur && vide(z.y0)) ++z.y0;
  // Past this point a painted row is known to exist, which is what stops the upward scan below
  // from running off the top.
  if (z.y0 == hauteur) return std::nullopt;
  while (vide(z.y1 - 1)) --z.y1;
  // Each row is read only outside the columns already found, so the zone can only widen. With
  // paint at columns 4 to 6 on one row and 2 to 3 on the next, the first gives x0 = 4 and x1 = 7,
  // the second moves x0 to 2 and leaves x1 at 7.
  for (int y = z.y0; y < z.y1; ++y) {
    const std::uint32_t* mots = toile.ligne(y);
    int x = 0;
    while (x < z.x0 && mots[x] == 0) ++x;
    z.x0 = x;
    x = largeur;
    while (x > z.x1 && mots[x - 1] == 0) --x;
    z.x1 = x;
  }
  return z;
}

// Premultiplied RGBA bytes into a new Cairo surface.
cairo_surface_t* vers_cairo(const Image& premultipliee) {
  // The caller owns the surface returned and must destroy it.
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, premultipliee.largeur, premultipliee.hauteur);
  // Rows are found by Cairo's own stride, which it chooses and which need not be taken as width
  // times 4.
  const int pas = cairo_image_surface_get_stride(surface);
  unsigned char* donnees = cairo_image_surface_get_data(surface);
  for (int y = 0; y < premultipliee.hauteur; ++y) {
    auto* mots = reinterpret_cast<std::uint32_t*>(donnees + static_cast<std::ptrdiff_t>(y) * pas);
    const std::uint8_t* s = premultipliee.ligne(y);
    for (int x = 0; x < premultipliee.largeur; ++x, s += 4)
      mots[x] = (std::uint32_t{s[3]} << 24) | (std::uint32_t{s[0]} << 16) | (std::uint32_t{s[1]} << 8) | s[2];
  }
  // The pixels were written behind Cairo's back; it must be told before it draws from the surface.
  cairo_surface_mark_dirty(surface);
  return surface;
}

}  // namespace

MotsDeSurface::MotsDeSurface(cairo_surface_t* surface) {
  // Pending drawing must land in memory before the pixels are read directly. The pointer kept
  // below belongs to the surface, which must outlive this object.
  cairo_surface_flush(surface);
  largeur_ = cairo_image_surface_get_width(surface);
  hauteur_ = cairo_image_surface_get_height(surface);
  pas_ = cairo_image_surface_get_stride(surface);
  donnees_ = cairo_image_surface_get_data(surface);
}

Surface::Surface(int largeur, int hauteur) : largeur_(std::max(1, largeur)), hauteur_(std::max(1, hauteur)) {
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, largeur_, hauteur_);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    // A constructor that throws never reaches the destructor, so the failed surface is released
    // here.
    cairo_surface_destroy(surface_);
    throw std::runtime_error("surface : création impossible");
  }
  d_ = cairo_create(surface_);
  // Shapes replace the pixels under them, alpha included, instead of blending: a transparent
  // colour erases. Every shape below counts on this setting.
  cairo_set_operator(d_, CAIRO_OPERATOR_SOURCE);
  cairo_set_antialias(d_, CAIRO_ANTIALIAS_GOOD);
}

Surface::~Surface() {
  if (d_ != nullptr) cairo_destroy(d_);
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
}

// The source keeps its sizes but loses its handles, so that its destructor releases nothing; it
// can then only be destroyed or assigned to.
Surface::Surface(Surface&& autre) noexcept
    : largeur_(autre.largeur_), hauteur_(autre.hauteur_), surface_(autre.surface_), d_(autre.d_) {
  autre.surface_ = nullptr;
  autre.d_ = nullptr;
}

Surface& Surface::operator=(Surface&& autre) noexcept {
  // Without this test, a self-assignment would destroy the very handles it is about to copy.
  if (this != &autre) {
    if (d_ != nullptr) cairo_destroy(d_);
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
    largeur_ = autre.largeur_;
    hauteur_ = autre.hauteur_;
    surface_ = autre.surface_;
    d_ = autre.d_;
    autre.surface_ = nullptr;
    autre.d_ = nullptr;
  }
  return *this;
}

Image Surface::rgba() const {
  Image image = lire_premultipliee(surface_);
  interne::depremultiplier(image);
  return image;
}

Image Surface::reduite(int largeur, int hauteur) const {
  largeur = std::max(1, largeur);
  hauteur = std::max(1, hauteur);
  // Cairo's pixels are already weighted by their alpha: resampled as they are.
  const auto reduire = [&](const Image& premultipliee, int l, int h) {
    // The alpha is divided out only after resampling. Opaque red averaged with a transparent pixel
    // gives about (128, 0, 0, 128), which divides back to full red; averaging straight colours
    // would darken the edges.
    Image image = interne::depuis_vips(interne::a_la_taille(interne::vers_vips(premultipliee), l, h, Filtre::lanczos));
    interne::depremultiplier(image);
    return image;
  };
  // A canvas 2 to 4 times the size asked (the supersampled drawings): only its
  // painted part is read and reduced, widened by a transparent margin wider
  // than the kernel's reach (3 canvas pixels a step) and cut on whole steps.
  // Every output pixel that reaches paint is then made from the same canvas
  // pixels as over the whole canvas (the library extends an edge by copying
  // it, transparent there as beyond it), and all the others are transparent.
  const int pas = largeur_ / largeur;
  // The division above truncates, so the products check that the ratio is exact and the same both
  // ways: 1920 to 640 passes with a step of 3, while 1000 to 300 also gives 3 but fails, as 900 is
  // not 1000.
  if (pas < 2 || pas > 4 || largeur_ != pas * largeur || hauteur_ != pas * hauteur)
    return reduire(lire_premultipliee(surface_), largeur, hauteur);
  const auto peinte = zone_peinte(surface_);
  if (!peinte) return Image::vide(largeur, hauteur, 4);
  const int marge = 6 * pas;
  const auto en_dessous = [pas](int x) { return std::max(0, x) / pas * pas; };
  const auto au_dessus = [pas](int x, int limite) { return std::min(limite, (x + pas - 1) / pas * pas); };
  // With a step of 2 and paint from column 101 to 300, the margin is 12: the left edge goes from
  // 89 down to 88 and the right stays at 312. The 224 columns reduce to 112, placed from output
  // column 44.
  const Zone z{en_dessous(peinte->x0 - marge), en_dessous(peinte->y0 - marge), au_dessus(peinte->x1 + marge, largeur_),
               au_dessus(peinte->y1 + marge, hauteur_)};
  Image partie = reduire(lire_premultipliee(surface_, z), (z.x1 - z.x0) / pas, (z.y1 - z.y0) / pas);
  if (partie.largeur == largeur && partie.hauteur == hauteur) return partie;
  Image image = Image::vide(largeur, hauteur, 4);
  for (int y = 0; y < partie.hauteur; ++y)
    std::memcpy(image.ligne(z.y0 / pas + y) + static_cast<std::size_t>(z.x0 / pas) * 4, partie.ligne(y), partie.pas());
  return image;
}

void Surface::composer(const Image& rgba, int x, int y) {
  if (rgba.largeur == 0 || rgba.hauteur == 0) return;
  cairo_surface_t* dessus = vers_cairo(interne::premultiplier(en_rgba(rgba)));
  // The blending operator and the image source last only until the restore; the shapes drawn
  // afterwards find the replacing operator again.
  cairo_save(d_);
  cairo_set_operator(d_, CAIRO_OPERATOR_OVER);
  cairo_set_source_surface(d_, dessus, x, y);
  cairo_rectangle(d_, x, y, rgba.largeur, rgba.hauteur);
  cairo_fill(d_);
  cairo_restore(d_);
  cairo_surface_destroy(dessus);
}

// Halves round to the even neighbour in the default rounding mode (3.5 gives 4, 4.5 also gives 4),
// and no result is below 2.
int trait(double x) { return std::max(2, static_cast<int>(std::nearbyint(x))); }

void disque(Surface& s, double cx, double cy, double rayon, Rgba c) {
  if (rayon <= 0.5) return;
  cairo_t* d = s.d();
  // The context is shared by all shapes, so each one first drops whatever path was left on it.
  cairo_new_path(d);
  cairo_arc(d, cx, cy, rayon, 0, 2 * std::numbers::pi);
  couleur(d, c);
  cairo_fill(d);
}

void polygone(Surface& s, std::span<const Point> points, Rgba c) {
  if (points.size() < 3) return;
  cairo_t* d = s.d();
  cairo_new_path(d);
  cairo_move_to(d, points[0].x, points[0].y);
  for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(d, points[i].x, points[i].y);
  cairo_close_path(d);
  couleur(d, c);
  cairo_fill(d);
}

void rectangle(Surface& s, double x0, double y0, double x1, double y1, Rgba c) {
  if (x1 <= x0 || y1 <= y0) return;
  cairo_t* d = s.d();
  cairo_new_path(d);
  cairo_rectangle(d, x0, y0, x1 - x0, y1 - y0);
  couleur(d, c);
  cairo_fill(d);
}

namespace {

// Only builds the path; the caller fills or strokes it, and must pass a box of positive size,
// since the clamp needs an upper bound that is not negative. A radius of 30 in a 40 by 20 box
// becomes 10. Cairo joins each arc to the previous one with a straight line, which draws the
// sides.
void chemin_arrondi(cairo_t* d, double x0, double y0, double x1, double y1, double rayon) {
  rayon = std::clamp(rayon, 0.0, std::min(x1 - x0, y1 - y0) / 2);
  cairo_new_path(d);
  const double pi = std::numbers::pi;
  cairo_arc(d, x1 - rayon, y0 + rayon, rayon, -pi / 2, 0);
  cairo_arc(d, x1 - rayon, y1 - rayon, rayon, 0, pi / 2);
  cairo_arc(d, x0 + rayon, y1 - rayon, rayon, pi / 2, pi);
  cairo_arc(d, x0 + rayon, y0 + rayon, rayon, pi, 3 * pi / 2);
  cairo_close_path(d);
}

}  // namespace

void rectangle_arrondi(Surface& s, double x0, double y0, double x1, double y1, double rayon, Rgba c) {
  if (x1 <= x0 || y1 <= y0) return;
  chemin_arrondi(s.d(), x0, y0, x1, y1, rayon);
  couleur(s.d(), c);
  cairo_fill(s.d());
}

void contour_arrondi(Surface& s, double x0, double y0, double x1, double y1, double rayon, double epaisseur,
                     Rgba c) {
  if (x1 <= x0 || y1 <= y0 || epaisseur <= 0) return;
  // At most half the smaller side, so the inset box below keeps a positive size. A 40 by 20 box
  // with a thickness of 15 gets 10, which already fills it entirely.
  const double e = std::min(epaisseur, std::min(x1 - x0, y1 - y0) / 2);
  // The stroke's centre line runs half a width inside the edges.
  const double m = e / 2;
  // The radius shrinks by the same inset so that the outer edge keeps the one asked: 12 with a
  // thickness of 4 gives a centre line of 10, plus 2 outside.
  chemin_arrondi(s.d(), x0 + m, y0 + m, x1 - m, y1 - m, std::max(0.0, rayon - m));
  cairo_set_line_width(s.d(), e);
  cairo_set_line_join(s.d(), CAIRO_LINE_JOIN_MITER);
  couleur(s.d(), c);
  cairo_stroke(s.d());
}

// Angles are in degrees from the right, turning clockwise on screen since y grows downwards. The
// band lies inside the radius: 50 with a thickness of 10 covers 40 to 50.
void arc(Surface& s, double cx, double cy, double rayon, double debut, double fin, double epaisseur, Rgba c) {
  if (rayon <= 0 || epaisseur <= 0 || fin <= debut) return;
  const double e = std::min(epaisseur, rayon);
  cairo_t* d = s.d();
  cairo_new_path(d);
  cairo_arc(d, cx, cy, rayon - e / 2, radians(debut), radians(fin));
  cairo_set_line_width(d, e);
  cairo_set_line_cap(d, CAIRO_LINE_CAP_BUTT);
  couleur(d, c);
  cairo_stroke(d);
}

void cercle(Surface& s, double cx, double cy, double rayon, double epaisseur, Rgba c) {
  if (rayon <= 0 || epaisseur <= 0) return;
  const double e = std::min(epaisseur, rayon);
  cairo_t* d = s.d();
  cairo_new_path(d);
  cairo_arc(d, cx, cy, rayon - e / 2, 0, 2 * std::numbers::pi);
  // Closing joins the two ends, so the ring has no caps at its starting point.
  cairo_close_path(d);
  cairo_set_line_width(d, e);
  couleur(d, c);
  cairo_stroke(d);
}

void ligne(Surface& s, std::span<const Point> points, double epaisseur, Rgba c, bool arrondie) {
  if (points.empty() || epaisseur <= 0) return;
  cairo_t* d = s.d();
  cairo_new_path(d);
  cairo_move_to(d, points[0].x, points[0].y);
  if (points.size() == 1) {
    // A single point is a dot only with rounded ends.
    if (!arrondie) return;
    // A segment of no length, which Cairo draws as a disc as wide as the stroke when the caps are
    // round.
    cairo_line_to(d, points[0].x, points[0].y);
  }
  for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(d, points[i].x, points[i].y);
  cairo_set_line_width(d, epaisseur);
  cairo_set_line_cap(d, arrondie ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(d, arrondie ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
  couleur(d, c);
  cairo_stroke(d);
}

void corde(Surface& s, double x0, double y0, double x1, double y1, double debut, double fin, Rgba c) {
  if (x1 <= x0 || y1 <= y0) return;
  cairo_t* d = s.d();
  cairo_new_path(d);
  // The arc is a unit circle stretched to the box, hence an ellipse. The path keeps its place when
  // the scale is undone. An end below the start goes on past the full turn: 270 to 90 gives the
  // right half.
  cairo_save(d);
  cairo_translate(d, (x0 + x1) / 2, (y0 + y1) / 2);
  cairo_scale(d, (x1 - x0) / 2, (y1 - y0) / 2);
  cairo_arc(d, 0, 0, 1, radians(debut), radians(fin));
  // The closing line runs straight between the arc's ends, not through the centre: a segment, not
  // a pie slice.
  cairo_close_path(d);
  cairo_restore(d);
  couleur(d, c);
  cairo_fill(d);
}

}  // namespace orvalin::video::adapters
