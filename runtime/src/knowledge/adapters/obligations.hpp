#pragma once
// The pages of a file that impose an obligation, judged by the obligation
// patterns of the language tables.

#include <set>
#include <string_view>
#include <vector>

#include "knowledge/domain/pages.hpp"

namespace orvalin::knowledge::adapters {

// The table entry holding, per language, the pattern of a sentence that
// imposes an obligation.
inline constexpr std::string_view CLE_OBLIGATION = "pieces.obligation";

// True when the page's text imposes an obligation: the market language's
// pattern applies to every page; otherwise a page in another language is
// judged by that language's own pattern. A language without one judges
// nothing: the page imposes nothing and the unverified check is logged.
bool impose(std::string_view texte);

// The page numbers (from 1, ascending) whose text imposes an obligation but
// that are not among `citees`, the pages requirements were drawn from.
std::vector<int> pages_d_obligations_sans_exigence(const domain::Pages& pages, const std::set<int>& citees);

}  // namespace orvalin::knowledge::adapters
