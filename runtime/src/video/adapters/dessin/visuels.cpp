/*
 * Draws the animated figure visuals at twice the asked size, then halves them into an RGBA image.
 * dessiner_visuel chooses a drawing from the name and value, works out the box it can paint, and
 * allocates a surface for that part alone. The drawing still uses whole-canvas coordinates through
 * a translation, and the reduced part is pasted back at its place. Box functions and drawings rely
 * on the same geometry, so a shape that grows in one must grow in the other or it will be cut off.
 * No state survives a call: time comes in as an argument.
 */
#include "video/adapters/dessin/visuels.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <cairo.h>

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
  // The cap at 1 cuts a spring's overshoot, so a shape cannot outgrow the cell or box from which
  // the surface was sized.
  return std::clamp(domain::ressort_nomme(t - debut, nom), 0.0, 1.0);
}

// Ties go to the even number in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
double rond(double x) { return std::nearbyint(x); }

// The part of the canvas a drawing can paint: left, top, right, bottom.
struct Boite {
  double x0, y0, x1, y1;
};

// On a 400 x 200 canvas this is the square from (100, 0) to (300, 200).
Boite carre_central(double w, double h) {
  const double c = std::min(w, h);
  return {(w - c) / 2, (h - c) / 2, (w + c) / 2, (h + c) / 2};
}

// The largest centred 5:4 frame, to the rounding. A 400 x 200 canvas is limited by its height and
// gives 250 x 200; a 200 x 400 one is limited by its width and gives 200 x 160.
Boite cadre_de_surface(double w, double h) {
  const double ch = std::min(h, std::nearbyint(0.8 * w));
  const double cw = std::nearbyint(ch / 0.8);
  return {(w - cw) / 2, (h - ch) / 2, (w + cw) / 2, (h + ch) / 2};
}

Boite fut_de_colonne(double w, double h) {
  const double bw = 0.4 * std::min(w, h);
  return {(w - bw) / 2, 0, (w + bw) / 2, h};
}

// A centred band over the full width: a height of 200 gives a thickness of 32, from 84 to 116.
Boite bande_de_piste(double w, double h) {
  const double e = std::nearbyint(0.16 * h);
  return {0, (h - e) / 2, w, (h + e) / 2};
}

// Squares take the canvas's own ratio, while silhouettes multiply it by 1.3 and so tend to get
// more columns. Ten items on 400 x 200 make 5 columns of squares but 6 of silhouettes. The floor
// of 1 avoids a division by a zero height.
Grille grille_des_cases(int n, double w, double h) { return grille(n, w / std::max(1.0, h), w, h); }
Grille grille_des_silhouettes(int n, double w, double h) { return grille(n, 1.3 * w / std::max(1.0, h), w, h); }
Boite boite_de_grille(const Grille& g) {
  return {g.x0, g.y0, g.x0 + g.colonnes * g.cellule, g.y0 + g.lignes * g.cellule};
}

void coller_icone(Toile& toile, std::string_view nom, int cote, Rgb teinte, int x, int y) {
  poser_icone(toile.surface, nom, x, y, cote, teinte);
}

void cases(Toile& toile, double t, int n) {
  const Grille g = grille_des_cases(n, toile.w, toile.h);
  for (int i = 0; i < n; ++i) {
    // Each square starts 0.025 s after the one before; fin_du_visuel repeats this delay and must
    // follow any change to it.
    const double s = ressort(t, 0.1 + 0.025 * i, "snappy");
    if (s <= 0.01) continue;
    const Point c = g.centre(i);
    // A full-grown square covers 84 % of its cell's side, which leaves a gap between neighbours.
    const double demi = 0.42 * g.cellule * s;
    // One index in eleven takes the accent: i = 2 gives 14 % 11 = 3, then come 13 and 24. The
    // index alone decides, so a square keeps its colour from frame to frame.
    const Rgb teinte = (7 * i) % 11 == 3 ? toile.accent : toile.fort;
    rectangle_arrondi(toile.surface, c.x - demi, c.y - demi, c.x + demi, c.y + demi, std::max(1.0, 0.25 * demi),
                      avec_alpha(teinte));
  }
}

void silhouettes(Toile& toile, double t, int n) {
  const Grille g = grille_des_silhouettes(n, toile.w, toile.h);
  const std::array<Rgb, 3> teintes{toile.fort, toile.accent, toile.texte};
  for (int i = 0; i < n; ++i) {
    // The 0.08 s step between silhouettes is also repeated in fin_du_visuel.
    const double s = ressort(t, 0.1 + 0.08 * i, "bouncy");
    if (s <= 0.05) continue;
    const Point c = g.centre(i);
    const int cote = std::max(2, entier(0.86 * g.cellule * s));
    coller_icone(toile, "person", cote, teintes[static_cast<std::size_t>(i % 3)], entier(c.x - cote / 2.0),
                 entier(c.y - cote / 2.0));
  }
}

void anneau(Toile& toile, double t, double depuis_le_compte, double valeur, std::string_view icone) {
  const double c = std::min(toile.w, toile.h);
  const double e = rond(0.09 * c);
  const double cx = toile.w / 2.0;
  const double cy = toile.h / 2.0;
  // The radius runs along the middle of the stroke, so its outer edge meets the central square: c
  // = 200 gives e = 18 and r = 91, and 91 + 9 = 100.
  const double r = (c - e) / 2.0;
  cercle(toile.surface, cx, cy, r, e, avec_alpha(toile.texte, 50));
  // The visual enters after its figure starts counting, so the delay is added back to put the ring
  // on the same clock as the number.
  const double f = avancee_du_compte(t + depuis_le_compte);
  // The arc starts at the top, at -90 degrees, and sweeps the counted share: a value of 75 with f
  // = 1 ends at 180.
  if (f > 0.005) arc(toile.surface, cx, cy, r, -90, -90 + 360 * valeur / 100 * f, e, avec_alpha(toile.fort));
  const int cote = entier(0.34 * c * ressort(t, 0.9, "bouncy"));
  if (cote > 2) coller_icone(toile, icone, cote, toile.accent, (toile.w - cote) / 2, (toile.h - cote) / 2);
}

void surface_pleine(Toile& toile, double t) {
  const auto [gauche, haut, droite, bas] = cadre_de_surface(toile.w, toile.h);
  const double cw = droite - gauche;
  const double ch = bas - haut;
  const double rayon = rond(0.03 * cw);
  rectangle_arrondi(toile.surface, gauche, haut, droite, bas, rayon, avec_alpha(toile.texte, 28));
  contour_arrondi(toile.surface, gauche, haut, droite, bas, rayon, std::max(2.0, rond(0.008 * cw)),
                  avec_alpha(toile.texte, 90));
  // The level starts to rise at 0.1 s and takes 1.5 s.
  const double k = adoucir((t - 0.1) / 1.5, Courbe::entree_sortie);
  if (k <= 0.01) return;
  const double niveau = haut + ch * (1 - k);
  const auto vagues = profil_irregulier(24, "surface", 0.015 * ch);
  std::vector<Point> contour;
  contour.reserve(26);
  // The 24 points span 23 intervals, so the first lies on the left edge and the last on the right.
  for (int i = 0; i < 24; ++i) {
    // Near the top a wave could leave the frame, so its height is clamped to it.
    contour.push_back({gauche + cw * i / 23.0, std::clamp(niveau + vagues[static_cast<std::size_t>(i)], haut, bas)});
  }
  // The bottom corners go right then left, continuing the direction of the surface line; the
  // reverse order would make the outline cross itself.
  contour.push_back({droite, bas});
  contour.push_back({gauche, bas});
  polygone(toile.surface, contour, avec_alpha(toile.fort));
}

void colonne(Toile& toile, double t) {
  const auto [gauche, haut, droite, bas] = fut_de_colonne(toile.w, toile.h);
  const double bw = droite - gauche;
  const double rayon = rond(0.12 * bw);
  rectangle_arrondi(toile.surface, gauche, haut, droite, bas, rayon, avec_alpha(toile.texte, 40));
  const double s = ressort(t, 0.1, "snappy");
  if (s > 0.01) {
    // The fill climbs to a fixed 90 % of the height: with h = 200 its top stops at 20.
    rectangle_arrondi(toile.surface, gauche, toile.h * (1 - 0.9 * s), droite, bas, rayon, avec_alpha(toile.fort));
  }
}

void piste(Toile& toile, double t, double valeur) {
  // A value outside 0 to 100, or NaN, fails the comparison and fills the whole track.
  const double part = valeur >= 0 && valeur <= 100 ? valeur / 100 : 1.0;
  const Boite bande = bande_de_piste(toile.w, toile.h);
  const int e = entier(bande.y1 - bande.y0);
  const double haut = bande.y0;
  const double rayon = e / 2;
  rectangle_arrondi(toile.surface, 0, haut, toile.w, haut + e, rayon, avec_alpha(toile.texte, 50));
  const double longueur = toile.w * part * adoucir((t - 0.1) / 1.2, Courbe::expo);
  // A bar no longer than the track is thick has no room for its two rounded ends, so only the
  // track shows: with e = 32, a length of 20 is not drawn.
  if (longueur > e) rectangle_arrondi(toile.surface, 0, haut, longueur, haut + e, rayon, avec_alpha(toile.fort));
}

void pastille(Toile& toile, double t, std::string_view icone) {
  const double c = std::min(toile.w, toile.h);
  const double s = ressort(t, 0.05, "bouncy");
  const double rayon = c / 2 * s;
  if (rayon <= 2) return;
  disque(toile.surface, toile.w / 2.0, toile.h / 2.0, rayon, avec_alpha(toile.fort));
  // The icon's square has a half diagonal of about 0.37 c against a radius of 0.5 c, and both grow
  // with s, so it stays within the disc.
  const int cote = entier(0.52 * c * s);
  if (cote > 2) coller_icone(toile, icone, cote, toile.texte, (toile.w - cote) / 2, (toile.h - cote) / 2);
}

}  // namespace

std::optional<int> nombre_de_cases(double valeur, int maximum) {
  // The range is checked before the conversion to int, which would be undefined for a huge value
  // or NaN. With a maximum of 100, 7.0 gives 7, while 7.5, 0 and 101 give nothing.
  if (!std::isfinite(valeur) || valeur != std::floor(valeur) || valeur < 1 || valeur > maximum) return std::nullopt;
  return static_cast<int>(valeur);
}

Point Grille::centre(int i) const {
  return {x0 + (i % colonnes + 0.5) * cellule, y0 + (i / colonnes + 0.5) * cellule};
}

Grille grille(int n, double q, double w, double h) {
  Grille g;
  // Ten items with q = 2 on 400 x 200: the root of 20 rounds up to 5 columns, hence 2 rows and a
  // cell of min(80, 100) = 80. A count of zero or less still gives one cell, so nothing divides by
  // zero.
  g.colonnes = std::max(1, static_cast<int>(std::ceil(std::sqrt(std::max(0, n) * q))));
  g.lignes = std::max(1, (std::max(0, n) + g.colonnes - 1) / g.colonnes);
  g.cellule = std::min(w / g.colonnes, h / g.lignes);
  g.x0 = (w - g.colonnes * g.cellule) / 2;
  g.y0 = (h - g.lignes * g.cellule) / 2;
  return g;
}

Image dessiner_visuel(std::string_view nom, double valeur, std::pair<int, int> taille, double t,
                      const Couleurs& couleurs, std::string_view icone, double depuis_le_compte) {
  const int largeur = std::max(1, taille.first);
  const int hauteur = std::max(1, taille.second);
  // An unknown icon is replaced before any drawing looks it up.
  if (pictogramme(icone) == nullptr) icone = "star";
  const int W = 2 * largeur;
  const int H = 2 * hauteur;
  enum class Dessin { cases, silhouettes, anneau, surface, colonne, piste, pastille };
  const auto carres = nom == "grid" ? nombre_de_cases(valeur, CASES_MAX) : std::nullopt;
  const auto gens = nom == "people" ? nombre_de_cases(valeur, SILHOUETTES_MAX) : std::nullopt;
  // The two counts are set only for their own name and a valid value, so *carres and *gens are
  // read below only when they hold something. A NaN ring fails its comparisons and falls to the
  // badge.
  const Dessin dessin = carres                                               ? Dessin::cases
                        : gens                                               ? Dessin::silhouettes
                        : nom == "ring" && valeur >= 0 && valeur <= 100      ? Dessin::anneau
                        : nom == "area"                                      ? Dessin::surface
                        : nom == "bar"                                       ? Dessin::colonne
                        : nom == "progress"                                  ? Dessin::piste
                                                                             : Dessin::pastille;
  const Boite boite = dessin == Dessin::cases         ? boite_de_grille(grille_des_cases(*carres, W, H))
                      : dessin == Dessin::silhouettes ? boite_de_grille(grille_des_silhouettes(*gens, W, H))
                      : dessin == Dessin::surface     ? cadre_de_surface(W, H)
                      : dessin == Dessin::colonne     ? fut_de_colonne(W, H)
                      : dessin == Dessin::piste       ? bande_de_piste(W, H)
                                                      : carre_central(W, H);
  // Only the part of the canvas the drawing can paint is drawn and reduced:
  // its box widened by a transparent margin wider than the reduction's
  // kernel, on even canvas pixels. The reduction is the same there as over
  // the whole canvas, and nothing but transparency lies outside.
  constexpr int MARGE = 12;
  // Both round outwards to even pixels: 13 becomes 12 or 14, and -3 becomes -4 or -2. Even edges
  // let the halved part land on whole pixels of the result.
  const auto pair_en_dessous = [](double x) { return 2 * static_cast<int>(std::floor(x / 2)); };
  const auto pair_au_dessus = [](double x) { return 2 * static_cast<int>(std::ceil(x / 2)); };
  // W and H are even, so clamping keeps the edges even; stopping at W - 2 and H - 2 leaves at
  // least one pixel after reduction.
  const int gauche = std::clamp(pair_en_dessous(boite.x0 - MARGE), 0, W - 2);
  const int haut = std::clamp(pair_en_dessous(boite.y0 - MARGE), 0, H - 2);
  const int droite = std::clamp(pair_au_dessus(boite.x1 + MARGE), gauche + 2, W);
  const int bas = std::clamp(pair_au_dessus(boite.y1 + MARGE), haut + 2, H);

  // The w and h given here are the whole canvas's, not the smaller surface's, because the drawings
  // compute their positions from them.
  Toile toile{Surface(droite - gauche, bas - haut), W, H, couleurs.fort, couleurs.accent, couleurs.texte};
  cairo_translate(toile.surface.d(), -gauche, -haut);
  switch (dessin) {
    case Dessin::cases: cases(toile, t, *carres); break;
    case Dessin::silhouettes: silhouettes(toile, t, *gens); break;
    case Dessin::anneau: anneau(toile, t, depuis_le_compte, valeur, icone); break;
    case Dessin::surface: surface_pleine(toile, t); break;
    case Dessin::colonne: colonne(toile, t); break;
    case Dessin::piste: piste(toile, t, valeur); break;
    case Dessin::pastille: pastille(toile, t, icone); break;
  }
  const Image partie = toile.surface.reduite((droite - gauche) / 2, (bas - haut) / 2);
  // A part as large as the result has no offset, so it is returned without a copy.
  if (partie.largeur == largeur && partie.hauteur == hauteur) return partie;
  Image image = Image::vide(largeur, hauteur, 4);
  for (int y = 0; y < partie.hauteur; ++y) {
    // The offset counts 4 bytes per pixel: gauche = 100 starts at pixel 50, byte 200 of the row.
    std::copy_n(partie.ligne(y), partie.pas(), image.ligne(haut / 2 + y) + static_cast<std::size_t>(gauche / 2) * 4);
  }
  return image;
}

double avancee_du_compte(double t) { return adoucir(t / DUREE_DU_COMPTE, Courbe::sortie); }

double fin_du_visuel(std::string_view nom, double valeur) {
  if (nom == "grid") {
    // The delays match those in cases and silhouettes, plus time for the last spring to settle:
    // 100 squares give 0.1 + 2.5 + 1.0 = 3.6 s.
    if (const auto n = nombre_de_cases(valeur, CASES_MAX)) return 0.1 + 0.025 * *n + 1.0;
  }
  if (nom == "people") {
    if (const auto n = nombre_de_cases(valeur, SILHOUETTES_MAX)) return 0.1 + 0.08 * *n + 1.5;
  }
  // Covers the other drawings, including the badge drawn for a count out of range; the area's
  // rise, for one, ends at 1.6 s.
  return 2.2;
}

}  // namespace orvalin::video::adapters::visuels
