#pragma once
// The fonts of the video: a font name of the charters, bold or not, at a pixel
// size; measured with HarfBuzz (advances) and FreeType (ink boxes) and drawn
// with Cairo. Fonts are shared by every run's thread and never change once
// loaded.

#include <memory>
#include <string>
#include <string_view>

#include "video/adapters/dessin/surface.hpp"

namespace orvalin::video::adapters {

// The ink of a text, in pixels, relative to its pen origin on the baseline
// (y grows downwards, so the top of capitals is negative).
struct Encre {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  double hauteur() const { return y1 - y0; }
  bool operator==(const Encre&) const = default;
};

// Where a text is anchored at the point it is drawn at. Horizontally: its left
// edge or its middle (of the advance). Vertically: the top (the font's
// ascender), the middle (halfway between ascender and descender) or the
// bottom (the descender line).
enum class Ancre { gauche_milieu, centre_milieu, centre_haut, gauche_haut, centre_bas };

class Fonte {
 public:
  virtual ~Fonte() = default;
  // The pixel size; 16 for the built-in font when none was asked.
  virtual int taille() const = 0;
  // True when no font file could be loaded and the built-in face stands in.
  virtual bool par_defaut() const = 0;
  // The advance width of the text, in pixels.
  virtual double avance(std::string_view texte) const = 0;
  // The ink box of the text.
  virtual Encre encre(std::string_view texte) const = 0;
  // The face's ascender above the baseline and its descender below it, in
  // pixels, both positive: a line's room, whatever letters it holds.
  virtual double ascendant() const = 0;
  virtual double descendant() const = 0;
  // True when the font cannot draw that character: its character map lacks
  // it, or, for a space, its glyph has ink (an empty box). Answered once per
  // character.
  virtual bool manque(char32_t caractere) const = 0;
  // The font file loaded (the built-in face's own when it stands in).
  virtual const std::string& fichier() const = 0;
  // Draws the text in that colour, anchored at (x, y). The glyphs replace
  // the pixels under them, as every shape does.
  virtual void dessiner(Surface& s, std::string_view texte, double x, double y, Ancre ancre, Rgba couleur) const = 0;
};
using FontePartagee = std::shared_ptr<const Fonte>;

// A font name of the charters (an unknown name is segoe's), bold or not, at a
// pixel size (at least 1); kept for the process by (name, bold, size).
// With WINDIR set, the file is read from its `Fonts` folder under the Windows
// names; otherwise fontconfig finds the free face that stands for the name.
// A file that cannot be read gives the built-in face (DejaVu Sans) at that
// size, without a message.
FontePartagee police(std::string_view nom, bool gras, int taille);

}  // namespace orvalin::video::adapters
