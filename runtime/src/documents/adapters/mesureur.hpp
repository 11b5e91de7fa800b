#pragma once
// The width of a text in a face and a size, for the PDF renderer and the DOCX
// export alike. Words are shaped by HarfBuzz over the face's bytes with kerning
// on and ligatures off, one glyph per character, so drawn text reads back
// character for character; each word's width is kept per face, in font units.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "documents/adapters/polices.hpp"

namespace orvalin::documents::adapters {

// A text is measured as its words and its spaces (U+0020) one by one: a line
// broken at spaces measures the sum of its pieces. A no-break space belongs to
// its word. Safe to use from any number of threads: each thread keeps its own
// caches of widths and glyph runs, so the look-ups take no lock.
class Mesureur {
 public:
  // Width of the text in font units of the face.
  std::int64_t unites(const FaceChargee& face, std::string_view texte) const;
  // Width of the text in points at `taille` points.
  double largeur(const FaceChargee& face, std::string_view texte, double taille) const;

  // One piece shaped now, without the cache: its advance in font units and its glyph count.
  struct Forme {
    std::int64_t avance = 0;
    std::size_t glyphes = 0;
  };
  static Forme mettre_en_forme(const FaceChargee& face, std::string_view morceau);

  // The glyphs of one piece as they are drawn, in font units; `groupe` is the
  // byte offset in the piece of the characters the glyph stands for.
  struct Glyphe {
    std::uint32_t indice = 0;
    std::uint32_t groupe = 0;
    std::int32_t avance = 0;
    std::int32_t dx = 0;
    std::int32_t dy = 0;
  };
  // Kept per thread like the widths (a document draws the same words again
  // and again); the reference holds until this thread's next call.
  static const std::vector<Glyphe>& glyphes(const FaceChargee& face, std::string_view morceau);

  // Entries a thread keeps before it starts its cache afresh: widths, then
  // glyph runs (a run weighs some twenty bytes a glyph).
  static constexpr std::size_t ENTREES_PAR_FIL = std::size_t{1} << 18;
  static constexpr std::size_t GLYPHES_PAR_FIL = std::size_t{1} << 15;
};

}  // namespace orvalin::documents::adapters
