#include "documents/adapters/graphiques.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/decoupe.hpp"
#include "documents/adapters/mesureur.hpp"
#include "documents/domain/couleurs.hpp"
#include "documents/domain/donnees_affichees.hpp"

namespace orvalin::documents::adapters {

namespace {

using domain::couleur_de;
using domain::Graphique;
using domain::Theme;

constexpr std::string_view INSECABLE = "\u00A0";
constexpr std::string_view MOINS = "\u2212";

double borne(double v) { return std::clamp(v, -DBL_MAX, DBL_MAX); }

// Where a value lies between the bounds, from 0 to 1; halves first, so that
// bounds of ±1e308 do not overflow.
double fraction(double v, double bas, double haut) {
  const double etendue = haut / 2 - bas / 2;
  if (!(etendue > 0)) return 0.0;
  return (v / 2 - bas / 2) / etendue;
}

bool est_reference(const domain::Serie& s) { return s.role == "reference"; }

std::size_t mesurees(const Graphique& g) {
  return static_cast<std::size_t>(std::count_if(g.series.begin(), g.series.end(), [](const auto& s) { return !est_reference(s); }));
}

bool a_des_references(const Graphique& g) { return mesurees(g) != g.series.size(); }

std::vector<double> toutes_les_valeurs(const Graphique& g) {
  std::vector<double> v;
  for (const auto& s : g.series) v.insert(v.end(), s.valeurs.begin(), s.valeurs.end());
  return v;
}

double valeur(const domain::Serie& s, std::size_t i) { return i < s.valeurs.size() ? borne(s.valeurs[i]) : 0.0; }

bool mise_en_avant(const Graphique& g, std::size_t categorie) {
  return categorie < g.libelles.size() &&
         std::find(g.mises_en_avant.begin(), g.mises_en_avant.end(), g.libelles[categorie]) != g.mises_en_avant.end();
}

// The fill of a bar of the series `rang` after the highlights: a highlighted
// bar of the only measured series in the accent, of one among several in its
// own colour; the bars left out attenuated. References are left as they are.
std::string fond_apres_les_mises_en_avant(const Graphique& g, const Theme& theme, std::size_t rang, bool en_avant,
                                          const std::string& teinte) {
  if (g.mises_en_avant.empty() || est_reference(g.series[rang])) return teinte;
  if (!en_avant) return attenuee(teinte);
  return mesurees(g) == 1 ? theme.accent : teinte;
}

// The colour a series shows in a legend: the one its marks are drawn in. A
// reference line is drawn in `discret`. With highlights, most bars of a
// measured series are drawn attenuated and the highlighted ones bright: its
// swatch takes the colour of the bars left out, the bright one only when every
// bar is highlighted, so that the legend never names a colour the series'
// ordinary bars do not wear.
std::string teinte_de_legende(const Graphique& g, const Theme& theme, std::size_t rang, const std::string& teinte) {
  const auto& s = g.series[rang];
  if (g.style == "line") return est_reference(s) ? theme.discret : teinte;
  bool toutes_en_avant = !g.libelles.empty();
  for (std::size_t i = 0; i < g.libelles.size(); ++i) toutes_en_avant = toutes_en_avant && mise_en_avant(g, i);
  return fond_apres_les_mises_en_avant(g, theme, rang, toutes_en_avant, teinte);
}

}  // namespace

// --- Colours -------------------------------------------------------------------------

std::string melange(std::string_view couleur, double part) {
  const auto c = domain::teinte(couleur_de(couleur), part);
  char texte[8];
  const auto canal = [](double v) { return std::clamp(static_cast<int>(std::lround(v * 255.0)), 0, 255); };
  std::snprintf(texte, sizeof texte, "#%02X%02X%02X", canal(c.rouge), canal(c.vert), canal(c.bleu));
  return texte;
}

std::string attenuee(std::string_view couleur) { return melange(couleur, 0.45); }

std::vector<std::string> palette(const Theme& theme, std::size_t nombre) {
  const std::vector<std::string> base{theme.primaire,           theme.accent,  melange(theme.primaire, 0.5),
                                      melange(theme.accent, 0.5), theme.discret, melange(theme.discret, 0.45)};
  std::vector<std::string> r;
  for (std::size_t i = 0; i < nombre; ++i) r.push_back(base[i % base.size()]);
  return r;
}

std::vector<std::string> teintes_des_series(const Graphique& graphique, const Theme& theme) {
  const auto couleurs = palette(theme, mesurees(graphique));
  std::vector<std::string> r;
  std::size_t suivante = 0;
  for (const auto& s : graphique.series)
    r.push_back(est_reference(s) ? melange(theme.discret, 0.28) : couleurs[suivante++]);
  return r;
}

std::vector<std::pair<std::string, std::string>> legende_des_series(const Graphique& graphique, const Theme& theme) {
  if (graphique.series.size() < 2 || graphique.style == "pie" || graphique.style == "waterfall") return {};
  const auto teintes = teintes_des_series(graphique, theme);
  std::vector<std::pair<std::string, std::string>> r;
  for (std::size_t i = 0; i < graphique.series.size(); ++i)
    r.emplace_back(teinte_de_legende(graphique, theme, i, teintes[i]), graphique.series[i].nom);
  return r;
}

// --- Numbers ---------------------------------------------------------------------------

Echelle echelle_des_valeurs(std::span<const double> valeurs) {
  double m = 0.0;
  for (const double v : valeurs) m = std::max(m, std::abs(borne(v)));
  if (m >= MILLIONS) return {MILLIONS, "M"};
  if (m >= MILLIERS) return {1'000.0, "k"};
  return {};
}

std::string court(double valeur, const Echelle& echelle) {
  valeur = borne(valeur);
  if (echelle.suffixe.empty()) return domain::nombre_fr(valeur, 2);
  const double v = valeur / echelle.diviseur;
  const int decimales = std::abs(v) >= 100 ? 0 : std::abs(v) >= 10 ? 1 : 2;
  return domain::nombre_fr(v, decimales) + " " + echelle.suffixe;
}

std::string avec_unite(double valeur, const Echelle& echelle, std::string_view unite) {
  const auto texte = court(valeur, echelle);
  if (unite.empty()) return texte;
  if (!echelle.suffixe.empty()) return texte + std::string(unite);
  return texte + std::string(INSECABLE) + std::string(unite);
}

Bornes bornes(std::span<const double> valeurs) {
  double bas = 0.0, haut = 0.0;
  for (const double v : valeurs) {
    bas = std::min(bas, borne(v));
    haut = std::max(haut, borne(v));
  }
  if (bas == haut) haut = bas + 1.0;
  return {bas, haut};
}

Bornes bornes_d_une_courbe(std::span<const double> valeurs) {
  if (valeurs.empty()) return bornes(valeurs);
  double bas = DBL_MAX, haut = -DBL_MAX;
  for (const double v : valeurs) {
    bas = std::min(bas, borne(v));
    haut = std::max(haut, borne(v));
  }
  // haut − bas halved, so that ±1e308 stay finite.
  const double demi_etendue = haut / 2 - bas / 2;
  if (bas <= 0 || bas / 2 <= demi_etendue) return bornes(valeurs);
  const double marge = demi_etendue > 0 ? demi_etendue * 0.5 : std::abs(haut) * 0.05;
  return {borne(bas - marge), borne(haut + marge)};
}

double pas_rond(double brut) {
  if (std::isinf(brut) && brut > 0) return DBL_MAX;
  if (!(brut > 0) || !std::isfinite(brut)) return 1.0;
  const double p = std::pow(10.0, std::floor(std::log10(brut)));
  for (const double m : {1.0, 2.0, 2.5, 5.0})
    if (m * p >= brut) return borne(m * p);
  return borne(10.0 * p);
}

Axe graduer(const Bornes& b, int graduations) {
  graduations = std::max(graduations, 1);
  const double pas = pas_rond(b.haut / graduations - b.bas / graduations);
  // Marks are whole multiples of the step, counted from the first.
  double premier = std::floor(b.bas / pas);
  double dernier = std::ceil(b.haut / pas);
  if (premier * pas > b.bas) premier -= 1.0;  // a quotient rounded up
  if (dernier * pas < b.haut) dernier += 1.0;
  const auto intervalles = static_cast<long long>(std::clamp(dernier - premier, 1.0, graduations + 1.0));
  Axe axe;
  axe.pas = pas;
  for (long long k = 0; k <= intervalles; ++k) axe.marques.push_back(borne((premier + static_cast<double>(k)) * pas));
  axe.bas = axe.marques.front();
  axe.haut = axe.marques.back();
  return axe;
}

// --- Layout ----------------------------------------------------------------------------

double hauteur_du_graphique(double largeur, std::size_t categories, std::optional<double> plafond) {
  double h = std::clamp(largeur * (categories <= PEU_DE_POINTS ? 0.28 : 0.32), 90.0, HAUTEUR_MAX);
  if (plafond) h = std::min(h, std::max(*plafond, TRACE_MIN));
  return h;
}

double espace_des_groupes(double largeur, std::size_t categories, std::size_t series) {
  const double par_categorie = largeur / static_cast<double>(std::max<std::size_t>(categories, 1));
  const double barres = std::min(0.6 * par_categorie, BARRE_MAX * static_cast<double>(std::max<std::size_t>(series, 1)));
  return std::max(par_categorie - barres, 4.0);
}

std::string style_effectif(const Graphique& graphique, double largeur, std::string_view face) {
  if (graphique.style != "bar" && graphique.style != "stacked_bar") return graphique.style;
  const double place = (largeur - 60.0) / static_cast<double>(std::max<std::size_t>(graphique.libelles.size(), 1));
  double plus_large = 0.0;
  for (const auto& l : graphique.libelles) plus_large = std::max(plus_large, largeur_du_texte(l, face, TAILLE_DE_GRAPHIQUE));
  if (graphique.style == "bar" && plus_large > 0.95 * place) return "horizontal_bar";
  return graphique.style;
}

std::string gras(std::string_view face) {
  const std::string avec_gras = std::string(face) + "-Gras";
  if (face_enregistree(avec_gras)) return avec_gras;
  if (face == "Helvetica") return "Helvetica-Bold";
  if (face == "Times-Roman") return "Times-Bold";
  return std::string(face);
}

std::vector<std::size_t> choisis(std::span<const double> valeurs, std::string_view mode) {
  std::vector<std::size_t> r;
  if (valeurs.empty() || mode == "none") return r;
  if (mode == "last") return {valeurs.size() - 1};
  if (mode == "extremes") {
    const auto plus = std::max_element(valeurs.begin(), valeurs.end()) - valeurs.begin();
    const auto moins = std::min_element(valeurs.begin(), valeurs.end()) - valeurs.begin();
    r.push_back(static_cast<std::size_t>(plus));
    if (moins != plus) r.push_back(static_cast<std::size_t>(moins));
    std::sort(r.begin(), r.end());
    return r;
  }
  for (std::size_t i = 0; i < valeurs.size(); ++i) r.push_back(i);
  return r;
}

// --- Drawing -----------------------------------------------------------------------------

namespace {

constexpr double BAS_DU_TRACE = 18.0;
// The share of the width a side space may take at most, however long the labels.
constexpr double ESPACE_MAX = 0.4;
constexpr double T = TAILLE_DE_GRAPHIQUE;

struct Contexte {
  const Graphique& g;
  const Theme& theme;
  std::string face;
  Echelle echelle;
  DessinVectoriel dessin;

  void texte(double x, double y, std::string t, domain::Couleur c, Ancre a = Ancre::gauche, double taille = T,
             std::string f = {}) {
    dessin.ajouter(FormeTexte{x, y, std::move(t), f.empty() ? face : std::move(f), taille, c, a});
  }
  void ligne(double x1, double y1, double x2, double y2, std::string_view c, double e = 0.5,
             std::vector<double> tirets = {}) {
    dessin.ajouter(FormeLigne{x1, y1, x2, y2, couleur_de(c), e, std::move(tirets)});
  }
  void barre(double x, double y, double l, double h, std::optional<std::string> fond,
             std::optional<std::string> trait = std::nullopt, double epaisseur = 0.7) {
    Peinture p;
    if (fond) p.fond = couleur_de(*fond);
    if (trait) p.trait = couleur_de(*trait);
    p.epaisseur = epaisseur;
    dessin.ajouter(FormeRectangle{{x, std::min(y, y + h), l, std::abs(h)}, p});
  }
};

// The category labels of vertical bars, wrapped to the slot and cut at two lines.
void libelles_sous_les_barres(Contexte& c, double gauche, double par_categorie) {
  for (std::size_t i = 0; i < c.g.libelles.size(); ++i) {
    auto lignes = decoupe(c.g.libelles[i], c.face, T, par_categorie - 4.0);
    if (lignes.size() > 2) lignes.resize(2);
    const double milieu = gauche + par_categorie * (static_cast<double>(i) + 0.5);
    for (std::size_t k = 0; k < lignes.size(); ++k)
      // The second line's descenders stay inside the drawing.
      c.texte(milieu, 11.0 - 8.5 * static_cast<double>(k), lignes[k], couleur_de(c.theme.texte), Ancre::centre);
  }
}

// Grid lines and labels of a vertical value axis.
void axe_vertical(Contexte& c, const Axe& axe, double gauche, double largeur, double hauteur, bool visible) {
  if (!visible) return;
  for (const double m : axe.marques) {
    const double y = BAS_DU_TRACE + hauteur * fraction(m, axe.bas, axe.haut);
    c.ligne(gauche, y, gauche + largeur, y, c.theme.ligne, 0.4);
    c.texte(gauche - 5.0, y - 2.8, avec_unite(m, c.echelle, c.g.unite), couleur_de(c.theme.discret), Ancre::droite);
  }
}

// The widest label of the value axis: every mark's, since a mark between the
// bounds may be written wider than both ("0,5 M€" between "0 M€" and "2 M€").
double plus_large_des_bornes(const Contexte& c, const Axe& axe) {
  double l = 0.0;
  for (const double m : axe.marques) l = std::max(l, largeur_du_texte(avec_unite(m, c.echelle, c.g.unite), c.face, T));
  return l;
}

// Items start every (widest name + 30) pt; when that row would run past the
// drawing's right edge, each item takes its own width and the row wraps, so
// that no name is cut off at the edge of the picture.
void legende(Contexte& c, const OptionsDuDessin& options, double hauteur_du_trace) {
  if (c.g.series.size() < 2 || !options.legende_dans_le_dessin) return;
  const auto teintes = teintes_des_series(c.g, c.theme);
  std::vector<double> noms;
  for (const auto& s : c.g.series) noms.push_back(largeur_du_texte(s.nom, c.face, T));
  const double plus_large = *std::max_element(noms.begin(), noms.end());
  const double largeur = c.dessin.largeur;
  const bool reguliere = static_cast<double>(noms.size() - 1) * (plus_large + 30.0) + 11.0 + plus_large <= largeur;
  // The row each item stands on; the drawing grows by the rows added.
  std::vector<std::size_t> rangees;
  double x = 0.0;
  for (std::size_t i = 0; i < noms.size(); ++i) {
    const double item = 11.0 + noms[i];
    const bool a_la_ligne = !reguliere && x > 0.0 && x + item > largeur;
    rangees.push_back(rangees.empty() ? 0 : rangees.back() + (a_la_ligne ? 1 : 0));
    x = a_la_ligne ? item + 19.0 : x + (reguliere ? plus_large + 30.0 : item + 19.0);
  }
  const double ajoutees = 11.0 * static_cast<double>(rangees.back());
  c.dessin.hauteur += ajoutees;
  x = 0.0;
  for (std::size_t i = 0; i < c.g.series.size(); ++i) {
    if (i > 0 && rangees[i] != rangees[i - 1]) x = 0.0;
    const double haut = hauteur_du_trace + 44.0 + ajoutees - 11.0 * static_cast<double>(rangees[i]);
    // A reference bar is outlined in `discret`: so is its swatch.
    const bool contour = est_reference(c.g.series[i]) && c.g.style != "line";
    c.barre(x, haut - 7.0, 7.0, 7.0, teinte_de_legende(c.g, c.theme, i, teintes[i]),
            contour ? std::optional<std::string>(c.theme.discret) : std::nullopt);
    c.texte(x + 11.0, haut - 6.5, c.g.series[i].nom, couleur_de(c.theme.texte));
    x += reguliere ? plus_large + 30.0 : 11.0 + noms[i] + 19.0;
  }
}

// Which values of each series are written on the marks (none for a series left bare).
std::vector<std::vector<std::size_t>> valeurs_ecrites(const Graphique& g, std::string_view style) {
  std::vector<std::vector<std::size_t>> r(g.series.size());
  if (g.annoter == "none") return r;
  if (g.annoter == "auto") {
    std::size_t total = 0;
    for (const auto& s : g.series)
      if (!est_reference(s)) total += s.valeurs.size();
    if (total > ETIQUETTES_MAX || style == "stacked_bar" || (style == "line" && mesurees(g) > 1)) return r;
    // A reference is written with the measured values: a threshold quoted in
    // the text must be read off the chart, not guessed between two grid lines.
    for (std::size_t i = 0; i < g.series.size(); ++i) r[i] = choisis(g.series[i].valeurs, "all");
    return r;
  }
  for (std::size_t i = 0; i < g.series.size(); ++i)
    if (!est_reference(g.series[i]) || g.annoter == "all") r[i] = choisis(g.series[i].valeurs, g.annoter);
  return r;
}

bool contient(const std::vector<std::size_t>& v, std::size_t i) { return std::find(v.begin(), v.end(), i) != v.end(); }

// The fill of one bar after the highlights.
std::string fond_de_barre(const Contexte& c, std::size_t serie, std::size_t categorie, const std::string& teinte) {
  return fond_apres_les_mises_en_avant(c.g, c.theme, serie, mise_en_avant(c.g, categorie), teinte);
}

// The label of slice `i`: its category, its value and, unless the unit is a
// percentage, its share of the total.
std::string etiquette_de_part(const Contexte& c, std::size_t i, double part) {
  std::string texte = c.g.libelles[i] + " : " + avec_unite(c.g.series.front().valeurs[i], c.echelle, c.g.unite);
  if (c.g.unite != "%")
    texte += " (" + std::to_string(static_cast<long long>(std::nearbyint(part * 100.0))) + std::string(INSECABLE) + "%)";
  return texte;
}

// The widest word of the labels (words split at ordinary spaces, as they wrap).
double mot_le_plus_large(const Contexte& c, const std::vector<std::string>& etiquettes) {
  double plus_large = 0.0;
  for (const auto& e : etiquettes) {
    std::size_t debut = 0;
    while (debut <= e.size()) {
      const std::size_t fin = std::min(e.find(' ', debut), e.size());
      plus_large = std::max(plus_large, largeur_du_texte(std::string_view(e).substr(debut, fin - debut), c.face, T));
      debut = fin + 1;
    }
  }
  return plus_large;
}

void camembert(Contexte& c, double largeur) {
  c.dessin.largeur = largeur;
  c.dessin.hauteur = 190.0;
  const auto& valeurs = c.g.series.front().valeurs;
  const auto couleurs = palette(c.theme, valeurs.size());
  double somme = 0.0;
  for (const double v : valeurs) somme += std::max(borne(v), 0.0) / 2;  // halved against overflow
  const auto part_de = [&](std::size_t i) { return somme > 0 ? std::max(borne(valeurs[i]), 0.0) / 2 / somme : 0.0; };
  std::vector<std::string> etiquettes;
  for (std::size_t i = 0; i < valeurs.size(); ++i) etiquettes.push_back(etiquette_de_part(c, i, part_de(i)));
  // The pie is 140 pt across; on a narrow column, where the room beside it
  // could not hold the labels' widest word, it shrinks (down to half) so that
  // no label runs off the drawing. Its centre stays where the full pie's is.
  constexpr double RAYON = 70.0, POINTEUR = 10.0 + 6.0 + 2.0;
  const double place = largeur / 2 - POINTEUR - mot_le_plus_large(c, etiquettes) - 1.0;
  const double cx = largeur / 2, cy = 25.0 + RAYON, r = std::clamp(place, RAYON / 2, RAYON);
  double angle = 90.0;  // from the top, clockwise
  for (std::size_t i = 0; i < valeurs.size(); ++i) {
    const double part = part_de(i);
    const double balayage = part * 360.0;
    Peinture p{couleur_de(couleurs[i]), couleur_de("#FFFFFF"), 1.2};
    c.dessin.ajouter(FormeArc{cx, cy, r, angle - balayage, angle, p, true});
    const double milieu = (angle - balayage / 2) * std::numbers::pi / 180.0;
    angle -= balayage;
    const double x1 = cx + r * std::cos(milieu), y1 = cy + r * std::sin(milieu);
    const double x2 = cx + (r + 10) * std::cos(milieu), y2 = cy + (r + 10) * std::sin(milieu);
    const bool a_droite = std::cos(milieu) >= 0;
    const double x3 = x2 + (a_droite ? 6.0 : -6.0);
    c.dessin.ajouter(FormePolygone{{{x1, y1}, {x2, y2}, {x3, y2}}, {std::nullopt, couleur_de(c.theme.discret), 0.5}, false, {}});
    // A label longer than the room beside the pie wraps rather than run off the drawing.
    const double depart = x3 + (a_droite ? 2.0 : -2.0);
    const auto lignes = decoupe(etiquettes[i], c.face, T, std::max(a_droite ? largeur - depart : depart, 1.0));
    for (std::size_t k = 0; k < lignes.size(); ++k)
      c.texte(depart, y2 - 2.8 - 8.5 * static_cast<double>(k), lignes[k], couleur_de(c.theme.texte),
              a_droite ? Ancre::gauche : Ancre::droite);
  }
}

void pont(Contexte& c, double largeur, const OptionsDuDessin& options) {
  const auto& valeurs = c.g.series.front().valeurs;
  const std::size_t n = valeurs.size();
  std::vector<double> bases(n), hauteurs(n), sommets(n);
  double cumul = n ? borne(valeurs.front()) : 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double v = borne(valeurs[i]);
    if (i == 0 || i + 1 == n) {
      bases[i] = 0.0;
      hauteurs[i] = v;
    } else {
      bases[i] = borne(cumul + std::min(v, 0.0));
      hauteurs[i] = std::abs(v);
      cumul = borne(cumul + v);
    }
    sommets[i] = borne(bases[i] + hauteurs[i]);
  }
  if (n > 2) c.echelle = echelle_des_valeurs(std::span(valeurs).subspan(1, n - 2));
  const Axe axe = graduer(bornes(sommets));
  const double gauche = std::min(plus_large_des_bornes(c, axe) + 10.0, ESPACE_MAX * largeur);
  const double trace = largeur - gauche - 14.0;
  const double h = hauteur_du_graphique(largeur, n, options.plafond_du_trace);
  c.dessin.largeur = largeur;
  c.dessin.hauteur = h + 22.0;
  axe_vertical(c, axe, gauche, trace, h, true);
  const double par_categorie = trace / static_cast<double>(std::max<std::size_t>(n, 1));
  const double ecart = espace_des_groupes(trace, n, 2);
  const auto y = [&](double v) { return BAS_DU_TRACE + h * fraction(v, axe.bas, axe.haut); };
  const auto choix = c.g.annoter == "auto" ? choisis(valeurs, "all") : choisis(valeurs, c.g.annoter);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = gauche + par_categorie * static_cast<double>(i) + ecart / 2;
    const double l = par_categorie - ecart;
    const double v = borne(valeurs[i]);
    const bool bout = i == 0 || i + 1 == n;
    const std::string fond = i == 0        ? melange(c.theme.discret, 0.6)
                             : i + 1 == n  ? c.theme.primaire
                             : v >= 0      ? melange(c.theme.primaire, 0.55)
                                           : std::string(COULEUR_DE_BAISSE);
    c.barre(x, y(bases[i]), l, y(sommets[i]) - y(bases[i]), fond);
    if (contient(choix, i)) {
      const std::string texte = bout ? court(v, c.echelle)
                                     : std::string(v >= 0 ? "+" : MOINS) + court(std::abs(v), c.echelle);
      c.texte(x + l / 2 + 1.5, y(std::max(sommets[i], bases[i])) + 3.0, texte, couleur_de(c.theme.discret),
              Ancre::centre, 0.88 * T);
    }
  }
  c.ligne(gauche, y(std::clamp(0.0, axe.bas, axe.haut)), gauche + trace, y(std::clamp(0.0, axe.bas, axe.haut)),
          c.theme.ligne);
  libelles_sous_les_barres(c, gauche, par_categorie);
}

// A horizontal value axis: its marks, whether each mark carries the unit, and
// the room its last label needs on the right of the plot.
struct AxeCouche {
  Axe axe;
  bool unite_partout = true;
  double droite = 0.0;
};

// The labels of a horizontal axis stand side by side: the axis keeps its five
// graduations while each label, unit included, fits its interval; otherwise
// the marks are written as bare numbers and the last one alone carries the
// unit, and only when even the bare numbers do not fit are there fewer
// graduations. The right space grows so that the last label, centred on the
// end of the plot, stays inside the drawing. `disponible` is the width from
// the plot's left edge to the drawing's right edge.
AxeCouche axe_couche(const Contexte& c, const Bornes& b, double disponible, double droite_des_valeurs, bool visible) {
  constexpr double ENTRE_DEUX = 4.0;  // the least blank between two labels
  const auto mesure = [&](const std::string& t) { return largeur_du_texte(t, c.face, T); };
  const double droite_max = std::max(droite_des_valeurs, disponible / 2);
  for (int graduations = GRADUATIONS;; --graduations) {
    AxeCouche r{graduer(b, graduations), true, droite_des_valeurs};
    if (!visible) return r;
    double avec = 0.0, nu = 0.0;
    for (const double m : r.axe.marques) {
      avec = std::max(avec, mesure(avec_unite(m, c.echelle, c.g.unite)));
      nu = std::max(nu, mesure(court(m, c.echelle)));
    }
    const double dernier = r.axe.marques.back();
    const double dernier_nu = mesure(court(dernier, c.echelle));
    const double dernier_avec = mesure(avec_unite(dernier, c.echelle, c.g.unite));
    const double intervalles = static_cast<double>(std::max<std::size_t>(r.axe.marques.size() - 1, 1));
    r.droite = std::min(std::max(droite_des_valeurs, dernier_avec / 2 + 1.0), droite_max);
    if ((disponible - r.droite) / intervalles >= avec + ENTRE_DEUX) return r;
    r.unite_partout = c.g.unite.empty();
    r.droite = std::min(std::max(droite_des_valeurs, dernier_avec - dernier_nu / 2 + 1.0), droite_max);
    if ((disponible - r.droite) / intervalles >= nu + ENTRE_DEUX || graduations == 1) return r;
  }
}

void barres_horizontales(Contexte& c, double largeur, const OptionsDuDessin& options, bool montrer_l_axe,
                         const std::vector<std::vector<std::size_t>>& ecrites) {
  const auto& g = c.g;
  const std::size_t n = g.libelles.size(), s = g.series.size();
  const auto valeurs = toutes_les_valeurs(g);
  double gauche = 0.0, droite = 0.0;
  for (const auto& l : g.libelles) gauche = std::max(gauche, largeur_du_texte(l, c.face, T));
  gauche = std::min(gauche + 8.0, ESPACE_MAX * largeur);
  for (const double v : valeurs) droite = std::max(droite, largeur_du_texte(court(v, c.echelle), c.face, T));
  droite = std::min(droite + 10.0, ESPACE_MAX * largeur / 2);
  const double h = std::min(10.0 + static_cast<double>(n) * (static_cast<double>(s) * 11.0 + 5.0), 300.0);
  const AxeCouche couche = axe_couche(c, bornes(valeurs), largeur - gauche, droite, montrer_l_axe);
  const Axe& axe = couche.axe;
  droite = couche.droite;
  const double trace = largeur - gauche - droite;
  const auto x = [&](double v) { return gauche + trace * fraction(v, axe.bas, axe.haut); };
  c.dessin.largeur = largeur;
  const bool avec_legende = s > 1 && options.legende_dans_le_dessin;
  c.dessin.hauteur = h + 22.0 + (avec_legende ? 24.0 : 0.0);
  if (montrer_l_axe)
    for (std::size_t k = 0; k < axe.marques.size(); ++k) {
      const double m = axe.marques[k];
      c.ligne(x(m), BAS_DU_TRACE, x(m), BAS_DU_TRACE + h, c.theme.ligne, 0.4);
      if (couche.unite_partout || k + 1 < axe.marques.size()) {
        c.texte(x(m), BAS_DU_TRACE - 10.0, couche.unite_partout ? avec_unite(m, c.echelle, g.unite) : court(m, c.echelle),
                couleur_de(c.theme.discret), Ancre::centre);
      } else {
        // The last mark carries the unit after its number, the number still centred on its grid line.
        c.texte(x(m) - largeur_du_texte(court(m, c.echelle), c.face, T) / 2, BAS_DU_TRACE - 10.0,
                avec_unite(m, c.echelle, g.unite), couleur_de(c.theme.discret), Ancre::gauche);
      }
    }
  const double par_categorie = h / static_cast<double>(std::max<std::size_t>(n, 1));
  const double ecart = espace_des_groupes(h, n, s);
  const double epaisseur = (par_categorie - ecart - static_cast<double>(s - 1)) / static_cast<double>(s);
  const auto teintes = teintes_des_series(g, c.theme);
  const double zero = x(std::clamp(0.0, axe.bas, axe.haut));
  for (std::size_t i = 0; i < n; ++i) {
    // The first label at the top.
    const double haut_de_rangee = BAS_DU_TRACE + h - par_categorie * static_cast<double>(i);
    // A label wider than the left space wraps, on as many lines as its row holds.
    auto lignes = decoupe(g.libelles[i], c.face, T, std::max(gauche - 4.0, 1.0));
    lignes.resize(std::clamp<std::size_t>(static_cast<std::size_t>(par_categorie / 8.5), 1, lignes.size()));
    const double premiere_ligne = haut_de_rangee - par_categorie / 2 - 2.8 + 4.25 * static_cast<double>(lignes.size() - 1);
    for (std::size_t l = 0; l < lignes.size(); ++l)
      c.texte(gauche - 4.0, premiere_ligne - 8.5 * static_cast<double>(l), lignes[l], couleur_de(c.theme.texte),
              Ancre::droite);
    for (std::size_t k = 0; k < s; ++k) {
      const double v = valeur(g.series[k], i);
      const double y = haut_de_rangee - ecart / 2 - static_cast<double>(k) * (epaisseur + 1.0) - epaisseur;
      const bool ref = est_reference(g.series[k]);
      c.barre(std::min(zero, x(v)), y, std::abs(x(v) - zero), epaisseur, fond_de_barre(c, k, i, teintes[k]),
              ref ? std::optional<std::string>(c.theme.discret) : std::nullopt);
      if (contient(ecrites[k], i)) {
        const bool negatif = v < 0;
        c.texte(x(v) + (negatif ? -3.0 : 3.0), y + epaisseur / 2 - 2.8, court(v, c.echelle),
                couleur_de(ref ? c.theme.discret : c.theme.texte), negatif ? Ancre::droite : Ancre::gauche,
                ref ? 0.88 * T : T);
      }
    }
  }
  c.ligne(zero, BAS_DU_TRACE, zero, BAS_DU_TRACE + h, c.theme.ligne);
  legende(c, options, h);
}

void verticales(Contexte& c, double largeur, const OptionsDuDessin& options, const std::string& style, bool montrer_l_axe,
                const std::vector<std::vector<std::size_t>>& ecrites) {
  const auto& g = c.g;
  const std::size_t n = g.libelles.size(), s = g.series.size();
  const bool empilees = style == "stacked_bar", courbe = style == "line";
  // Stacks pile their positive values up and their negative ones down; the bounds take both sums.
  std::vector<double> valeurs = toutes_les_valeurs(g);
  if (empilees) {
    valeurs.clear();
    for (std::size_t i = 0; i < n; ++i) {
      double plus = 0.0, moins = 0.0;
      for (const auto& serie : g.series) (valeur(serie, i) >= 0 ? plus : moins) = borne((valeur(serie, i) >= 0 ? plus : moins) + valeur(serie, i));
      valeurs.push_back(plus);
      valeurs.push_back(moins);
    }
  }
  const Axe axe = graduer(courbe ? bornes_d_une_courbe(valeurs) : bornes(valeurs));
  const double gauche = std::min(plus_large_des_bornes(c, axe) + 10.0, ESPACE_MAX * largeur);
  const double trace = largeur - gauche - 14.0;
  const double h = hauteur_du_graphique(largeur, n, options.plafond_du_trace);
  c.dessin.largeur = largeur;
  const bool avec_legende = s > 1 && options.legende_dans_le_dessin;
  c.dessin.hauteur = h + 22.0 + (avec_legende ? 24.0 : 0.0);
  axe_vertical(c, axe, gauche, trace, h, montrer_l_axe);
  const auto y = [&](double v) { return BAS_DU_TRACE + h * fraction(v, axe.bas, axe.haut); };
  const double zero = y(std::clamp(0.0, axe.bas, axe.haut));
  const double par_categorie = trace / static_cast<double>(std::max<std::size_t>(n, 1));
  const auto teintes = teintes_des_series(g, c.theme);
  const auto centre = [&](std::size_t i) { return gauche + par_categorie * (static_cast<double>(i) + 0.5); };
  const double axe_y = courbe ? BAS_DU_TRACE : zero;
  c.ligne(gauche, axe_y, gauche + trace, axe_y, c.theme.ligne);
  if (courbe) {
    for (std::size_t i = 0; i < n; ++i) c.ligne(centre(i), BAS_DU_TRACE, centre(i), BAS_DU_TRACE - 3.0, c.theme.ligne);
    for (std::size_t k = 0; k < s; ++k) {
      const bool ref = est_reference(g.series[k]);
      const std::string couleur = ref ? c.theme.discret : teintes[k];
      FormePolygone trait{{}, {std::nullopt, couleur_de(couleur), ref ? 1.2 : 1.8}, false, {}};
      if (ref) trait.tirets = {3.0, 2.0};
      for (std::size_t i = 0; i < n; ++i) trait.points.emplace_back(centre(i), y(valeur(g.series[k], i)));
      c.dessin.ajouter(std::move(trait));
      for (std::size_t i = 0; i < n; ++i) {
        const double v = valeur(g.series[k], i);
        c.dessin.ajouter(FormeArc{centre(i), y(v), ref ? 1.5 : 2.0, 0.0, 360.0, {couleur_de(couleur), std::nullopt, 0.5}});
        if (contient(ecrites[k], i))
          c.texte(centre(i), y(v) + 3.0, court(v, c.echelle), couleur_de(ref ? c.theme.discret : c.theme.texte),
                  Ancre::centre, ref ? 0.88 * T : T);
      }
    }
  } else {
    const double ecart = espace_des_groupes(trace, n, empilees ? 1 : s);
    const double cote_a_cote = empilees ? 1.0 : static_cast<double>(s);
    const double epaisseur = (par_categorie - ecart - (cote_a_cote - 1.0)) / cote_a_cote;
    const std::string face_grasse = gras(c.face);
    std::size_t premiere_mesuree = 0;
    while (premiere_mesuree + 1 < s && est_reference(g.series[premiere_mesuree])) ++premiere_mesuree;
    for (std::size_t i = 0; i < n; ++i) {
      double plus = 0.0, moins = 0.0;
      for (std::size_t k = 0; k < s; ++k) {
        const double v = valeur(g.series[k], i);
        const double x = gauche + par_categorie * static_cast<double>(i) + ecart / 2 +
                         (empilees ? 0.0 : static_cast<double>(k) * (epaisseur + 1.0));
        double depart = 0.0;
        if (empilees) {
          double& pile = v >= 0 ? plus : moins;
          depart = pile;
          pile = borne(pile + v);
        }
        const double bout = borne(depart + v);
        const bool ref = est_reference(g.series[k]);
        c.barre(x, y(depart), epaisseur, y(bout) - y(depart), fond_de_barre(c, k, i, teintes[k]),
                ref ? std::optional<std::string>(c.theme.discret) : std::nullopt);
        if (!contient(ecrites[k], i)) continue;
        const double decalage = (static_cast<double>(k) - (static_cast<double>(s) - 1.0) / 2.0) * 3.0;
        // The first measured series written plain (bold among several bars), the
        // others and every reference smaller in `discret`.
        const bool premiere = !ref && (k == premiere_mesuree || s == 1 || style != "bar");
        const double ty = bout >= depart ? y(bout) + 3.0 : y(bout) - 3.0 - 0.8 * T;
        c.texte(x + epaisseur / 2 + (style == "bar" && s > 1 ? decalage : 0.0), ty, court(v, c.echelle),
                couleur_de(premiere ? c.theme.texte : c.theme.discret), Ancre::centre, premiere ? T : 0.88 * T,
                style == "bar" && s > 1 && premiere ? face_grasse : std::string{});
      }
    }
  }
  libelles_sous_les_barres(c, gauche, par_categorie);
  legende(c, options, h);
}

// A value written over a mark that reaches the top of the axis stands above
// the plot: the drawing grows to hold it rather than have it cut off when the
// drawing becomes a picture of its size.
DessinVectoriel tenue(DessinVectoriel dessin) {
  constexpr double HAUT_DES_CHIFFRES = 0.8;  // of the size, above the baseline
  for (const auto& f : dessin.formes)
    if (const auto* t = std::get_if<FormeTexte>(&f))
      dessin.hauteur = std::max(dessin.hauteur, t->y + HAUT_DES_CHIFFRES * t->taille);
  return dessin;
}

}  // namespace

DessinVectoriel dessin_du_graphique(const Graphique& graphique, double largeur, const Theme& theme,
                                    std::string_view face, const OptionsDuDessin& options) {
  Contexte c{graphique, theme, std::string(face), echelle_des_valeurs(toutes_les_valeurs(graphique)), {}};
  if (graphique.series.empty() || graphique.libelles.empty()) {
    c.dessin.largeur = largeur;
    c.dessin.hauteur = 22.0;
    return std::move(c.dessin);
  }
  const std::string style = style_effectif(graphique, largeur, face);
  if (style == "pie") {
    camembert(c, largeur);
    return std::move(c.dessin);
  }
  if (style == "waterfall") {
    pont(c, largeur, options);
    return tenue(std::move(c.dessin));
  }
  const auto ecrites = valeurs_ecrites(graphique, style);
  bool ecrit = false;
  for (const auto& e : ecrites) ecrit = ecrit || !e.empty();
  const bool montrer_l_axe = !(graphique.annoter == "auto" && ecrit && (style == "bar" || style == "horizontal_bar") &&
                               !a_des_references(graphique));
  if (style == "horizontal_bar")
    barres_horizontales(c, largeur, options, montrer_l_axe, ecrites);
  else
    verticales(c, largeur, options, style, montrer_l_axe, ecrites);
  return tenue(std::move(c.dessin));
}

}  // namespace orvalin::documents::adapters
