// Placing pictures, pictograms, motifs, line charts, figure visuals,
// before/after pairs and lower thirds.
#include "video/adapters/moteur/medias.hpp"

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "video/adapters/dessin/photos.hpp"
#include "video/adapters/dessin/pictogrammes.hpp"
#include "video/adapters/moteur/moteur.hpp"

namespace orvalin::video::adapters {
namespace medias {


// Works out where media layers sit in the frame and prepares what is drawn there. Size functions
// turn proportions and a zone into a width and a height; the engine's placing methods pick a zone,
// call them and return an Element holding its box and entrance. Logos, photos, icons, before/after
// pairs and lower thirds leave with ready sprites, while motifs, line charts and figure visuals
// leave with a box alone; `courbe` then redraws a chart for the instant asked. A picture that
// cannot be read is thrown as ErreurDImage, whereas a lower third that does not fit gives an empty
// optional.
int moitie(int x) { return x >= 0 ? x / 2 : -((-x + 1) / 2); }

// The height comes first and the width follows; when that is too wide, the width limit wins and
// the height is worked out again from it. A 400 x 100 logo asked 60 high comes out 240 x 60; with
// `largeur_max` at 200 it becomes 200 x 50. Sides of 0 or less count as 1, so neither division is
// by zero.
std::pair<int, int> taille_du_logo(int largeur, int hauteur, double hauteur_voulue, double largeur_max) {
  const double l = std::max(1, largeur);
  const double h = std::max(1, hauteur);
  int hl = std::max(1, entier(hauteur_voulue));
  int wl = std::max(1, entier(hl * l / h));
  if (wl > largeur_max) {
    wl = std::max(1, entier(largeur_max));
    hl = std::max(1, entier(wl * h / l));
  }
  return {wl, hl};
}

// The position is tested before the fit, so "center" ignores `ajustement`. A 1600 x 800 photo (q =
// 0.5) in a zone of 1000 x 400: centred, 700 wide would be 350 high, past the limit of 320, so it
// becomes 640 x 320; with "contain" it is 800 x 400; otherwise 1000 x 400.
std::pair<int, int> taille_de_photo(std::string_view position, std::string_view ajustement, int largeur, int hauteur,
                                    int zw, int zh) {
  const double q = static_cast<double>(std::max(1, hauteur)) / std::max(1, largeur);  // height per width
  double w = zw;
  double h = zh;
  if (position == "center") {
    w = 0.7 * zw;
    h = std::min(w * q, 0.8 * zh);
    w = h / q;
  } else if (ajustement == "contain") {
    w = zw;
    h = std::min(w * q, static_cast<double>(zh));
    w = h / q;
  }
  return {std::max(1, entier(w)), std::max(1, entier(h))};
}

// Rings and icons are squares taken from the zone's shorter side, and a progress bar takes its
// thickness from that side too. Other visuals nearly fill a portrait zone; in landscape their
// width is also held to 1.3 times the zone's height, so a zone of 1000 x 500 gives about 650 x 410
// rather than 920 x 410.
std::pair<int, int> taille_du_visuel(std::string_view visuel, int zw, int zh, bool portrait) {
  const double petit = std::min(zw, zh);
  double w = 0;
  double h = 0;
  if (visuel == "ring" || visuel == "icon") {
    w = h = 0.86 * petit;
  } else if (visuel == "progress") {
    w = 0.92 * zw;
    h = 0.3 * petit;
  } else if (portrait) {
    w = 0.96 * zw;
    h = 0.94 * zh;
  } else {
    w = std::min(0.92 * zw, 1.3 * zh);
    h = 0.82 * zh;
  }
  return {std::max(1, entier(w)), std::max(1, entier(h))};
}

// In portrait the photo's proportions play no part: a zone of 800 x 1200 gives 800 x 1000.
// Otherwise the smaller of the two ratios is used, so that both sides fit: a 1600 x 800 photo in
// 1000 x 400 has ratios 0.625 and 0.5, hence 800 x 400.
std::pair<int, int> cadre_avant_apres(int largeur, int hauteur, int zw, int zh, bool portrait) {
  if (portrait) return {std::max(1, zw), std::max(1, std::min(zh, entier(1.25 * zw)))};
  const double l = std::max(1, largeur);
  const double h = std::max(1, hauteur);
  const double k = std::min(zw / l, zh / h);
  return {std::max(1, entier(l * k)), std::max(1, entier(h * k))};
}

// --- Line chart ----------------------------------------------------------------------------

std::string etiquette(double valeur, int decimales, std::string_view unite) {
  decimales = std::clamp(decimales, 0, 2);
  char tampon[400];  // 1e308 in fixed digits and its decimals
  // `to_chars` does not depend on the locale, which keeps the separator a point. Should it fail,
  // the number is left empty and the unit alone is returned.
  const auto ecrit = std::to_chars(tampon, tampon + sizeof tampon, valeur, std::chars_format::fixed, decimales);
  std::string texte(tampon, ecrit.ec == std::errc() ? ecrit.ptr : tampon);
  // A negative value that rounds to zero is written without its sign.
  if (texte.starts_with('-') && texte.find_first_not_of("0.", 1) == std::string::npos) texte.erase(0, 1);
  return texte + std::string(unite);
}

double Echelle::fraction(double valeur) const {
  // With equal values the span is zero and the division below would give NaN; the difference puts
  // them at 0, on the bottom grid line.
  if (plate) return valeur - bas;
  // Halves: exact, and their difference never overflows.
  return (valeur / 2 - bas / 2) / (haut / 2 - bas / 2);
}

// Values from 2 to 6 give 2, 4 and 6; values all equal to 3 give 3, 3.5 and 4. The middle adds two
// halves because the sum of two very large values could overflow before being halved.
std::array<double, 3> Echelle::grille() const {
  if (plate) return {bas, bas + 0.5, bas + 1};
  return {bas, bas / 2 + haut / 2, haut};
}

Echelle echelle_de(std::span<const double> valeurs) {
  Echelle e;
  // `minmax_element` would return end iterators on an empty span, which must not be dereferenced.
  // The flat scale from 0 still gives a grid of 0, 0.5 and 1.
  if (valeurs.empty()) {
    e.plate = true;
    return e;
  }
  const auto [bas, haut] = std::minmax_element(valeurs.begin(), valeurs.end());
  e.bas = *bas;
  e.haut = *haut;
  e.plate = !(e.haut > e.bas);
  return e;
}

// With 10 points, k = 0.5 shows 5 and k = 0 already shows 2, enough for a segment. The lower bound
// drops to n for shorter series, so one point gives 1 and none gives 0, and the clamp's bounds
// stay in order.
int points_visibles(double k, int n) { return std::clamp(entier(std::clamp(k, 0.0, 1.0) * n), std::min(2, n), n); }

namespace {

// Text at (x, y) with its right edge on x, middle-anchored vertically.
void a_droite(Surface& s, const Fonte& f, const std::string& texte, double x, double y, Rgba c) {
  f.dessiner(s, texte, x - f.avance(texte), y, Ancre::gauche_milieu, c);
}

}  // namespace

// Coordinates are those of the doubled canvas, hence the factor 2 on margins and strokes. For an
// element of 1000 x 600 at scale 1 the canvas is 2000 x 1200 and the plot runs from x = 180 to
// 1840 and from y = 120 to 1100. Both fonts must be set, since they are dereferenced without a
// test.
Image dessiner_courbe(const CourbeADessiner& courbe, int largeur, int hauteur, double t) {
  largeur = std::max(1, largeur);
  hauteur = std::max(1, hauteur);
  const double e = courbe.echelle;
  Surface s(2 * largeur, 2 * hauteur);
  const double gauche = 2 * 90 * e;
  const double droite = s.largeur() - 2 * 80 * e;
  const double haut = 2 * 60 * e;
  const double bas = s.hauteur() - 2 * 50 * e;
  const double lp = droite - gauche;
  const double hp = bas - haut;
  const Fonte& fe = *courbe.etiquettes;
  const Fonte& fv = *courbe.valeur;

  const Echelle echelle = echelle_de(courbe.valeurs);
  const auto grille = echelle.grille();
  for (int j = 0; j < 3; ++j) {
    // y grows downwards, so j = 0 is the lowest value on the bottom line and j = 2 the highest on
    // the top one, in the order of `grille`.
    const double y = bas - j / 2.0 * hp;
    const std::array<Point, 2> trait_de_grille{{{gauche, y}, {droite, y}}};
    ligne(s, trait_de_grille, std::max(1.0, 2 * e), avec_alpha(courbe.texte, 40));
    a_droite(s, fe, adapter(etiquette(grille[j], courbe.decimales, courbe.unite), fe), gauche - 14 * e, y,
             avec_alpha(courbe.texte, 150));
  }

  const int n = static_cast<int>(courbe.valeurs.size());
  if (n > 0) {
    // Only the number of points follows the progress; the scale above was taken from the whole
    // series, so the grid and the points already drawn stay still while the line grows.
    const double k = domain::adoucir(t / TRACE_S, domain::Courbe::entree_sortie);
    const int visibles = points_visibles(k, n);
    std::vector<Point> points;
    points.reserve(static_cast<std::size_t>(visibles) + 2);
    for (int i = 0; i < visibles; ++i) {
      // x is spread over all n points and not over the visible ones, so a point keeps its place
      // from one instant to the next. A lone point sits on the left edge, which also avoids
      // dividing by n - 1 = 0.
      const double x = n > 1 ? gauche + static_cast<double>(i) / (n - 1) * lp : gauche;
      points.push_back({x, bas - echelle.fraction(courbe.valeurs[static_cast<std::size_t>(i)]) * hp});
    }
    // There is a last point because n > 0 makes `points_visibles` return at least 1.
    const Point dernier = points.back();
    std::vector<Point> aire = points;
    // Closes the area under the line: straight down from the last visible point, then back along
    // the bottom to the left edge.
    aire.push_back({dernier.x, bas});
    aire.push_back({gauche, bas});
    polygone(s, aire, avec_alpha(courbe.accent, 50));
    if (points.size() > 1) ligne(s, points, std::max(2.0, 2 * 5 * e), avec_alpha(courbe.fort), true);
    const double rayon = 2 * 9 * e;
    disque(s, dernier.x, dernier.y, rayon, avec_alpha(courbe.fort));
    // The value shown is that of the last visible point, so the figure changes as the disc
    // advances and ends on the last value of the series.
    const std::string valeur =
        adapter(etiquette(courbe.valeurs[static_cast<std::size_t>(visibles - 1)], courbe.decimales, courbe.unite), fv);
    fv.dessiner(s, valeur, dernier.x, dernier.y - 2.2 * rayon, Ancre::centre_bas, avec_alpha(courbe.texte));
  }

  const double sous = bas + 2 * 12 * e;
  if (!courbe.debut.empty())
    fe.dessiner(s, adapter(courbe.debut, fe), gauche, sous, Ancre::gauche_haut, avec_alpha(courbe.texte, 170));
  if (!courbe.fin.empty()) {
    // Adapted before it is measured, so that the width subtracted is that of the text drawn and
    // its right edge falls on the plot's.
    const std::string fin = adapter(courbe.fin, fe);
    fe.dessiner(s, fin, droite - fe.avance(fin), sous, Ancre::gauche_haut, avec_alpha(courbe.texte, 170));
  }
  return s.reduite(largeur, hauteur);
}

// --- Lower third ---------------------------------------------------------------------------

std::optional<Bandeau> composer_bandeau(const std::string& titre, const std::optional<std::string>& sous_titre,
                                        const PoliceDuBandeau& polices, const CouleursDuBandeau& couleurs,
                                        double largeur_max, double echelle) {
  const double marge = 22 * echelle;
  const int barre = entier(8 * echelle);
  // Room left for text once the bar and a margin on each side are taken off: at scale 1, a limit
  // of 1000 leaves 1000 - 8 - 44 = 948.
  const double utile = largeur_max - barre - 2 * marge;
  for (const double facteur : FACTEURS_DU_BANDEAU) {
    // Only the type shrinks with the factor; margins and bar keep their size, so `utile` holds for
    // the whole loop.
    const FontePartagee ft = police(polices.titre, true, entier(40 * echelle * facteur));
    const FontePartagee fs = police(polices.texte, false, entier(30 * echelle * facteur));
    const auto lt = couper(titre, *ft, utile);
    // Besides a title on two lines, this turns down one that could not be cut or that yields no
    // line; `front()` below relies on it.
    if (!lt || lt->size() != 1) continue;
    Lignes ls;
    if (sous_titre) {
      const auto l = couper(*sous_titre, *fs, utile);
      if (!l || l->size() > 2) continue;
      ls = *l;
    }
    const int ht = entier(1.25 * ft->taille());
    const int hs = entier(1.25 * fs->taille());
    double contenu = ft->avance(adapter(lt->front(), *ft));
    for (const auto& l : ls) contenu = std::max(contenu, fs->avance(adapter(l, *fs)));

    Bandeau b;
    // At least one pixel wider than the bar, since the panel's surface is the remainder.
    b.largeur = std::max(barre + 1, entier(barre + 2 * marge + contenu));
    // 0.7 of a margin above and below the lines. With ht = 40, hs = 30, a margin of 22 and two
    // subtitle lines, the height is 30.8 + 40 + 60 = 130.8 before conversion; the title's middle
    // is at 35.4 and the subtitles' at 70.4 and 100.4.
    b.hauteur = std::max(1, entier(1.4 * marge + ht + static_cast<double>(ls.size()) * hs));
    Surface panneau(b.largeur - barre, b.hauteur);
    rectangle(panneau, 0, 0, panneau.largeur(), panneau.hauteur(), avec_alpha(couleurs.panneau, 236));
    const double milieu = 0.7 * marge + ht / 2.0;
    ft->dessiner(panneau, adapter(lt->front(), *ft), marge, milieu, Ancre::gauche_milieu, avec_alpha(couleurs.titre));
    for (std::size_t i = 0; i < ls.size(); ++i) {
      const double y = milieu + ht / 2.0 + hs / 2.0 + static_cast<double>(i) * hs;
      fs->dessiner(panneau, adapter(ls[i], *fs), marge, y, Ancre::gauche_milieu, avec_alpha(couleurs.sous_titre));
    }
    // Panel and bar stay separate sprites, the panel without the bar's width, so that they can be
    // pasted independently.
    b.panneau = Lutin::de(panneau.rgba());
    b.barre = Lutin::de(Image::unie(barre, b.hauteur, 3, avec_alpha(couleurs.barre)));
    b.lignes.push_back(lt->front());
    b.lignes.insert(b.lignes.end(), ls.begin(), ls.end());
    return b;
  }
  return std::nullopt;
}

// The root locale makes the result the same on every machine: "i" becomes "I" even under Turkish
// settings. The text may grow, as "ß" becomes "SS", so measure it after this call.
std::string capitales(std::string_view texte) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string sortie;
  u.toUTF8String(sortie);
  return sortie;
}

}  // namespace medias

namespace {

int largeur_de_zone(Zone z) { return z.x1 - z.x0; }
int hauteur_de_zone(Zone z) { return z.y1 - z.y0; }

// The zone of that name; a position the layout did not cut is the centre.
Zone zone_nommee(const Zones& zones, const std::string& nom) {
  if (auto i = zones.find(nom); i != zones.end()) return i->second;
  // The zones must hold "center": `at` throws when it is missing.
  return zones.at("center");
}

// Turns a failed result into an exception, so the placing methods can use the picture without
// testing it.
std::shared_ptr<const Image> decode_ou_erreur(commun::Resultat<std::shared_ptr<const Image>> lu) {
  if (!lu) throw ErreurDImage(lu.erreur().message);
  return std::move(lu).valeur();
}

// A photo to be framed inside a zone of (largeur, hauteur): whatever its place
// in the zone, its frame is never larger than the zone.
std::shared_ptr<const Image> photo_pour(const std::string& chemin, int largeur, int hauteur) {
  return decode_ou_erreur(photo_reduite(chemin, largeur, hauteur));
}

Element element_place(const std::string& genre, const domain::Calque& calque, int x, int y, int w, int h) {
  Element e{genre, calque, x, y};
  e.largeur = w;
  e.hauteur = h;
  return e;
}

// Centred in the zone, offsets rounded down.
Element centre_dans(const std::string& genre, const domain::Calque& calque, Zone z, int w, int h) {
  return element_place(genre, calque, z.x0 + medias::moitie(largeur_de_zone(z) - w),
                       z.y0 + medias::moitie(hauteur_de_zone(z) - h), w, h);
}

}  // namespace

// Logos and brands keep their proportions and are placed without rounding or shadow; other
// positions name a zone in which a photo is framed, rounded and shadowed. An entrance given by the
// layer wins over the default, "reveal" for a brand and "fade" for the rest.
Element Moteur::placer_image(const domain::Calque& calque, const Zones& zones, Zone zone_texte) {
  const std::string position = calque.present("position") ? calque.texte("position") : "center";
  const std::string entree = calque.present("entrance") ? calque.texte("entrance")
                             : position == "brand"      ? "reveal"
                                                        : "fade";
  const std::string chemin = calque.texte("path");
  if (position == "logo" || position == "brand") {
    const auto image = decode_ou_erreur(logo(chemin));
    const Zone haut_ = zone_nommee(zones, "top");
    // A logo's height follows the whole frame, a brand's the top zone; both are held to 0.8 of the
    // text zone's width.
    const double voulue = position == "logo" ? 0.12 * hauteur : 0.9 * hauteur_de_zone(haut_);
    const auto [w, h] =
        medias::taille_du_logo(image->largeur, image->hauteur, voulue, 0.8 * largeur_de_zone(zone_texte));
    // The logo is set against the text zone's top right corner. The brand is centred across the
    // whole frame, and on the top zone's height.
    Element e = position == "logo" ? element_place("image", calque, zone_texte.x1 - w, zone_texte.y0, w, h)
                                   : element_place("image", calque, medias::moitie(largeur - w),
                                                   haut_.y0 + medias::moitie(hauteur_de_zone(haut_) - h), w, h);
    e.lutin = Lutin::de(redimensionner(en_rgba(*image), w, h, Filtre::lanczos));
    e.entree = entree;
    return e;
  }
  const Zone z = zone_nommee(zones, position);
  const auto image = photo_pour(chemin, largeur_de_zone(z), hauteur_de_zone(z));
  const std::string ajustement = calque.present("fit") ? calque.texte("fit") : "cover";
  const auto [w, h] = medias::taille_de_photo(position, ajustement, image->largeur, image->hauteur, largeur_de_zone(z),
                                              hauteur_de_zone(z));
  Element e = centre_dans("image", calque, z, w, h);
  // Corners are rounded before the shadow is made, so that the shadow follows the rounded shape.
  e.lutin = lutin_ombre(arrondir(couvrir(*image, w, h), 14 * echelle), 8 * echelle, px(4));
  e.entree = entree;
  return e;
}

// The square's side comes from the zone's shorter side, with a larger share in "top" than
// elsewhere. It is never under 8 pixels, even in a tiny zone.
Element Moteur::placer_icone(const domain::Calque& calque, const Zones& zones) const {
  const std::string position = calque.present("position") ? calque.texte("position") : "center";
  const Zone z = zone_nommee(zones, position);
  const double part = position == "top" ? 0.8 : 0.55;
  const int cote = std::max(8, entier(part * std::min(largeur_de_zone(z), hauteur_de_zone(z))));
  Element e = centre_dans("icone", calque, z, cote, cote);
  e.lutin = Lutin::de(*dessiner_icone(calque.texte("name"), cote, fort));
  e.entree = "spring";
  return e;
}

Element Moteur::placer_motif(const domain::Calque& calque, const Zones& zones) const {
  const std::string position = calque.present("position") ? calque.texte("position") : "right";
  const Zone z = zone_nommee(zones, position);
  const int cote = std::max(8, entier(0.9 * std::min(largeur_de_zone(z), hauteur_de_zone(z))));
  Element e = centre_dans("motif", calque, z, cote, cote);
  // Only the box is fixed here; no sprite is attached to the element.
  e.entree = "none";
  return e;
}

// The chart takes the whole zone. Its picture depends on time, so `courbe` draws it later from the
// layer kept in the element.
Element Moteur::placer_courbe(const domain::Calque& calque, Zone centre_) const {
  Element e =
      element_place("courbe", calque, centre_.x0, centre_.y0, largeur_de_zone(centre_), hauteur_de_zone(centre_));
  e.entree = "none";
  return e;
}

// Rebuilds the chart from the layer at each call and keeps nothing between calls. Time is counted
// from the element's start, and `decalage` moves the picture vertically without touching the
// element.
void Moteur::courbe(Image& image, const Element& element, double tau, double opacite, int decalage) const {
  if (tau < element.debut || opacite <= 0.01) return;
  const domain::Calque& calque = element.calque;
  medias::CourbeADessiner dessin;
  for (const auto& v : calque["values"]) dessin.valeurs.push_back(v.get<double>());
  dessin.decimales = calque.present("decimals") ? static_cast<int>(calque.nombre("decimals")) : 2;
  dessin.unite = calque.present("unit") ? calque.texte("unit") : "";
  dessin.debut = calque.present("start_label") ? calque.texte("start_label") : "";
  dessin.fin = calque.present("end_label") ? calque.texte("end_label") : "";
  // Doubled because `dessiner_courbe` draws on a canvas twice the element's size; after the
  // reduction these are 22 and 30 times the scale.
  dessin.etiquettes = police(theme.font, false, entier(2 * 22 * echelle));
  dessin.valeur = police(theme.number_font.value_or(theme.font), true, entier(2 * 30 * echelle));
  dessin.texte = domain::couleur(theme.text);
  dessin.accent = accent;
  dessin.fort = fort;
  dessin.echelle = echelle;
  const Image trace = medias::dessiner_courbe(dessin, element.largeur, element.hauteur, tau - element.debut);
  // As every element is pasted: from 0.99 the mask is taken as it is.
  adapters::coller(image, Lutin::de(trace), element.x, element.y + decalage, opacite < 0.99 ? opacite : 1.0);
}

Element Moteur::placer_visuel(const domain::Calque& calque, Zone droite, double debut) const {
  const std::string visuel = calque.present("visual") ? calque.texte("visual") : "icon";
  const auto [w, h] = medias::taille_du_visuel(visuel, largeur_de_zone(droite), hauteur_de_zone(droite), portrait);
  Element e = centre_dans("visuel", calque, droite, w, h);
  e.debut = debut;
  e.entree = "visuel";
  return e;
}

// The frame takes its size from the "before" photo alone, and both photos are brought to it so
// that they overlay exactly. The sprites are stored in order, before then after.
Element Moteur::placer_avant_apres(const domain::Calque& calque, Zone centre_) {
  const auto avant = photo_pour(calque.texte("before"), largeur_de_zone(centre_), hauteur_de_zone(centre_));
  const auto apres = photo_pour(calque.texte("after"), largeur_de_zone(centre_), hauteur_de_zone(centre_));
  const auto [w, h] = medias::cadre_avant_apres(avant->largeur, avant->hauteur, largeur_de_zone(centre_),
                                                hauteur_de_zone(centre_), portrait);
  const FontePartagee fonte = police(theme.font, true, px(32));
  const int marge = px(16);

  struct Cote {
    const Image& photo;
    std::string libelle;
    Rgba pastille;
    bool a_droite;
  };
  // The photos are held by reference: `avant` and `apres` must outlive this array. The labels go
  // to opposite top corners, "before" on the right and "after" on the left.
  const Cote cotes[] = {
      {*avant, calque.present("before_label") ? calque.texte("before_label") : "Avant", avec_alpha(encre, 220), true},
      {*apres, calque.present("after_label") ? calque.texte("after_label") : "Après", avec_alpha(fort), false},
  };
  Element e = centre_dans("avant_apres", calque, centre_, w, h);
  for (const Cote& cote : cotes) {
    Image image = couvrir(cote.photo, w, h);
    const Rgb teinte{cote.pastille.r, cote.pastille.g, cote.pastille.b};
    const Lutin texte = lutin_texte({medias::capitales(cote.libelle)}, *fonte, plus_lisible(teinte), Alignement::centre,
                                    echelle, {.ombre = false});
    const auto [lt, ht] = texte.taille();
    // The pill is px(20) wider than its text, which is pasted px(10) in. With w = 800, a margin of
    // 16 and a pill of 140, the pill starts at x = 644.
    Surface pastille(lt + px(20), ht);
    rectangle_arrondi(pastille, 0, 0, pastille.largeur(), pastille.hauteur(), px(8), cote.pastille);
    const int x = cote.a_droite ? w - marge - pastille.largeur() : marge;
    adapters::coller(image, Lutin::de(pastille.rgba()), x, marge);
    adapters::coller(image, texte, x + px(10), marge);
    // Rounded last, once the pill and its text are part of the picture.
    e.sous_lutins.push_back(Lutin::de(arrondir(image, 14 * echelle)));
  }
  e.entree = "fade";
  return e;
}

std::optional<Element> Moteur::placer_bandeau(const domain::Calque& calque, Zone zone_texte) const {
  const Rgb panneau = domain::couleur(theme.background);
  const Rgb texte = domain::couleur(theme.text);
  // The title keeps the theme's text colour if it reaches 4.5 on the panel, else takes the more
  // readable of white and `encre`. The subtitle takes the accent on the same condition, else the
  // title's colour, so the title must be settled first.
  const Rgb titre = domain::contraste(texte, panneau) >= 4.5 ? texte : plus_lisible(panneau);
  const Rgb sous_titre = domain::contraste(accent, panneau) >= 4.5 ? accent : titre;
  const double largeur_max = (portrait ? 0.95 : 0.62) * largeur_de_zone(zone_texte);
  const auto bandeau = medias::composer_bandeau(calque.texte("title"), calque.texte_optionnel("subtitle"),
                                                {theme.title_font.value_or(theme.font), theme.font},
                                                {panneau, titre, sous_titre, accent}, largeur_max, echelle);
  // The text is too long even at the smallest factor; the caller gets no element rather than a cut
  // text.
  if (!bandeau) return std::nullopt;
  // Set on the bottom left corner of the text zone: the top edge depends on the height just
  // composed.
  Element e = element_place("bandeau", calque, zone_texte.x0, zone_texte.y1 - bandeau->hauteur, bandeau->largeur,
                            bandeau->hauteur);
  e.entree = "bandeau";
  e.role = "lower_third";
  e.teinte = titre;
  // The bar comes first, the panel second; code that reads these sprites by index depends on that
  // order.
  e.sous_lutins = {bandeau->barre, bandeau->panneau};
  e.lignes = bandeau->lignes;
  return e;
}

}  // namespace orvalin::video::adapters
