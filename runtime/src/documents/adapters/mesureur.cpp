/*
 * Shapes pieces of text with HarfBuzz and keeps the results per thread, so a repeated piece is
 * looked up instead of shaped again. A text is cut into words and single spaces, each piece's
 * advance comes from the width cache or from a fresh shaping, and the sum is scaled to points.
 * Glyph runs follow the same path through a cache of their own. Both kinds of miss share one
 * buffer per thread, so its contents must be read before the next shaping.
 */
#include "documents/adapters/mesureur.hpp"

#include <array>
#include <functional>
#include <string>
#include <unordered_map>

#include <hb.h>

namespace orvalin::documents::adapters {

namespace {

// Kerning on; every ligature off, so each character keeps its own glyph.
const std::array<hb_feature_t, 5> TRAITS{{
    {HB_TAG('k', 'e', 'r', 'n'), 1, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('d', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('h', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
}};

// Together with std::equal_to<>, this lets a string_view be looked up without building a
// std::string for each hit.
struct HachageTransparent {
  using is_transparent = void;
  std::size_t operator()(std::string_view texte) const { return std::hash<std::string_view>{}(texte); }
};

// What this thread has shaped, per face number: one value per piece.
template <class Valeur>
struct CacheDuFil {
  using Table = std::unordered_map<std::string, Valeur, HachageTransparent, std::equal_to<>>;
  std::unordered_map<std::uint64_t, Table> par_face;
  std::uint64_t derniere_face = 0;
  // Shortcut to the table of the last face used. Other faces may be added without moving it, as
  // unordered_map keeps its elements in place; only clearing par_face leaves it dangling.
  Table* table = nullptr;
  std::size_t entrees = 0;

  Table& de(std::uint64_t face) {
    if (face != derniere_face || !table) {
      table = &par_face[face];
      derniere_face = face;
    }
    return *table;
  }
  // The value kept for the piece, or the one `calculer` gives, kept. A full
  // cache starts afresh.
  template <class Calcul>
  const Valeur& valeur(std::uint64_t face, std::string_view morceau, std::size_t plafond, Calcul&& calculer) {
    Table& t = de(face);
    if (const auto it = t.find(morceau); it != t.end()) return it->second;
    Valeur v = calculer();
    // The count covers all faces together, so the ceiling bounds the thread's whole cache.
    // Clearing destroys the table that t refers to, which is why the insertion below goes through
    // de(face) again.
    if (entrees >= plafond) {
      par_face.clear();
      table = nullptr;
      entrees = 0;
    }
    ++entrees;
    return de(face).emplace(morceau, std::move(v)).first->second;
  }
};

struct Tampon {
  hb_buffer_t* tampon = hb_buffer_create();
  ~Tampon() { hb_buffer_destroy(tampon); }
};

thread_local CacheDuFil<std::int64_t> largeurs_du_fil;

std::int64_t avance(const FaceChargee& face, std::string_view morceau) {
  return largeurs_du_fil.valeur(face.numero(), morceau, Mesureur::ENTREES_PAR_FIL,
                                [&] { return Mesureur::mettre_en_forme(face, morceau).avance; });
}

}  // namespace

namespace {

// The buffer returned belongs to the thread and is overwritten by the next call. Clearing it also
// drops its direction and script, so they are guessed anew for each piece.
hb_buffer_t* formee(const FaceChargee& face, std::string_view morceau) {
  thread_local Tampon tampon;
  hb_buffer_t* b = tampon.tampon;
  // Emptied, not reset: a reset lets go of the buffer's Unicode functions and
  // takes the default ones again, two atomic counts on an object that every
  // shaping thread shares.
  hb_buffer_clear_contents(b);
  hb_buffer_add_utf8(b, morceau.data(), static_cast<int>(morceau.size()), 0, static_cast<int>(morceau.size()));
  hb_buffer_guess_segment_properties(b);
  hb_shape(face.police_harfbuzz(), b, TRAITS.data(), static_cast<unsigned>(TRAITS.size()));
  return b;
}

}  // namespace

Mesureur::Forme Mesureur::mettre_en_forme(const FaceChargee& face, std::string_view morceau) {
  hb_buffer_t* b = formee(face, morceau);
  unsigned n = 0;
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(b, &n);
  Forme forme;
  forme.glyphes = n;
  for (unsigned i = 0; i < n; ++i) forme.avance += positions[i].x_advance;
  return forme;
}

const std::vector<Mesureur::Glyphe>& Mesureur::glyphes(const FaceChargee& face, std::string_view morceau) {
  thread_local CacheDuFil<std::vector<Glyphe>> glyphes_du_fil;
  return glyphes_du_fil.valeur(face.numero(), morceau, GLYPHES_PAR_FIL, [&] {
    hb_buffer_t* b = formee(face, morceau);
    unsigned n = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(b, &n);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(b, &n);
    std::vector<Glyphe> liste(n);
    for (unsigned i = 0; i < n; ++i)
      liste[i] = {infos[i].codepoint, infos[i].cluster, positions[i].x_advance, positions[i].x_offset,
                  positions[i].y_offset};
    return liste;
  });
}

std::int64_t Mesureur::unites(const FaceChargee& face, std::string_view texte) const {
  std::int64_t total = 0;
  std::size_t debut = 0;
  // Two spaces in a row count as two pieces: "a", " ", " ", "b" for "a  b". Kerning between a word
  // and a space is not counted, since they are shaped apart.
  while (debut < texte.size()) {
    if (texte[debut] == ' ') {
      total += avance(face, " ");
      ++debut;
      continue;
    }
    std::size_t fin = texte.find(' ', debut);
    if (fin == std::string_view::npos) fin = texte.size();
    total += avance(face, texte.substr(debut, fin - debut));
    debut = fin;
  }
  return total;
}

double Mesureur::largeur(const FaceChargee& face, std::string_view texte, double taille) const {
  // For example, 1200 units at 10 points in a face of 1000 units per em give 12 points.
  return static_cast<double>(unites(face, texte)) * taille / static_cast<double>(face.unites_par_em());
}

}  // namespace orvalin::documents::adapters
