#pragma once
// Rows of a delimited text table (CSV, TSV): the one splitter every reader of
// text tables shares.

#include <string>
#include <string_view>
#include <vector>

namespace orvalin::knowledge::adapters {

// The rows of `texte` split on `delimiteur`, with the usual double-quote
// quoting ("" inside quotes is one "); a quoted field may span lines. A line
// ends at "\n", "\r\n" or "\r"; a blank line is a row of one empty cell.
std::vector<std::vector<std::string>> lignes_csv(std::string_view texte, char delimiteur);

}  // namespace orvalin::knowledge::adapters
