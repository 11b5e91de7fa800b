/*
 * Draws vector pictograms, a ragged paint stroke and the edge of a sweep. Shape lists on a
 * 100-unit grid pass through dessiner_forme, either onto an enlarged canvas that is reduced and
 * kept, or straight onto the caller's canvas. Irregular outlines go from a text seed through
 * Generateur and profil_irregulier to lists of points. The mutable state shared between calls is
 * two byte-bounded memories, each behind its own mutex. Drawing happens outside those locks: look
 * up with chercher, draw on a miss, then hand out whatever garder returns.
 */
#include "video/adapters/dessin/pictogrammes.hpp"

#include <algorithm>
#include <cmath>
#include <list>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include <cairo.h>

#include "commun/commun.hpp"

namespace orvalin::video::adapters {

namespace {

using G = Forme::Genre;

Forme poly(std::vector<Point> points) { return {G::poly, std::move(points), {}, false}; }
Forme cercle_plein(double cx, double cy, double r) { return {G::circle, {}, {cx, cy, r}, false}; }
Forme anneau(double cx, double cy, double r, double e) { return {G::ring, {}, {cx, cy, r, e}, false}; }
Forme rect(double x0, double y0, double x1, double y1, double r) { return {G::rect, {}, {x0, y0, x1, y1, r}, false}; }
// Angles a0 and a1 stay in degrees. The person's shoulders use the box (16, 50)-(84, 122) from 180
// to 360, the upper half of an ellipse centred at (50, 86), so they end flat at y = 86.
Forme corde_de(double x0, double y0, double x1, double y1, double a0, double a1) {
  return {G::chord, {}, {x0, y0, x1, y1, a0, a1}, false};
}
Forme trait_de(std::vector<Point> points, double e) { return {G::line, std::move(points), {e}, false}; }
// Takes the shape by value and returns it flagged. It can only erase shapes listed before it, so
// its place in the list matters.
Forme coupe(Forme f) {
  f.coupe = true;
  return f;
}

// Ten corners, 36 degrees apart, clockwise from the top, alternating between radius 46 and radius
// 20.7. Corner 0 is (50, 8) and corner 5, an inner one, is (50, 74.7).
std::vector<Point> etoile() {
  std::vector<Point> coins;
  for (int i = 0; i < 10; ++i) {
    const double rho = i % 2 == 0 ? 46.0 : 0.45 * 46.0;
    const double a = std::numbers::pi * i / 5.0;
    coins.push_back({50.0 + rho * std::sin(a), 54.0 - rho * std::cos(a)});
  }
  return coins;
}

std::array<Pictogramme, 13> construire_les_icones() {
  // The ruler is a bar with eight notches cut from its top edge, centred at x = 14 to 84. Even
  // ones reach y = 52 and odd ones y = 44, giving long and short graduations.
  std::vector<Forme> regle{rect(4, 32, 96, 68, 5)};
  for (int i = 0; i < 8; ++i) {
    const double x = 14.0 + 10.0 * i;
    regle.push_back(coupe(rect(x - 2, 32, x + 2, i % 2 == 0 ? 52 : 44, 1)));
  }
  return {{
      {"house", {poly({{50, 8}, {94, 47}, {82, 47}, {82, 92}, {18, 92}, {18, 47}, {6, 47}}),
                 coupe(rect(41, 62, 59, 92, 3))}},
      {"tool", {poly({{16, 12}, {70, 12}, {88, 22}, {70, 32}, {16, 32}}), rect(38, 30, 52, 94, 6)}},
      {"clock", {anneau(50, 50, 42, 9), trait_de({{50, 24}, {50, 50}, {68, 62}}, 8)}},
      {"star", {poly(etoile())}},
      {"person", {cercle_plein(50, 26, 18), corde_de(16, 50, 84, 122, 180, 360)}},
      {"check", {trait_de({{16, 52}, {40, 76}, {86, 26}}, 13)}},
      {"phone", {rect(26, 4, 74, 96, 11), coupe(rect(32, 16, 68, 76, 3)), coupe(cercle_plein(50, 86, 4.5))}},
      {"pin", {cercle_plein(50, 38, 30), poly({{24, 52}, {76, 52}, {50, 96}}), coupe(cercle_plein(50, 38, 12))}},
      {"calendar",
       {rect(10, 16, 90, 92, 9), coupe(rect(18, 36, 82, 84, 3)), rect(26, 6, 36, 26, 4), rect(64, 6, 74, 26, 4),
        rect(26, 46, 40, 58, 2), rect(44, 46, 58, 58, 2), rect(62, 46, 76, 58, 2), rect(26, 64, 40, 76, 2),
        rect(44, 64, 58, 76, 2)}},
      {"ruler", std::move(regle)},
      {"shield", {poly({{50, 6}, {88, 18}, {86, 50}, {50, 94}, {14, 50}, {12, 18}}),
                  coupe(trait_de({{32, 50}, {45, 63}, {69, 36}}, 9))}},
      {"drop", {cercle_plein(50, 62, 28), poly({{50, 6}, {76, 52}, {24, 52}})}},
      {"bolt", {poly({{60, 4}, {20, 56}, {46, 56}, {36, 96}, {80, 40}, {54, 40}, {66, 4}})}},
  }};
}

// Stroke widths are whole canvas pixels, at least one.
double largeur_entiere(double x) { return std::max(1.0, std::nearbyint(x)); }

// Multiplies grid units by k to get canvas pixels: with k = 1.28, the grid centre 50 lands at 64.
// The layout of `v` depends on the genre, so a shape built with too few values would be read out
// of bounds.
void dessiner_forme(Surface& s, const Forme& f, double k, Rgba couleur) {
  const auto& v = f.v;
  std::vector<Point> points;
  points.reserve(f.points.size());
  for (const Point& p : f.points) points.push_back({p.x * k, p.y * k});
  switch (f.genre) {
    case G::poly:
      polygone(s, points, couleur);
      break;
    case G::circle:
      disque(s, v[0] * k, v[1] * k, v[2] * k, couleur);
      break;
    case G::ring:
      cercle(s, v[0] * k, v[1] * k, v[2] * k, largeur_entiere(v[3] * k), couleur);
      break;
    case G::rect:
      rectangle_arrondi(s, v[0] * k, v[1] * k, v[2] * k, v[3] * k, v[4] * k, couleur);
      break;
    case G::chord:
      // Only the box is scaled; multiplying the angles by k would change the arc itself.
      corde(s, v[0] * k, v[1] * k, v[2] * k, v[3] * k, v[4], v[5], couleur);
      break;
    case G::line: {
      const double e = largeur_entiere(v[0] * k);
      ligne(s, points, e, couleur, true);
      // A disc of half the stroke width rounds each end. The check matters because front() and
      // back() are undefined on an empty list.
      if (!points.empty()) {
        disque(s, points.front().x, points.front().y, e / 2, couleur);
        disque(s, points.back().x, points.back().y, e / 2, couleur);
      }
      break;
    }
  }
}

// A process-wide memory of pictures, bounded by bytes, least recently used
// first out. Two threads missing the same key may both compute it; the second
// insertion keeps the first picture (either is the same image).
class CacheDImages {
 public:
  explicit CacheDImages(std::size_t plafond) : plafond_(plafond) {}

  std::shared_ptr<const Image> chercher(const std::string& cle) {
    std::lock_guard verrou(verrou_);
    const auto it = index_.find(cle);
    if (it == index_.end()) return nullptr;
    // Splicing relinks the node without copying it, so the iterator stored in index_ stays valid
    // while the entry becomes the most recent.
    ordre_.splice(ordre_.begin(), ordre_, it->second);
    return it->second->second;
  }

  // Callers must use the returned picture, which may be the one another thread inserted first.
  // `image` must not be null, since its size is read here.
  std::shared_ptr<const Image> garder(const std::string& cle, std::shared_ptr<const Image> image) {
    std::lock_guard verrou(verrou_);
    if (const auto it = index_.find(cle); it != index_.end()) {
      ordre_.splice(ordre_.begin(), ordre_, it->second);
      return it->second->second;
    }
    if (image->octets() > plafond_) return image;  // never kept, never evicts the others for nothing
    ordre_.emplace_front(cle, image);
    index_.emplace(cle, ordre_.begin());
    octets_ += image->octets();
    // The new entry is at the front and fits the bound by itself, so this eviction can remove
    // older entries but not the one just added.
    evincer();
    return image;
  }

  EtatDuCache etat() const {
    std::lock_guard verrou(verrou_);
    return {index_.size(), octets_, plafond_};
  }

  void plafonner(std::size_t plafond) {
    std::lock_guard verrou(verrou_);
    plafond_ = plafond;
    evincer();
  }

 private:
  // The caller must already hold verrou_, which is not recursive. Evicting drops only the memory's
  // own reference, so a picture already handed out lives on with its holders.
  void evincer() {
    while (octets_ > plafond_ && !ordre_.empty()) {
      octets_ -= ordre_.back().second->octets();
      // The index entry goes first because its key is read from the list node that pop_back
      // destroys.
      index_.erase(ordre_.back().first);
      ordre_.pop_back();
    }
  }

  using Entree = std::pair<std::string, std::shared_ptr<const Image>>;
  mutable std::mutex verrou_;
  std::list<Entree> ordre_;                                             // guarded by verrou_; most recent first
  std::unordered_map<std::string, std::list<Entree>::iterator> index_;  // guarded by verrou_
  std::size_t octets_ = 0;                                              // guarded by verrou_
  std::size_t plafond_;                                                 // guarded by verrou_
};

// The function-local static is built on first use, and C++ makes that initialisation thread-safe.
CacheDImages& icones_gardees() {
  static CacheDImages cache(PLAFOND_DES_ICONES);
  return cache;
}

CacheDImages& traces_gardees() {
  static CacheDImages cache(PLAFOND_DES_TRACES);
  return cache;
}

std::string cle_de_couleur(Rgb c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// Expects a digit or a lowercase letter a to f: 'c' gives 12. Other characters are not detected.
int hex(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// k must lie between 1 and 63, because a shift by 64 bits is undefined. The callers here use 7 and
// 45.
std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

const std::array<Pictogramme, 13>& ICONES() {
  static const std::array<Pictogramme, 13> icones = construire_les_icones();
  return icones;
}

// The pointer refers to the static table, so it stays valid for the life of the process and must
// not be freed.
const Pictogramme* pictogramme(std::string_view nom) {
  for (const Pictogramme& p : ICONES()) {
    if (p.nom == nom) return &p;
  }
  return nullptr;
}

std::shared_ptr<const Image> dessiner_icone(std::string_view nom, int taille, Rgb teinte) {
  const Pictogramme* picto = pictogramme(nom);
  if (picto == nullptr) throw std::invalid_argument("pictogramme inconnu : " + std::string(nom));
  // Clamped before the key is made, so sizes 0 and 1 share one entry.
  taille = std::max(1, taille);
  const std::string cle = std::string(nom) + "|" + std::to_string(taille) + "|" + cle_de_couleur(teinte);
  if (auto image = icones_gardees().chercher(cle)) return image;

  // A size of 32 gives a 128-pixel canvas and k = 1.28. Stroke widths are rounded on this large
  // canvas, so after reduction they can be a fraction of a pixel.
  Surface toile(SUR_DES_PICTOGRAMMES * taille, SUR_DES_PICTOGRAMMES * taille);
  const double k = SUR_DES_PICTOGRAMMES * taille / 100.0;
  for (const Forme& f : picto->formes) dessiner_forme(toile, f, k, f.coupe ? TRANSPARENT : avec_alpha(teinte));
  return icones_gardees().garder(cle, std::make_shared<const Image>(toile.reduite(taille, taille)));
}

void poser_icone(Surface& toile, std::string_view nom, int x, int y, int cote, Rgb teinte) {
  const Pictogramme* picto = pictogramme(nom);
  if (picto == nullptr) throw std::invalid_argument("pictogramme inconnu : " + std::string(nom));
  // Tested after the name, so an unknown name throws even when there is nothing to draw.
  if (cote <= 0) return;
  cairo_t* d = toile.d();
  cairo_save(d);
  // The group is only as large as the clip: the pictogram's own box.
  cairo_rectangle(d, x, y, cote, cote);
  // The clip is set in canvas coordinates, before the translation, and must precede the group,
  // whose size follows it.
  cairo_clip(d);
  // Shapes collect on a temporary surface, so a transparent cut clears paint there and leaves the
  // canvas behind it untouched. Popping the group also restores the state saved at the push, which
  // undoes the translation before the paint.
  cairo_push_group(d);
  cairo_translate(d, x, y);
  const double k = cote / 100.0;
  for (const Forme& f : picto->formes) dessiner_forme(toile, f, k, f.coupe ? TRANSPARENT : avec_alpha(teinte));
  cairo_pop_group_to_source(d);
  cairo_set_operator(d, CAIRO_OPERATOR_OVER);
  cairo_paint(d);
  cairo_restore(d);
}

// The 64 hexadecimal digits of the digest fill four 64-bit words, 16 digits each, most significant
// first. Changing this order would change every seeded edge.
Generateur::Generateur(std::string_view graine) {
  const std::string empreinte = commun::sha256_hex(graine);
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint64_t mot = 0;
    for (std::size_t j = 0; j < 16; ++j) mot = (mot << 4) | static_cast<std::uint64_t>(hex(empreinte[i * 16 + j]));
    etat_[i] = mot;
  }
  // xoshiro's one forbidden state; a digest of zeros is out of reach, but the
  // guard costs nothing.
  if (etat_ == std::array<std::uint64_t, 4>{}) etat_[0] = 1;
}

std::uint64_t Generateur::suivant() {
  // The result and `t` are both taken from etat_[1] before it changes; the updates below also
  // depend on their order.
  const std::uint64_t resultat = rotl(etat_[1] * 5, 7) * 9;
  const std::uint64_t t = etat_[1] << 17;
  etat_[2] ^= etat_[0];
  etat_[3] ^= etat_[1];
  etat_[1] ^= etat_[2];
  etat_[0] ^= etat_[3];
  etat_[2] ^= t;
  etat_[3] = rotl(etat_[3], 45);
  return resultat;
}

// Keeps the top 53 bits, what a double holds exactly, and scales them by 2^-53. The largest result
// is 1 - 2^-53, so 1 is never reached.
double Generateur::uniforme() { return static_cast<double>(suivant() >> 11) * 0x1.0p-53; }

std::vector<double> profil_irregulier(int n, std::string_view graine, double amplitude) {
  Generateur alea(graine);
  std::vector<double> valeurs;
  // A negative n is brought to zero here, since casting it to size_t would ask for a huge
  // reservation; the result is then empty.
  valeurs.reserve(static_cast<std::size_t>(std::max(0, n)));
  for (int i = 0; i < n; ++i) valeurs.push_back((alea.uniforme() - 0.5) * 2.0 * amplitude);
  return valeurs;
}

std::shared_ptr<const Image> trace_de_peinture(int largeur, int hauteur, Rgb teinte, std::string_view graine) {
  const int W = std::max(1, largeur);
  const int H = std::max(1, hauteur);
  // The seed comes last and the fields before it are numeric, so a separator inside the seed
  // cannot make two keys collide.
  const std::string cle =
      std::to_string(W) + "x" + std::to_string(H) + "|" + cle_de_couleur(teinte) + "|" + std::string(graine);
  if (auto image = traces_gardees().chercher(cle)) return image;

  const int p = std::max(6, W / 40);
  // Two extra points carry the outline past the right side: W = 1000 gives p = 25 and n = 42, so
  // the last x is 1025.
  const int n = W / p + 2;
  const std::string g(graine);
  // Suffixes give the top edge, the bottom edge and the streaks independent draws from one seed.
  // With offsets within 0.07 H, the top stays between 0.01 H and 0.15 H and the bottom between
  // 0.85 H and 0.99 H, so they never cross.
  const auto haut = profil_irregulier(n, g + "h", 0.07 * H);
  const auto bas = profil_irregulier(n, g + "b", 0.07 * H);
  std::vector<Point> contour;
  contour.reserve(2 * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) contour.push_back({double(i) * p, 0.08 * H + haut[i]});
  // Walked from right to left so that the outline closes as one band instead of crossing itself.
  for (int i = n - 1; i >= 0; --i) contour.push_back({double(i) * p, 0.92 * H + bas[i]});
  Surface toile(W, H);
  polygone(toile, contour, avec_alpha(teinte));
  Image trace = toile.rgba();

  // Moves a channel 12 % of the way to white: 100 becomes 118.6, rounded to 119, and 255 stays
  // 255.
  const auto eclaircir = [](int c) { return std::min(255, static_cast<int>(std::nearbyint(c + (255 - c) * 0.12))); };
  const std::array<int, 3> clair{eclaircir(teinte.r), eclaircir(teinte.g), eclaircir(teinte.b)};

  // The streaks' mask: five rectangles of value 70 on black.
  Image masque = Image::vide(W, H, 1);
  Generateur alea(g + "s");
  for (int i = 0; i < 5; ++i) {
    // Each streak takes four draws in a fixed order: height, thickness, left end, right end.
    // Reordering them would alter the picture for a given seed.
    const double y = H * (0.2 + 0.6 * alea.uniforme());
    const double epaisseur = std::max(2.0, std::nearbyint(0.03 * H * alea.uniforme()));
    const double gauche = 0.05 * W * alea.uniforme();
    const double droite = W * (0.7 + 0.3 * alea.uniforme());
    const int y0 = std::clamp(static_cast<int>(std::nearbyint(y)), 0, H);
    const int y1 = std::clamp(static_cast<int>(std::nearbyint(y + epaisseur)), 0, H);
    const int x0 = std::clamp(static_cast<int>(std::nearbyint(gauche)), 0, W);
    const int x1 = std::clamp(static_cast<int>(std::nearbyint(droite)), 0, W);
    // The left end is at most 0.05 W and the right end at least 0.7 W, so the range is never
    // reversed. Overlapping streaks write the same 70 again and do not get lighter.
    for (int yy = y0; yy < y1; ++yy) std::fill(masque.ligne(yy) + x0, masque.ligne(yy) + x1, std::uint8_t{70});
  }

  // The light tint laid over the band where it is opaque, at the mask's alpha.
  for (int y = 0; y < H; ++y) {
    std::uint8_t* px = trace.ligne(y);
    const std::uint8_t* m = masque.ligne(y);
    for (int x = 0; x < W; ++x, px += 4) {
      // Partly transparent pixels along the ragged edge keep their colour; alpha is never modified
      // here.
      if (m[x] == 0 || px[3] != 255) continue;
      // Integer blend, with 127 added to round to nearest: a channel of 100 under a light tint of
      // 119 at 70 gives 26957 / 255, so 105.
      for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>((px[c] * (255 - m[x]) + clair[c] * m[x] + 127) / 255);
    }
  }
  return traces_gardees().garder(cle, std::make_shared<const Image>(std::move(trace)));
}

// Returns an open line, not a closed shape, with offsets on either side of zero that the caller
// must place. It is recomputed on each call, and the same arguments give the same edge.
std::vector<Point> bord_de_balayage(int hauteur, std::string_view graine, double amplitude) {
  const int h = std::max(1, hauteur);
  const int p = std::max(8, h / 30);
  // A height of 1080 gives p = 36 and n = 32, so the last point is at y = 1116, below the frame's
  // bottom.
  const int n = h / p + 2;
  const auto decalages = profil_irregulier(n, graine, amplitude);
  std::vector<Point> bord;
  bord.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) bord.push_back({decalages[i], double(i) * p});
  return bord;
}

EtatDuCache cache_des_icones() { return icones_gardees().etat(); }
EtatDuCache cache_des_traces() { return traces_gardees().etat(); }
// A bound of zero empties the memory; later pictures are still drawn and returned, but not kept.
void plafonner_le_cache_des_icones(std::size_t octets) { icones_gardees().plafonner(octets); }
void plafonner_le_cache_des_traces(std::size_t octets) { traces_gardees().plafonner(octets); }

}  // namespace orvalin::video::adapters
