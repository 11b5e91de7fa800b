#pragma once
// The betrayed-sentence filter: the sentences of a text that a set of notes
// does not carry (a significant number no note gives, a number whose unit or
// label is not in the note that gives it, a proper name no note names, a
// quotation no note holds). The code copies facts and the model only links
// them, so a right number given to the wrong thing is caught as well as an
// invented one.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvalin::guided::domain {

// Smallest whole number (written without decimals) that is looked at.
inline constexpr double ENTIER_MIN = 10;
// Fewest words for a quotation to be looked up.
inline constexpr std::size_t CITATION_MOTS_MIN = 3;
// A name longer than this is looked up by its first RACINE folded characters.
inline constexpr std::size_t RACINE = 6;

// The sentences of `texte` (cut by `phrases`) that `notes` do not carry, in
// their order. With `estimations` (a document without source files), numbers
// marked as estimates pass and names and quotations are not looked up.
std::vector<std::string> phrases_trahies(std::string_view texte, const std::vector<std::string>& notes,
                                         bool estimations = false);
std::vector<std::string> phrases_trahies(std::string_view texte, const std::vector<std::string_view>& notes,
                                         bool estimations = false);

}  // namespace orvalin::guided::domain
