#pragma once
// States of a value and the colour of their box, and the test of the prompt
// guard: both pure rules.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvalin::provenance::domain {

inline constexpr std::array<std::string_view, 3> ETATS{"source", "web", "absent"};

// "source" and "web" are blue, "absent" orange; a state it does not know is orange.
std::string_view encadre_de(std::string_view etat);

// (true, "") when no formulation occurs in the text, else (false, the first
// one found). Both sides compared case-folded, "’" read as "'".
std::pair<bool, std::string> premiere_formulation(std::string_view texte, const std::vector<std::string>& formulations);

}  // namespace orvalin::provenance::domain
