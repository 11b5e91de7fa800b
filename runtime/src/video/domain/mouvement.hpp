#pragma once
// The motion of a frame as a pure function of its instant: easing curves,
// bounded interpolation, damped springs, the timeline of overlapping scenes and
// the safe zone text keeps to. Nothing here keeps state or reads the clock, so
// frames can be drawn in any order and on any thread.

#include <array>
#include <span>
#include <string_view>
#include <vector>

namespace orvalin::video::domain {

// Easing curves. `courbe_nommee` reads a name; a name it does not know eases
// in and out.
enum class Courbe { lineaire, sortie, entree_sortie, expo };
Courbe courbe_nommee(std::string_view nom);

// Eased progress from 0 to 1; `u` is clamped into [0, 1] first.
double adoucir(double u, Courbe courbe = Courbe::sortie);

// The value going from `de` to `a` while `t` goes from `debut` to `fin`; a step
// at `fin` when `fin` is not after `debut`.
double interpoler(double t, double debut, double fin, double de, double a, Courbe courbe = Courbe::sortie);

// The under-damped oscillator released from 0 with zero speed, settling at 1
// (0 for t <= 0). Defined for 0 <= amortissement < 1.
double ressort(double t, double frequence = 1.6, double amortissement = 0.35);

// A spring given by its damping c, stiffness k and mass m.
struct Ressort {
  std::string_view nom;
  double amortissement;
  double raideur;
  double masse;
};

inline constexpr std::array<Ressort, 4> RESSORTS{{
    {"snappy", 20, 200, 1},
    {"bouncy", 8, 100, 1},
    {"smooth", 200, 100, 1},
    {"heavy", 15, 80, 2},
}};

// The named spring's position (0 for t <= 0), not clamped: under-damped springs
// pass above 1 before settling; an over-damped one is drawn critically damped.
// A name outside RESSORTS is a programming error (std::invalid_argument).
double ressort_nomme(double t, std::string_view nom);

// `valeur` rounded to `decimales` places from its exact binary value, ties to even.
double arrondi(double valeur, int decimales);

struct Chronologie {
  std::vector<double> debuts;  // the start of each scene, in seconds
  double total = 0;
  bool operator==(const Chronologie&) const = default;
};

// The scenes' starts and the total when each scene but the last hands over to
// the next `chevauchements[i]` seconds before its end. The overlaps hold at
// least one entry per scene but the last (std::invalid_argument otherwise).
Chronologie chronologie(std::span<const double> durees, std::span<const double> chevauchements);

// Margin of a landscape or square frame on every side, as a fraction of the
// frame's width (left, right) or height (top, bottom).
inline constexpr double MARGE_DE_SECURITE = 0.05;
// Margins of a portrait frame: left, top, right, bottom (the social networks'
// vertical safe zone).
inline constexpr std::array<double, 4> MARGES_RESEAUX{0.05, 0.12, 0.05, 0.15};

// A rectangle in whole pixels: left, top, right and bottom edges.
struct Zone {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
  bool operator==(const Zone&) const = default;
};

// The zone in which text must stay on a frame of `largeur` x `hauteur` pixels.
Zone zone_de_securite(int largeur, int hauteur);

}  // namespace orvalin::video::domain
