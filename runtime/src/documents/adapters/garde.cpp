/*
 * Draws a document's cover page on a canvas, in one of several named layouts, and prepares the
 * photo, logo and credit it needs. dessiner_la_garde fixes the layout, paints the shapes, then
 * places title, subtitle, photo, info entries and date. The text helpers measure from the foot of
 * the page upward and return the bottom of what they drew, which positions the next block. The
 * photo is cropped by scoring a small copy for edges and colour, sliding a window over the scores,
 * and scaling the result back to the full picture. A photo or logo that cannot be read is reported
 * and left out, and the rest of the cover is still drawn.
 */
#include "documents/adapters/garde.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>

#include "documents/adapters/image_reduite.hpp"
#include "documents/adapters/images.hpp"
#include "documents/adapters/mesureur.hpp"
#include "documents/adapters/schemas.hpp"
#include "documents/adapters/mise_en_page/blocs_speciaux.hpp"
#include "documents/adapters/styles_de_paragraphe.hpp"
#include "documents/domain/couleurs.hpp"
#include "documents/domain/dates.hpp"
#include "documents/domain/donnees_affichees.hpp"
#include "documents/domain/textes_rendus.hpp"
#include "documents/domain/typographie.hpp"

namespace orvalin::documents::adapters {
namespace d = domain;

namespace {

// A shape filled in that colour, or its outline drawn that thick.
Peinture remplie(const Couleur& couleur) { return {.fond = couleur, .trait = std::nullopt, .epaisseur = 0.0}; }
Peinture tracee(const Couleur& couleur, double epaisseur) {
  return {.fond = std::nullopt, .trait = couleur, .epaisseur = epaisseur};
}

// Nearest whole number, ties to even.
long arrondi(double x) { return std::lrint(std::nearbyint(x)); }

const Couleur BLANC{1.0, 1.0, 1.0, 1.0};

// --- Thumbnail statistics ---------------------------------------------------------------

double luma(const std::uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; }

// The S channel of HSV, 0 to 255.
double saturation(const std::uint8_t* p) {
  // The spread of the channels relative to the strongest one: (200, 100, 50) gives 255 × 150 / 200
  // = 191.25. Black has a zero maximum, so it is answered apart to avoid dividing by zero.
  const int max = std::max({p[0], p[1], p[2]});
  const int min = std::min({p[0], p[1], p[2]});
  return max == 0 ? 0.0 : 255.0 * static_cast<double>(max - min) / static_cast<double>(max);
}

std::string en_texte(const commun::Json& valeur) {
  if (valeur.is_string()) return valeur.get<std::string>();
  // Integers are tested before the general number case, which also accepts them. Null, arrays and
  // objects fall through to an empty text, which credit_de then skips.
  if (valeur.is_number_integer()) return std::to_string(valeur.get<long long>());
  if (valeur.is_number()) return valeur.dump();
  if (valeur.is_boolean()) return valeur.get<bool>() ? "true" : "false";
  return {};
}

// Cuts the tail first, then skips the head. A text made only of blanks is already empty when the
// second loop starts, so the result is empty.
std::string rogne(std::string t) {
  const auto blanc = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!t.empty() && blanc(static_cast<unsigned char>(t.back()))) t.pop_back();
  std::size_t i = 0;
  while (i < t.size() && blanc(static_cast<unsigned char>(t[i]))) ++i;
  return t.substr(i);
}

std::string credit_de(const std::string& auteur, const std::string& licence) {
  std::string r;
  for (const auto* t : {&auteur, &licence})
    if (!t->empty()) r += (r.empty() ? "" : ", ") + *t;
  // An empty result carries no prefix, because poser_le_credit takes an empty text to mean that no
  // credit box is drawn.
  return r.empty() ? r : "Photo : " + r;
}

// Capitals of a UTF-8 text (Latin letters and their accented forms).
std::string en_capitales(std::string_view texte) {
  std::string r;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    const auto c = static_cast<unsigned char>(texte[i]);
    if (c < 0x80) {
      r += static_cast<char>(std::toupper(c));
    } else if (c == 0xC3 && i + 1 < texte.size()) {
      auto suivant = static_cast<unsigned char>(texte[i + 1]);
      // In UTF-8 the lead byte C3 covers U+00C0 to U+00FF, where a small letter sits 0x20 above
      // its capital: é (C3 A9) becomes É (C3 89). B7 is the division sign, not a letter, and BF
      // (ÿ) is outside the range because its capital lies in another block.
      if (suivant >= 0xA0 && suivant <= 0xBE && suivant != 0xB7) suivant = static_cast<unsigned char>(suivant - 0x20);
      r += static_cast<char>(c);
      r += static_cast<char>(suivant);
      // The second byte has been written already; without this step the loop would copy it again.
      ++i;
    } else {
      // Other multi-byte characters pass through byte by byte, unchanged and still valid.
      r += static_cast<char>(c);
    }
  }
  return r;
}

// The text less its last code point.
void retirer_un_caractere(std::string& t) {
  if (t.empty()) return;
  // Continuation bytes have the form 10xxxxxx, so the walk back stops on the byte that starts the
  // character. The euro sign, for instance, loses its three bytes at once and the text stays valid
  // UTF-8.
  std::size_t i = t.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) --i;
  t.erase(i);
}

// --- Drawing helpers ---------------------------------------------------------------------

struct Mise {
  double largeur;  // page
  double hauteur;
  double x;  // the text column
  // Width of the text column, counted from x. Code that moves x must recompute it, or the right
  // margin shifts too.
  double colonne;
  bool centree;
};

double largeur_du_texte_de_garde(std::string_view texte, std::string_view face, double taille) {
  const auto chargee = face_enregistree(face);
  // An unregistered face measures as 0 and une_ligne draws nothing with it, so the loops that
  // shrink or shorten a text until it fits stop at once.
  if (!chargee) return 0.0;
  // Measures the text after the same sur_la_face step that une_ligne applies before drawing, so
  // that the width matches what is drawn.
  return Mesureur{}.largeur(*chargee, sur_la_face(texte, face), taille);
}

// One line at (x, base) in the face, made drawable.
double une_ligne(Canevas& canevas, double x, double base, std::string_view texte, std::string_view face, double taille,
                 const Couleur& couleur) {
  const auto chargee = face_enregistree(face);
  if (!chargee) return 0.0;
  return canevas.texte(x, base, sur_la_face(texte, face), *chargee, taille, couleur);
}

// A text block with its top at `haut`, balanced in the column from `gauche`
// `large` wide; returns its bottom.
double poser(Canevas& canevas, const Mise& mise, std::string_view texte, std::string_view face, double taille,
             const Couleur& couleur, double haut, std::optional<double> gauche = {}, std::optional<double> large = {},
             double interligne = 1.2) {
  const double x = gauche.value_or(mise.x);
  const double l = large.value_or(mise.colonne);
  // Prepared for the full column width, before the balanced width is known. The longest-word
  // measure and the composition below both use this same prepared text.
  const std::string prepare = texte_de_couverture(texte, face, taille, l);
  StyleDeParagraphe style;
  style.face = std::string(face);
  style.taille = taille;
  style.interligne = taille * interligne;
  style.couleur = couleur;
  style.alignement = mise.centree ? Alignement::centre : Alignement::gauche;
  // Finds the widest word. Only the plain space separates words here, so pieces joined by a
  // no-break space count as one.
  double plus_long = 0.0;
  std::istringstream morceaux(prepare);
  for (std::string m; std::getline(morceaux, m, ' ');)
    plus_long = std::max(plus_long, largeur_du_texte_de_garde(m, face, taille));
  // A 3% allowance, so that a word measured as just fitting is not broken when the paragraph is
  // composed.
  plus_long *= 1.03;
  // The full width stays in use when the longest word is as wide as the column or wider: narrowing
  // could only break that word further.
  double largeur = l;
  if (plus_long < l)
    largeur = d::largeur_equilibree(
        [&](double w) -> std::size_t {
          // A width that would break the longest word reports an absurd line count instead of
          // being composed.
          if (w < plus_long) return 10000;
          return std::max<std::size_t>(1, paragraphe(prepare, style, w).lignes.size());
        },
        l);
  const auto compose = paragraphe(prepare, style, largeur);
  // A balanced block can be narrower than its column, so a centred one is shifted by half the
  // difference: a 300-point block in a 400-point column starts 50 points in.
  const double depart = mise.centree ? x + (l - largeur) / 2.0 : x;
  dessiner(canevas, compose, depart, haut);
  // Heights grow upward, so the bottom is the top less the composed height. Callers chain blocks
  // from this value.
  return haut - compose.hauteur();
}

// The issuer entry: the logo, the value, or both (beside on a left-aligned
// cover, under on a centred one); returns the bottom.
double candidat(Canevas& canevas, const Mise& mise, const std::optional<LogoALaTaille>& logo,
                std::string_view valeur, double haut, double taille, std::string_view face, const Couleur& couleur,
                bool sur_couleur) {
  if (!logo) return poser(canevas, mise, valeur, face, taille, couleur, haut, {}, {}, 1.25);
  const double lx = mise.centree ? (mise.largeur - logo->largeur) / 2.0 : mise.x;
  // The logo is placed by its lower left corner, with its top edge level with the text that would
  // otherwise start at haut.
  const double ly = haut - logo->hauteur;
  if (sur_couleur)
    canevas.rectangle({lx - 5.0, ly - 5.0, logo->largeur + 10.0, logo->hauteur + 10.0}, remplie(BLANC));
  dessiner_le_logo(canevas, *logo, lx, ly);
  // An entry made for the logo alone has no text, so the block ends at the logo's foot.
  if (valeur.empty()) return ly;
  if (mise.centree) return poser(canevas, mise, valeur, face, taille, couleur, ly - 0.35 * CM, {}, {}, 1.25);
  // The value starts half a centimetre right of the logo, and its column shrinks by the same
  // amount so that its right edge stays where it was.
  const double decalage = logo->largeur + 0.5 * CM;
  const double bas =
      poser(canevas, mise, valeur, face, taille, couleur, haut, mise.x + decalage, mise.colonne - decalage, 1.25);
  // The smaller height is the lower one, so the next entry clears both the logo and the text,
  // whichever reaches further down.
  return std::min(bas, ly);
}

void poser_le_credit(Canevas& canevas, const std::string& credit, const Rectangle& zone, std::string_view face) {
  if (credit.empty()) return;
  constexpr double TAILLE = 6.3;
  const double texte = largeur_du_texte_de_garde(credit, face, TAILLE);
  // Four points of padding on each side: a credit 60 points wide gets a 68-point box, flush with
  // the lower right corner of the photo. The translucent black keeps white text legible on a
  // bright picture.
  const double boite = texte + 8.0;
  const double droite = zone.x + zone.largeur;
  canevas.rectangle({droite - boite, zone.y, boite, TAILLE + 5.0}, remplie(Couleur{0.0, 0.0, 0.0, 0.45}));
  une_ligne(canevas, droite - 4.0 - texte, zone.y + 3.0, credit, face, TAILLE, BLANC);
}

// The first key-figure band at the cover's foot.
void chiffres_de_couverture(Canevas& canevas, const d::ChiffresCles& bloc, const d::Theme& theme, double x,
                            double largeur, double bas, std::string_view titres, std::string_view corps) {
  const std::size_t n = bloc.chiffres.size();
  // Nothing to show, and the column width below would divide by zero.
  if (n == 0) return;
  const double pas = largeur / static_cast<double>(n);
  canevas.rectangle({x, bas, largeur, HAUTEUR_DES_CHIFFRES}, remplie(d::couleur_de(theme.fond)));
  canevas.rectangle({x, bas + HAUTEUR_DES_CHIFFRES - 2.5, largeur, 2.5}, remplie(d::couleur_de(theme.accent)));
  for (std::size_t i = 0; i < n; ++i) {
    // The middle of column i: with x = 50, a width of 300 and three figures, the centres fall at
    // 100, 200 and 300.
    const double centre = x + pas * (static_cast<double>(i) + 0.5);
    const auto& [valeur, libelle] = bloc.chiffres[i];
    // The value shrinks from 17 points by whole points until it leaves 4 points free on each side
    // of its column. At 10 points it is drawn even if still too wide.
    double tv = 17.0;
    while (largeur_du_texte_de_garde(valeur, titres, tv) > pas - 8.0 && tv > 10.0) tv -= 1.0;
    une_ligne(canevas, centre - largeur_du_texte_de_garde(valeur, titres, tv) / 2.0, bas + 0.85 * CM, valeur, titres, tv,
              d::couleur_de(theme.primaire));
    // The label shrinks the same way, in half points from 7.5 down to 6.
    double tl = 7.5;
    while (largeur_du_texte_de_garde(libelle, corps, tl) > pas - 6.0 && tl > 6.0) tl -= 0.5;
    une_ligne(canevas, centre - largeur_du_texte_de_garde(libelle, corps, tl) / 2.0, bas + 0.38 * CM, libelle, corps, tl,
              d::couleur_de(theme.discret));
    // Separators stand between columns only, so the first column has none on its left.
    if (i > 0) {
      const double xi = x + pas * static_cast<double>(i);
      canevas.ligne(xi, bas + 0.3 * CM, xi, bas + 1.5 * CM, d::couleur_de(theme.ligne), 0.6);
    }
  }
}

std::string date_de_la_garde(const d::StyleDocument& style) {
  // A date set in the style is used as written; only an empty one is replaced by the current day.
  if (!style.date.empty()) return style.date;
  const auto& textes = d::textes_en_cours();
  // The built-in month names stay in place unless the current texts supply exactly twelve, so that
  // a partial list never mixes two languages.
  std::array<std::string_view, 12> mois = d::MOIS;
  if (textes.mois.size() == 12)
    for (std::size_t i = 0; i < 12; ++i) mois[i] = textes.mois[i];
  // The system clock is cut to whole days in UTC, whatever the machine's local time zone.
  const auto aujourdhui = std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(
      std::chrono::system_clock::now())};
  return d::date_du_document(aujourdhui, mois);
}

}  // namespace

// --- The photo ------------------------------------------------------------------------

Interet interet(const knowledge::ImageRgb& m) {
  Interet r;
  const int w = m.largeur;
  const int h = m.hauteur;
  r.colonnes.assign(static_cast<std::size_t>(std::max(0, w)), 0.0);
  r.lignes.assign(static_cast<std::size_t>(std::max(0, h)), 0.0);
  // The picture's height stands for "no subject found": at that value the limit in
  // cadrage_sur_le_sujet holds nothing back.
  r.haut_du_sujet = h;
  // The edge filter reads all eight neighbours, so a picture under 3 × 3 pixels has no interior to
  // score. A pixel buffer too short for its stated size is turned away too, and the profiles stay
  // at zero.
  if (w < 3 || h < 3 || m.pixels.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3) return r;
  std::vector<double> gris(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (std::size_t i = 0; i < gris.size(); ++i) gris[i] = luma(&m.pixels[i * 3]);
  const auto g = [&](int x, int y) { return gris[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x]; };
  std::vector<std::pair<int, double>> gardes;
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      double voisins = 0.0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (dx != 0 || dy != 0) voisins += std::round(g(x + dx, y + dy));
      // Eight times the pixel less the sum of its neighbours: a flat area gives 0, and a 100 among
      // eight 90s gives 800 − 720 = 80. Negative results become 0, so only pixels brighter than
      // their surroundings count as edges.
      const double bord = std::clamp(8.0 * std::round(g(x, y)) - voisins, 0.0, 255.0);
      const auto* p = &m.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x) * 3];
      // Saturation counts for half, so that a vividly coloured subject attracts the crop even
      // where its edges are soft.
      const double i = bord + 0.5 * saturation(p);
      r.colonnes[static_cast<std::size_t>(x)] += i;
      r.lignes[static_cast<std::size_t>(y)] += i;
      gardes.emplace_back(y, i);
    }
  std::vector<double> triees;
  triees.reserve(gardes.size());
  for (const auto& [y, i] : gardes) triees.push_back(i);
  std::sort(triees.begin(), triees.end());
  // The threshold is a multiple of the score at the 95th percentile: with 101 scores, that is the
  // one at index 95 in ascending order. It therefore adapts to how busy each picture is.
  const double seuil =
      triees.empty() ? 0.0
                     : SEUIL_DU_SUJET * triees[static_cast<std::size_t>(std::floor(0.95 * (triees.size() - 1.0)))];
  // With a zero threshold every point would pass and the subject would seem to start at the top,
  // so a featureless picture keeps the "not found" value.
  if (seuil > 0.0) {
    std::vector<int> marques(static_cast<std::size_t>(h), 0);
    for (const auto& [y, i] : gardes)
      if (i >= seuil) ++marques[static_cast<std::size_t>(y)];
    // Scans from the top and stops at the first row with enough strong points; requiring several
    // keeps a stray bright dot from passing for the subject.
    for (int y = 0; y < h; ++y)
      if (marques[static_cast<std::size_t>(y)] >= POINTS_DU_SUJET) {
        r.haut_du_sujet = y;
        break;
      }
  }
  return r;
}

// Finds the start of the window of taille entries with the highest total above the median. For {1,
// 1, 5, 7, 1} and a window of 2, the median 1 leaves {0, 0, 4, 6, 0} and the answer is 2. The
// profile is taken by value because it is altered here.
std::optional<std::size_t> meilleure_fenetre(std::vector<double> profil, std::size_t taille) {
  // A window as long as the profile leaves no choice of position; callers then centre the crop.
  if (profil.empty() || taille >= profil.size()) return std::nullopt;
  auto triees = profil;
  std::sort(triees.begin(), triees.end());
  const double mediane = triees[triees.size() / 2];
  bool rien = true;
  for (auto& v : profil) {
    // Removing the median drops the even background, so a long stretch of moderate detail does not
    // outweigh a compact subject.
    v = std::max(0.0, v - mediane);
    if (v > 0.0) rien = false;
  }
  if (rien) return std::nullopt;
  double somme = 0.0;
  for (std::size_t i = 0; i < taille; ++i) somme += profil[i];
  double meilleure = somme;
  std::size_t debut = 0;
  for (std::size_t i = taille; i < profil.size(); ++i) {
    // The window moves one step by adding the entry that comes in and removing the one that
    // leaves, instead of summing again.
    somme += profil[i] - profil[i - taille];
    // The strict comparison keeps the earliest window when several tie.
    if (somme > meilleure) {
      meilleure = somme;
      debut = i - taille + 1;
    }
  }
  return debut;
}

// Returns left, top, right and bottom in pixels of the full W × H picture, while interet describes
// its w × h thumbnail. One dimension is kept whole and the other cut to the ratio. W, H and ratio
// must be above zero.
std::array<int, 4> cadrage_sur_le_sujet(int W, int H, double ratio, const Interet& interet, int w, int h) {
  if (static_cast<double>(W) / H > ratio) {
    // The picture is too wide, so its height is kept. For 3000 × 2000 at ratio 1, 2000 columns
    // remain; on a 300-column thumbnail the window is 200 wide, and a start at 40 gives the crop
    // 400 to 2400.
    const long c = std::clamp<long>(arrondi(H * ratio), 1, W);
    const double s = static_cast<double>(w) / W;
    const auto taille = static_cast<std::size_t>(std::max<long>(1, arrondi(static_cast<double>(c) * s)));
    const auto fenetre = meilleure_fenetre(interet.colonnes, taille);
    long gauche = fenetre ? arrondi(static_cast<double>(*fenetre) / s) : (W - c) / 2;
    // Rounding back from the thumbnail can overshoot by a few pixels; the clamp keeps the crop
    // inside the picture.
    gauche = std::clamp<long>(gauche, 0, W - c);
    return {static_cast<int>(gauche), 0, static_cast<int>(gauche + c), H};
  }
  const long c = std::clamp<long>(arrondi(W / ratio), 1, H);
  const double s = static_cast<double>(h) / H;
  const long f = std::max<long>(1, arrondi(static_cast<double>(c) * s));
  const auto fenetre = meilleure_fenetre(interet.lignes, static_cast<std::size_t>(f));
  long haut = (H - c) / 2;
  if (fenetre) {
    // Keeps the subject's top in the crop with about a tenth of the window as headroom. With a
    // subject starting at row 50 and a 200-row window, the limit is 30, so a best window at 45 is
    // moved up to 30.
    const long limite = std::max<long>(0, interet.haut_du_sujet - std::max<long>(1, arrondi(0.1 * f)));
    const long debut = std::min(static_cast<long>(*fenetre), limite);
    haut = arrondi(static_cast<double>(debut) / s);
  }
  haut = std::clamp<long>(haut, 0, H - c);
  return {0, static_cast<int>(haut), W, static_cast<int>(haut + c)};
}

namespace {

// The photo decoded upright in RGB, a JPEG at the reduction that keeps 2000 pixels a side.
commun::Resultat<knowledge::ImageRgb> charger_la_photo(const std::filesystem::path& chemin) {
  return tools::pixels_d_une_photo(chemin, PIXELS_MAX);
}

knowledge::ImageRgb miniature_de(const knowledge::ImageRgb& image) {
  // The factor never exceeds 1, so a small picture is analysed at its own size. The 1 in the
  // maximum guards against dividing by zero.
  const double f = std::min(1.0, static_cast<double>(COTE_D_ANALYSE) / std::max({image.largeur, image.hauteur, 1}));
  knowledge::ImageRgb m;
  m.largeur = std::max(1, static_cast<int>(arrondi(image.largeur * f)));
  m.hauteur = std::max(1, static_cast<int>(arrondi(image.hauteur * f)));
  m.pixels.assign(static_cast<std::size_t>(m.largeur) * static_cast<std::size_t>(m.hauteur) * 3, 0);
  // A box filter: each thumbnail pixel the mean of the pixels it covers.
  for (int y = 0; y < m.hauteur; ++y) {
    const int y0 = y * image.hauteur / m.hauteur;
    // Each block ends where the next begins, so no source row is skipped: 10 rows reduced to 4
    // split at 0, 2, 5 and 7. The lower bound of one row keeps the mean from dividing by zero.
    const int y1 = std::max(y0 + 1, (y + 1) * image.hauteur / m.hauteur);
    for (int x = 0; x < m.largeur; ++x) {
      const int x0 = x * image.largeur / m.largeur;
      const int x1 = std::max(x0 + 1, (x + 1) * image.largeur / m.largeur);
      std::array<double, 3> somme{};
      for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx)
          for (int k = 0; k < 3; ++k)
            somme[static_cast<std::size_t>(k)] +=
                image.pixels[(static_cast<std::size_t>(yy) * static_cast<std::size_t>(image.largeur) + xx) * 3 + k];
      const double n = static_cast<double>((y1 - y0) * (x1 - x0));
      for (int k = 0; k < 3; ++k)
        m.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(m.largeur) + x) * 3 + k] =
            static_cast<std::uint8_t>(std::lround(somme[static_cast<std::size_t>(k)] / n));
    }
  }
  return m;
}

std::array<int, 4> cadrer(const knowledge::ImageRgb& image, double ratio) {
  const auto m = miniature_de(image);
  // The thumbnail only decides where to cut; the rectangle comes back in the full picture's
  // pixels.
  return cadrage_sur_le_sujet(image.largeur, image.hauteur, ratio, interet(m), m.largeur, m.hauteur);
}

}  // namespace

commun::Resultat<std::array<int, 4>> cadrage_de_la_photo(const std::filesystem::path& chemin, double ratio) {
  const auto image = ESSAYER(charger_la_photo(chemin));
  return cadrer(image, ratio);
}

// Crops to the zone's proportions, reduces, then encodes. If the reduction fails, the crop is
// encoded at its own size. The returned dimensions are those of the encoded pixels, not the
// zone's.
std::optional<PhotoRecadree> photo_recadree(const std::filesystem::path& chemin, double largeur, double hauteur) {
  auto image = charger_la_photo(chemin);
  if (!image) {
    image_ignoree(chemin, image.erreur());
    return std::nullopt;
  }
  // Cropping to the zone's own ratio lets the photo fill it without distortion; the tiny floor
  // avoids a division by zero for a zone without height.
  auto coupee = recadree(*image, cadrer(*image, largeur / std::max(hauteur, 1e-9)));
  // Never more than PIXELS_MAX a side: reduced through the image library.
  if (std::max(coupee.largeur, coupee.hauteur) > PIXELS_MAX)
    if (auto reduite = tools::pixels_reduits(coupee, PIXELS_MAX)) coupee = std::move(*reduite);
  auto jpeg = tools::jpeg_rgb(coupee, QUALITE_DE_LA_PHOTO);
  if (!jpeg) {
    image_ignoree(chemin, jpeg.erreur());
    return std::nullopt;
  }
  return PhotoRecadree{std::move(*jpeg), coupee.largeur, coupee.hauteur};
}

std::string credit_de_la_photo(const std::filesystem::path& chemin) {
  // A sources.json beside the photo takes precedence over the tags inside the picture. The tags
  // are read when that list is absent, unreadable, not an array, or has no entry for this file
  // name.
  const auto sources = chemin.parent_path() / "sources.json";
  std::error_code code;
  if (std::filesystem::is_regular_file(sources, code)) {
    // At most 1 MiB is read: a larger file reads as broken.
    auto liste = commun::lire_json(lire_au_plus(sources, std::size_t{1} << 20));
    if (liste && liste->is_array())
      for (const auto& entree : *liste) {
        if (!entree.is_object()) continue;
        const auto fichier = entree.find("fichier");
        if (fichier == entree.end() || !fichier->is_string() ||
            fichier->get<std::string>() != chemin.filename().string())
          continue;
        const auto texte = [&](const char* cle) {
          const auto v = entree.find(cle);
          return v == entree.end() ? std::string{} : rogne(en_texte(*v));
        };
        // The first entry with the file's name settles the credit, even when its author and
        // licence are empty: the tags are then not consulted.
        return credit_de(texte("auteur"), texte("licence"));
      }
  }
  // The tags only: a JPEG is decoded at its smallest scale.
  auto image = tools::ouvrir_image_reduite(chemin, 1);
  if (!image) return {};
  const auto [auteur, droits] = tools::auteur_et_droits(**image);
  return credit_de(auteur, droits);
}

// --- Texts and logo -----------------------------------------------------------------------

std::string texte_de_couverture(std::string_view texte, std::string_view face, double taille, double largeur) {
  return d::lier_les_groupes(
      texte, [&](std::string_view t) { return largeur_du_texte_de_garde(t, face, taille); }, largeur);
}

namespace {

// The file's own bytes with the size its header gives, for a PNG; an error otherwise.
commun::Resultat<ImageReduite> png_tel_quel(const std::filesystem::path& chemin) {
  std::string octets = lire_au_plus(chemin, std::size_t{64} << 20);
  const auto octet = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(octets[i])); };
  // A PNG opens with an 8-byte signature, then the header chunk's length and type, then width and
  // height at bytes 16 to 23. Requiring 24 bytes makes the reads below stay within the data.
  if (octets.size() < 24 || !octets.starts_with("\x89PNG\r\n\x1a\n"))
    return commun::Erreur::de(std::string(tools::CODE_IMAGE_ILLISIBLE), "pas un PNG");
  // Four bytes, most significant first: 00 00 02 80 reads as 640.
  const auto l = static_cast<int>(octet(16) << 24 | octet(17) << 16 | octet(18) << 8 | octet(19));
  const auto h = static_cast<int>(octet(20) << 24 | octet(21) << 16 | octet(22) << 8 | octet(23));
  // Nothing is resampled, so the embedded size and the original size are the same pair.
  return ImageReduite{std::move(octets), FormatIncorpore::png, true, l, h, l, h};
}

}  // namespace

std::optional<LogoALaTaille> logo_a_la_taille(const std::filesystem::path& chemin, double largeur_max,
                                              double hauteur_max) {
  std::error_code code;
  if (chemin.empty() || !std::filesystem::is_regular_file(chemin, code)) return std::nullopt;
  const auto fichier = fichier_du_logo(chemin);
  if (!fichier) return std::nullopt;
  // A logo is never decoded at a reduced scale: one too large is refused.
  if (auto taille = verifier_la_taille(*fichier); !taille) {
    image_ignoree(*fichier, taille.erreur());
    return std::nullopt;
  }
  // A PNG keeps its transparency at any size: embedded as it is. Anything
  // else as a document's image: upright, at most PIXELS_MAX a side.
  auto image = png_tel_quel(*fichier);
  // Reached when the file is not a PNG; only a failure of this second attempt is reported.
  if (!image) image = image_reduite(*fichier);
  if (!image) {
    image_ignoree(*fichier, image.erreur());
    return std::nullopt;
  }
  // The upright size before reduction gives the ratio; the embedded copy keeps it.
  const int l = image->largeur_d_origine;
  const int h = image->hauteur_d_origine;
  if (l < 1 || h < 1) return std::nullopt;
  // One factor for both sides keeps the proportions inside the box: 400 × 100 within 200 × 80
  // gives min(0.5, 0.8) = 0.5, hence 200 × 50. A logo smaller than the box is enlarged until it
  // touches one side.
  const double echelle = std::min(largeur_max / l, hauteur_max / h);
  return LogoALaTaille{*fichier, std::move(*image), l * echelle, h * echelle};
}

std::optional<LogoALaTaille> logo_a_la_taille(const std::optional<std::string>& chemin, double largeur_max,
                                              double hauteur_max) {
  if (!chemin || chemin->empty()) return std::nullopt;
  return logo_a_la_taille(std::filesystem::path(*chemin), largeur_max, hauteur_max);
}

void dessiner_le_logo(Canevas& canevas, const LogoALaTaille& logo, double x, double y) {
  if (auto r = dessiner_l_image(canevas, logo.image, {x, y, logo.largeur, logo.hauteur}); !r)
    image_ignoree(logo.fichier, r.erreur());
}

// --- The cover -----------------------------------------------------------------------------

double haut_du_titre(std::string_view v, bool avec_photo, double H) {
  // These heights are the top of the title, measured from the foot of the page. The first three
  // layouts keep the same height with or without a photo; the others move the title to make room
  // for it.
  if (v == "carte") return CARTE_HAUT * H - 3.0 * CM;
  if (v == "epure") return H - 7.4 * CM;
  if (v == "haute") return H - HAUT_DU_TITRE_HAUTE;
  if (v == "bandeau") return avec_photo ? 0.6 * H + 5.4 * CM : 0.44 * H + 7.0 * CM;
  if (v == "pleine") return (avec_photo ? 0.8 : 0.62) * H;
  if (v == "cadre") return (avec_photo ? 0.76 : 0.64) * H;
  if (v == "filet") return (avec_photo ? 0.55 : 0.64) * H;
  if (v == "basse") return (avec_photo ? 0.57 : 0.62) * H;
  if (v == "colonne") return (avec_photo ? 0.6 : 0.66) * H;
  // Any other name gets the "bandeau" position, matching the fallback in dessiner_la_garde.
  return (avec_photo ? 0.6 * H + 5.4 * CM : 0.44 * H + 7.0 * CM);
}

std::optional<Rectangle> zone_de_photo(std::string_view v, double bas_du_titre, double W, double H) {
  if (v == "pleine") return Rectangle{0, 0, W, 0.36 * H};
  if (v == "cadre") return Rectangle{MARGE, 0.3 * H, W - 2 * MARGE, 0.22 * H};
  if (v == "filet") return Rectangle{BANDE, 0.62 * H, W - BANDE, 0.38 * H};
  if (v == "basse") return Rectangle{0, 0.64 * H, W, 0.36 * H};
  if (v == "colonne") return Rectangle{COLONNE + 5.0, 0.68 * H, W - COLONNE - 5.0, 0.32 * H};
  if (v == "carte") return Rectangle{0, CARTE_HAUT * H, W, H - CARTE_HAUT * H};
  if (v == "haute") return Rectangle{0, 0.34 * H, W, 0.3 * H};
  if (v == "epure") {
    // The only zone that depends on the title: it runs from 8.4 cm up to 1.4 cm below the text. A
    // title ending at 14.8 cm leaves 5 cm; below 4 cm the photo is dropped, and its credit with
    // it.
    const double h = bas_du_titre - 1.4 * CM - 8.4 * CM;
    if (h < 4.0 * CM) return std::nullopt;
    return Rectangle{MARGE, 8.4 * CM, W - 2 * MARGE, h};
  }
  // The 6 points taken off the top leave the accent strip visible, which dessiner_la_garde paints
  // just under 0.6 × H.
  return Rectangle{0, 0.3 * H, W, 0.3 * H - 6.0};
}

void dessiner_la_garde(Canevas& canevas, const d::Composition& composition, const d::StyleDocument& style,
                       const d::Theme& theme) {
  // Must be matched by restaurer on every way out; the "epure" layout has its own, as it returns
  // early.
  canevas.sauver();
  const double W = canevas.largeur();
  const double H = canevas.hauteur();
  const std::string v =
      std::find(VARIANTES_DE_GARDE.begin(), VARIANTES_DE_GARDE.end(), theme.garde) != VARIANTES_DE_GARDE.end()
          ? theme.garde
          : std::string("bandeau");
  std::error_code code;
  // A path that names no regular file counts as no photo, and the layout takes its version without
  // one. This is settled first because the title height, the shapes and the info block all depend
  // on it.
  const std::optional<std::filesystem::path> photo =
      style.photo && !style.photo->empty() && std::filesystem::is_regular_file(*style.photo, code)
          ? std::optional<std::filesystem::path>(*style.photo)
          : std::nullopt;
  // These two flags say which texts lie on the primary colour and so need the contrasting ink.
  // They must agree with the shapes painted below: a layout whose fill moves needs its flag
  // checked again.
  const bool titre_sur_couleur = v == "bandeau" || v == "pleine" || v == "carte" || v == "haute";
  const bool infos_sur_couleur = v == "pleine" || v == "basse";
  Mise mise{W, H, MARGE, W - 2 * MARGE, v == "cadre" || v == "pleine"};
  if (v == "colonne") mise.x = COLONNE + 1.6 * CM;
  if (v == "carte") mise.x = CARTE_GAUCHE + 1.5 * CM;
  // Recomputed after x has moved, so the text still ends one margin short of the right edge.
  if (v == "colonne" || v == "carte") mise.colonne = W - mise.x - MARGE;

  const double taille_du_titre = v == "epure" ? 34.0 : v == "colonne" ? 27.0 : 30.0;
  const double haut = haut_du_titre(v, photo.has_value(), H);
  const auto primaire = d::couleur_de(theme.primaire);
  const auto accent = d::couleur_de(theme.accent);
  const auto encre = d::encre_sur(theme);
  const auto titres = titres_de(theme);
  const auto corps = polices_de(theme.police_corps);
  const auto plein = [&](double x, double y, double l, double h, const Couleur& c) {
    canevas.rectangle({x, y, l, h}, remplie(c));
  };

  // The variant's shapes.
  if (v == "bandeau") {
    // Shapes are painted before any text or picture, since later drawing covers earlier drawing.
    // The fill starts at the same share of the height that haut_du_titre uses for this layout.
    const double bas = (photo ? 0.6 : 0.44) * H;
    plein(0, bas, W, H - bas, primaire);
    plein(0, bas - 6.0, W, 6.0, accent);
  } else if (v == "pleine") {
    plein(0, 0, W, H, primaire);
  } else if (v == "haute") {
    plein(0, BAS_DU_BANDEAU_HAUT * H, W, H - BAS_DU_BANDEAU_HAUT * H, primaire);
    // This layout shows the issuer's name in its top band as well as in the info entries further
    // down.
    const auto emetteur = d::valeur_affichable(style.emetteur);
    if (!emetteur.empty())
      une_ligne(canevas, mise.x, H - 2.4 * CM - 10.0, en_capitales(emetteur), titres.titres, 10.0, encre);
  } else if (v == "cadre") {
    canevas.rectangle({1.2 * CM, 1.2 * CM, W - 2.4 * CM, H - 2.4 * CM}, tracee(primaire, 1.2));
    canevas.rectangle({1.4 * CM, 1.4 * CM, W - 2.8 * CM, H - 2.8 * CM}, tracee(primaire, 0.5));
  } else if (v == "basse") {
    plein(0, 0, W, SOCLE, primaire);
    plein(0, SOCLE, W, 6.0, accent);
  } else if (v == "colonne") {
    plein(0, 0, COLONNE, H, primaire);
    plein(COLONNE, 0, 5.0, H, accent);
  } else if (v == "carte") {
    plein(CARTE_GAUCHE, CARTE_BAS * H, W - CARTE_GAUCHE, (CARTE_HAUT - CARTE_BAS) * H, primaire);
    plein(CARTE_GAUCHE, CARTE_BAS * H, 6.0, (CARTE_HAUT - CARTE_BAS) * H, accent);
  } else if (v == "epure") {
    canevas.ligne(MARGE, H - 4.6 * CM, W - MARGE, H - 4.6 * CM, primaire, 1.6);
  } else if (v == "filet") {
    plein(0, 0, BANDE, H, primaire);
  }
  // A short accent bar half a centimetre above the title. It is left out of two layouts: "epure"
  // has its own bar under the text, and "haute" has none.
  if (v != "epure" && v != "haute")
    plein(mise.centree ? (W - 2.4 * CM) / 2.0 : mise.x, haut + 0.5 * CM, 2.4 * CM, 4.0, accent);

  // Title and subtitle.
  double bas = poser(canevas, mise, composition.titre, titres.titres, taille_du_titre,
                     titre_sur_couleur ? encre : d::encre_des_titres(theme), haut, {}, {}, 1.15);
  const auto sous_titre = d::sous_titre_sans_redite(composition.titre, style.sous_titre);
  if (!sous_titre.empty())
    bas = poser(canevas, mise, sous_titre, corps.normale, 14.0,
                titre_sur_couleur ? encre : d::couleur_de(theme.discret), bas - 0.45 * CM, {}, {}, 1.3);
  if (v == "epure") plein(mise.x, bas - 0.9 * CM, 1.2 * CM, 4.0, accent);

  // The photo and its credit.
  if (photo)
    if (const auto zone = zone_de_photo(v, bas, W, H))
      if (const auto image = photo_recadree(*photo, zone->largeur, zone->hauteur)) {
        (void)canevas.image_jpeg(image->jpeg, image->largeur, image->hauteur, *zone);
        // Painted after the photo, along its upper edge, to separate it from the fill above.
        if (v == "pleine") plein(0, zone->hauteur, W, 8.0, accent);
        // Comes after the picture because the credit sits on top of it, and is reached only when
        // the photo was prepared successfully.
        poser_le_credit(canevas, credit_de_la_photo(*photo), *zone, corps.normale);
      }

  // The infos.
  const Couleur couleur_texte = infos_sur_couleur ? encre : d::couleur_de(theme.texte);
  const Couleur couleur_libelle = infos_sur_couleur ? encre : d::couleur_de(theme.discret);
  // The top of the first info label. Where the block follows the title, the minimum takes the
  // lower of a fixed height and a gap under the text, so a long title pushes the entries down
  // instead of running into them. "epure" uses fixed heights of its own and does not read this
  // value.
  double y = 0.0;
  if (v == "bandeau") y = photo ? 0.3 * H - 1.2 * CM : 0.44 * H - 1.6 * CM;
  else if (v == "haute") y = (photo ? 0.34 : 0.64) * H - 1.4 * CM;
  else if (v == "basse") y = SOCLE - 1.4 * CM;
  else if (v == "carte") y = CARTE_BAS * H - 1.6 * CM;
  else if (v == "cadre" && photo) y = 0.3 * H - 1.2 * CM;
  else if (v == "pleine" && photo) y = std::min(bas - 1.6 * CM, 0.58 * H);
  else y = std::min(bas - 2.2 * CM, 0.38 * H);

  const auto& textes = d::textes_en_cours();
  struct Entree {
    std::string libelle;
    std::string valeur;
    // Marks the entry drawn through candidat, which is the one that can carry the logo.
    bool emetteur;
  };
  std::vector<Entree> entrees;
  if (auto r = d::valeur_affichable(style.destinataire); !r.empty())
    entrees.push_back({textes.a_l_attention_de, std::move(r), false});
  if (auto e = d::valeur_affichable(style.emetteur); !e.empty())
    entrees.push_back({textes.presente_par, std::move(e), true});
  const auto logo = logo_a_la_taille(style.logo, LARGEUR_DU_LOGO_DE_COUVERTURE, HAUTEUR_DU_LOGO_DE_COUVERTURE);
  // A logo without an issuer name still needs an entry to be drawn in, so one is added with a
  // label and no value.
  if (logo && std::none_of(entrees.begin(), entrees.end(), [](const Entree& e) { return e.emetteur; }))
    entrees.push_back({textes.presente_par, {}, true});
  const std::string date = date_de_la_garde(style);

  // Points into the composition, so nothing is copied. Only the first block of key figures is
  // used, and the date below moves when there is one.
  const d::ChiffresCles* chiffres = nullptr;
  if (chiffres_en_couverture(style, theme))
    for (const auto& b : composition.blocs)
      if (const auto* c = std::get_if<d::ChiffresCles>(&b)) {
        chiffres = c;
        break;
      }
  if (chiffres) chiffres_de_couverture(canevas, *chiffres, theme, mise.x, mise.colonne, BAS_DES_CHIFFRES,
                                       titres.titres, corps.normale);

  const auto libelle_en_haut = [&](const Mise& m, const std::string& libelle, double haut_du_libelle) {
    // Returns the top of the value that goes under the label, 3 points below it.
    return poser(canevas, m, en_capitales(libelle), corps.titres, 8.0, couleur_libelle, haut_du_libelle) - 3.0;
  };

  if (v == "epure") {
    // Two equal columns with a 1 cm gap: a 17 cm column gives 8 cm each, the second starting 9 cm
    // in. Each works on its own copy of the layout, leaving the shared one unchanged.
    const double demi = (mise.colonne - 1.0 * CM) / 2.0;
    for (std::size_t i = 0; i < entrees.size() && i < 2; ++i) {
      const double x = mise.x + static_cast<double>(i) * (demi + 1.0 * CM);
      Mise m = mise;
      m.x = x;
      m.colonne = demi;
      const double sous = libelle_en_haut(m, entrees[i].libelle, 6.2 * CM);
      if (entrees[i].emetteur)
        candidat(canevas, m, logo, entrees[i].valeur, sous, 12.0, corps.titres, couleur_texte, false);
      else
        poser(canevas, m, entrees[i].valeur, corps.titres, 12.0, couleur_texte, sous, {}, {}, 1.25);
    }
    canevas.ligne(MARGE, 6.8 * CM, W - MARGE, 6.8 * CM, d::couleur_de(theme.ligne), 0.6);
    const double base = H - 4.6 * CM + 0.35 * CM;
    if (auto e = d::valeur_affichable(style.emetteur); !e.empty()) {
      std::string t = en_capitales(e);
      // The issuer may take 65% of the line, because the date is set at the right end of the same
      // baseline.
      const double limite = 0.65 * mise.colonne;
      bool coupe = false;
      // The whole name is tried first, without an ellipsis. Each round then drops two characters
      // and any trailing spaces, and measures again with the ellipsis included: ABCDEF becomes
      // ABCD…, then AB…. An empty text ends the loop.
      while (!t.empty() && largeur_du_texte_de_garde(coupe ? t + "\u2026" : t, titres.titres, 9.0) > limite) {
        retirer_un_caractere(t);
        retirer_un_caractere(t);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        coupe = true;
      }
      une_ligne(canevas, MARGE, base, coupe ? t + "\u2026" : t, titres.titres, 9.0, primaire);
    }
    // Starting one text width left of the margin makes the date end exactly on it.
    une_ligne(canevas, W - MARGE - largeur_du_texte_de_garde(date, corps.normale, 9.5), base, date, corps.normale, 9.5,
              d::couleur_de(theme.discret));
    canevas.restaurer();
    return;
  }

  for (const auto& e : entrees) {
    const double sous = libelle_en_haut(mise, e.libelle, y);
    const double fin = e.emetteur
                           ? candidat(canevas, mise, logo, e.valeur, sous, 13.0, corps.titres, couleur_texte,
                                      infos_sur_couleur)
                           : poser(canevas, mise, e.valeur, corps.titres, 13.0, couleur_texte, sous, {}, {}, 1.25);
    // Each entry starts 0.75 cm below the end of the previous one, so y ends up below the last
    // entry; the date relies on that when key figures are shown.
    y = fin - 0.75 * CM;
  }

  // The date.
  StyleDeParagraphe style_date;
  style_date.face = corps.normale;
  style_date.taille = 10.0;
  style_date.interligne = 12.0;
  if (v == "colonne") {
    style_date.couleur = encre;
    // Set inside the coloured column with a narrower width of its own, so it does not go through
    // poser, which would start it at the text column.
    dessiner(canevas, paragraphe(date, style_date, COLONNE - 2.0 * CM), 1.4 * CM, 2.6 * CM);
  } else if (v == "pleine" && photo) {
    // The photo fills the lowest 36% of the page here, so the date is placed above it.
    poser(canevas, mise, date, corps.normale, 10.0, encre, 0.36 * H + 1.4 * CM);
  } else if (chiffres) {
    // The key figures occupy the foot of the page, so the date follows the entries instead. Adding
    // back 0.35 cm of the 0.75 cm gap leaves 0.4 cm below the last one.
    poser(canevas, mise, date, corps.normale, 10.0, couleur_libelle, y + 0.35 * CM);
  } else {
    poser(canevas, mise, date, corps.normale, 10.0, couleur_libelle, 2.6 * CM);
  }
  canevas.restaurer();
}

}  // namespace orvalin::documents::adapters
