#pragma once
// The sheets of the visual review: one or two rendered pages on a grey
// ground, each with its number in a red label at its top left corner, so that
// the model can tell which page it is looking at. Drawn with Cairo in a
// shipped face, in the renderer's module.

#include <cstdint>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "knowledge/knowledge.hpp"

namespace orvalin::documents::adapters {

// A page laid on a sheet: its pixels and its number in the document.
struct PageDePlanche {
  knowledge::ImageRgb image;
  int numero = 1;
};

inline constexpr int ECART_DE_PLANCHE = 8;                 // pixels between two pages
inline constexpr std::uint8_t GRIS_DE_PLANCHE = 120;        // the ground, (120, 120, 120)
inline constexpr std::uint8_t ROUGE_D_ETIQUETTE[3] = {200, 30, 30};
inline constexpr int LARGEUR_D_ETIQUETTE = 74;             // from the page's corner, pixels
inline constexpr int HAUTEUR_D_ETIQUETTE = 22;
inline constexpr int TEXTE_D_ETIQUETTE_X = 6;              // the text's place from the corner
inline constexpr int TEXTE_D_ETIQUETTE_Y = 5;

// Where each page of a sheet goes: pages wider than high (slides) stacked
// top to bottom, others side by side, as the first page is; the sheet's size
// and each page's top left corner, in pixels.
struct DispositionDePlanche {
  int largeur = 0;
  int hauteur = 0;
  std::vector<std::pair<int, int>> coins{};
};
DispositionDePlanche disposition_de_planche(const std::vector<PageDePlanche>& pages);

// The sheet of one or two pages (fails for none, more than two, or pixels
// that do not match their size).
commun::Resultat<knowledge::ImageRgb> planche_de_revue(const std::vector<PageDePlanche>& pages);

}  // namespace orvalin::documents::adapters
