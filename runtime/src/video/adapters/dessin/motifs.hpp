#pragma once
// The drawn motifs: twelve small animated drawings made from geometry alone
// (a breathing circle, a phone, a rising sun, a countdown, a route between
// pins...), each a pure function of the seconds since its layer began to
// enter. A motif is drawn on a canvas twice the asked size and reduced, anew
// for every frame: nothing is cached but the heavy font of the digits and
// labels.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "video/adapters/dessin/surface.hpp"

namespace orvalin::video::adapters {

// A motif's name and the description offered to the model.
struct Motif {
  std::string_view nom;
  std::string_view description;
};

// The twelve motifs, in the order of the composition's motif names.
inline constexpr std::array<Motif, 12> MOTIFS{{
    {"breath", "a circle that breathes in and out: calm, wellbeing, a pause, meditation, health"},
    {"screen", "a phone screen with an app session and a play button: an app, a product, a service in use"},
    {"sunrise", "a sun rising over the horizon: a launch, a new start, a reveal, a morning"},
    {"countdown", "3, 2, 1 then a burst: a countdown, a deadline, an opening, a new year"},
    {"route", "a path drawn between three pins: a trip, a journey, steps, a delivery, a map"},
    {"calendar", "a calendar page with a day circled: a date, an event, an appointment, a schedule"},
    {"quote", "large quotation marks and a line: a quote, a testimony, an opinion, a saying"},
    {"growth", "bars that rise with an arrow: growth, results, figures, progress, data"},
    {"spark", "a burst of rays and stars: a celebration, a party, a success, an announcement"},
    {"leaf", "a sprout that grows two leaves: nature, life, science, ecology, growing"},
    {"gears", "two gears turning together: how it works, a process, a method, a mechanism"},
    {"rings", "two rings that close and turn: a reveal, a logo, a focus, an opening"},
}};

// The entrance length of every motif layer, in seconds.
inline constexpr double DUREE_D_ENTREE = 0.9;
// A motif is drawn on a canvas SUR times the asked width and height.
inline constexpr int SUR = 2;

namespace motifs {
inline constexpr std::array<Point, 2> TRAJET_A_DEUX{{{0.18, 0.66}, {0.82, 0.4}}};
inline constexpr std::array<Point, 3> TRAJET_A_TROIS{{{0.16, 0.72}, {0.5, 0.3}, {0.84, 0.62}}};
inline constexpr std::array<Point, 4> TRAJET_A_QUATRE{{{0.12, 0.7}, {0.38, 0.32}, {0.62, 0.66}, {0.88, 0.3}}};
}  // namespace motifs

// The route's pins as fractions of the canvas width and height, indexed by the
// number of pins (2 to 4; the first two entries are empty).
inline constexpr std::array<std::span<const Point>, 5> POINTS_DU_TRAJET{
    {{}, {}, motifs::TRAJET_A_DEUX, motifs::TRAJET_A_TROIS, motifs::TRAJET_A_QUATRE}};

// The four colours of a motif, as the scene's theme gives them.
struct CouleursDeMotif {
  Rgb fort{};
  Rgb accent{};
  Rgb texte{};
  Rgb clair{};
};

namespace motifs {

// The canvas of one drawing: the surface (SUR times the place), its drawing
// context, its size and the four colours. Every length of a drawing is a
// fraction of `r()`, the useful radius.
struct Toile {
  Surface& image;
  cairo_t* d;
  int w;
  int h;
  Rgb fort;
  Rgb accent;
  Rgb texte;
  Rgb clair;

  Toile(Surface& s, const CouleursDeMotif& c)
      : image(s), d(s.d()), w(s.largeur()), h(s.hauteur()), fort(c.fort), accent(c.accent), texte(c.texte),
        clair(c.clair) {}
  double cx() const { return w / 2.0; }
  double cy() const { return h / 2.0; }
  double r() const { return (w < h ? w : h) / 2.0; }
};

// The two motions: a named spring started at `debut`, clamped to [0, 1] (so it
// never overshoots its rest), and an eased ramp in and out from `debut` over
// `duree` seconds.
double k(double t, double debut, std::string_view ressort);
double a(double t, double debut, double duree);

// The twelve drawings, at the time t (seconds, not negative).
void respiration(const Toile& toile, double t);
void ecran(const Toile& toile, double t);
void lever(const Toile& toile, double t);
void compte_a_rebours(const Toile& toile, double t, int nombre = 3);
void trajet(const Toile& toile, double t, std::span<const std::string> etiquettes = {});
void calendrier(const Toile& toile, double t);
void citation(const Toile& toile, double t);
void croissance(const Toile& toile, double t);
void eclat(const Toile& toile, double t);
void pousse(const Toile& toile, double t);
void engrenages(const Toile& toile, double t);
void anneaux(const Toile& toile, double t);

// A gear of radius `rayon` with `dents` teeth turned by `angle` radians, and
// its hub in the light colour.
void roue(const Toile& toile, double cx, double cy, double rayon, int dents, double angle, Rgb couleur);

// The step of a countdown from `nombre`, in seconds: 0.7 up to 3, else 1.0.
double pas_du_compte(int nombre);
// The number of pins a route with that many labels shows: 3 without labels,
// else between 2 and 4.
int epingles_du_trajet(std::size_t etiquettes);

using Dessin = void (*)(const Toile&, double);

}  // namespace motifs

// Each motif's drawing, in the order of MOTIFS (the countdown from 3, the
// route without labels).
inline constexpr std::array<std::pair<std::string_view, motifs::Dessin>, 12> DESSINS{{
    {"breath", [](const motifs::Toile& c, double t) { motifs::respiration(c, t); }},
    {"screen", [](const motifs::Toile& c, double t) { motifs::ecran(c, t); }},
    {"sunrise", [](const motifs::Toile& c, double t) { motifs::lever(c, t); }},
    {"countdown", [](const motifs::Toile& c, double t) { motifs::compte_a_rebours(c, t); }},
    {"route", [](const motifs::Toile& c, double t) { motifs::trajet(c, t); }},
    {"calendar", [](const motifs::Toile& c, double t) { motifs::calendrier(c, t); }},
    {"quote", [](const motifs::Toile& c, double t) { motifs::citation(c, t); }},
    {"growth", [](const motifs::Toile& c, double t) { motifs::croissance(c, t); }},
    {"spark", [](const motifs::Toile& c, double t) { motifs::eclat(c, t); }},
    {"leaf", [](const motifs::Toile& c, double t) { motifs::pousse(c, t); }},
    {"gears", [](const motifs::Toile& c, double t) { motifs::engrenages(c, t); }},
    {"rings", [](const motifs::Toile& c, double t) { motifs::anneaux(c, t); }},
}};

// The motif `nom` at `t` seconds since its entrance began, as a new RGBA
// picture of exactly `taille` (width, height), transparent where nothing is
// drawn. A name outside MOTIFS draws the burst of `spark`; a negative time
// draws the first instant. `nombre` is where a countdown starts, `etiquettes`
// the route's stops.
Image dessiner_motif(std::string_view nom, std::pair<int, int> taille, double t, const CouleursDeMotif& couleurs,
                     int nombre = 3, std::span<const std::string> etiquettes = {});

}  // namespace orvalin::video::adapters
