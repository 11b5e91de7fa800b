/*
 * Turns elapsed seconds into vector drawings: each drawing derives progress values from the time
 * and scales its positions, radii, lengths or opacities with them. `dessiner_motif` is the entry:
 * it makes an enlarged surface, wraps it with the colours in a `Toile`, hands that to one drawing
 * and returns the surface reduced. The drawings keep no state between calls, so frames can be
 * asked for in any order. Inside a drawing, the order of statements is the stacking order: what is
 * painted later lies over what came before.
 */
#include "video/adapters/dessin/motifs.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "video/adapters/dessin/polices.hpp"
#include "video/domain/mouvement.hpp"

namespace orvalin::video::adapters {

namespace motifs {

namespace {

constexpr double PI = std::numbers::pi;


// The heavy face of digits and labels at a pixel size; the fonts keep it for
// the process.
FontePartagee fonte_lourde(int taille) { return police("segoe_black", false, taille); }

void segment(const Toile& c, Point p, Point q, double epaisseur, Rgba couleur) {
  const std::array<Point, 2> points{p, q};
  ligne(c.image, points, epaisseur, couleur);
}

void triangle(const Toile& c, Point p, Point q, Point s, Rgba couleur) {
  const std::array<Point, 3> points{p, q, s};
  polygone(c.image, points, couleur);
}

}  // namespace

// Before `debut` the spring receives a negative time. The clamp bounds whatever comes back, so
// callers can use the result directly as a scale without a shape outgrowing its place.
double k(double t, double debut, std::string_view ressort) {
  return std::clamp(domain::ressort_nomme(t - debut, ressort), 0.0, 1.0);
}

// `duree` divides, so it must not be zero. With `debut` 0.35 and `duree` 0.35, t = 0.7 hands
// exactly 1 to the easing.
double a(double t, double debut, double duree) {
  return domain::adoucir((t - debut) / duree, domain::Courbe::entree_sortie);
}

// The digits of a countdown from 3 thus last 3 * 0.7 = 2.1 s, those of one from 5 last 5 s; the
// burst comes after.
double pas_du_compte(int nombre) { return nombre <= 3 ? 0.7 : 1.0; }

// The result indexes `POINTS_DU_TRAJET`, so it must stay within 2 to 4. One label still gives two
// pins, the second unlabelled; six labels give four pins, and the last two labels are not drawn.
int epingles_du_trajet(std::size_t etiquettes) {
  if (etiquettes == 0) return 3;
  return static_cast<int>(std::clamp<std::size_t>(etiquettes, 2, 4));
}

void respiration(const Toile& c, double t) {
  const double e = k(t, 0, "bouncy");
  // The breath swings between 0.56 and 1 over a period of 4 s. Until t = 0.4 the sine is held at
  // -1, so the entrance plays at the smallest size; the peak comes at t = 2.4.
  const double b = 0.78 + 0.22 * std::sin(std::max(0.0, t - 0.4) * PI / 2 - PI / 2);
  const double R = 0.9 * c.r() * e * b;
  disque(c.image, c.cx(), c.cy(), R, avec_alpha(c.accent, 50));
  disque(c.image, c.cx(), c.cy(), 0.8 * R, avec_alpha(c.accent, 90));
  disque(c.image, c.cx(), c.cy(), 0.58 * R, avec_alpha(c.fort));
}

void ecran(const Toile& c, double t) {
  const double m = k(t, 0, "smooth");
  // The phone is sized from the canvas height, then its width is capped at 0.62 of the canvas so
  // that it also fits a narrow place.
  const double H = 0.9 * c.h;
  const double W = std::min(0.62 * c.w, 0.52 * H);
  const double x0 = c.cx() - W / 2;
  const double y0 = c.cy() - H / 2 + (1 - m) * 0.25 * c.h;
  const double e = 0.05 * W;
  rectangle_arrondi(c.image, x0, y0, x0 + W, y0 + H, 0.14 * W, avec_alpha(c.fort));
  rectangle_arrondi(c.image, x0 + e, y0 + e, x0 + W - e, y0 + H - e, 0.11 * W, avec_alpha(c.texte, 235));

  constexpr std::array<double, 3> largeurs{0.55, 0.75, 0.4};
  for (int i = 0; i < 3; ++i) {
    const double g = a(t, 0.35 + 0.12 * i, 0.35);
    const double haut = y0 + H * (0.12 + 0.07 * i);
    const double gauche = x0 + 0.16 * W;
    // The bar grows rightward from its fixed left edge. For the second one, fully grown, the right
    // edge is at 0.16 + 0.75 * 0.68 = 0.67 of the phone's width.
    const double droite = x0 + W * (0.16 + largeurs[static_cast<std::size_t>(i)] * 0.68 * g);
    // Before its turn a bar has g = 0, which puts both edges at the same place: nothing to draw
    // yet.
    if (droite > gauche)
      rectangle_arrondi(c.image, gauche, haut, droite, haut + 0.03 * H, 0.015 * H, avec_alpha(c.fort, 200));
  }

  const double cy_anneau = y0 + 0.6 * H;
  const double rayon = 0.3 * W;
  const double epaisseur = trait(0.045 * W);
  cercle(c.image, c.cx(), cy_anneau, rayon, epaisseur, avec_alpha(c.fort, 60));
  // The progress arc runs from 0.6 s to 3 s and ends at 300 degrees, leaving a sixth of the pale
  // ring uncovered, like a session still under way.
  const double F = 300 * domain::adoucir((t - 0.6) / 2.4, domain::Courbe::entree_sortie);
  if (F > 1) arc(c.image, c.cx(), cy_anneau, rayon, -90, -90 + F, epaisseur, avec_alpha(c.accent));

  const double p = 0.42 * 0.3 * W * k(t, 0.5, "bouncy");
  if (p > 1)
    triangle(c, {c.cx() - 0.6 * p, cy_anneau - p}, {c.cx() - 0.6 * p, cy_anneau + p}, {c.cx() + p, cy_anneau},
             avec_alpha(c.fort));
}

void lever(const Toile& c, double t) {
  const double horizon = c.cy() + 0.35 * c.r();
  const double R = 0.5 * c.r();
  const double m = domain::adoucir(t / 1.6, domain::Courbe::sortie);
  // At m = 0 the centre is 1.1 R under the horizon, so the disc is wholly hidden; at m = 1 it
  // rests 0.4 R above it.
  const double sy = horizon + 1.1 * R - 1.5 * R * m;
  const double rho = a(t, 1.0, 0.8);
  if (rho > 0.01) {
    const double epaisseur = trait(0.08 * R);
    for (int i = 0; i <= 8; ++i) {
      // Nine rays from PI to 2 PI, 22.5 degrees apart: y grows downward, so these angles cover the
      // upper half of the sun.
      const double angle = PI + i * PI / 8;
      const double dedans = 1.25 * R;
      const double dehors = R * (1.25 + 0.45 * rho);
      segment(c, {c.cx() + dedans * std::cos(angle), sy + dedans * std::sin(angle)},
              {c.cx() + dehors * std::cos(angle), sy + dehors * std::sin(angle)}, epaisseur, avec_alpha(c.accent));
    }
  }
  disque(c.image, c.cx(), sy, R, avec_alpha(c.fort));
  // Hides the part of the sun and rays under the horizon, so it must come after them and before
  // the horizon line. It relies on `rectangle` replacing pixels: blended, a colour of alpha 0
  // would change nothing.
  rectangle(c.image, 0, horizon, c.w, c.h, TRANSPARENT);
  segment(c, {0.06 * c.w, horizon}, {0.94 * c.w, horizon}, trait(0.07 * R), avec_alpha(c.texte));
}

void compte_a_rebours(const Toile& c, double t, int nombre) {
  const double pas = pas_du_compte(nombre);
  const double n = std::floor(t / pas);
  // Compared while still a double, so a very long time ends here and never reaches the integer
  // conversion below. The burst gets its own clock, starting at 0 when the last digit ends.
  if (n >= nombre) {
    eclat(c, t - nombre * pas);
    return;
  }
  // From 3, at t = 1.5: n = 2, the digit is 1, its step began at 1.4 s and u is about 0.14.
  const double debut = n * pas;
  const double u = (t - debut) / pas;
  const double s = k(t - debut, 0, "bouncy");
  const std::string chiffres = std::to_string(nombre - static_cast<long long>(n));
  // A number of two digits or more gets a smaller face, to keep its width within the disc.
  const double f = chiffres.size() == 1 ? 1.5 : 1.05;
  const int taille = std::max(8, entier(c.r() * f * (0.6 + 0.4 * s)));
  // The digit fades over the last quarter of its step: u = 0.9 gives 1 - 0.15 / 0.25 = 0.4, an
  // opacity of 102. The disc behind it does not fade.
  const int opacite = entier(255 * (1 - std::max(0.0, u - 0.75) / 0.25));
  disque(c.image, c.cx(), c.cy(), 0.85 * c.r() * s, avec_alpha(c.fort));
  fonte_lourde(taille)->dessiner(c.image, chiffres, c.cx(), c.cy(), Ancre::centre_milieu,
                                 avec_alpha(c.clair, std::clamp(opacite, 0, 255)));
}

void trajet(const Toile& c, double t, std::span<const std::string> etiquettes) {
  const int P = epingles_du_trajet(etiquettes.size());
  std::vector<Point> epingles;
  for (const Point& p : POINTS_DU_TRAJET[static_cast<std::size_t>(P)]) epingles.push_back({p.x * c.w, p.y * c.h});
  const int etapes = P - 1;
  // Progress counted in legs, not as a fraction: with three pins it goes from 0 to 2 between 0.2 s
  // and 2.4 s. A value of 1.5 means the first leg complete and the second half drawn.
  const double A = domain::adoucir((t - 0.2) / (1.1 * etapes), domain::Courbe::entree_sortie) * etapes;
  const double epaisseur = trait(0.035 * c.r());

  for (int i = 0; i < etapes; ++i) {
    const Point pa = epingles[static_cast<std::size_t>(i)];
    const Point pb = epingles[static_cast<std::size_t>(i) + 1];
    std::array<Point, 29> points{};
    for (int j = 0; j <= 28; ++j) {
      const double u = j / 28.0;
      // The sine lifts the straight leg into an arch, 0.12 of the canvas height at its middle and
      // nothing at either pin.
      points[static_cast<std::size_t>(j)] = {pa.x + (pb.x - pa.x) * u,
                                             pa.y + (pb.y - pa.y) * u - 0.12 * c.h * std::sin(PI * u)};
    }
    const double q = std::clamp(A - i, 0.0, 1.0);
    // The 29 points bound 28 intervals, of which every other one is a dash, hence 14. The last
    // dash joins points 26 and 27, within the array. At q = 0.5, seven dashes show.
    const int tirets = entier(14 * q);
    for (int j = 0; j < tirets; ++j)
      segment(c, points[static_cast<std::size_t>(2 * j)], points[static_cast<std::size_t>(2 * j + 1)], epaisseur,
              avec_alpha(c.accent));
  }

  const FontePartagee fonte = fonte_lourde(std::max(8, entier(0.13 * c.r())));
  for (int i = 0; i < P; ++i) {
    // Pins start 1.1 s apart, the average time of a leg, so each appears at about the moment the
    // path gets to it. They are drawn after the legs and cover their ends.
    const double s = k(t, 0.1 + 1.1 * i, "bouncy");
    const double R = 0.11 * c.r() * s;
    if (R < 1) continue;
    const auto [x, y] = epingles[static_cast<std::size_t>(i)];
    if (static_cast<std::size_t>(i) < etiquettes.size())
      fonte->dessiner(c.image, etiquettes[static_cast<std::size_t>(i)], x, y + 0.9 * R, Ancre::centre_haut,
                      avec_alpha(c.texte, entier(255 * std::min(1.0, s))));
    triangle(c, {x - R, y - 1.2 * R}, {x + R, y - 1.2 * R}, {x, y + 0.6 * R}, avec_alpha(c.fort));
    disque(c.image, x, y - 1.4 * R, R, avec_alpha(c.fort));
    disque(c.image, x, y - 1.4 * R, 0.42 * R, avec_alpha(c.clair));
  }
}

void calendrier(const Toile& c, double t) {
  const double m = k(t, 0, "smooth");
  const double W = 1.5 * c.r();
  const double H = 1.05 * W;
  const double x0 = c.cx() - W / 2;
  const double y0 = c.cy() - H / 2 + (1 - m) * 0.15 * c.h;
  const double coin = 0.08 * W;
  rectangle_arrondi(c.image, x0, y0, x0 + W, y0 + H, coin, avec_alpha(c.clair));
  rectangle_arrondi(c.image, x0, y0, x0 + W, y0 + 0.24 * H, coin, avec_alpha(c.fort));
  // Squares off the lower corners of the header band: this strip is 0.1 H = 0.105 W high, more
  // than the 0.08 W corner radius, and leaves the rounded top corners alone.
  rectangle(c.image, x0, y0 + 0.14 * H, x0 + W, y0 + 0.24 * H, avec_alpha(c.fort));
  disque(c.image, x0 + 0.3 * W, y0, 0.045 * W, avec_alpha(c.texte));
  disque(c.image, x0 + 0.7 * W, y0, 0.045 * W, avec_alpha(c.texte));

  const double colonne = W / 7;
  const double rangee = 0.7 * H / 5;
  for (int i = 0; i < 35; ++i)
    disque(c.image, x0 + (i % 7 + 0.5) * colonne, y0 + 0.3 * H + (i / 7 + 0.5) * rangee, 0.018 * W,
           avec_alpha(c.fort, 110));

  const double T = 360 * domain::adoucir((t - 0.6) / 0.9, domain::Courbe::entree_sortie);
  // The circled day is the centre of column 4, row 2, counted from 0, which is dot 18 of the grid
  // above. Change the grid and this centre must follow.
  if (T > 1)
    arc(c.image, x0 + 4.5 * colonne, y0 + 0.3 * H + 2.5 * rangee, 0.62 * colonne, -100, -100 + T,
        trait(0.03 * W), avec_alpha(c.accent));
}

void citation(const Toile& c, double t) {
  const double R = 0.26 * c.r();
  const double y = c.cy() - 0.5 * R;
  for (int i = 0; i < 2; ++i) {
    const double x = c.cx() + (i == 0 ? -1.25 : 1.25) * R;
    const double s = k(t, 0.1 + 0.15 * i, "bouncy");
    if (s < 0.02) continue;
    disque(c.image, x, y, R * s, avec_alpha(c.fort));
    // The tail starts on the disc's horizontal diameter and is scaled by the same s, so disc and
    // tail grow as one mark.
    triangle(c, {x + 0.2 * R * s, y}, {x + R * s, y}, {x - 0.7 * R * s, y + 2 * R * s}, avec_alpha(c.fort));
  }
  const double longueur = a(t, 0.7, 0.8);
  if (longueur > 0.01) {
    const double ly = c.cy() + 2.2 * R;
    const double debut = c.cx() - 0.7 * c.r();
    segment(c, {debut, ly}, {debut + 1.4 * c.r() * longueur, ly}, trait(0.18 * R), avec_alpha(c.accent));
  }
}

void croissance(const Toile& c, double t) {
  const double base = c.cy() + 0.75 * c.r();
  const double B = 0.32 * c.r();
  constexpr std::array<double, 4> hauteurs{0.35, 0.6, 0.85, 1.25};
  for (int i = 0; i < 4; ++i) {
    const double s = k(t, 0.1 + 0.18 * i, "snappy");
    const double gauche = c.cx() - 0.9 * c.r() + i * 1.45 * B;
    // All bars stand on `base` and only their top moves. The tallest ends 0.5 r above the centre
    // of the canvas.
    const double haut = base - c.r() * hauteurs[static_cast<std::size_t>(i)] * s;
    if (base - haut <= 1) continue;
    rectangle_arrondi(c.image, gauche, haut, gauche + B, base, 0.18 * B, avec_alpha(i == 3 ? c.accent : c.fort));
  }
  const double g = a(t, 0.8, 0.8);
  if (g > 0.01) {
    const Point depart{c.cx() - 0.95 * c.r(), c.cy() + 0.1 * c.r()};
    const Point arrivee{c.cx() + 0.95 * c.r(), c.cy() - 0.85 * c.r()};
    // The tip slides along the line from `depart` to `arrivee`; the head is placed relative to it
    // and so travels with the end of the stroke.
    const Point pointe{depart.x + (arrivee.x - depart.x) * g, depart.y + (arrivee.y - depart.y) * g};
    const double p = 0.12 * c.r();
    segment(c, depart, pointe, trait(0.05 * c.r()), avec_alpha(c.texte));
    triangle(c, pointe, {pointe.x - 1.3 * p, pointe.y + 0.2 * p}, {pointe.x - 0.3 * p, pointe.y + 1.2 * p},
             avec_alpha(c.texte));
  }
}

void eclat(const Toile& c, double t) {
  const double s = k(t, 0, "bouncy");
  const double r = c.r();
  const double epaisseur = trait(0.045 * r);
  for (int i = 0; i < 12; ++i) {
    const double angle = i * PI / 6 + 0.4 * t;
    // The inner end moves out from the centre as the spring opens, and the outer end goes from
    // 0.45 r to 0.8 r: the rays are visible from the first instant.
    const double dedans = 0.25 * r * s;
    const double dehors = r * (0.45 + 0.35 * s);
    segment(c, {c.cx() + dedans * std::cos(angle), c.cy() + dedans * std::sin(angle)},
            {c.cx() + dehors * std::cos(angle), c.cy() + dehors * std::sin(angle)}, epaisseur,
            avec_alpha(i % 2 == 0 ? c.accent : c.fort));
  }
  for (int i = 0; i < 6; ++i) {
    const double angle = i * PI / 3 + PI / 6 - 0.6 * t;
    // At most 0.92 r from the centre, plus a star radius of at most 0.07 r: stars stay inside the
    // canvas. They turn against the rays.
    const double distance = r * (0.88 + 0.04 * std::sin(3 * t + i));
    const double R = 0.07 * r * s * (0.7 + 0.3 * std::sin(4 * t + i));
    if (R <= 0.5) continue;
    const double ex = c.cx() + distance * std::cos(angle);
    const double ey = c.cy() + distance * std::sin(angle);
    std::array<Point, 10> etoile{};
    for (int j = 0; j < 10; ++j) {
      const double aj = j * PI / 5 - PI / 2;
      // Ten corners alternate between tip and hollow, which makes five branches; the first tip
      // points up.
      const double rj = j % 2 == 0 ? R : 0.45 * R;
      etoile[static_cast<std::size_t>(j)] = {ex + rj * std::cos(aj), ey + rj * std::sin(aj)};
    }
    polygone(c.image, etoile, avec_alpha(c.accent));
  }
  disque(c.image, c.cx(), c.cy(), 0.16 * r * s, avec_alpha(c.fort));
}

void pousse(const Toile& c, double t) {
  const double r = c.r();
  const double sol = c.cy() + 0.8 * r;
  const double g = domain::adoucir(t / 1.2, domain::Courbe::sortie);
  const double sommet = sol - 1.2 * r * g;
  corde(c.image, c.cx() - 0.6 * r, sol - 0.08 * r, c.cx() + 0.6 * r, sol + 0.12 * r, 0, 360, avec_alpha(c.texte, 90));
  if (sommet < sol) segment(c, {c.cx(), sol}, {c.cx(), sommet}, trait(0.06 * r), avec_alpha(c.fort));
  // The sway starts at 1.4 s, once the stem has finished growing at 1.2 s, and from a sine of 0,
  // so nothing jumps. Both leaves lean the same way.
  const double balancement = 0.08 * std::sin(1.6 * std::max(0.0, t - 1.4));
  for (int i = 0; i < 2; ++i) {
    const double cote = i == 0 ? -1 : 1;
    const double s = k(t, 0.8 + 0.25 * i, "bouncy");
    if (s < 0.02) continue;
    // Attached at 0.75 and 0.93 r times g, under the stem's top at 1.2 r times g, so the leaves
    // ride up with the stem while it grows.
    const Point base{c.cx(), sol - r * (0.75 + 0.18 * i) * g};
    const double longueur = 0.55 * r * s;
    const double direction = -PI / 2 + cote * PI / 3.2 + balancement;
    const Point axe{std::cos(direction), std::sin(direction)};
    const Point normale{std::cos(direction + PI / 2), std::sin(direction + PI / 2)};
    std::array<Point, 34> feuille{};
    for (int u = 0; u <= 16; ++u) {
      const double le_long = longueur * u / 16.0;
      // The half-width is zero at both ends and widest in the middle. The sine must not go
      // negative here: a fractional power of a negative number is NaN.
      const double demi = 0.3 * longueur * std::pow(std::sin(PI * u / 16.0), 0.8);
      const Point p{base.x + axe.x * le_long, base.y + axe.y * le_long};
      feuille[static_cast<std::size_t>(u)] = {p.x + normale.x * demi, p.y + normale.y * demi};
      // The second side is filled from the end of the array backward, so the corners go up one
      // edge and down the other: u = 16 fills 16 and 17, u = 0 fills 0 and 33. In the same order
      // on both sides, the outline would cross itself.
      feuille[static_cast<std::size_t>(33 - u)] = {p.x - normale.x * demi, p.y - normale.y * demi};
    }
    polygone(c.image, feuille, avec_alpha(i == 0 ? c.fort : c.accent));
  }
}

void roue(const Toile& c, double cx, double cy, double rayon, int dents, double angle, Rgb couleur) {
  std::vector<Point> coins;
  const int n = 4 * dents;
  for (int i = 0; i < n; ++i) {
    const double ai = angle + i * 2 * PI / n;
    // Four corners a tooth: 1 and 2 form its top at the full radius, 0 and 3 its foot at 0.8. Ten
    // teeth make 40 corners, 9 degrees apart.
    const double ri = (i % 4 == 1 || i % 4 == 2) ? rayon : 0.8 * rayon;
    coins.push_back({cx + ri * std::cos(ai), cy + ri * std::sin(ai)});
  }
  polygone(c.image, coins, avec_alpha(couleur));
  disque(c.image, cx, cy, 0.32 * rayon, avec_alpha(c.clair));
}

void engrenages(const Toile& c, double t) {
  const double s = k(t, 0, "bouncy");
  const double theta = 0.9 * std::max(0.0, t - 0.3);
  const double R1 = 0.5 * c.r() * s;
  const double R2 = 0.36 * c.r() * s;
  if (R1 < 1) return;
  const Point premier{c.cx() - 0.3 * c.r(), c.cy() + 0.12 * c.r()};
  // Shorter than the sum of the radii, so the teeth reach into each other: 0.74 r against 0.86 r
  // when fully grown.
  const double distance = 0.86 * (R1 + R2);
  const Point second{premier.x + distance * std::cos(-0.6), premier.y + distance * std::sin(-0.6)};
  roue(c, premier.x, premier.y, R1, 10, theta, c.fort);
  // Opposite direction, and faster by the ratio of the teeth: while the first wheel turns by one
  // tooth, 36 degrees, this one turns 51.4, also one tooth. A change to either tooth count must be
  // carried into this ratio.
  roue(c, second.x, second.y, R2, 7, -theta * 10 / 7 + 0.2, c.accent);
}

void anneaux(const Toile& c, double t) {
  const double epaisseur = trait(0.035 * c.r());
  for (int i = 0; i < 2; ++i) {
    const double fermeture = a(t, 0.2 * i, 1.0);
    if (fermeture <= 0.01) continue;
    // The starting angles drift 22 degrees a second in opposite directions while the arcs lengthen
    // toward a full turn.
    const double debut = i == 0 ? -90 + 22 * t : -90 - 22 * t;
    arc(c.image, c.cx(), c.cy(), i == 0 ? 0.95 * c.r() : 0.8 * c.r(), debut, debut + 360 * fermeture, epaisseur,
        avec_alpha(i == 0 ? c.fort : c.accent));
  }
}

}  // namespace motifs

Image dessiner_motif(std::string_view nom, std::pair<int, int> taille, double t, const CouleursDeMotif& couleurs,
                     int nombre, std::span<const std::string> etiquettes) {
  const auto [largeur, hauteur] = taille;
  // An empty place gives an empty picture here, before any surface is made; a negative side counts
  // as 0.
  if (largeur <= 0 || hauteur <= 0) return Image::vide(std::max(0, largeur), std::max(0, hauteur), 4);
  Surface surface(largeur * SUR, hauteur * SUR);
  const motifs::Toile toile(surface, couleurs);
  // std::max(0.0, t) also turns a NaN into the first instant.
  t = std::max(0.0, t);
  // The countdown and the route are called directly because a `Dessin` takes only the canvas and
  // the time: through the table, `nombre` and `etiquettes` would be lost to their defaults.
  if (nom == "countdown") {
    motifs::compte_a_rebours(toile, t, nombre);
  } else if (nom == "route") {
    motifs::trajet(toile, t, etiquettes);
  } else {
    const auto dessin = std::find_if(DESSINS.begin(), DESSINS.end(), [&](const auto& d) { return d.first == nom; });
    if (dessin != DESSINS.end())
      dessin->second(toile, t);
    else
      motifs::eclat(toile, t);
  }
  return surface.reduite(largeur, hauteur);
}

}  // namespace orvalin::video::adapters
