#pragma once
// The illustrations the video draws from geometry rather than from files: the
// thirteen pictograms (short lists of shapes on a 100 x 100 grid), the paint
// stroke behind a title, and the ragged edge of the paint sweep.
//
// Nothing is random at run time: the irregular edges come from a generator
// seeded by the SHA-256 of a text seed, with our own uniform draws, so an edge
// is the same in every frame, every render, every process and every build.
//
// Pictograms and paint strokes are kept in two process-wide memories, each
// bounded by bytes (least recently used first out): a runtime that renders
// for days never grows them without end.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "video/adapters/dessin/image.hpp"
#include "video/adapters/dessin/surface.hpp"

namespace orvalin::video::adapters {

// --- Pictograms as data -------------------------------------------------------------

// One basic shape on the 100 x 100 grid.
//  - poly: `points`, filled;
//  - circle: `v` = centre x, centre y, radius; filled;
//  - ring: `v` = centre x, centre y, radius, stroke width; the stroke lies
//    inside the circle;
//  - rect: `v` = x0, y0, x1, y1, corner radius; filled;
//  - chord: `v` = the ellipse's box x0, y0, x1, y1, then the start and end
//    angles in degrees clockwise from three o'clock (never scaled);
//  - line: `points`, `v` = stroke width; rounded joints and round ends.
// `coupe`: drawn fully transparent, erasing what earlier shapes painted.
struct Forme {
  enum class Genre { poly, circle, ring, rect, chord, line };
  Genre genre = Genre::poly;
  std::vector<Point> points{};
  std::vector<double> v{};
  bool coupe = false;
};

struct Pictogramme {
  std::string_view nom;
  std::vector<Forme> formes;  // in drawing order, later over earlier
};

// The thirteen pictograms, in the order of the pictogram names.
const std::array<Pictogramme, 13>& ICONES();
// The pictogram of that name; nothing for another name.
const Pictogramme* pictogramme(std::string_view nom);

// Pictograms are drawn this many times larger, then reduced.
inline constexpr int SUR_DES_PICTOGRAMMES = 4;

// The pictogram `nom` in the colour `teinte` on transparency, `taille` x
// `taille` pixels (at least 1), RGBA. Memorised per (name, size, colour). A
// name outside the thirteen is a programming error (std::invalid_argument).
std::shared_ptr<const Image> dessiner_icone(std::string_view nom, int taille, Rgb teinte);

// The pictogram `nom` drawn straight onto a canvas in the box of side `cote`
// whose top left is (x, y), laid over what is there (alpha blending; its cut
// shapes erase only the pictogram's own paint). The figure visuals paste
// their pictograms so: the canvas is already supersampled and reduced once,
// and a pictogram that grows on every frame of an entrance would otherwise be
// drawn four times larger and reduced on every frame. A name outside the
// thirteen is a programming error (std::invalid_argument).
void poser_icone(Surface& toile, std::string_view nom, int x, int y, int cote, Rgb teinte);

// --- Deterministic irregularity -----------------------------------------------------

// Uniform draws in [0, 1), fully determined by a text seed of any length
// (xoshiro256** seeded from the seed's SHA-256).
class Generateur {
 public:
  explicit Generateur(std::string_view graine);
  double uniforme();

 private:
  std::uint64_t suivant();
  std::array<std::uint64_t, 4> etat_{};
};

// `n` numbers in [-amplitude, amplitude]: (u - 0.5) x 2 x amplitude for the
// draws u of the generator seeded with `graine`, in order.
std::vector<double> profil_irregulier(int n, std::string_view graine, double amplitude);

// The paint stroke: a band of the colour with ragged top and bottom edges and
// faint roller streaks, RGBA, `largeur` x `hauteur` (each at least 1).
// Memorised per (width, height, colour, seed).
std::shared_ptr<const Image> trace_de_peinture(int largeur, int hauteur, Rgb teinte,
                                               std::string_view graine = "rouleau");

// The ragged edge of a vertical sweep: (horizontal offset, y) from the top of
// the frame down to at least its bottom.
std::vector<Point> bord_de_balayage(int hauteur, std::string_view graine, double amplitude);

// --- The two memories -----------------------------------------------------------------

struct EtatDuCache {
  std::size_t entrees = 0;
  std::size_t octets = 0;
  std::size_t plafond = 0;
};
// What each memory holds now.
EtatDuCache cache_des_icones();
EtatDuCache cache_des_traces();
// Sets a memory's bound in bytes (evicting the least recently used entries
// at once); the defaults are 32 MB for pictograms and 64 MB for strokes.
void plafonner_le_cache_des_icones(std::size_t octets);
void plafonner_le_cache_des_traces(std::size_t octets);
inline constexpr std::size_t PLAFOND_DES_ICONES = 32u << 20;
inline constexpr std::size_t PLAFOND_DES_TRACES = 64u << 20;

}  // namespace orvalin::video::adapters
