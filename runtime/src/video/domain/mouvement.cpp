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

double sous_amorti(double t, double omega0, double zeta) {
  const double omega_d = omega0 * std::sqrt(1 - zeta * zeta);
  return 1 - std::exp(-zeta * omega0 * t) * (std::cos(omega_d * t) + (zeta * omega0 / omega_d) * std::sin(omega_d * t));
}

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
  return sous_amorti(t, 2 * std::numbers::pi * frequence, amortissement);
}

double ressort_nomme(double t, std::string_view nom) {
  const Ressort* r = nullptr;
  for (const Ressort& candidat : RESSORTS)
    if (candidat.nom == nom) r = &candidat;
  if (!r) throw std::invalid_argument("ressort inconnu : " + std::string(nom));
  if (t <= 0) return 0;
  const double omega0 = std::sqrt(r->raideur / r->masse);
  const double zeta = r->amortissement / (2 * std::sqrt(r->raideur * r->masse));
  if (zeta < 1) return sous_amorti(t, omega0, zeta);
  return 1 - std::exp(-omega0 * t) * (1 + omega0 * t);
}

double arrondi(double valeur, int decimales) {
  if (!std::isfinite(valeur)) return valeur;
  char tampon[400];
  const auto ecrit = std::to_chars(tampon, tampon + sizeof tampon, valeur, std::chars_format::fixed, decimales);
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
    return {au_plus_pres(w * gauche), au_plus_pres(h * haut), largeur - au_plus_pres(w * droite),
            hauteur - au_plus_pres(h * bas)};
  }
  const int mx = au_plus_pres(w * MARGE_DE_SECURITE);
  const int my = au_plus_pres(h * MARGE_DE_SECURITE);
  return {mx, my, largeur - mx, hauteur - my};
}

}  // namespace orvalin::video::domain
