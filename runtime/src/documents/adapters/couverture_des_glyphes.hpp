#pragma once
// Which characters a face can draw: the code points its character-to-glyph
// table (cmap) maps, read once per face and kept for the process; for the
// standard faces (Helvetica and Times) what Windows-1252 encodes. A character a
// document's font cannot draw is reported to the agent before rendering.

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "documents/adapters/polices.hpp"

namespace orvalin::documents::adapters {

// The characters one face draws. A line feed and a tab are always drawable.
class CouvertureDeFace {
 public:
  // The code points a face's cmap maps.
  static CouvertureDeFace des_points(std::span<const char32_t> points);
  // The rule of the standard faces: the characters Windows-1252 encodes.
  static const CouvertureDeFace& windows_1252();

  bool dessine(char32_t c) const {
    if (c == U'\n' || c == U'\t') return true;
    if (windows_1252_) return en_windows_1252(c);
    if (c < 0x10000) return (plan_de_base_[c >> 6] >> (c & 63)) & 1;
    return std::binary_search(au_dela_.begin(), au_dela_.end(), c);
  }
  static bool en_windows_1252(char32_t c);

 private:
  CouvertureDeFace() = default;
  bool windows_1252_ = false;
  std::array<std::uint64_t, 0x10000 / 64> plan_de_base_{};  // one bit per code point below U+10000
  std::vector<char32_t> au_dela_;                            // sorted
};

// The coverage of a face from its cmap, computed at its first request and kept
// for the life of the process. Safe to call from any number of threads.
const CouvertureDeFace& couverture_de(const FaceChargee& face);

// The distinct characters of the text that at least one of the faces cannot
// draw (an invalid UTF-8 sequence counts as U+FFFD). Line feeds and tabs are
// never among them.
std::set<char32_t> glyphes_absents(std::string_view texte, std::span<const CouvertureDeFace* const> faces);

}  // namespace orvalin::documents::adapters
