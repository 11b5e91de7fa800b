#pragma once
// The main text of a web page: its main region when it marks one long enough,
// else its whole readable text; menus, footers, banners, forms, hidden and
// sharing blocks left out; one line per block, table cells joined by " | ".

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace orvalin::knowledge::domain {

// The shortest main region accepted as the page's content.
inline constexpr std::size_t _PRINCIPAL_MIN = 200;

// (the title, blanks collapsed; the text) of a page's HTML.
std::pair<std::string, std::string> texte_principal(std::string_view html);

}  // namespace orvalin::knowledge::domain
