#pragma once
// The paragraphs of a PDF document: the twenty paragraph styles every body text
// is set in, all from the resolved theme; what a font cannot draw, and how a
// text is made drawable in a face; a paragraph's runs (face per bold passage)
// broken into lines at ordinary spaces and drawn on a canvas.

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/canevas.hpp"
#include "documents/adapters/couverture_des_glyphes.hpp"
#include "documents/adapters/mesureur.hpp"
#include "documents/domain/couleurs.hpp"
#include "documents/domain/theme.hpp"

namespace orvalin::documents::adapters {

// --- Glyph coverage by font and face -------------------------------------------------

// What replaces a character a face cannot draw, when the face draws the
// replacement; any other character it cannot draw becomes "?".
inline constexpr std::array<std::pair<char32_t, std::string_view>, 5> REPLIS_DE_GLYPHES{{
    {U'\u202F', "\u00A0"},  // narrow no-break space: no-break space
    {U'\u2011', "-"},       // non-breaking hyphen
    {U'\u2713', "\u221A"},  // check mark
    {U'\u2714', "\u221A"},  // heavy check mark
    {U'\u2610', "\u25A1"},  // ballot box: white square
}};

// The coverage of a registered face name: the standard faces (and a name
// nothing registered) draw what Windows-1252 encodes.
const CouvertureDeFace& couverture_de_la_face(std::string_view face);

// The distinct characters of the text that at least one of the four faces of
// the font cannot draw. The font is named as a style names it (system family,
// shipped family or font file path); empty, the body font of the default style.
std::set<char32_t> glyphes_absents(std::string_view texte, std::string_view police);

// The text as the face can draw it: unchanged when every character is
// drawable, else each character it cannot draw replaced by its entry of
// REPLIS_DE_GLYPHES when the face draws that entry, else by "?".
std::string sur_la_face(std::string_view texte, std::string_view face);

// --- Paragraph styles --------------------------------------------------------------

enum class Alignement { gauche, centre, droite };

struct StyleDeParagraphe {
  std::string nom;
  std::string face;  // a registered face name
  double taille = 10.5;
  double interligne = 14.175;
  Couleur couleur;
  double avant = 0.0;
  double apres = 0.0;
  Alignement alignement = Alignement::gauche;
  double retrait_gauche = 0.0;
  double retrait_premiere_ligne = 0.0;
  bool avec_le_suivant = false;  // stays on the page of the flowable that follows
  bool sans_veuves_ni_orphelines = true;

  bool operator==(const StyleDeParagraphe&) const = default;
};

inline constexpr std::array<std::string_view, 20> NOMS_DES_STYLES{
    "corps",   "titre_doc",    "h1",      "h2",        "h3",      "cellule",        "texte",
    "entete",  "libelle",      "encadre_titre", "encadre", "citation", "legende", "titre_figure",
    "lecture_figure", "source", "titre_tableau", "sommaire", "toc1", "toc2"};

// The twenty styles of a theme, in the order of NOMS_DES_STYLES. Computed
// afresh for each flow; the faces are those of the theme's fonts.
class FeuilleDeStyles {
 public:
  explicit FeuilleDeStyles(std::vector<StyleDeParagraphe> styles) : styles_(std::move(styles)) {}
  // The style of that name; throws std::out_of_range for a name not in the sheet.
  const StyleDeParagraphe& operator[](std::string_view nom) const;
  const std::vector<StyleDeParagraphe>& tous() const { return styles_; }

 private:
  std::vector<StyleDeParagraphe> styles_;
};

FeuilleDeStyles styles_de(const domain::Theme& theme);

// --- Paragraphs --------------------------------------------------------------------

// One run of a paragraph's text in one face. Runs are data, not markup: "&",
// "<" and ">" are the text's own characters; a line feed is a forced break.
struct Passage {
  std::string texte;
  std::string face;
  bool operator==(const Passage&) const = default;
};

// The runs of a text set in `face`, in this order: the spaces inside values and
// around French punctuation made non-breaking (`insecable`), the text made
// drawable in the face (`sur_la_face`), then each passage marked `**…**` set in
// the face's bold partner (`gras_de`, the face itself without one). Adjacent
// runs never share a face; an empty text gives no run.
std::vector<Passage> passages_de(std::string_view texte, std::string_view face);

// A piece of a line: a word, part of a word, or an ordinary space, in one face.
struct Fragment {
  std::string texte;
  std::string face;
  double largeur = 0.0;  // points, at the paragraph's size
};

struct Ligne {
  std::vector<Fragment> fragments;  // never ends with a space
  double largeur = 0.0;
};

// A paragraph broken into lines for a frame width.
struct ParagrapheCompose {
  StyleDeParagraphe style;
  double largeur = 0.0;  // the frame's width
  std::vector<Ligne> lignes;

  // The lines' height (spaces before and after are the flow's).
  double hauteur() const { return static_cast<double>(lignes.size()) * style.interligne; }
};

// The text in that style, broken into lines of at most `largeur` points less
// the indents: lines break only at ordinary spaces (U+0020) and line feeds,
// never at a no-break space; a word wider than its line is cut between
// characters. A space at a break is not drawn.
ParagrapheCompose paragraphe(std::string_view texte, const StyleDeParagraphe& style, double largeur,
                      const Mesureur& mesureur = {});

// Draws the paragraph with the top of its first line at `haut` and its frame
// from `x` (canvas coordinates, y upwards); nothing is drawn outside the
// frame. Returns the height drawn.
double dessiner(Canevas& canevas, const ParagrapheCompose& paragraphe, double x, double haut);

}  // namespace orvalin::documents::adapters
