/*
 * Turns UTF-8 text into measured lines, then into sprites of colour and mask. Text is first split
 * into units that no line break may separate; these are measured once and fed to a greedy breaker,
 * which balanced breaking calls again at trial widths. The resulting lines go through one shared
 * layout step, used both to draw the sprite and to find the place of its words, so the two agree.
 * The sprite is drawn on a Cairo canvas, then read back with its shadow added in the same pass.
 * Picture shadows and colour helpers stand apart from that path.
 */
#include "video/adapters/dessin/texte.hpp"

#include <cairo.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "video/adapters/dessin/surface.hpp"

namespace orvalin::video::adapters {
namespace {


// The code points of a UTF-8 text with the bytes each spans (an invalid
// sequence reads as U+FFFD).
struct PointDeCode {
  char32_t c;
  // Byte offsets into the source text, `fin` being one past the last byte, so a piece can be cut
  // out with substr without encoding it again.
  std::size_t debut;
  std::size_t fin;
};
std::vector<PointDeCode> points(std::string_view t) {
  std::vector<PointDeCode> v;
  // A code point takes at least one byte, so the byte count is an upper bound and the vector never
  // grows in the loop.
  v.reserve(t.size());
  const auto n = static_cast<int32_t>(t.size());
  for (int32_t i = 0; i < n;) {
    const int32_t debut = i;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(t.data()), i, n, c);
    if (c < 0) c = 0xFFFD;
    v.push_back({static_cast<char32_t>(c), static_cast<std::size_t>(debut), static_cast<std::size_t>(i)});
  }
  return v;
}

bool blanc(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

// The text without white space (any, no-break spaces included) at its ends.
std::string_view rogner(std::string_view t) {
  const auto p = points(t);
  std::size_t a = 0;
  std::size_t b = p.size();
  while (a < b && blanc(p[a].c)) ++a;
  while (b > a && blanc(p[b - 1].c)) --b;
  // For a blank text `a` has reached the end, and p[a] below would read past the vector.
  if (a == b) return {};
  return t.substr(p[a].debut, p[b - 1].fin - p[a].debut);
}

// True when the whole piece is such punctuation: "?!" passes, "?a" does not, and neither does an
// empty piece.
bool ponctuation_haute(std::string_view piece) {
  const auto p = points(piece);
  return !p.empty() && std::all_of(p.begin(), p.end(), [](const PointDeCode& c) {
    return PONCTUATION_HAUTE.find(c.c) != std::u32string_view::npos;
  });
}

// Joins pieces by looking at the raw piece before, not at the unit built so far. The four pieces
// «, Oui, » and ! thus become one unit: Oui follows the guillemet, and the last two are
// punctuation. Punctuation at the very start has nothing to join and opens its own unit.
std::vector<std::string> regrouper(const std::vector<std::string_view>& pieces) {
  std::vector<std::string> unites;
  std::string_view precedente;
  for (const auto piece : pieces) {
    if (!unites.empty() && (precedente == "\xC2\xAB" || ponctuation_haute(piece))) {
      unites.back() += ' ';
      unites.back() += piece;
    } else {
      unites.emplace_back(piece);
    }
    precedente = piece;
  }
  return unites;
}

// Greedy breaking over units already measured: a line's width is its units'
// widths and the spaces between them (the font measures a text as its words
// and spaces), so each pass of the balanced search measures nothing again.
struct Unites {
  // These vectors run in parallel: index i is the same unit in each of them, so they must be
  // filled together.
  std::vector<std::string> textes;
  std::vector<double> largeurs;
  std::vector<std::string> rognees;  // without white space at their ends
  std::vector<double> largeurs_rognees;
  std::vector<bool> bords_blancs;  // white space at either end
};

Unites mesurer(std::string_view texte, const Fonte& fonte) {
  Unites u;
  // Splitting at ordinary spaces leaves tabs, line feeds and no-break spaces inside the units,
  // which is why a unit can have white space at its ends.
  u.textes = mots_insecables(texte, " ");
  for (const auto& t : u.textes) {
    const std::string_view r = rogner(t);
    u.largeurs.push_back(fonte.avance(t));
    u.bords_blancs.push_back(r.size() != t.size());
    u.rognees.emplace_back(r);
    // The font is asked again only when trimming removed something; otherwise the width just
    // stored serves for both.
    u.largeurs_rognees.push_back(r.size() != t.size() ? fonte.avance(r) : u.largeurs.back());
  }
  return u;
}

// The current line is kept trimmed with its exact width: joined to a unit
// without white space at its ends, the line is the two with one space between
// them, and so is its width.
std::optional<Lignes> glouton(const Unites& u, const Fonte& fonte, double largeur) {
  const double espace = fonte.avance(" ");
  Lignes lignes;
  std::string courante;
  double largeur_courante = 0;
  for (std::size_t i = 0; i < u.textes.size(); ++i) {
    std::string essai;
    double largeur_essai = 0;
    // An empty line takes the unit trimmed, since white space at a line's edge would shift the
    // drawn text.
    if (courante.empty()) {
      essai = u.rognees[i];
      largeur_essai = u.largeurs_rognees[i];
    } else if (!u.bords_blancs[i]) {
      essai.reserve(courante.size() + 1 + u.textes[i].size());
      essai.append(courante).append(1, ' ').append(u.textes[i]);
      largeur_essai = largeur_courante + espace + u.largeurs[i];
    } else {
      // White space at the unit's end may vanish at the edge of the line or stay in its middle, so
      // the sum of widths no longer holds: the joined text is trimmed and measured whole.
      essai = std::string(rogner(courante + ' ' + u.textes[i]));
      largeur_essai = fonte.avance(essai);
    }
    // A line exactly as wide as the limit fits. With a space of 10 and a limit of 80, units of 40
    // and 30 share a line (40 + 10 + 30), and a following unit of 50 opens the next.
    if (largeur_essai <= largeur) {
      courante = std::move(essai);
      largeur_courante = largeur_essai;
      continue;
    }
    // Breaking before this unit would not help: either it already stands alone on the line, or it
    // is wider than the limit by itself.
    if (courante.empty() || u.largeurs[i] > largeur) return std::nullopt;
    lignes.push_back(std::move(courante));
    courante = u.rognees[i];
    largeur_courante = u.largeurs_rognees[i];
  }
  // A text of white space alone leaves the line empty, and so gives no lines rather than one blank
  // line.
  if (!courante.empty()) lignes.push_back(std::move(courante));
  return lignes;
}

// The sizes shared by the sprite and the word places.
struct Mise {
  Lignes lignes;  // adapted to the font
  std::vector<double> avances;
  int hauteur_de_ligne = 0;
  int contenu = 0;  // without the indent
  int marge = 0;
};

Mise mettre(const Lignes& lignes, const Fonte& fonte, double echelle) {
  Mise m;
  const int s = fonte.taille();
  int plus_large = 0;
  for (const auto& l : lignes) {
    // Replacement comes before measuring, so the widths belong to the text that is really drawn.
    m.lignes.push_back(adapter(l, fonte));
    m.avances.push_back(fonte.avance(m.lignes.back()));
    plus_large = std::max(plus_large, entier(m.avances.back()));
  }
  m.hauteur_de_ligne = entier(1.25 * s);
  // At least one pixel, so that a layout without lines still has a width.
  m.contenu = std::max(plus_large, 1);
  m.marge = entier(10 * echelle);
  return m;
}

double x_de_ligne(const Mise& m, Alignement a, double largeur_de_ligne, int contenu) {
  // Centred, the line gets half of the free room on its left: with a margin of 10, content of 200
  // and a line of 120, it starts at 10 + 40 = 50.
  return a == Alignement::gauche ? m.marge : m.marge + (contenu - largeur_de_ligne) / 2;
}

// The sprite read straight from the canvas (premultiplied), with the shadow
// of `ombre` laid under it in the same pass: the text is built once per layout
// attempt, so its sprite costs one read of the canvas and one blur.
Lutin lutin_de_la_toile(const Surface& toile, bool avec_ombre, double rayon, int decalage) {
  const MotsDeSurface mots(toile.surface());
  const int l = mots.largeur();
  const int h = mots.hauteur();
  Image flou;
  if (avec_ombre) {
    Image source = Image::vide(l, h, 1);
    for (int y = 0; y < h; ++y) {
      const std::uint32_t* p = mots.ligne(y);
      std::uint8_t* q = source.ligne(y);
      // The shadow takes six tenths of the text's alpha in whole numbers: 255 gives 153.
      for (int x = 0; x < l; ++x) q[x] = static_cast<std::uint8_t>((p[x] >> 24) * 6 / 10);
    }
    flou = flou_gaussien(source, rayon, AMPLITUDE_DU_TEXTE);
  }
  // 255 / a in 16.16, to take the premultiplication off without dividing.
  static const std::array<std::uint32_t, 256> inverses = [] {
    std::array<std::uint32_t, 256> t{};
    // Entry 0 stays 0 and is not used. Even the largest product, 255 times entry 1, plus the
    // rounding half, fits in 32 bits.
    for (std::uint32_t a = 1; a < 256; ++a) t[a] = ((255u << 16) + a / 2) / a;
    return t;
  }();
  Lutin lutin{Image::vide(l, h, 3), Image::vide(l, h, 1)};
  const int d = std::max(0, decalage);
  for (int y = 0; y < h; ++y) {
    const std::uint32_t* p = mots.ligne(y);
    // Reading the blurred mask `d` rows higher moves the shadow down; the first `d` rows have
    // none.
    const std::uint8_t* o = avec_ombre && y >= d ? flou.ligne(y - d) : nullptr;
    std::uint8_t* rgb = lutin.rgb.ligne(y);
    std::uint8_t* m = lutin.masque.ligne(y);
    for (int x = 0; x < l; ++x, rgb += 3) {
      const std::uint32_t v = p[x];
      const std::uint32_t a = v >> 24;
      const std::uint32_t s = o ? o[x] : 0u;
      if (a == 0 && s == 0) continue;
      // The text over a black shadow: the shadow adds alpha, never colour.
      const std::uint32_t total = a == 255 ? 255u : a + (s * (255 - a) + 127) / 255;
      // A text alpha of 128 over a shadow of 100 gives 128 + 50 = 178: the shadow counts only for
      // the part the text lets through.
      m[x] = static_cast<std::uint8_t>(total);
      if (a == 0) continue;
      // These channels are premultiplied by the text's alpha, and black adds nothing to them, so
      // dividing by the total alpha gives the straight colour. A channel of 128 under a total of
      // 178 becomes 183.
      const std::uint32_t canaux[3]{(v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF};
      for (int k = 0; k < 3; ++k)
        rgb[k] = static_cast<std::uint8_t>(
            total == 255 ? canaux[k] : std::min<std::uint32_t>(255, (canaux[k] * inverses[total] + 32768) >> 16));
    }
  }
  return lutin;
}

}  // namespace

bool glyphe_absent(const Fonte& fonte, char32_t caractere) { return fonte.manque(caractere); }

std::string adapter(std::string_view texte, const Fonte& fonte) {
  std::string t(texte);
  for (const auto& r : REMPLACANTES) {
    icu::UnicodeString u;
    u.append(static_cast<UChar32>(r.manquante));
    std::string cherche;
    u.toUTF8String(cherche);
    // The cheap search comes first, so the font is questioned only about a space the text
    // contains.
    if (t.find(cherche) == std::string::npos || !fonte.manque(r.manquante)) continue;
    std::string sortie;
    std::size_t debut = 0;
    for (auto i = t.find(cherche); i != std::string::npos; i = t.find(cherche, debut)) {
      sortie.append(t, debut, i - debut);
      sortie += r.par;
      // The search resumes after the match in the source text, so what was put in its place is
      // never scanned again.
      debut = i + cherche.size();
    }
    sortie.append(t, debut);
    t = std::move(sortie);
  }
  return t;
}

std::vector<std::string> mots_insecables(std::string_view texte) {
  std::vector<std::string_view> pieces;
  // Start of the piece being read, unset between pieces; a run of white space therefore yields no
  // empty piece.
  std::optional<std::size_t> debut;
  for (const auto& p : points(texte)) {
    if (blanc(p.c)) {
      if (debut) pieces.push_back(texte.substr(*debut, p.debut - *debut));
      debut.reset();
    } else if (!debut) {
      debut = p.debut;
    }
  }
  if (debut) pieces.push_back(texte.substr(*debut));
  return regrouper(pieces);
}

std::vector<std::string> mots_insecables(std::string_view texte, std::string_view separateur) {
  // An empty separator would be found at the same place forever, so it means white space instead.
  if (separateur.empty()) return mots_insecables(texte);
  std::vector<std::string_view> pieces;
  std::size_t debut = 0;
  while (true) {
    const auto i = texte.find(separateur, debut);
    const auto piece = texte.substr(debut, i == std::string_view::npos ? i : i - debut);
    // Separators in a row, or at the ends, make empty pieces, which are dropped.
    if (!piece.empty()) pieces.push_back(piece);
    if (i == std::string_view::npos) break;
    debut = i + separateur.size();
  }
  return regrouper(pieces);
}

std::optional<Lignes> couper_glouton(std::string_view texte, const Fonte& fonte, double largeur) {
  return glouton(mesurer(texte, fonte), fonte, largeur);
}

std::optional<Lignes> couper(std::string_view texte, const Fonte& fonte, double largeur) {
  const Unites u = mesurer(texte, fonte);
  auto pleine = glouton(u, fonte, largeur);
  // With a failure, no line or a single line, there is nothing to balance.
  if (!pleine || pleine->size() < 2) return pleine;
  double bas = 0;
  double haut = largeur;
  // `haut` is at every step a width that keeps the line count, `bas` one that does not. Twelve
  // halvings of a 1200 pixel width leave a gap of about 0.3 pixel.
  for (int pas = 0; pas < EQUILIBRAGE_PAS; ++pas) {
    const double milieu = (bas + haut) / 2;
    const auto essai = glouton(u, fonte, milieu);
    if (essai && essai->size() == pleine->size())
      haut = milieu;
    else
      bas = milieu;
  }
  // The breaking is redone at `haut` because the trials were thrown away and the last one may have
  // failed.
  auto equilibree = glouton(u, fonte, haut);
  return equilibree ? equilibree : pleine;
}

std::string espacer_surtitre(std::string_view texte) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
  // Capitals come before the split into letters, because they can change the number of letters (ß
  // becomes SS). The root locale keeps the result independent of the machine's language.
  u.toUpper(icu::Locale::getRoot());
  // Letters are user-perceived characters: an accent written as a combining
  // mark stays on its letter.
  UErrorCode statut = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> lettres(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), statut));
  std::vector<std::string> mots;
  std::string mot;
  // Takes one letter as a range of UTF-16 units. A blank one closes the current word, and further
  // blanks find it empty and add nothing; another is appended, after a hair space unless it is the
  // first.
  auto lettre = [&](int32_t debut, int32_t fin) {
    bool espace = true;
    for (int32_t i = debut; i < fin && espace; i = u.moveIndex32(i, 1))
      espace = blanc(static_cast<char32_t>(u.char32At(i)));
    if (espace) {
      if (!mot.empty()) mots.push_back(std::move(mot));
      mot.clear();
      return;
    }
    if (!mot.empty()) mot += ESPACE_FINE;
    u.tempSubStringBetween(debut, fin).toUTF8String(mot);
  };
  if (U_SUCCESS(statut)) {
    lettres->setText(u);
    for (int32_t debut = lettres->first(), fin = lettres->next(); fin != icu::BreakIterator::DONE;
         debut = fin, fin = lettres->next())
      lettre(debut, fin);
  } else {
    // Without a break iterator, code points stand in for letters, so a combining mark is then
    // spaced apart from its base.
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) lettre(i, u.moveIndex32(i, 1));
  }
  if (!mot.empty()) mots.push_back(std::move(mot));
  std::string sortie;
  for (std::size_t i = 0; i < mots.size(); ++i) {
    if (i > 0) {
      sortie += ESPACE_FINE;
      sortie += ' ';
      sortie += ESPACE_FINE;
    }
    sortie += mots[i];
  }
  return sortie;
}

Lutin lutin_texte(const Lignes& lignes, const Fonte& fonte, Rgb couleur, Alignement alignement, double echelle,
                  const OptionsDuLutin& options) {
  const Mise m = mettre(lignes, fonte, echelle);
  const double s = fonte.taille();
  const int place_barre = options.barre ? entier(0.4 * s) : 0;
  // Room kept left of the text for the mark: at size 40, 36 pixels for a bullet and 50 for a check
  // mark. It applies to each line, so later lines align under the first line's text, not under its
  // mark.
  const int retrait = !options.puce ? 0 : options.coche ? entier(1.25 * s) : entier(0.9 * s);
  const int contenu = m.contenu + retrait;
  const int n = static_cast<int>(m.lignes.size());
  const int largeur = contenu + 2 * m.marge;
  const int hauteur = m.hauteur_de_ligne * n + 2 * m.marge + place_barre;
  Surface toile(largeur, hauteur);

  if (options.barre) {
    const int lb = entier(1.2 * s);
    const int hb = std::max(3, entier(0.08 * s));
    const int x = alignement == Alignement::gauche ? m.marge : (largeur - lb) / 2;
    // The bar is centred in the strip reserved for it below the last line, above the bottom
    // margin.
    const double centre = m.marge + m.hauteur_de_ligne * n + place_barre / 2.0;
    rectangle_arrondi(toile, x, centre - hb / 2.0, x + lb, centre + hb / 2.0, hb / 2, avec_alpha(*options.barre));
  }
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    // The indent is counted as part of the line, so a centred line is centred together with its
    // indent.
    const double x = x_de_ligne(m, alignement, m.avances[k] + retrait, contenu);
    const double y = m.marge + i * m.hauteur_de_ligne + m.hauteur_de_ligne / 2.0;
    if (i == 0 && options.puce) {
      if (options.coche) {
        const double c = 0.36 * s;
        const double cx = x + c + 0.05 * s;
        rectangle_arrondi(toile, cx - c, y - c, cx + c, y + c, 0.3 * c, avec_alpha(*options.puce));
        cairo_t* d = toile.d();
        // Saved and restored so that the tick's width, joins and colour do not carry over to the
        // text drawn next on the same context.
        cairo_save(d);
        cairo_new_path(d);
        cairo_move_to(d, cx - 0.5 * c, y + 0.02 * c);
        cairo_line_to(d, cx - 0.12 * c, y + 0.42 * c);
        cairo_line_to(d, cx + 0.55 * c, y - 0.42 * c);
        cairo_set_line_width(d, std::max(2, entier(0.28 * c)));
        cairo_set_line_join(d, CAIRO_LINE_JOIN_ROUND);
        const Rgb trait_ = plus_lisible(*options.puce);
        cairo_set_source_rgba(d, trait_.r / 255.0, trait_.g / 255.0, trait_.b / 255.0, 1.0);
        cairo_stroke(d);
        cairo_restore(d);
      } else {
        // At size 40 the disc has a radius of 7.2 and spans 7.2 to 21.6 pixels from the line's
        // start, clear of the text at 36.
        const double r = 0.18 * s;
        disque(toile, x + 2 * r, y, r, avec_alpha(*options.puce));
      }
    }
    fonte.dessiner(toile, m.lignes[k], x + retrait, y, Ancre::gauche_milieu, avec_alpha(couleur));
  }
  const bool avec_ombre = options.ombre && domain::luminance(couleur) >= 0.3;
  // At scale 1 the shadow reaches 7 pixels of blur plus 2 of offset, within the margin of 10.
  // Raising either number means checking that margin, since the canvas is not enlarged for the
  // shadow.
  return lutin_de_la_toile(toile, avec_ombre, 3 * echelle, std::max(1, entier(2 * echelle)));
}

// Uses the same layout and line start as the sprite, with no indent, which is why the places match
// a sprite without a bullet.
std::vector<PlaceDuMot> disposition(const Lignes& lignes, const Fonte& fonte, Alignement alignement, double echelle) {
  const Mise m = mettre(lignes, fonte, echelle);
  std::vector<PlaceDuMot> places;
  for (std::size_t i = 0; i < m.lignes.size(); ++i) {
    const double x = x_de_ligne(m, alignement, m.avances[i], m.contenu);
    const double y = m.marge + static_cast<double>(i) * m.hauteur_de_ligne + m.hauteur_de_ligne / 2.0;
    const std::string& ligne = m.lignes[i];
    std::string avant;
    std::size_t debut = 0;
    while (true) {
      const auto fin = ligne.find(' ', debut);
      const std::string mot = ligne.substr(debut, fin == std::string::npos ? fin : fin - debut);
      // A word's start is the measured width of the text before it, space included, rather than a
      // running sum of rounded places.
      const double depart = x + (avant.empty() ? 0.0 : fonte.avance(avant + ' '));
      places.push_back({static_cast<int>(i), depart, depart + fonte.avance(mot), y});
      if (fin == std::string::npos) break;
      if (!avant.empty()) avant += ' ';
      avant += mot;
      debut = fin + 1;
    }
  }
  return places;
}

Rgb melange(Rgb a, Rgb b, double k) {
  k = std::clamp(k, 0.0, 1.0);
  // The difference may be negative, so the mix works both ways: from 200 to 100 with k at 0.25
  // gives 175.
  auto canal = [k](int x, int y) { return entier(x + (y - x) * k); };
  return {canal(a.r, b.r), canal(a.g, b.g), canal(a.b, b.b)};
}

int debord_d_ombre(double rayon, int decalage, double amplitude_min) {
  // The blur's kernel stops where exp(-x² / 2r²) falls under the amplitude;
  // one pixel more for its rounding to whole pixels.
  const double portee = std::sqrt(-2 * std::log(std::clamp(amplitude_min, 1e-6, 0.999)));
  // At the default amplitude a radius of 4 reaches 12.14 pixels, hence 13 + 1 = 14. Without a
  // radius there is no blur, and a negative offset counts as zero.
  const int flou = rayon > 0 ? static_cast<int>(std::ceil(portee * rayon)) + 1 : 0;
  return flou + std::max(0, decalage);
}

Image ombre(const Image& rgba, double rayon, int decalage, double amplitude_min) {
  // The alpha is read below as the fourth byte of each pixel, so a picture with another channel
  // count is converted first.
  const Image source = rgba.canaux == 4 ? rgba : en_rgba(rgba);
  const int p = debord_d_ombre(rayon, decalage, amplitude_min);
  const int l = source.largeur + 2 * p;
  const int h = source.hauteur + 2 * p;
  Image masque = Image::vide(l, h, 1);
  for (int y = 0; y < source.hauteur; ++y) {
    const std::uint8_t* s = source.ligne(y);
    std::uint8_t* q = masque.ligne(y + p) + p;
    for (int x = 0; x < source.largeur; ++x) q[x] = static_cast<std::uint8_t>(s[4 * x + 3] * 6 / 10);
  }
  const Image flou = flou_gaussien(masque, rayon, amplitude_min);
  Image sortie = Image::vide(l, h, 4);
  const int d = std::max(0, decalage);
  // The last `d` rows of the blur drop off the bottom; the border `p` already includes the offset,
  // so they lie beyond the shadow's reach.
  for (int y = d; y < h; ++y) {
    const std::uint8_t* f = flou.ligne(y - d);
    std::uint8_t* q = sortie.ligne(y);
    for (int x = 0; x < l; ++x) q[4 * x + 3] = f[x];
  }
  // The picture goes on last, at the border's inner corner, so that it covers the shadow.
  composer(sortie, source, p, p);
  return sortie;
}

Lutin lutin_ombre(const Image& rgba, double rayon, int decalage) {
  Lutin lutin = Lutin::de(ombre(rgba, rayon, decalage));
  // Must be computed with the same radius, offset and amplitude as the call above, or the picture
  // would land off its place when pasted.
  lutin.debord = debord_d_ombre(rayon, decalage);
  return lutin;
}

Rgb plus_lisible(Rgb fond) { return domain::contraste(BLANC, fond) >= domain::contraste(ENCRE, fond) ? BLANC : ENCRE; }

}  // namespace orvalin::video::adapters
