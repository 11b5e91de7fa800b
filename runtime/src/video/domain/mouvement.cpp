/*
 * Turns an instant into the numbers a frame is drawn from: eased progress, a value between two
 * bounds, a spring's position, scene starts and a rectangle for text. Interpolation reduces time
 * to a fraction and hands it to the easing function. Both spring functions share one oscillator
 * formula, one with constants worked out per call, the other with constants built at compile time
 * from RESSORTS. The only data kept between calls is constant, so calls need no order.
 */
#include "video/domain/mouvement.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <system_error>

namespace orvalin::video::domain {

namespace {

// Nearest integer, halves to the even neighbour whatever the rounding mode.
int au_plus_pres(double x) {
  const double bas = std::floor(x);
  const double reste = x - bas;
  double r = bas;
  if (reste > 0.5 || (reste == 0.5 && std::fmod(bas, 2.0) != 0.0)) r = bas + 1;
  return static_cast<int>(r);
}

// A square root the compiler can take: the springs' constants are worked out
// once, at compile time, and a frame pays only for exp, sin and cos.
constexpr double racine(double x) {
  if (x <= 0) return 0;
  double r = x >= 1 ? x : 1.0;
  // Newton's steps, started at or above the root, come down to it. The loop ends when a step
  // changes nothing, and the bound of 100 ends it if the last digit keeps alternating.
  for (int i = 0; i < 100; ++i) {
    const double suivante = (r + x / r) / 2;
    if (suivante == r) break;
    r = suivante;
  }
  return r;
}

// The under-damped oscillator with omega0 and zeta, its damped frequency and
// the weight of its sine worked out beforehand.
struct Oscillateur {
  double omega0 = 0;
  double zeta = 0;
  double omega_d = 0;
  double poids_du_sinus = 0;
};

constexpr Oscillateur oscillateur(double omega0, double zeta) {
  Oscillateur o{omega0, zeta, 0, 0};
  // From zeta = 1 on there is no oscillation to describe: both derived fields stay 0 and the
  // caller must use another formula. "bouncy" gives omega0 = 10, zeta = 8 / 20 = 0.4 and omega_d
  // of about 9.17.
  if (zeta < 1) {
    o.omega_d = omega0 * racine(1 - zeta * zeta);
    o.poids_du_sinus = zeta * omega0 / o.omega_d;
  }
  return o;
}

double sous_amorti(double t, const Oscillateur& o) {
  return 1 - std::exp(-o.zeta * o.omega0 * t) * (std::cos(o.omega_d * t) + o.poids_du_sinus * std::sin(o.omega_d * t));
}

constexpr Oscillateur du_ressort(const Ressort& r) {
  return oscillateur(racine(r.raideur / r.masse), r.amortissement / (2 * racine(r.raideur * r.masse)));
}

// Same order as RESSORTS, as ressort_nomme uses one index for both. A spring added there without
// an initialiser here would get zero constants and stay at 0.
constexpr std::array<Oscillateur, RESSORTS.size()> OSCILLATEURS{
    du_ressort(RESSORTS[0]), du_ressort(RESSORTS[1]), du_ressort(RESSORTS[2]), du_ressort(RESSORTS[3])};

}  // namespace

Courbe courbe_nommee(std::string_view nom) {
  if (nom == "lineaire") return Courbe::lineaire;
  if (nom == "sortie") return Courbe::sortie;
  if (nom == "expo") return Courbe::expo;
  return Courbe::entree_sortie;
}

double adoucir(double u, Courbe courbe) {
  u = std::clamp(u, 0.0, 1.0);
  switch (courbe) {
    case Courbe::lineaire: return u;
    case Courbe::sortie: {
      const double v = 1 - u;
      return 1 - v * v * v;
    }
    // The formula reaches only 1 - 1/1024 at u = 1, so the end is pinned to exactly 1.
    case Courbe::expo: return u >= 1 ? 1.0 : 1 - std::exp2(-10 * u);
    case Courbe::entree_sortie: break;
  }
  if (u < 0.5) return 4 * u * u * u;
  const double v = 2 - 2 * u;
  return 1 - v * v * v / 2;
}

double interpoler(double t, double debut, double fin, double de, double a, Courbe courbe) {
  if (fin <= debut) return t >= fin ? a : de;
  return de + (a - de) * adoucir((t - debut) / (fin - debut), courbe);
}

double ressort(double t, double frequence, double amortissement) {
  if (t <= 0) return 0;
  return sous_amorti(t, oscillateur(2 * std::numbers::pi * frequence, amortissement));
}

double ressort_nomme(double t, std::string_view nom) {
  std::size_t i = 0;
  while (i < RESSORTS.size() && RESSORTS[i].nom != nom) ++i;
  // The name is checked before the instant, so a wrong name throws even at t <= 0.
  if (i == RESSORTS.size()) throw std::invalid_argument("ressort inconnu : " + std::string(nom));
  if (t <= 0) return 0;
  const Oscillateur& o = OSCILLATEURS[i];
  if (o.zeta < 1) return sous_amorti(t, o);
  // Critically damped with the same omega0: an over-damped spring settles
  // without overshoot, sooner than it would.
  return 1 - std::exp(-o.omega0 * t) * (1 + o.omega0 * t);
}

double arrondi(double valeur, int decimales) {
  if (!std::isfinite(valeur)) return valeur;
  char tampon[400];
  const auto ecrit = std::to_chars(tampon, tampon + sizeof tampon, valeur, std::chars_format::fixed, decimales);
  // When `decimales` asks for more characters than the buffer holds, the value comes back
  // unrounded.
  if (ecrit.ec != std::errc()) return valeur;
  double lu = valeur;
  std::from_chars(tampon, ecrit.ptr, lu);
  return lu;
}

Chronologie chronologie(std::span<const double> durees, std::span<const double> chevauchements) {
  if (!durees.empty() && chevauchements.size() + 1 < durees.size())
    throw std::invalid_argument("chronologie : un chevauchement par scène sauf la dernière");
  Chronologie c;
  c.debuts.reserve(durees.size());
  double temps = 0;
  for (std::size_t i = 0; i < durees.size(); ++i) {
    // Only the stored start is rounded; `temps` keeps full precision so that errors do not add up.
    // Durations 3 and 4 with an overlap of 0.5 give starts 0 and 2.5, total 6.5.
    c.debuts.push_back(arrondi(temps, 6));
    temps += durees[i];
    if (i + 1 < durees.size()) temps -= chevauchements[i];
  }
  c.total = arrondi(temps, 6);
  return c;
}

Zone zone_de_securite(int largeur, int hauteur) {
  const double w = largeur;
  const double h = hauteur;
  if (hauteur > largeur) {
    const auto [gauche, haut, droite, bas] = MARGES_RESEAUX;
    // A 1080 x 1920 frame gives 54, 230, 1026 and 1632.
    return {au_plus_pres(w * gauche), au_plus_pres(h * haut), largeur - au_plus_pres(w * droite),
            hauteur - au_plus_pres(h * bas)};
  }
  const int mx = au_plus_pres(w * MARGE_DE_SECURITE);
  const int my = au_plus_pres(h * MARGE_DE_SECURITE);
  return {mx, my, largeur - mx, hauteur - my};
}

}  // namespace orvalin::video::domain
