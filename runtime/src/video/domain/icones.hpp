#pragma once
// The pictograms the code draws: the closed list of names a figure, a
// pictogram layer or a template may cite.

#include <array>
#include <string_view>

namespace orvalin::video::domain {

inline constexpr std::array<std::string_view, 13> ICONES{"house",  "tool",     "clock", "star",   "person",
                                                         "check",  "phone",    "pin",   "calendar", "ruler",
                                                         "shield", "drop",     "bolt"};

}  // namespace orvalin::video::domain
