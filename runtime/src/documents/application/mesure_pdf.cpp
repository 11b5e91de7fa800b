/*
 * Measures the layout of a PDF from a sample of its pages, combining what the file paints with
 * what a render of the page shows. mesurer_le_pdf opens the session and runs one Mesure; Releve
 * fills a Page per sampled page, then couleurs_aux_pixels, blocs_visibles and the votes of
 * Mesure::mesurer run in that order, since blocks need the visible colours and the votes need the
 * blocks. Traits are decided by weight tables in which the first key met wins a tie, so reading
 * order counts. A passed deadline or an engine failure travels up as Arretee or Echec and becomes
 * an error result in mesurer_le_pdf.
 */
#include "documents/application/mesure_pdf.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "documents/application/mesure_word.hpp"
#include "documents/domain/theme.hpp"
#include "knowledge/knowledge.hpp"

namespace orvalin::documents::application::mesure_pdf {

namespace fs = std::filesystem;
using domain::copie::claire;
using domain::copie::ecart;
using domain::copie::teintee;
using domain::copie::vive;
using Horloge = std::chrono::steady_clock;

namespace {

// Doubles as a marker, compared as text: couleurs_aux_pixels replaces this exact colour by the one
// the render shows, and the cover leaves out shapes that still carry it.
constexpr const char* BLANC_DU_FICHIER = "#FFFFFF";

// The deadline passed: the measure stops wherever it is.
struct Arretee {};
// The engine failed on a page: the measure stops with its reason.
struct Echec {
  commun::Erreur erreur;
};

// Rounded to the nearest whole number, ties to even, as everywhere in this measure.
long long entier(double v) { return static_cast<long long>(std::nearbyint(v)); }
// Gives sizes that differ only by noise the same key in the size table: 10.98 and 11.02 both
// become 11.0.
double au_dixieme(double v) { return std::nearbyint(v * 10.0) / 10.0; }


std::string couleur_de(const knowledge::Couleur& c) {
  // Channels are fractions from 0 to 1: 0.5 gives 127.5, a tie that goes to the even 128.
  return domain::couleur_hexa(static_cast<int>(entier(c.r * 255.0)), static_cast<int>(entier(c.g * 255.0)),
             static_cast<int>(entier(c.b * 255.0)));
}

// Channel i is the two hex digits at 1 + 2i, after the "#": in "#1A2B3C" channel 1 is "2B", so 43.
// The text must be long enough and hold hex digits there, or the standard library throws.
int canal(std::string_view couleur, int i) { return std::stoi(std::string(couleur.substr(1 + 2 * i, 2)), nullptr, 16); }
bool blanche(std::string_view couleur, int seuil) {
  // The length test comes first so that an empty colour, as bord_gauche can be, answers no instead
  // of making canal throw.
  return couleur.size() == 7 && canal(couleur, 0) >= seuil && canal(couleur, 1) >= seuil && canal(couleur, 2) >= seuil;
}

// A weight table that keeps its keys in the order first met: the first reached wins a tie.
template <typename Cle>
class Table {
 public:
  void ajouter(const Cle& cle, double poids) {
    const auto [it, nouvelle] = index_.try_emplace(cle, entrees_.size());
    if (nouvelle)
      entrees_.emplace_back(cle, poids);
    else
      entrees_[it->second].second += poids;
  }
  // The entries heaviest first, the first n of them (all when n is 0).
  std::vector<std::pair<Cle, double>> premieres(std::size_t n = 0) const {
    auto tries = entrees_;
    // The sort has to be stable: with std::sort, two keys of equal weight could come out in either
    // order and the first met would no longer win.
    std::stable_sort(tries.begin(), tries.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (n > 0 && tries.size() > n) tries.resize(n);
    return tries;
  }
  std::optional<Cle> premiere() const {
    auto p = premieres(1);
    if (p.empty()) return std::nullopt;
    return p.front().first;
  }
  double total() const {
    double t = 0;
    for (const auto& e : entrees_) t += e.second;
    return t;
  }
  // An absent key weighs 0 and is not inserted, so asking never changes the order of the entries.
  double de(const Cle& cle) const {
    const auto it = index_.find(cle);
    return it == index_.end() ? 0.0 : entrees_[it->second].second;
  }
  bool vide() const { return entrees_.empty(); }

 private:
  std::vector<std::pair<Cle, double>> entrees_;
  // Positions into entrees_. They stay right because entrees_ is only appended to and premieres
  // sorts a copy.
  std::map<Cle, std::size_t> index_;
};

// --- What a page carries ----------------------------------------------------------

struct Caractere {
  double taille = 0;
  std::string police;
  int drapeaux = 0;
  std::string couleur;
  // In points with y rising from the bottom of the page, unlike Rectangle and Colonne, which hold
  // page fractions measured from the top-left corner.
  knowledge::Boite boite;
  char32_t code = 0;
};

// A column rule: x, top, bottom, page fractions from the top-left corner.
struct Colonne {
  double x = 0;
  double haut = 0;
  double bas = 0;
};

// Keeps the header verdict beside the shape until Releve::finir has added up the rows; the page
// itself receives only the rectangle.
struct Aplat {
  Rectangle r;
  bool candidat_d_en_tete = false;
};

// The counts are per page. en_tetes counts whole header rows rather than cells, and a thin
// vertical can appear in colonnes without being counted in verticaux, which asks for a minimum
// height.
struct Objets {
  std::vector<Rectangle> aplats;
  std::vector<Rectangle> images;
  int courbes = 0;
  int horizontaux = 0;
  int verticaux = 0;
  int en_tetes = 0;
  std::vector<Colonne> colonnes;
};

struct Page {
  int indice = 0;
  double largeur = 0;
  double hauteur = 0;
  std::vector<Caractere> caracteres;
  Objets objets;
  std::vector<Rectangle> blocs;  // visible blocks, once the colours are seen
  // Set by mesurer for pages after the first, and left empty when the four corners do not show one
  // colour.
  std::optional<std::string> sol;
};

// Decodes UTF-8 into code points; a broken sequence is skipped.
std::vector<char32_t> points_de_code(std::string_view t) {
  std::vector<char32_t> sortie;
  for (std::size_t i = 0; i < t.size();) {
    const auto c = static_cast<unsigned char>(t[i]);
    // The high bits of the lead byte give the length. For C3 A9, 0xC3 >> 5 is 6, so two bytes:
    // 0xC3 & 0x1F leaves 3, shifted by 6 and joined with 0x29 gives U+00E9.
    const int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A stray continuation byte, or a sequence cut off by the end of the text, advances by a
    // single byte so that reading resumes at the next possible lead byte.
    if (n == 0 || i + n > t.size()) {
      ++i;
      continue;
    }
    char32_t u = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n; ++k) u = (u << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3F);
    sortie.push_back(u);
    i += n;
  }
  return sortie;
}

// A font name is bytes in the file: read as Latin-1, as the PDF engines report it.
std::string nom_de_police(std::string_view octets) {
  std::string nom;
  // Only the first 256 bytes are read, which bounds the length of a name that comes from the file.
  for (const char o : octets.substr(0, 256)) {
    const auto c = static_cast<unsigned char>(o);
    if (c < 0x80) {
      nom += static_cast<char>(c);
    } else {
      // Latin-1 codes equal the Unicode ones, so two UTF-8 bytes are enough: 0xE9 becomes C3 A9.
      nom += static_cast<char>(0xC0 | (c >> 6));
      nom += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return nom;
}

bool est_une_lettre(char32_t c) {
  // 0xD7 and 0xF7 are the multiplication and division signs, which sit among the accented letters.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}
bool est_une_capitale(char32_t c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return true;
  // In this range an even code is taken as a capital: U+0152 counts, its small form U+0153 does
  // not.
  return c >= 0x100 && c <= 0x17F && c % 2 == 0;
}

// Radius of a rounded rectangle, in points, from the points of its path.
double rayon(const std::vector<knowledge::SegmentDeTrace>& segments, double largeur_en_points) {
  if (segments.empty()) return 0.0;
  // The path may use its own units, so the radius is found in those units and scaled at the end.
  // On a path 100 wide whose top edge starts 10 from the left and whose left edge stops 10 from
  // the top, the radius is 10; in a box 200 points wide that is 20 points.
  double gauche = HUGE_VAL, droite = -HUGE_VAL, haut = -HUGE_VAL;
  for (const auto& s : segments) {
    gauche = std::min(gauche, s.x);
    droite = std::max(droite, s.x);
    haut = std::max(haut, s.y);
  }
  const double etendue = droite - gauche;
  double x_en_haut = HUGE_VAL, y_a_gauche = -HUGE_VAL;
  for (const auto& s : segments) {
    // Points within ARRONDI_DES_POINTS of an edge count as lying on it. The leftmost point on the
    // top edge and the highest on the left edge mark where the rounded corner starts and ends.
    if (std::abs(s.y - haut) <= ARRONDI_DES_POINTS) x_en_haut = std::min(x_en_haut, s.x);
    if (std::abs(s.x - gauche) <= ARRONDI_DES_POINTS) y_a_gauche = std::max(y_a_gauche, s.y);
  }
  // Written as a negation so that a NaN extent is refused along with zero, which would otherwise
  // be a division by zero below.
  if (!(etendue > 0) || x_en_haut == HUGE_VAL || y_a_gauche == -HUGE_VAL) return 0.0;
  return std::min(x_en_haut - gauche, haut - y_a_gauche) * largeur_en_points / etendue;
}

// Collects a page's characters and objects as the engine plays its content.
class Releve final : public knowledge::VisiteurDePage {
 public:
  explicit Releve(Page& page) : page_(page) {}

  bool veut_les_caracteres() const override { return true; }
  bool veut_les_formes() const override { return true; }
  // Forms are read at any depth: the engine's own nesting limit stops a loop.
  int profondeur_max() const override { return INT_MAX; }

  void caractere(const knowledge::CaractereDeFlux& c) override {
    // One character of the stream can carry several code points, such as a ligature's letters;
    // each becomes an entry of its own with the same box and font, and so has its own vote.
    for (const char32_t u : points_de_code(c.texte)) {
      // Spaces and control codes leave no ink; kept, they would weigh on the votes for size, font
      // and colour.
      if (u <= 32) continue;
      page_.caracteres.push_back(
          Caractere{au_dixieme(c.taille), nom_de_police(c.police), c.drapeaux, couleur_de(c.couleur), c.boite, u});
    }
  }

  void image(const knowledge::ImageDeFlux& i) override {
    if (const auto r = rectangle(i.boite)) page_.objets.images.push_back(*r);
  }

  void ombrage(const knowledge::OmbrageDeFlux& o) override {
    auto r = rectangle(o.boite);
    if (!r) return;
    // A gradient reads as white in the file: its colour is read from the render.
    r->couleur = BLANC_DU_FICHIER;
    aplats_.push_back({*r, false});
  }

  void trace(const knowledge::TraceDeFlux& t) override {
    const double W = page_.largeur, H = page_.hauteur;
    // Clipped here rather than through rectangle(), which refuses a box without width or height:
    // hairlines must still be counted below.
    const double x0 = std::max(0.0, t.boite.gauche), x1 = std::min(W, t.boite.droite);
    const double y0 = std::max(0.0, t.boite.bas), y1 = std::min(H, t.boite.haut);
    const double l = x1 - x0, h = y1 - y0;
    // Recorded at whatever height and without returning, because cellule also needs the short
    // rules that a table drawn row by row leaves.
    if (l <= 2.0 && h > 0) page_.objets.colonnes.push_back({x0 / W, 1 - y1 / H, 1 - y0 / H});
    // On a page 595 points wide, a horizontal rule spans at least 148.75 points and is at most 2
    // thick. Returning keeps a filled rule from also being taken for a flat shape.
    if (l >= 0.25 * W && h <= 2.0) {
      ++page_.objets.horizontaux;
      return;
    }
    if (l <= 2.0 && h >= 0.015 * H) {
      ++page_.objets.verticaux;
      return;
    }
    auto r = rectangle(t.boite);
    // Unfilled traces and faint fills stop here: opacity 0.5 gives 127.5 and is dropped, 0.51
    // gives 130.05 and stays.
    if (!r || !t.remplissage || t.opacite_du_remplissage * 255.0 < 128.0) return;
    int beziers = 0, droits = 0;
    for (const auto& s : t.segments) {
      if (s.sorte == knowledge::SorteDeSegment::BEZIER) ++beziers;
      if (s.sorte == knowledge::SorteDeSegment::LIGNE) ++droits;
    }
    r->couleur = couleur_de(*t.remplissage);
    // A rounded rectangle has four curved corners but also four straight sides, so it is not a
    // curved shape; a circle made of Béziers alone is.
    r->courbe = beziers > 0 && droits < 4;
    // The width passed is that of the unclipped box, because rayon divides by the extent of the
    // whole path; a clipped width would shrink the radius of a shape running off the page.
    r->rayon = beziers > 0 ? rayon(t.segments, t.boite.droite - t.boite.gauche) : 0.0;
    r->translucide = t.transparent;
    // Only large, vivid shapes with at least 8 segments count as decorative.
    if (r->courbe && vive(r->couleur) && r->aire() >= 0.01 && t.segments.size() >= 8) ++page_.objets.courbes;
    // A header cell is a dark straight shape between 1.2 and 5 percent of the page height, about
    // 10 to 42 points on a page 842 points high.
    const bool candidat = !r->courbe && !claire(r->couleur) && r->hauteur >= 0.012 && r->hauteur <= 0.05;
    aplats_.push_back({*r, candidat});
  }

  // The header bands and shadows, once the page is played.
  void finir() {
    // The cells of one header row are painted separately, so widths are added up by position and
    // height in 200ths of the page. Three cells of width 0.25 at y 0.30 and height 0.03 share the
    // key (60, 6) and total 0.75, which is then held against LARGEUR_D_EN_TETE.
    Table<std::pair<long long, long long>> rangees;
    for (const auto& a : aplats_)
      if (a.candidat_d_en_tete) rangees.ajouter({entier(a.r.y * 200.0), entier(a.r.hauteur * 200.0)}, a.r.largeur);
    for (const auto& [cle, largeur] : rangees.premieres())
      if (largeur >= LARGEUR_D_EN_TETE) ++page_.objets.en_tetes;
    // Must come before the loop below, which moves the rectangles out of aplats_.
    ombres();
    for (auto& a : aplats_) page_.objets.aplats.push_back(std::move(a.r));
  }

 private:
  std::optional<Rectangle> rectangle(const knowledge::Boite& b) const {
    const double W = page_.largeur, H = page_.hauteur;
    // An infinite box would be clipped to the page edges and pass for a shape covering the whole
    // page.
    if (!std::isfinite(b.gauche) || !std::isfinite(b.droite) || !std::isfinite(b.bas) || !std::isfinite(b.haut))
      return std::nullopt;
    const double x0 = std::max(0.0, b.gauche), x1 = std::min(W, b.droite);
    const double y0 = std::max(0.0, b.bas), y1 = std::min(H, b.haut);
    // Nothing is returned for a box that is empty or lies wholly off the page, so the rectangles
    // kept have a positive area.
    if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
    Rectangle r;
    r.x = x0 / W;
    // Turns the y axis over: a box whose top is at 700 on a page 800 high starts at 1 - 700/800 =
    // 0.125 from the top.
    r.y = 1 - y1 / H;
    r.largeur = (x1 - x0) / W;
    r.hauteur = (y1 - y0) / H;
    return r;
  }

  // A shadow is a translucent shape painted earlier than an opaque one and reaching slightly
  // beyond it, hence the inner loop stops at i and relies on aplats_ being in painting order.
  void ombres() {
    const double W = page_.largeur, H = page_.hauteur;
    for (std::size_t i = 0; i < aplats_.size(); ++i) {
      Rectangle& o = aplats_[i].r;
      if (o.translucide) continue;
      for (std::size_t j = 0; j < i; ++j) {
        const Rectangle& t = aplats_[j].r;
        if (!t.translucide) continue;
        // How far the translucent shape sticks out on the left, right, top and bottom, in points.
        // With 0, 4, 0 and 4 it covers the shape and its largest overhang, 4, is held against
        // OMBRE_MIN and OMBRE_MAX; an overhang below -1 means it leaves part of the shape
        // uncovered.
        const std::array<double, 4> debords{(o.x - t.x) * W, (t.x + t.largeur - o.x - o.largeur) * W, (o.y - t.y) * H,
                                            (t.y + t.hauteur - o.y - o.hauteur) * H};
        if (*std::min_element(debords.begin(), debords.end()) < -1.0) continue;
        const double plus = *std::max_element(debords.begin(), debords.end());
        if (plus > OMBRE_MIN && plus <= OMBRE_MAX) {
          o.ombre = true;
          break;
        }
      }
    }
  }

  Page& page_;
  std::vector<Aplat> aplats_;
};

// --- What a render shows ------------------------------------------------------------

struct Dominante {
  std::string couleur;
  bool degrade = false;
};

// The most frequent colour of a pixel area, and whether opposite sides of it differ enough to be a
// gradient. The area may reach outside the image, since it is clipped first; less than 2 pixels
// either way gives nothing.
std::optional<Dominante> dominante(const knowledge::ImageRgb& image, double x0, double y0, double x1, double y1) {
  const int gx = static_cast<int>(std::clamp<long long>(entier(x0), 0, image.largeur));
  const int gy = static_cast<int>(std::clamp<long long>(entier(y0), 0, image.hauteur));
  const int dx = static_cast<int>(std::clamp<long long>(entier(x1), 0, image.largeur));
  const int dy = static_cast<int>(std::clamp<long long>(entier(y1), 0, image.hauteur));
  const int l = dx - gx, h = dy - gy;
  if (l < 2 || h < 2) return std::nullopt;
  // Samples about 4000 pixels whatever the size: 400 by 300 gives sqrt(30), rounded to a step of
  // 5, hence 80 by 60 samples.
  const int pas = static_cast<int>(std::max(1LL, entier(std::sqrt(static_cast<double>(l) * h / 4000.0))));
  // Rounded up so that the last partial step is sampled too; the last sample still falls inside
  // the area.
  const int colonnes = std::max(1, (l + pas - 1) / pas), rangees = std::max(1, (h + pas - 1) / pas);
  std::map<int, std::size_t> rang_du_bac;
  struct Bac {
    long long n = 0, r = 0, v = 0, b = 0;
  };
  std::vector<Bac> bacs;
  std::vector<std::array<int, 3>> grille(static_cast<std::size_t>(colonnes) * rangees);
  for (int j = 0; j < rangees; ++j) {
    for (int i = 0; i < colonnes; ++i) {
      const std::uint8_t* p =
          image.pixels.data() + (static_cast<std::size_t>(gy + j * pas) * image.largeur + gx + i * pas) * 3;
      grille[static_cast<std::size_t>(j) * colonnes + i] = {p[0], p[1], p[2]};
      // Bins of 16 levels per channel put neighbouring shades together. The result is the mean of
      // the winning bin's own pixels, so a perfectly flat colour comes back exactly.
      const int cle = (p[0] / 16) * 256 + (p[1] / 16) * 16 + p[2] / 16;
      const auto [it, nouveau] = rang_du_bac.try_emplace(cle, bacs.size());
      if (nouveau) bacs.emplace_back();
      Bac& bac = bacs[it->second];
      ++bac.n;
      bac.r += p[0];
      bac.v += p[1];
      bac.b += p[2];
    }
  }
  // Bins are in the order first met and the comparison is strict, so a tie goes to the first one
  // reached.
  const Bac* meilleur = &bacs.front();
  for (const Bac& bac : bacs)
    if (bac.n > meilleur->n) meilleur = &bac;
  const auto moyenne = [](long long somme, long long n) {
    return static_cast<int>(entier(static_cast<double>(somme) / n));
  };
  Dominante d{
      domain::couleur_hexa(moyenne(meilleur->r, meilleur->n), moyenne(meilleur->v, meilleur->n), moyenne(meilleur->b, meilleur->n)),
      false};
  // The range must hold at least one sample, because the sum is divided by their number; the
  // minimum of 6 columns or rows below gives each outer third at least two.
  const auto moyenne_de = [&](int i0, int i1, int j0, int j1) {
    std::array<long long, 3> s{};
    long long n = 0;
    for (int j = j0; j < j1; ++j)
      for (int i = i0; i < i1; ++i) {
        const auto& p = grille[static_cast<std::size_t>(j) * colonnes + i];
        for (int c = 0; c < 3; ++c) s[c] += p[c];
        ++n;
      }
    return domain::couleur_hexa(moyenne(s[0], n), moyenne(s[1], n), moyenne(s[2], n));
  };
  // Both ends must be vivid, so a colour fading to grey or white is not reported as a gradient
  // here.
  const auto contraste = [](const std::string& a, const std::string& b) {
    return vive(a) && vive(b) && ecart(a, b) >= domain::copie::MEME_COULEUR;
  };
  // Compares the left third with the right third, then the top with the bottom; either contrast is
  // enough.
  if (colonnes >= 6 &&
      contraste(moyenne_de(0, colonnes / 3, 0, rangees), moyenne_de(colonnes - colonnes / 3, colonnes, 0, rangees)))
    d.degrade = true;
  if (rangees >= 6 &&
      contraste(moyenne_de(0, colonnes, 0, rangees / 3), moyenne_de(0, colonnes, rangees - rangees / 3, rangees)))
    d.degrade = true;
  return d;
}

struct BoitePx {
  double x0, y0, x1, y1;
};
BoitePx en_pixels(const Rectangle& r, const knowledge::ImageRgb& image) {
  return {r.x * image.largeur, r.y * image.hauteur, (r.x + r.largeur) * image.largeur,
          (r.y + r.hauteur) * image.hauteur};
}

// The share of a that lies under par, so the order of arguments matters: a 0.2 by 0.2 box inside a
// full page gives 1, the page against that box gives 0.04.
double couvert(const Rectangle& a, const Rectangle& par) {
  const double l = std::min(a.x + a.largeur, par.x + par.largeur) - std::max(a.x, par.x);
  const double h = std::min(a.y + a.hauteur, par.y + par.hauteur) - std::max(a.y, par.y);
  if (l <= 0 || h <= 0 || a.aire() <= 0) return 0.0;
  return l * h / a.aire();
}

// The scale of a render of the measure, lowered for a page too large for PIXELS_DE_MESURE_MAX.
double echelle_pour(const Page& page, double echelle) {
  const double pixels = page.largeur * echelle * page.hauteur * echelle;
  // Pixels grow with the square of the scale, so this root is the scale at which the render has
  // exactly PIXELS_DE_MESURE_MAX pixels before rounding.
  return pixels <= PIXELS_DE_MESURE_MAX ? echelle : std::sqrt(PIXELS_DE_MESURE_MAX / (page.largeur * page.hauteur));
}

// Marks white boxes lying on a tinted ground as cards and finds the colour of their border. It
// needs the visible colours, so couleurs_aux_pixels calls it last.
void cartes(Page& page, const knowledge::ImageRgb& image) {
  for (auto& r : page.objets.aplats) {
    if (r.courbe || r.aire() < 0.01 || r.aire() >= 0.5 || r.visible.empty() || !blanche(r.visible, BLANC_MIN)) continue;
    // A white shape largely hidden by a picture is not treated as a card.
    if (std::any_of(page.objets.images.begin(), page.objets.images.end(),
                    [&](const Rectangle& i) { return couvert(r, i) > PHOTO_SUR_CARTE; }))
      continue;
    const BoitePx b = en_pixels(r, image);
    // Strips 4 pixels wide just outside the left, right and bottom sides. The 1 pixel gap avoids
    // the blended pixels of the edge, and the strips stop short of the corners; the top is not
    // sampled.
    const std::array<BoitePx, 3> bandes{BoitePx{b.x0 - 5, b.y0 + 4, b.x0 - 1, b.y1 - 4},
                                        BoitePx{b.x1 + 1, b.y0 + 4, b.x1 + 5, b.y1 - 4},
                                        BoitePx{b.x0 + 4, b.y1 + 1, b.x1 - 4, b.y1 + 5}};
    // All three strips must show a light colour that is not white. A strip falling outside the
    // image has no dominant colour, so a box against the page edge is not a card.
    const bool sur_un_fond = std::all_of(bandes.begin(), bandes.end(), [&](const BoitePx& s) {
      const auto d = dominante(image, s.x0, s.y0, s.x1, s.y1);
      return d && claire(d->couleur) && !blanche(d->couleur, BLANC_MIN);
    });
    if (!sur_un_fond) continue;
    // The border is the shape's own file colour when that is strong although the render shows
    // white, otherwise the first strong, vivid shape that covers the box almost entirely.
    std::string bord;
    if (vive(r.couleur) && !claire(r.couleur)) bord = r.couleur;
    for (const auto& autre : page.objets.aplats) {
      if (!bord.empty()) break;
      if (&autre != &r && couvert(r, autre) >= EMPILEE && vive(autre.couleur) && !claire(autre.couleur))
        bord = autre.couleur;
    }
    // Without a border the visible white is stored, so a filled carte marks the card in both
    // cases.
    r.carte = bord.empty() ? r.visible : bord;
  }
}

// The colours the page's straight shapes really show; the number of gradients seen.
int couleurs_aux_pixels(Page& page, knowledge::DocumentPdf& document) {
  // Curved and small shapes are not looked at, and a page with no other shape is not rendered at
  // all.
  const auto a_voir = [](const Rectangle& r) { return !r.courbe && r.aire() >= 0.01; };
  if (std::none_of(page.objets.aplats.begin(), page.objets.aplats.end(), a_voir)) return 0;
  // indice counts from 0 while the engine's pages count from 1.
  auto rendu = document.rendre(page.indice + 1, echelle_pour(page, ECHELLE_DES_PIXELS));
  if (!rendu) throw Echec{rendu.erreur()};
  const knowledge::ImageRgb& image = *rendu;
  int degrades = 0;
  for (auto& r : page.objets.aplats) {
    if (!a_voir(r)) continue;
    const BoitePx b = en_pixels(r, image);
    const auto d = dominante(image, b.x0, b.y0, b.x1, b.y1);
    if (!d) continue;
    // The strip is 2 to 3 pixels wide: a shape 80 pixels wide gives 1.6, raised to 2, and one of
    // 200 gives 4, lowered to 3. Below 2 pixels dominante would return nothing.
    const double bande = std::min(3.0, std::max(2.0, 0.02 * (b.x1 - b.x0)));
    const double h = b.y1 - b.y0;
    // Only the middle 60 percent of the height is read, away from rounded corners.
    const auto bord = dominante(image, b.x0, b.y0 + 0.2 * h, b.x0 + bande, b.y0 + 0.8 * h);
    r.visible = d->couleur;
    r.bord_gauche = bord ? bord->couleur : "";
    // Plain white fills enter here as well as gradients; only these shapes can add to the gradient
    // count.
    if (r.couleur == BLANC_DU_FICHIER) {
      r.couleur = d->couleur;
      if (d->degrade) ++degrades;
    }
  }
  // Runs after the whole loop because looking for a border reads the colours of the other shapes,
  // which the loop may still replace.
  cartes(page, image);
  return degrades;
}

// The page's ground: the colour shown by four squares of 6 pixels, one pixel in from each corner.
// They must agree exactly; one corner covered by a picture or a band means no ground.
std::optional<std::string> sol_de(const Page& page, knowledge::DocumentPdf& document) {
  auto rendu = document.rendre(page.indice + 1, echelle_pour(page, ECHELLE_DU_SOL));
  if (!rendu) throw Echec{rendu.erreur()};
  const knowledge::ImageRgb& image = *rendu;
  const double l = image.largeur, h = image.hauteur;
  std::optional<std::string> sol;
  for (const auto& [x, y] : {std::pair{1.0, 1.0}, {l - 7, 1.0}, {1.0, h - 7}, {l - 7, h - 7}}) {
    const auto d = dominante(image, x, y, x + 6, y + 6);
    if (!d || (sol && *sol != d->couleur)) return std::nullopt;
    sol = d->couleur;
  }
  return sol;
}

// Straight shapes with a visible colour, those stacked on one centre counted once.
std::vector<Rectangle> blocs_visibles(const Page& page) {
  std::vector<Rectangle> blocs;
  std::map<std::pair<long long, long long>, std::size_t> par_centre;
  for (const auto& r : page.objets.aplats) {
    if (r.courbe || r.aire() < 0.01 || r.aire() >= 0.5 || r.visible.empty()) continue;
    // Centres are compared in 40ths of the page. A shape from 0.10 to 0.90 and a panel over it
    // from 0.11 to 0.90 have centres 0.5 and 0.505, so 20 and 20.2: both fall on 20 across.
    const std::pair cle{entier((r.x + r.largeur / 2) * 40.0), entier((r.y + r.hauteur / 2) * 40.0)};
    const auto it = par_centre.find(cle);
    if (it == par_centre.end()) {
      par_centre.emplace(cle, blocs.size());
      blocs.push_back(r);
      continue;
    }
    // The later shape hides the earlier one and takes its place, but keeps the larger radius and a
    // shadow found on either. When it starts further right, the strip left uncovered is the bar,
    // so the edge colour of the shape beneath is kept.
    Rectangle& avant = blocs[it->second];
    Rectangle apres = r;
    apres.rayon = std::max(apres.rayon, avant.rayon);
    apres.ombre = apres.ombre || avant.ombre;
    // A bar made of a wider shape underneath.
    if (apres.x > avant.x) apres.bord_gauche = avant.bord_gauche;
    avant = std::move(apres);
  }
  return blocs;
}

// Tells a table cell from a callout, by its neighbours first and then by the column rules around
// it. b must be an element of blocs, since it is told apart from the others by its address.
bool cellule(const Rectangle& b, const std::vector<Rectangle>& blocs, const std::vector<Colonne>& colonnes) {
  const double bas = b.y + b.hauteur;
  for (const auto& autre : blocs) {
    // A neighbour in the same row has nearly the same top and height; the gap is then tested on
    // both sides, and overlapping shapes give a negative gap that does not count.
    if (&autre == &b || std::abs(autre.y - b.y) > PRES || std::abs(autre.hauteur - b.hauteur) > PRES) continue;
    const double ecart_droite = autre.x - (b.x + b.largeur);
    const double ecart_gauche = b.x - (autre.x + autre.largeur);
    if ((ecart_droite >= 0 && ecart_droite < ECART_DE_CELLULES) ||
        (ecart_gauche >= 0 && ecart_gauche < ECART_DE_CELLULES))
      return true;
  }
  // Two rules that touch the shape and run on below it, or three that pass strictly inside it,
  // show that a table continues around it.
  int prolongees = 0, traversantes = 0;
  for (const auto& c : colonnes) {
    if (c.x >= b.x - PRES && c.x <= b.x + b.largeur + PRES && c.haut <= bas + PRES && c.bas > bas + 0.01) ++prolongees;
    if (c.x > b.x + PRES && c.x < b.x + b.largeur - PRES && c.haut < bas + 0.05 && c.bas > b.y) ++traversantes;
  }
  return prolongees >= 2 || traversantes >= 3;
}

bool page_photo(const Page& page) {
  return std::any_of(page.objets.images.begin(), page.objets.images.end(),
                     [](const Rectangle& i) { return i.aire() >= PHOTO_PLEINE_PAGE; });
}

// Cells are gathered over all the pages before the callouts are chosen, so that a table row
// standing alone on one page can be recognised by its twin on another.
std::vector<Rectangle> encadres_du_pdf(const std::vector<const Page*>& pages) {
  std::vector<Rectangle> cellules, autres;
  for (const Page* page : pages) {
    // Boxes on a page filled by a photo are left out, both as callouts and as cells.
    if (page_photo(*page)) continue;
    for (const auto& b : page->blocs) (cellule(b, page->blocs, page->objets.colonnes) ? cellules : autres).push_back(b);
  }
  std::vector<Rectangle> encadres;
  for (const auto& b : autres) {
    const bool jumeau = std::any_of(cellules.begin(), cellules.end(), [&](const Rectangle& c) {
      return c.visible == b.visible && std::abs(c.largeur - b.largeur) <= PRES &&
             std::abs(c.hauteur - b.hauteur) <= PRES;
    });
    // A block is dropped only when it reaches the bottom of the page and also has the colour and
    // size of a known cell; higher up, the likeness alone does not exclude it.
    if (b.y + b.hauteur < BAS_DE_PAGE || !jumeau) encadres.push_back(b);
  }
  return encadres;
}

std::optional<std::string> variante_d_encadre(const std::vector<const Page*>& pages) {
  Table<std::string> votes;
  for (const Page* page : pages) {
    for (const auto& b : page->blocs) {
      // The bar is tested first because its light panel could also pass as "doux". A block that
      // fits none of the three casts no vote.
      if (claire(b.visible) && vive(b.bord_gauche) && !claire(b.bord_gauche))
        votes.ajouter("barre", POIDS_BARRE);
      else if (!claire(b.visible) && b.largeur >= 0.2 && b.hauteur >= 0.06)
        votes.ajouter("plein", POIDS_PLEIN);
      else if (teintee(b.visible) && b.largeur < 0.95)
        votes.ajouter("doux", POIDS_DOUX);
    }
  }
  auto gagnant = votes.premiere();
  // On equal weight "barre" wins even when another variant was met first, an exception to the
  // table's usual rule.
  if (gagnant && votes.de("barre") == votes.de(*gagnant) && votes.de("barre") > 0) return std::string("barre");
  return gagnant;
}

struct Ligne {
  double gauche = HUGE_VAL;
  double droite = -HUGE_VAL;
};

// Groups characters by the bottom of their box in steps of 2 points: 700.4 and 700.9 both give 350
// and so share a line. Only the horizontal extent is kept.
std::vector<Ligne> lignes(const Page& page) {
  std::vector<Ligne> sortie;
  std::map<long long, std::size_t> par_bas;
  for (const auto& c : page.caracteres) {
    const auto [it, nouvelle] = par_bas.try_emplace(entier(c.boite.bas / 2.0), sortie.size());
    if (nouvelle) sortie.emplace_back();
    Ligne& l = sortie[it->second];
    l.gauche = std::min(l.gauche, c.boite.gauche);
    l.droite = std::max(l.droite, c.boite.droite);
  }
  return sortie;
}

// Writes a decimal comma, since the trace lines are in French: 10.5 with one digit gives "10,5".
std::string decimal(double v, int chiffres) {
  char texte[32];
  std::snprintf(texte, sizeof texte, "%.*f", chiffres, v);
  std::string t = texte;
  for (char& c : t)
    if (c == '.') c = ',';
  return t;
}

template <typename Cle>
std::string liste(const std::vector<std::pair<Cle, double>>& entrees, const std::function<std::string(const Cle&)>& nom,
                  const std::function<std::string(double)>& poids) {
  std::vector<std::string> morceaux;
  for (const auto& [cle, p] : entrees) morceaux.push_back(nom(cle) + " (" + poids(p) + ")");
  return morceaux.empty() ? "aucun" : commun::joindre(morceaux, ", ");
}

// Several flags can be set at once and the order settles which one is reported: flags 3 give
// "chasse_fixe", not "empattements".
std::optional<std::string> indice(int drapeaux) {
  if (drapeaux & 8) return "manuscrite";
  if (drapeaux & 1) return "chasse_fixe";
  if (drapeaux & 2) return "empattements";
  return std::nullopt;
}

// Width is compared with width and height with height, without swapping the two sides.
bool format_courant(double W, double H) {
  const auto pres = [](double a, double b) { return std::abs(a - b) < TOLERANCE_DE_FORMAT; };
  return (pres(W, A4_LARGEUR) && pres(H, A4_HAUTEUR)) || (pres(W, LETTRE_LARGEUR) && pres(H, LETTRE_HAUTEUR));
}

// --- The measure ------------------------------------------------------------------------

class Mesure {
 public:
  Mesure(knowledge::DocumentPdf& document, std::string nom, Horloge::time_point limite)
      : document_(document), nom_(std::move(nom)), limite_(limite) {}

  Mesures mesurer();

 private:
  void verifier() const {
    if (Horloge::now() > limite_) throw Arretee{};
  }
  template <typename T>
  T ou_echec(commun::Resultat<T> r) const {
    // The deadline is checked before the error: a call interrupted for lack of time also comes
    // back as an error, and must be reported as a timeout.
    verifier();
    if (!r) throw Echec{r.erreur()};
    return std::move(*r);
  }

  Page lire(int indice) {
    Page page;
    page.indice = indice;
    const auto taille = ou_echec(document_.taille_de_page(indice + 1));
    page.largeur = taille.largeur;
    page.hauteur = taille.hauteur;
    // Releve divides by these sizes, so a page without a positive width and height ends the
    // measure here; the negated test also catches NaN.
    if (!(page.largeur > 0) || !(page.hauteur > 0))
      throw Echec{commun::Erreur::de("illisible", "page " + std::to_string(indice + 1) + " sans taille")};
    // Page sizes must be set before the visit, and finir must follow it, because header rows and
    // shadows can only be judged once all the shapes are known.
    Releve releve(page);
    auto vue = document_.visiter(indice + 1, releve);
    verifier();
    if (!vue) throw Echec{vue.erreur()};
    releve.finir();
    return page;
  }

  knowledge::DocumentPdf& document_;
  std::string nom_;
  Horloge::time_point limite_;
};

Mesures Mesure::mesurer() {
  Mesures m;
  m.format = "pdf";
  m.trace.push_back("lu : " + nom_ + " (PDF)");
  const int n = document_.nombre_de_pages();
  std::vector<Page> pages;
  for (const int indice : pages_echantillonnees(n)) pages.push_back(lire(indice));
  const double W = pages.front().largeur, H = pages.front().hauteur;
  if (!format_courant(W, H)) m.hors_vocabulaire.emplace_back("format-de-page");

  // These point into pages, which must not grow from here on. A document of one page uses it as
  // content for the text, while the votes on callouts, ground and tables, which read only the
  // following pages, stay empty.
  std::vector<const Page*> suivantes, contenu;
  for (std::size_t i = 1; i < pages.size(); ++i) suivantes.push_back(&pages[i]);
  contenu = suivantes.empty() ? std::vector<const Page*>{&pages.front()} : suivantes;

  // Sizes and fonts of the text.
  Table<double> tailles;
  for (const Page* p : contenu)
    for (const auto& c : p->caracteres) tailles.ajouter(c.taille, 1);
  // The body size is the one most characters have; it is empty when the content pages carry no
  // text.
  const std::optional<double> corps = tailles.premiere();
  m.trace.push_back("mesuré : " + std::to_string(n) + " pages, tailles " +
                    liste<double>(
                        tailles.premieres(5), [](const double& t) { return decimal(t, 1); },
                        [](double p) { return std::to_string(entier(p)); }));

  using Police = std::pair<std::string, int>;
  Table<Police> polices_du_corps, polices_des_titres;
  Table<std::string> couleurs_du_corps, couleurs_des_titres;
  int lettres = 0, capitales = 0, decoratifs = 0;
  for (const Page* p : contenu) {
    for (const auto& c : p->caracteres) {
      if (c.drapeaux & 8) ++decoratifs;
      // With a body of 11 points, sizes from 10.7 to 11.3 are body and those from 13.75 are
      // headings, whose font counts double from 17.6. Sizes in between belong to neither.
      if (corps && std::abs(c.taille - *corps) <= 0.3) {
        polices_du_corps.ajouter({c.police, c.drapeaux}, 1);
        couleurs_du_corps.ajouter(c.couleur, 1);
      } else if (corps && c.taille >= 1.25 * *corps) {
        polices_des_titres.ajouter({c.police, c.drapeaux}, c.taille >= 1.6 * *corps ? 2 : 1);
        couleurs_des_titres.ajouter(c.couleur, 1);
        if (est_une_lettre(c.code)) {
          ++lettres;
          if (est_une_capitale(c.code)) ++capitales;
        }
      }
    }
  }
  const std::optional<Police> police_corps = polices_du_corps.premiere();
  // Without headings, the body font serves for them too.
  const std::optional<Police> police_titres = polices_des_titres.vide() ? police_corps : polices_des_titres.premiere();
  const auto nom_de = [](const std::optional<Police>& p) { return p ? p->first : std::string("aucune"); };
  const auto part = [](double p) { return std::to_string(entier(p)); };
  m.trace.push_back("mesuré : corps " + (corps ? decimal(*corps, 1) : std::string("inconnu")) + " pt en " +
                    nom_de(police_corps) + ", titres en " + nom_de(police_titres) + " " +
                    liste<std::string>(
                        couleurs_des_titres.premieres(3), [](const std::string& c) { return c; }, part));

  // Objects, then the colours the renders show.
  int degrades = 0;
  // Must precede the votes below, which read the blocks and colours this loop fills in.
  for (auto& page : pages) {
    degrades += couleurs_aux_pixels(page, document_);
    verifier();
    page.blocs = blocs_visibles(page);
  }
  if (degrades > 0) m.hors_vocabulaire.emplace_back("degrade");

  m.encadres = variante_d_encadre(suivantes);
  Table<std::string> sols;
  for (std::size_t i = 1; i < pages.size(); ++i) {
    pages[i].sol = sol_de(pages[i], document_);
    verifier();
    if (pages[i].sol) sols.ajouter(*pages[i].sol, 1);
  }
  // More than half of all the following pages must share the ground, including those where none
  // was found: 7 out of 12. White and dark grounds are not kept.
  if (const auto sol = sols.premiere();
      sol && sols.de(*sol) > suivantes.size() / 2.0 && claire(*sol) && !blanche(*sol, SOL_BLANC))
    m.sol = *sol;
  m.blocs = encadres_du_pdf(suivantes);

  // Colour weights.
  Table<std::string> couleurs, teintes;
  for (const auto& page : pages) {
    for (const auto& r : page.objets.aplats) {
      // Specks under 0.2 percent of the page carry no weight.
      if (r.aire() < 0.002) continue;
      // The file's colour: a gradient's is already the one its render shows.
      const std::string& c = r.couleur;
      if (claire(c)) {
        // Light colours on the first page are left out of the tints.
        if (page.indice != 0) teintes.ajouter(c, r.aire());
      } else if (vive(c)) {
        // Brings areas onto the scale of the text shares below: a shape covering a quarter of a
        // page weighs 1, as much as a body text set entirely in one colour, while headings in one
        // colour weigh 2.
        couleurs.ajouter(c, 4 * r.aire());
      }
    }
  }
  // With no headings the total is 0, but the loop is then empty and nothing is divided.
  const double titres_total = couleurs_des_titres.total();
  for (const auto& [c, compte] : couleurs_des_titres.premieres())
    if (compte / titres_total >= PART_MINIMALE) couleurs.ajouter(c, 2 * compte / titres_total);
  const double corps_total = couleurs_du_corps.total();
  for (const auto& [c, compte] : couleurs_du_corps.premieres())
    if (vive(c) && compte / corps_total >= PART_MINIMALE) couleurs.ajouter(c, compte / corps_total);
  // Headings set in a light colour stand on a band, which carries the colour:
  // a white heading colour would make the copy's headings vanish on white pages.
  for (const auto& [c, compte] : couleurs_des_titres.premieres())
    if (!claire(c)) {
      m.couleur_titres = c;
      break;
    }

  // Shapes and letters the system does not draw; the lines of the text.
  int courbes = 0;
  for (const auto& page : pages) courbes += page.objets.courbes;
  // A single curved shape, or a few characters in a script font, is not enough to report
  // decoration.
  if (courbes >= 2) m.hors_vocabulaire.emplace_back("formes-decoratives");
  if (decoratifs >= 20) m.hors_vocabulaire.emplace_back("police-decorative");

  Table<long long> debuts;
  int longues = 0, alignees = 0;
  std::vector<double> departs, fins;
  for (const Page* p : contenu) {
    Table<long long> bords;
    std::vector<long long> fins_de_page;
    for (const auto& l : lignes(*p)) {
      const double largeur = l.droite - l.gauche;
      // Short lines are ignored: an extent above 20 percent of the page width is needed for the
      // margins, above 25 percent for justification and columns.
      if (largeur > 0.2 * p->largeur) {
        departs.push_back(l.gauche);
        fins.push_back(l.droite);
      }
      if (largeur <= 0.25 * p->largeur) continue;
      ++longues;
      // Starts are grouped in twentieths of the page width: on 595 points a step is 29.75, so a
      // line starting at 71 falls in group 2.
      debuts.ajouter(entier(l.gauche / (p->largeur / 20.0)), 1);
      fins_de_page.push_back(entier(l.droite / 3.0));
      bords.ajouter(fins_de_page.back(), 1);
    }
    // A line is aligned when its end is within one 3-point step of the most frequent end on its
    // own page, so pages with different margins do not disturb each other.
    if (const auto bord = bords.premiere())
      for (const long long f : fins_de_page)
        if (std::abs(f - *bord) <= 1) ++alignees;
  }
  if (longues >= 20 && alignees >= 0.6 * longues) m.hors_vocabulaire.emplace_back("texte-justifie");
  std::vector<long long> principaux;
  // Two columns show as two common starts, each holding at least a quarter of the long lines and
  // lying at least 6 twentieths, 30 percent of the width, apart.
  for (const auto& [bucket, compte] : debuts.premieres(2))
    if (compte >= longues / 4.0) principaux.push_back(bucket);
  if (principaux.size() == 2 && std::abs(principaux[0] - principaux[1]) >= 6)
    m.hors_vocabulaire.emplace_back("colonnes-de-texte");

  // Side margins.
  if (departs.size() >= 30) {
    // The left margin is the smallest start that at least 5 percent of the lines share within 2
    // points: with 60 lines, 3 of them, itself included. A lone line sticking out to the left
    // therefore does not set it.
    std::vector<double> tries = departs;
    std::sort(tries.begin(), tries.end());
    for (const double d : tries) {
      const auto proches =
          std::count_if(departs.begin(), departs.end(), [&](double x) { return std::abs(x - d) <= 2.0; });
      if (proches >= 0.05 * departs.size()) {
        // 72 points make an inch of 2.54 cm. A value outside 1 to 5 cm leaves the margin
        // unmeasured, and the search ends there all the same.
        if (const double cm = d * 2.54 / 72.0; cm >= 1 && cm <= 5) m.marge_gauche = cm;
        break;
      }
    }
    std::sort(fins.begin(), fins.end());
    // Takes the end found 95 percent of the way through the sorted list, so the few lines that run
    // furthest right do not narrow the margin.
    const auto i = std::min<std::size_t>(static_cast<std::size_t>(entier(0.95 * fins.size())), fins.size() - 1);
    if (const double cm = (W - fins[i]) * 2.54 / 72.0; cm >= 1 && cm <= 5) m.marge_droite = cm;
  }

  // The cover.
  const Page& premiere = pages.front();
  const auto& sur_la_une = premiere.caracteres;
  double plus_grande = 0;
  for (const auto& c : sur_la_une) plus_grande = std::max(plus_grande, c.taille);
  // The first page is a cover when it has text, at most 600 characters, and a largest size of at
  // least 1.8 times the body: 19.8 points for a body of 11. If the body size is unknown, only the
  // first two conditions apply.
  if (!sur_la_une.empty() && sur_la_une.size() <= 600 && !(corps && plus_grande < 1.8 * *corps)) {
    Couverture couverture;
    double L = HUGE_VAL, R = -HUGE_VAL;
    for (const auto& c : sur_la_une)
      if (c.taille >= 0.7 * plus_grande) {
        L = std::min(L, c.boite.gauche);
        R = std::max(R, c.boite.droite);
      }
    // A title from 180 to 415 on a page 595 wide starts at 0.30 with its middle at 0.5, so it is
    // centred. A long title starting at or before a quarter of the width keeps the default
    // alignment even if its middle is centred.
    const double milieu = (L + R) / 2 / W;
    if (L / W > 0.25 && std::abs(milieu - 0.5) <= 0.06)
      couverture.alignement_du_titre = "centre";
    else if (L / W > 0.3 && R / W > 0.8)
      couverture.alignement_du_titre = "droite";
    for (const auto& r : premiere.objets.aplats)
      if (r.aire() >= 0.01 && r.couleur != BLANC_DU_FICHIER) couverture.aplats.push_back(r);
    for (const auto& r : premiere.objets.images)
      if (r.aire() >= 0.02) couverture.images.push_back(r);
    m.couverture = std::move(couverture);
  }

  // Tables.
  int bandes = 0, horizontaux = 0, verticaux = 0;
  for (const Page* p : suivantes) {
    bandes += p->objets.en_tetes;
    horizontaux += p->objets.horizontaux;
    verticaux += p->objets.verticaux;
  }
  // The strongest sign wins: two header rows make "plein" even when there are enough rules for
  // "grille", which itself comes before "filets". Counts are summed over the following pages.
  if (bandes >= 2)
    m.tableaux = "plein";
  else if (horizontaux >= 6 && verticaux >= 6)
    m.tableaux = "grille";
  else if (horizontaux >= 6)
    m.tableaux = "filets";

  const auto couleur = [](const std::string& c) { return c; };
  const auto aire = [](double p) { return decimal(p, 3); };
  m.trace.push_back("mesuré : encadrés " + m.encadres.value_or("aucun") + ", dégradés " + std::to_string(degrades));
  m.trace.push_back("mesuré : couleurs " + liste<std::string>(couleurs.premieres(4), couleur, aire));
  m.trace.push_back("mesuré : teintes " + liste<std::string>(teintes.premieres(2), couleur, aire));
  m.trace.push_back("mesuré : marges " + (m.marge_gauche ? decimal(*m.marge_gauche, 2) + " cm" : "non mesurée") +
                    " / " + (m.marge_droite ? decimal(*m.marge_droite, 2) + " cm" : "non mesurée"));
  m.trace.push_back(m.couverture ? "mesuré : couverture de " + std::to_string(m.couverture->aplats.size()) +
                                       " aplats et " + std::to_string(m.couverture->images.size()) + " images, titre " +
                                       m.couverture->alignement_du_titre
                                 : "mesuré : pas de couverture");
  m.trace.push_back("mesuré : formes courbes " + std::to_string(courbes));

  if (police_corps) {
    m.police_corps = police_corps->first;
    m.indice_corps = indice(police_corps->second);
  }
  if (police_titres) {
    m.police_titres = police_titres->first;
    m.indice_titres = indice(police_titres->second);
  }
  // A body size outside 6 to 16 points is not passed on, although it has already served as the
  // reference for headings and cover.
  if (corps && *corps >= 6 && *corps <= 16) m.taille_corps = corps;
  for (const auto& [c, compte] : couleurs_du_corps.premieres(3))
    m.couleurs_du_texte.emplace_back(c, compte / corps_total);
  m.couleurs = couleurs.premieres();
  m.teintes = teintes.premieres();
  // Needs at least 20 heading letters, 80 percent of them capitals; digits and signs are not
  // counted, so they do not dilute the share.
  if (lettres >= 20 && capitales >= 0.8 * lettres) m.titres = "capitales";
  return m;
}

std::string duree(Horloge::duration delai) {
  const double secondes = std::chrono::duration<double>(delai).count();
  char texte[32];
  std::snprintf(texte, sizeof texte, "%g", secondes);
  std::string t = texte;
  for (char& c : t)
    if (c == '.') c = ',';
  return t;
}

// The engine's reason without the prefix the copy's own line already says.
std::string raison(const commun::Erreur& e) {
  std::string_view message = e.message;
  if (message.starts_with(knowledge::PdfIllisible::PREFIXE))
    message.remove_prefix(knowledge::PdfIllisible::PREFIXE.size());
  return std::string(message);
}

}  // namespace

// The first page, then indices spread evenly over the rest. For 100 pages, k = 1 gives 1 + 98/11 =
// 9.9, so 10, and k = 11 gives 99, the last; PAGES_DE_CONTENU must therefore not exceed 12.
std::vector<int> pages_echantillonnees(int pages) {
  std::vector<int> sortie;
  if (pages < 1) return sortie;
  sortie.push_back(0);
  for (int k = 0; pages > 1 && k < PAGES_DE_CONTENU; ++k) {
    const int indice = static_cast<int>(entier(1 + k * (pages - 2) / 11.0));
    // In short documents several k round to the same index: with 3 pages, k = 0 to 5 give 1 and k
    // = 6 to 11 give 2.
    if (std::find(sortie.begin(), sortie.end(), indice) == sortie.end()) sortie.push_back(indice);
  }
  return sortie;
}

commun::Resultat<Mesures> mesurer_le_pdf(const fs::path& chemin, Horloge::duration delai) {
  const auto illisible = [](std::string r) { return commun::Erreur::de("illisible", std::move(r)); };
  std::string extension = chemin.extension().string();
  // Lowers ASCII letters only, independently of the locale, so ".PDF" is accepted as well.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  if (extension != ".pdf") return commun::Erreur::de("format", "format non pris en charge");
  const auto debut = Horloge::now();
  // Set before the file is opened, so the time spent opening counts against the delay.
  const auto limite = debut + delai;
  const auto arretee = [&] { return illisible("mesure arrêtée après " + duree(delai) + " s"); };
  try {
    // The session holds the engine's lock from the opening to the closing,
    // which its end does on every path out of this block.
    auto session = knowledge::ouvrir_pdf(chemin);
    if (!session) return illisible(raison(session.erreur()));
    (*session)->arreter_quand([limite] { return Horloge::now() > limite; });
    Mesure mesure(**session, commun::decoder_utf8(chemin.filename().string()), limite);
    return mesure.mesurer();
  } catch (const Arretee&) {
    return arretee();
  } catch (const Echec& e) {
    // An engine call cut short by arreter_quand can surface as an ordinary failure; past the
    // deadline it is reported as a timeout rather than as an unreadable file.
    if (Horloge::now() > limite) return arretee();
    return illisible(raison(e.erreur));
  } catch (const std::exception& e) {
    // Same rule for exceptions of the libraries. Arretee and Echec do not derive from
    // std::exception, which is why they have handlers of their own.
    if (Horloge::now() > limite) return arretee();
    return illisible(commun::phrase_d_exception(e));
  }
}

commun::Resultat<Mesures> MesureDuPdf::mesurer(const fs::path& chemin) { return mesurer_le_pdf(chemin, delai_); }

MesuresParFormat mesures_de_mise_en_page(Horloge::duration delai) {
  // The delay applies to the PDF measure alone.
  return {std::make_shared<mesure_word::MesureDuWord>(), std::make_shared<MesureDuPdf>(delai)};
}

}  // namespace orvalin::documents::application::mesure_pdf
