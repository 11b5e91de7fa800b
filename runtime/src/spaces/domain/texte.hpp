#pragma once
// A text without its leading and trailing white space.

#include <string>
#include <string_view>

namespace orvalin::spaces::domain {

inline std::string rogner(std::string_view texte) {
  const auto blanc = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!texte.empty() && blanc(texte.front())) texte.remove_prefix(1);
  while (!texte.empty() && blanc(texte.back())) texte.remove_suffix(1);
  return std::string(texte);
}

}  // namespace orvalin::spaces::domain
