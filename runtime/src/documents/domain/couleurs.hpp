#pragma once
// The colour rules the PDF drawing code shares: "#RRGGBB" texts as colours for
// the drawing library, tints over white, the inks of text on the main colour
// and of titles on white, a colour readable in large type, and the rule that
// centres the cells of a table vertically.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "documents/domain/theme.hpp"

namespace orvalin::documents::domain {

// A colour as the drawing library takes it: channels and opacity from 0 to 1.
struct Couleur {
  double rouge = 0.0;
  double vert = 0.0;
  double bleu = 0.0;
  double opacite = 1.0;

  bool operator==(const Couleur&) const = default;
};

// Characters: a table whose body cells are all at most this long is centred vertically.
inline constexpr std::size_t CASE_COURTE = 40;
// Shares of the callout fills laid over white.
inline constexpr double TEINTE_D_ENCADRE = 0.08;
inline constexpr double TEINTE_D_ENCADRE_DOUX = 0.04;
// The WCAG contrast ratio with white from which a colour is readable in large type.
inline constexpr double CONTRASTE_EN_GRAND = 3.0;

// The colour of a "#RRGGBB" text (digits in either case) at that opacity;
// black for a text that is not a colour (the theme's colours are valid by construction).
Couleur couleur_de(std::string_view texte, double opacite = 1.0);

// The colour laid over white at the share `opacite`: each channel c becomes
// 1 − (1 − c) × opacite. The opacity of the result is the colour's own.
Couleur teinte(const Couleur& couleur, double opacite);

// The ink of any text laid on the theme's main colour.
Couleur encre_sur(const Theme& theme);
// The ink of titles on white.
Couleur encre_des_titres(const Theme& theme);

// The colour itself when its contrast with white reaches CONTRASTE_EN_GRAND,
// else the theme's title ink: for big numbers drawn in a colour.
std::string lisible_en_grand(std::string_view couleur, const Theme& theme);

// True when every cell of the rows has at most CASE_COURTE characters (true
// for no rows). Callers pass the body rows of a table.
bool cases_courtes(std::span<const std::vector<std::string>> lignes);

}  // namespace orvalin::documents::domain
