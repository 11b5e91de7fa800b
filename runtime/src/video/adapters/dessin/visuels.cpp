#include "video/adapters/dessin/visuels.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "video/adapters/dessin/pictogrammes.hpp"
#include "video/domain/mouvement.hpp"

namespace orvalin::video::adapters::visuels {

namespace {

using domain::adoucir;
using domain::Courbe;

constexpr int CASES_MAX = 100;
constexpr int SILHOUETTES_MAX = 40;

// A named spring clamped to [0, 1], 0 before its start.
double ressort(double t, double debut, std::string_view nom) {
  if (t <= debut) return 0;
  return std::clamp(domain::ressort_nomme(t - debut, nom), 0.0, 1.0);
}

double rond(double x) { return std::nearbyint(x); }
int entier(double x) { return static_cast<int>(std::nearbyint(x)); }

void coller_icone(Toile& toile, std::string_view nom, int cote, Rgb teinte, int x, int y) {
  poser_icone(toile.surface, nom, x, y, cote, teinte);
}

void cases(Toile& toile, double t, int n) {
  const Grille g = grille(n, toile.w / std::max(1.0, double(toile.h)), toile.w, toile.h);
  for (int i = 0; i < n; ++i) {
    const double s = ressort(t, 0.1 + 0.025 * i, "snappy");
    if (s <= 0.01) continue;
    const Point c = g.centre(i);
    const double demi = 0.42 * g.cellule * s;
    const Rgb teinte = (7 * i) % 11 == 3 ? toile.accent : toile.fort;
    rectangle_arrondi(toile.surface, c.x - demi, c.y - demi, c.x + demi, c.y + demi, std::max(1.0, 0.25 * demi),
                      avec_alpha(teinte));
  }
}

void silhouettes(Toile& toile, double t, int n) {
  const Grille g = grille(n, 1.3 * toile.w / std::max(1.0, double(toile.h)), toile.w, toile.h);
  const std::array<Rgb, 3> teintes{toile.fort, toile.accent, toile.texte};
  for (int i = 0; i < n; ++i) {
    const double s = ressort(t, 0.1 + 0.08 * i, "bouncy");
    if (s <= 0.05) continue;
    const Point c = g.centre(i);
    const int cote = std::max(2, entier(0.86 * g.cellule * s));
    coller_icone(toile, "person", cote, teintes[static_cast<std::size_t>(i % 3)], entier(c.x - cote / 2.0),
                 entier(c.y - cote / 2.0));
  }
}

void anneau(Toile& toile, double t, double valeur, std::string_view icone) {
  const double c = std::min(toile.w, toile.h);
  const double e = rond(0.09 * c);
  const double cx = toile.w / 2.0;
  const double cy = toile.h / 2.0;
  const double r = (c - e) / 2.0;
  cercle(toile.surface, cx, cy, r, e, avec_alpha(toile.texte, 50));
  const double f = adoucir((t - 0.1) / 1.3, Courbe::expo);
  if (f > 0.005) arc(toile.surface, cx, cy, r, -90, -90 + 360 * valeur / 100 * f, e, avec_alpha(toile.fort));
  const int cote = entier(0.34 * c * ressort(t, 0.9, "bouncy"));
  if (cote > 2) coller_icone(toile, icone, cote, toile.accent, (toile.w - cote) / 2, (toile.h - cote) / 2);
}

void surface_pleine(Toile& toile, double t) {
  const double ch = std::min(double(toile.h), rond(0.8 * toile.w));
  const double cw = rond(ch / 0.8);
  const double gauche = (toile.w - cw) / 2;
  const double haut = (toile.h - ch) / 2;
  const double droite = gauche + cw;
  const double bas = haut + ch;
  const double rayon = rond(0.03 * cw);
  rectangle_arrondi(toile.surface, gauche, haut, droite, bas, rayon, avec_alpha(toile.texte, 28));
  contour_arrondi(toile.surface, gauche, haut, droite, bas, rayon, std::max(2.0, rond(0.008 * cw)),
                  avec_alpha(toile.texte, 90));
  const double k = adoucir((t - 0.1) / 1.5, Courbe::entree_sortie);
  if (k <= 0.01) return;
  const double niveau = haut + ch * (1 - k);
  const auto vagues = profil_irregulier(24, "surface", 0.015 * ch);
  std::vector<Point> contour;
  contour.reserve(26);
  for (int i = 0; i < 24; ++i) {
    contour.push_back({gauche + cw * i / 23.0, std::clamp(niveau + vagues[static_cast<std::size_t>(i)], haut, bas)});
  }
  contour.push_back({droite, bas});
  contour.push_back({gauche, bas});
  polygone(toile.surface, contour, avec_alpha(toile.fort));
}

void colonne(Toile& toile, double t) {
  const double bw = 0.4 * std::min(toile.w, toile.h);
  const double gauche = (toile.w - bw) / 2;
  const double rayon = rond(0.12 * bw);
  rectangle_arrondi(toile.surface, gauche, 0, gauche + bw, toile.h, rayon, avec_alpha(toile.texte, 40));
  const double s = ressort(t, 0.1, "snappy");
  if (s > 0.01) {
    rectangle_arrondi(toile.surface, gauche, toile.h * (1 - 0.9 * s), gauche + bw, toile.h, rayon,
                      avec_alpha(toile.fort));
  }
}

void piste(Toile& toile, double t, double valeur) {
  const double part = valeur >= 0 && valeur <= 100 ? valeur / 100 : 1.0;
  const int e = entier(0.16 * toile.h);
  const double haut = (toile.h - e) / 2.0;
  const double rayon = e / 2;
  rectangle_arrondi(toile.surface, 0, haut, toile.w, haut + e, rayon, avec_alpha(toile.texte, 50));
  const double longueur = toile.w * part * adoucir((t - 0.1) / 1.2, Courbe::expo);
  if (longueur > e) rectangle_arrondi(toile.surface, 0, haut, longueur, haut + e, rayon, avec_alpha(toile.fort));
}

void pastille(Toile& toile, double t, std::string_view icone) {
  const double c = std::min(toile.w, toile.h);
  const double s = ressort(t, 0.05, "bouncy");
  const double rayon = c / 2 * s;
  if (rayon <= 2) return;
  disque(toile.surface, toile.w / 2.0, toile.h / 2.0, rayon, avec_alpha(toile.fort));
  const int cote = entier(0.52 * c * s);
  if (cote > 2) coller_icone(toile, icone, cote, toile.texte, (toile.w - cote) / 2, (toile.h - cote) / 2);
}

}  // namespace

std::optional<int> nombre_de_cases(double valeur, int maximum) {
  if (!std::isfinite(valeur) || valeur != std::floor(valeur) || valeur < 1 || valeur > maximum) return std::nullopt;
  return static_cast<int>(valeur);
}

Point Grille::centre(int i) const {
  return {x0 + (i % colonnes + 0.5) * cellule, y0 + (i / colonnes + 0.5) * cellule};
}

Grille grille(int n, double q, double w, double h) {
  Grille g;
  g.colonnes = std::max(1, static_cast<int>(std::ceil(std::sqrt(std::max(0, n) * q))));
  g.lignes = std::max(1, (std::max(0, n) + g.colonnes - 1) / g.colonnes);
  g.cellule = std::min(w / g.colonnes, h / g.lignes);
  g.x0 = (w - g.colonnes * g.cellule) / 2;
  g.y0 = (h - g.lignes * g.cellule) / 2;
  return g;
}

Image dessiner_visuel(std::string_view nom, double valeur, std::pair<int, int> taille, double t,
                      const Couleurs& couleurs, std::string_view icone) {
  const int largeur = std::max(1, taille.first);
  const int hauteur = std::max(1, taille.second);
  if (pictogramme(icone) == nullptr) icone = "star";
  Toile toile{Surface(2 * largeur, 2 * hauteur), 2 * largeur, 2 * hauteur, couleurs.fort, couleurs.accent,
              couleurs.texte};
  if (const auto n = nom == "grid" ? nombre_de_cases(valeur, CASES_MAX) : std::nullopt) {
    cases(toile, t, *n);
  } else if (const auto m = nom == "people" ? nombre_de_cases(valeur, SILHOUETTES_MAX) : std::nullopt) {
    silhouettes(toile, t, *m);
  } else if (nom == "ring" && valeur >= 0 && valeur <= 100) {
    anneau(toile, t, valeur, icone);
  } else if (nom == "area") {
    surface_pleine(toile, t);
  } else if (nom == "bar") {
    colonne(toile, t);
  } else if (nom == "progress") {
    piste(toile, t, valeur);
  } else {
    pastille(toile, t, icone);
  }
  return toile.surface.reduite(largeur, hauteur);
}

double fin_du_visuel(std::string_view nom, double valeur) {
  if (nom == "grid") {
    if (const auto n = nombre_de_cases(valeur, CASES_MAX)) return 0.1 + 0.025 * *n + 1.0;
  }
  if (nom == "people") {
    if (const auto n = nombre_de_cases(valeur, SILHOUETTES_MAX)) return 0.1 + 0.08 * *n + 1.5;
  }
  return 2.2;
}

}  // namespace orvalin::video::adapters::visuels
