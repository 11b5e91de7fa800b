#pragma once
// What the library's own files share and the rest of the subsystem does not
// need: the slot pattern, blank values, and the elements rule over a register
// that is read through a function (filling adds the neutral roles to it
// without copying it).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::kernel::redaction::bibliotheque_interne {

inline bool est_blanc(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A value made only of blanks counts as absent.
inline bool est_vide(std::string_view valeur) {
  for (const char c : valeur)
    if (!est_blanc(c)) return false;
  return true;
}

// The words of a text between blanks.
std::vector<std::string_view> mots_par_les_blancs(std::string_view texte);


// Whether the register holds a non-blank value for the key.
using Declare = std::function<bool(const std::string&)>;
// For each element of the table, in order, whether the register declares it:
// asked once for all the sentences of a text.
using ElementsDeclares = std::vector<char>;
ElementsDeclares elements_declares(const Declare& declare);

std::vector<std::string> elements_non_declares_selon(std::string_view phrase, const ElementsDeclares& declares,
                                                     std::string_view habilitations_declarees,
                                                     std::string_view sources);

}  // namespace orvalin::kernel::redaction::bibliotheque_interne
