#pragma once
// The video's text: the spaces a font cannot draw, the French rules that keep
// punctuation and guillemets with their words, greedy and balanced line
// breaking to a width in pixels, the letter-spaced kicker, the text sprite
// (lines, bullet or check mark, underline bar, soft shadow) and the place of
// each word in it, colour mixing, the readable colour and the record of a
// laid-out box. Lengths are frame pixels, rounded half to even.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "video/adapters/dessin/image.hpp"
#include "video/adapters/dessin/polices.hpp"

namespace orvalin::video::adapters {

inline constexpr Rgb ENCRE{17, 17, 17};
inline constexpr Rgb BLANC{255, 255, 255};
// U+200A, the hair space of the kicker.
inline constexpr std::string_view ESPACE_FINE = "\xE2\x80\x8A";
// What never starts a line: it joins the unit before it.
inline constexpr std::u32string_view PONCTUATION_HAUTE = U"!?:;\u00BB";
// Steps of the search for the narrowest width of balanced breaking.
inline constexpr int EQUILIBRAGE_PAS = 12;

// A space a font may lack and what stands for it ("" removes it), in order.
struct Remplacante {
  char32_t manquante;
  std::string_view par;
};
inline constexpr std::array<Remplacante, 3> REMPLACANTES{{
    {U'\u202F', "\xC2\xA0"},  // narrow no-break space: no-break space
    {U'\u2009', "\xC2\xA0"},  // thin space: no-break space
    {U'\u200A', ""},          // hair space: removed
}};

using Lignes = std::vector<std::string>;

// Whether the font lacks that space character (cached per font and character).
bool glyphe_absent(const Fonte& fonte, char32_t caractere);
// The text with the spaces the font lacks replaced, following REMPLACANTES.
std::string adapter(std::string_view texte, const Fonte& fonte);

// The units line breaking never splits: the pieces between runs of white space
// (or between separators), "!", "?", ":", ";", "»" and their runs joined to the
// unit before them, an opening "«" joined to the word after it, each join made
// with one ordinary space.
std::vector<std::string> mots_insecables(std::string_view texte);
std::vector<std::string> mots_insecables(std::string_view texte, std::string_view separateur);

// Greedy breaking to a width in pixels; none when a unit alone is wider. A
// text without units gives no lines.
std::optional<Lignes> couper_glouton(std::string_view texte, const Fonte& fonte, double largeur);
// Balanced breaking: as many lines as greedy breaking at the full width, at
// the narrowest width (found in EQUILIBRAGE_PAS bisection steps) that keeps
// that count; none when a unit alone is wider than the width.
std::optional<Lignes> couper(std::string_view texte, const Fonte& fonte, double largeur);

// A kicker in capitals, its letters joined by hair spaces and its words by a
// hair space, a space and a hair space.
std::string espacer_surtitre(std::string_view texte);

enum class Alignement { gauche, centre };

struct OptionsDuLutin {
  std::optional<Rgb> puce{};   // a round bullet (or a check mark) before the first line
  std::optional<Rgb> barre{};  // an underline bar under the last line
  bool ombre = true;           // a soft shadow, for light text only
  bool coche = false;          // the bullet is a check mark
};

// The sprite of lines of text in a colour, at the engine's scale.
Lutin lutin_texte(const Lignes& lignes, const Fonte& fonte, Rgb couleur, Alignement alignement, double echelle,
                  const OptionsDuLutin& options = {});

// Where a word sits in the sprite of its lines (made without a bullet).
struct PlaceDuMot {
  int ligne = 0;
  double debut = 0;
  double fin = 0;
  double y = 0;  // the middle of its line
  bool operator==(const PlaceDuMot&) const = default;
};
// Every word of the lines (split at ordinary spaces), in reading order.
std::vector<PlaceDuMot> disposition(const Lignes& lignes, const Fonte& fonte, Alignement alignement, double echelle);

// The font's pixel size.
inline int taille(const Fonte& fonte) { return fonte.taille(); }

// a + (b - a) k per channel, k clamped to [0, 1], rounded.
Rgb melange(Rgb a, Rgb b, double k);
// Where the blur of a soft shadow stops: 1 % of its peak, 3.03 radii out.
inline constexpr double AMPLITUDE_D_OMBRE = 0.01;
// A text's shadow stops at 20 % (1.8 radii out), so that it stays within
// the sprite's margin, where the layout counts on it.
inline constexpr double AMPLITUDE_DU_TEXTE = 0.2;
// How far the soft shadow of `ombre` reaches past its picture on every side:
// the blur's reach plus the offset.
int debord_d_ombre(double rayon, int decalage, double amplitude_min = AMPLITUDE_D_OMBRE);
// A soft shadow under an RGBA picture: its alpha times 0.6, blurred with a
// Gaussian of the radius, in black, moved down by the offset; the picture is
// laid over it. The canvas grows by debord_d_ombre on every side, so the
// shadow fades out whole instead of stopping at the picture's edge.
Image ombre(const Image& rgba, double rayon, int decalage, double amplitude_min = AMPLITUDE_D_OMBRE);
// The same as a sprite whose `debord` is that growth: pasted at the
// picture's own place, its shadow spills around it.
Lutin lutin_ombre(const Image& rgba, double rayon, int decalage);
// White or ENCRE, whichever contrasts more with the background (white on a tie).
Rgb plus_lisible(Rgb fond);

// A laid-out box at its rest position: x1 and y1 are its right and bottom
// edges, `role` the element's role (or "image", "motif").
struct Boite {
  int scene = 0;
  std::string role;
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
  int lignes = 0;
  Rgb couleur{};
  bool operator==(const Boite&) const = default;
};

}  // namespace orvalin::video::adapters
