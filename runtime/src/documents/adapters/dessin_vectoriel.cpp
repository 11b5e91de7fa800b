/*
 * Replays the shapes of a drawing on a canvas, in their stored order, so later shapes cover
 * earlier ones. One visitor holds the target origin and scale, and its overload for each kind of
 * shape converts coordinates and lengths before calling the canvas. The PNG path creates a raster
 * canvas of the drawing's size and goes through the same painting at scale 1.
 */
#include "documents/adapters/dessin_vectoriel.hpp"

#include "documents/adapters/decoupe.hpp"
#include "documents/adapters/mesureur.hpp"

namespace orvalin::documents::adapters {

namespace {

std::vector<double> a_l_echelle(const std::vector<double>& longueurs, double echelle) {
  std::vector<double> r;
  r.reserve(longueurs.size());
  for (const double l : longueurs) r.push_back(l * echelle);
  return r;
}

// Positions go through x() and y(), which add the origin; lengths such as radii, strokes and text
// sizes are only multiplied by s. A new kind of shape in the variant needs its own overload here,
// or std::visit will not compile.
struct Joueur {
  Canevas& canevas;
  double x0;
  double y0;
  double s;

  double x(double v) const { return x0 + v * s; }
  double y(double v) const { return y0 + v * s; }
  Peinture peinture(Peinture p) const {
    p.epaisseur *= s;
    return p;
  }
  // Dashes are a setting of the canvas, not of the shape, so they are cleared after the stroke to
  // keep the next shape solid. Their lengths scale too: 3 and 2 at scale 2 become 6 and 4.
  void avec_tirets(const std::vector<double>& tirets, auto&& tracer) {
    if (!tirets.empty()) canevas.tirets(a_l_echelle(tirets, s));
    tracer();
    if (!tirets.empty()) canevas.tirets({});
  }

  void operator()(const FormeRectangle& f) {
    const Rectangle r{x(f.cadre.x), y(f.cadre.y), f.cadre.largeur * s, f.cadre.hauteur * s};
    if (f.rayon > 0.0)
      canevas.rectangle_arrondi(r, f.rayon * s, peinture(f.peinture));
    else
      canevas.rectangle(r, peinture(f.peinture));
  }
  void operator()(const FormePolygone& f) {
    std::vector<std::pair<double, double>> points;
    points.reserve(f.points.size());
    for (const auto& [px, py] : f.points) points.emplace_back(x(px), y(py));
    avec_tirets(f.tirets, [&] { canevas.polygone(points, peinture(f.peinture), f.ferme); });
  }
  void operator()(const FormeLigne& f) {
    avec_tirets(f.tirets, [&] { canevas.ligne(x(f.x1), y(f.y1), x(f.x2), y(f.y2), f.couleur, f.epaisseur * s); });
  }
  void operator()(const FormeArc& f) {
    // The angles pass unchanged, as a uniform scale does not alter them.
    canevas.arc(x(f.cx), y(f.cy), f.rayon * s, f.debut, f.fin, peinture(f.peinture), f.secteur);
  }
  void operator()(const FormeTexte& f) {
    if (f.texte.empty()) return;
    const auto face = face_ou_helvetica(f.face);
    // The anchor is resolved in drawing units, before scaling. For x = 100 and a text 40 wide, the
    // left end is 80 when centred and 60 when anchored right; at scale 2 from an origin of 10, the
    // centred text starts at 170.
    double gauche = f.x;
    if (f.ancre != Ancre::gauche) {
      const double l = largeur_du_texte(f.texte, f.face, f.taille);
      gauche -= f.ancre == Ancre::centre ? l / 2 : l;
    }
    canevas.texte(x(gauche), y(f.y), f.texte, *face, f.taille * s, f.couleur);
  }
};

}  // namespace

double largeur_du_texte(std::string_view texte, std::string_view face, double taille) {
  static const Mesureur mesureur;
  return mesureur.largeur(*face_ou_helvetica(face), texte, taille);
}

void peindre_le_dessin(const DessinVectoriel& dessin, Canevas& canevas, double x, double y, double echelle) {
  Joueur joueur{canevas, x, y, echelle};
  for (const auto& forme : dessin.formes) std::visit(joueur, forme);
}

commun::Resultat<std::string> png_du_dessin(const DessinVectoriel& dessin, int ppp) {
  auto canevas = Canevas::image(dessin.largeur, dessin.hauteur, ppp);
  // A canvas that could not be created ends here with its own error, before any shape is painted.
  if (!canevas) return canevas.erreur();
  peindre_le_dessin(dessin, *canevas, 0.0, 0.0);
  return canevas->png(ppp);
}

}  // namespace orvalin::documents::adapters
