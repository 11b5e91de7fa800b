#pragma once
// What a notice's id may become on disk and on the wire.

#include <string>
#include <string_view>
#include <vector>

#include "tenders/domain/avis.hpp"

namespace orvalin::tenders::domain {

// The text with only its letters, digits, "_", "-" and spaces, trimmed: what a
// file name keeps of a title or an id ("/", "." and ":" never reach it).
std::string garde_pour_un_nom(std::string_view texte);

// The notices whose id holds 1 to ID_MAX characters, and the refused ones'
// ids cut for display (a too long id would break every event that lists it).
struct Recevables {
  std::vector<Avis> avis;
  std::vector<std::string> refuses;
};
Recevables ids_recevables(std::vector<Avis> avis);

}  // namespace orvalin::tenders::domain
