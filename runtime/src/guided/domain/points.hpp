#pragma once
// Code points of a UTF-8 text with their byte offsets, shared by the text
// rules of guided documents (internal to the domain).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvalin::guided::domain {

struct Point {
  char32_t c = 0;
  std::size_t debut = 0;  // byte offsets in the text
  std::size_t fin = 0;
};

// Every code point of `texte`; an ill-formed sequence reads as U+FFFD.
std::vector<Point> points_de(std::string_view texte);
// The code point at `i` (U+FFFD when ill-formed), `i` moved past it.
char32_t point_suivant(std::string_view texte, std::size_t& i);
// `c` written as UTF-8 at the end of `sortie`.
void ajouter_point(std::string& sortie, char32_t c);

bool est_lettre(char32_t c);
bool est_majuscule(char32_t c);
// A word character: letter, digit, underscore.
bool est_de_mot(char32_t c);
bool est_blanc(char32_t c);

}  // namespace orvalin::guided::domain
