#pragma once
#include <string>
#include <string_view>

namespace orvalin::conversations::domain {

inline constexpr std::size_t LONGUEUR_DU_TITRE = 50;
inline constexpr std::string_view TITRE_PAR_DEFAUT = "Nouvelle conversation";

// The title of a conversation made from its first request: the first useful
// line, cleaned of politeness, capitalised, cut at a word near 50 characters.
std::string titre_depuis(std::string_view texte);

}  // namespace orvalin::conversations::domain
