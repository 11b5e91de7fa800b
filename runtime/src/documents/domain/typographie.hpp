#pragma once
// The typography of the texts set in large type on few lines (cover title,
// subtitle, issuer, addressee) and of bold passages: a numbered word is never
// parted from its number, a dash never starts a line, a group that fits on a
// line is never broken, lines are balanced, a subtitle does not repeat the
// title, and a short lead-in of a list item is set in bold.
//
// These rules measure nothing themselves: the caller gives the width in points
// of a text in its font and size. Every function is total and pure.

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalin::documents::domain {

// The words that are never separated from the number that follows them, exactly so written.
inline constexpr std::array<std::string_view, 14> MOTS_DEVANT_UN_NUMERO{
    "Lot", "lot", "LOT", "n°", "N°", "No", "Tranche", "tranche", "Bâtiment", "bâtiment", "Pôle", "pôle", "Article",
    "article"};
// Most words of a list item's lead-in set in bold.
inline constexpr std::size_t MOTS_D_UNE_ATTAQUE = 5;
// Share of the line width a group may take and still be kept whole.
inline constexpr double PART_D_UN_GROUPE = 0.98;

// The width in points of a text in the caller's font and size.
using MesureDeTexte = std::function<double(std::string_view)>;
// The number of lines a text takes at a width in points.
using LignesALaLargeur = std::function<std::size_t(double)>;

// The three binding passes, in order: a numbered word and its number, a dash
// and the word before it, a word of one or two letters and the next word.
std::string lier(std::string_view texte);

// The text with its no-break spaces placed: `lier`, then every «…» passage and
// every group between dashes and commas that fits in PART_D_UN_GROUPE of the
// line made unbreakable. A line can then break only between two groups.
std::string lier_les_groupes(std::string_view texte, const MesureDeTexte& mesure, double largeur_de_ligne);

// The narrowest width, down to 0.4 of `largeur_de_ligne`, at which the text
// keeps the number of lines it takes at the full width (found by bisection,
// 14 steps); the full width for a text on one line or none.
double largeur_equilibree(const LignesALaLargeur& lignes, double largeur_de_ligne);

// The subtitle's groups (cut at spaced dashes) that hold a word the title does
// not, joined with " — "; empty when each group repeats the title.
std::string sous_titre_sans_redite(std::string_view titre, std::string_view sous_titre);

// One passage of a text: bold when it was marked `**…**`.
struct Morceau {
  std::string texte;
  bool gras = false;

  bool operator==(const Morceau&) const = default;
};

// The text cut into its plain and bold passages, in order. A bold passage is
// the shortest run between `**` and `**` that begins and ends with a character
// neither white nor an asterisk; any other `**` is ordinary text. An empty text
// gives one empty plain passage.
std::vector<Morceau> en_morceaux(std::string_view texte);

// The text with its lead-in ("Délai : …", a label of at most
// MOTS_D_UNE_ATTAQUE words) in bold markup; unchanged without one, or when the
// text already holds `**`.
std::string attaque_en_gras(std::string_view texte);

}  // namespace orvalin::documents::domain
