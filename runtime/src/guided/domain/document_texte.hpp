#pragma once
// The one sentence splitter of guided documents: notes, answers, decisions,
// section checks and points of attention are all cut with it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvalin::guided::domain {

// Longest sentence returned and shortest piece kept, in code points.
inline constexpr std::size_t PHRASE_MAX = 400;
inline constexpr std::size_t PHRASE_MIN = 3;

// The sentences and lines of `texte`, in order, white space collapsed, none
// longer than PHRASE_MAX nor shorter than PHRASE_MIN.
std::vector<std::string> phrases(std::string_view texte);

}  // namespace orvalin::guided::domain
