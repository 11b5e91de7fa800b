#pragma once
// The numbers of a document's headings ("1. ", "1.1. ", "1.1.1. "), shared by
// the PDF flow, its table of contents and the DOCX export, so that every
// format numbers alike.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "documents/domain/composition.hpp"
#include "documents/domain/theme.hpp"

namespace orvalin::documents::domain {

inline constexpr int NIVEAUX_DE_TITRE = 3;

// Counts the headings of one document, in order. Off, every prefix is empty.
// On, a heading of level k counts one more at level k and starts the deeper
// levels afresh; its prefix is the counts of levels 1 to k joined by ".", then
// ". " (with the final point) or " ". A level missing above keeps its 0: a
// level-2 heading before any chapter is "0.1. ".
class Numeros {
 public:
  explicit Numeros(bool actif, bool avec_point = true) : actif_(actif), avec_point_(avec_point) {}

  // The prefix of the next heading of that level (levels outside 1 to 3 are
  // taken as the nearest).
  std::string suivant(int niveau);

 private:
  bool actif_;
  bool avec_point_;
  std::array<int, NIVEAUX_DE_TITRE> compteurs_{};
};

// False for the heading variants that show the number on its own (`numero`,
// `pastille`): their numbers end without a point, in the table of contents too.
bool numeros_avec_point(const Theme& theme);

// The prefix of each heading block of the composition, in order (empty texts
// when numbering is off).
std::vector<std::string> prefixes(const Composition& composition, bool actif, bool avec_point = true);

// Each heading's displayed text: its prefix followed by its text, in order.
std::vector<std::string> numeroter(const Composition& composition, bool actif, bool avec_point = true);

}  // namespace orvalin::documents::domain
