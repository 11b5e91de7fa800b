#pragma once
// The two passes a browser render makes over a page written to a file: the
// page's DOM once its scripts have run (to read what they measured), then a
// capture of the window. Two ways serve them: a browser started for each pass
// (the tools' cold runs), and one browser kept warm for the process and
// driven over its debugging pipe; the render tries the warm one first and
// falls back to the other.

#include "tools/tools.hpp"

namespace orvalin::documents::adapters {

using tools::ArretDuRendu;
using tools::PassesDuNavigateur;

}  // namespace orvalin::documents::adapters
