#pragma once
// The name patterns of `find_files` read as an expression on paths relative to
// the searched folder, with forward slashes.

#include <string>
#include <string_view>

namespace orvalin::tools::domain {

// A PCRE2 source that matches a whole relative path without regard to case.
// Backslashes are read as slashes first, then, from left to right: "**/" any
// number of folder levels (none included), "**" any characters, "*" any
// characters but "/", "?" one character but "/", "{a,b}" one of the texts up
// to the first following "}" taken literally (a "{" without a later "}" is
// itself), and every other character itself.
std::string expression_du_motif(std::string_view motif);

}  // namespace orvalin::tools::domain
