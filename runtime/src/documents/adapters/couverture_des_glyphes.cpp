/*
 * Finds the characters of a text that some face cannot draw. A face's mapped code points are read
 * through HarfBuzz and packed into a bitmap for those below U+10000 and a sorted list for the
 * rest, the two forms that the lookup in the class reads. The result is kept in a process-wide map
 * under the face's number, guarded by a shared mutex. The text scan gathers the characters first,
 * then puts them to the given coverages.
 */
#include "documents/adapters/couverture_des_glyphes.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <shared_mutex>

#include <hb.h>
#include <unicode/utf8.h>

namespace orvalin::documents::adapters {

namespace {

// The characters Windows-1252 puts at bytes 0x80 to 0x9F (five bytes are undefined).
constexpr std::array<char32_t, 27> WINDOWS_1252_80_9F{
    0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x017D, 0x2018,
    0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};

// Entries are added and never replaced or erased, which is what lets callers keep the references
// they were given after the lock is released.
struct Couvertures {
  std::shared_mutex verrou;
  std::map<std::uint64_t, std::unique_ptr<const CouvertureDeFace>> par_face;
};

Couvertures& couvertures() {
  static Couvertures c;
  return c;
}

std::vector<char32_t> points_de_la_cmap(const FaceChargee& face) {
  hb_set_t* ensemble = hb_set_create();
  hb_face_collect_unicodes(hb_font_get_face(face.police_harfbuzz()), ensemble);
  std::vector<char32_t> points;
  points.reserve(hb_set_get_population(ensemble));
  // HarfBuzz takes this value as the request to start from the first element of the set.
  hb_codepoint_t c = HB_SET_VALUE_INVALID;
  while (hb_set_next(ensemble, &c)) points.push_back(c);
  hb_set_destroy(ensemble);
  return points;
}

}  // namespace

CouvertureDeFace CouvertureDeFace::des_points(std::span<const char32_t> points) {
  CouvertureDeFace couverture;
  for (const char32_t c : points) {
    // The upper bits choose the 64-bit word and the low six the bit: U+00E9 is 233, so word 3, bit
    // 41.
    if (c < 0x10000)
      couverture.plan_de_base_[c >> 6] |= std::uint64_t{1} << (c & 63);
    else
      couverture.au_dela_.push_back(c);
  }
  // The lookup is a binary search, so the list must be sorted before the coverage is handed out.
  std::sort(couverture.au_dela_.begin(), couverture.au_dela_.end());
  couverture.au_dela_.erase(std::unique(couverture.au_dela_.begin(), couverture.au_dela_.end()),
                            couverture.au_dela_.end());
  return couverture;
}

const CouvertureDeFace& CouvertureDeFace::windows_1252() {
  // The bitmap stays empty here; the flag makes the lookup answer by the encoding rule before it
  // reaches the bitmap.
  static const CouvertureDeFace couverture = [] {
    CouvertureDeFace c;
    c.windows_1252_ = true;
    return c;
  }();
  return couverture;
}

bool CouvertureDeFace::en_windows_1252(char32_t c) {
  // In these ranges the code point equals the byte. The control characters U+0080 to U+009F fall
  // through to the table, which holds none of them.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return true;
  return std::find(WINDOWS_1252_80_9F.begin(), WINDOWS_1252_80_9F.end(), c) != WINDOWS_1252_80_9F.end();
}

const CouvertureDeFace& couverture_de(const FaceChargee& face) {
  Couvertures& c = couvertures();
  {
    const std::shared_lock lecture(c.verrou);
    if (const auto it = c.par_face.find(face.numero()); it != c.par_face.end()) return *it->second;
  }
  // Read outside the lock; the first entry stored wins.
  auto lue = std::make_unique<const CouvertureDeFace>(CouvertureDeFace::des_points(points_de_la_cmap(face)));
  const std::unique_lock ecriture(c.verrou);
  // Two threads may both have read the same face. try_emplace keeps the entry already there, so a
  // reference returned earlier stays valid.
  return *c.par_face.try_emplace(face.numero(), std::move(lue)).first->second;
}

std::set<char32_t> glyphes_absents(std::string_view texte, std::span<const CouvertureDeFace* const> faces) {
  // The distinct characters first, in one pass over the bytes; the faces are
  // asked about each of them once.
  std::array<bool, 0x80> ascii{};
  std::array<std::uint64_t, 0x10000 / 64> vus{};  // characters below U+10000 already kept
  std::vector<char32_t> autres;
  const auto* octets = reinterpret_cast<const std::uint8_t*>(texte.data());
  const auto taille = static_cast<std::int32_t>(texte.size());
  for (std::int32_t i = 0; i < taille;) {
    if (octets[i] < 0x80) {
      ascii[octets[i++]] = true;
      continue;
    }
    UChar32 lu = 0;
    // Moves i past the whole sequence and gives a negative value for an ill-formed one.
    U8_NEXT(octets, i, taille, lu);
    const char32_t c = lu < 0 ? 0xFFFD : static_cast<char32_t>(lu);
    if (c < 0x10000) {
      std::uint64_t& mot = vus[c >> 6];
      const std::uint64_t bit = std::uint64_t{1} << (c & 63);
      if (mot & bit) continue;
      mot |= bit;
    }
    // Characters from U+10000 up have no bit in the bitmap and may be listed several times; the
    // result set keeps one of each.
    autres.push_back(c);
  }
  std::set<char32_t> absents;
  const auto verifier = [&](char32_t c) {
    // One face lacking the character is enough. The pointers must not be null, and with no face at
    // all nothing is reported.
    for (const CouvertureDeFace* face : faces) {
      if (!face->dessine(c)) {
        absents.insert(c);
        return;
      }
    }
  };
  for (char32_t c = 0; c < 0x80; ++c)
    if (ascii[c]) verifier(c);
  for (const char32_t c : autres) verifier(c);
  return absents;
}

}  // namespace orvalin::documents::adapters
