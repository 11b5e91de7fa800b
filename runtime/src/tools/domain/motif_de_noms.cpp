#include "tools/domain/motif_de_noms.hpp"

#include <string>

namespace orvalin::tools::domain {

namespace {

// Outside input must never act as an operator of the expression: every ASCII
// character that is not a letter or a digit is escaped, which PCRE2 always
// reads as the character itself; UTF-8 bytes go through as they are.
void litteral(std::string& sortie, char c) {
  const auto u = static_cast<unsigned char>(c);
  const bool alphanumerique = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
  if (u < 0x80 && !alphanumerique) sortie += '\\';
  sortie += c;
}

}  // namespace

std::string expression_du_motif(std::string_view motif) {
  std::string m(motif);
  for (char& c : m)
    if (c == '\\') c = '/';

  std::string sortie = "(?is)\\A(?:";
  for (std::size_t i = 0; i < m.size();) {
    if (m.compare(i, 3, "**/") == 0) {
      sortie += "(?:[^/]*/)*";
      i += 3;
    } else if (m.compare(i, 2, "**") == 0) {
      sortie += ".*";
      i += 2;
    } else if (m[i] == '*') {
      sortie += "[^/]*";
      ++i;
    } else if (m[i] == '?') {
      // One character, not one byte: the subject is read as UTF-8.
      sortie += "[^/]";
      ++i;
    } else if (const auto fin = m.find('}', i + 1); m[i] == '{' && fin != std::string::npos) {
      sortie += "(?:";
      for (std::size_t j = i + 1; j < fin; ++j) {
        if (m[j] == ',') sortie += '|';
        else litteral(sortie, m[j]);
      }
      sortie += ')';
      i = fin + 1;
    } else {
      litteral(sortie, m[i]);
      ++i;
    }
  }
  sortie += ")\\z";
  return sortie;
}

}  // namespace orvalin::tools::domain
