#pragma once
// The sizes of the text-like layers: the font size, weight and most lines of
// each text role, the least contrast each role needs, and the sizes of lists,
// figures and labels, all at 720p (the engine multiplies them by its scale).

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvalin::video::adapters {

struct RoleDeTexte {
  std::string_view role;
  int taille;  // pixels at 720p
  bool gras;
  int lignes;  // at most
};
inline constexpr std::array<RoleDeTexte, 5> ROLES{{
    {"title", 76, true, 2},
    {"subtitle", 44, false, 2},
    {"body", 40, false, 4},
    {"caption", 36, false, 2},
    {"kicker", 27, true, 1},
}};
// The role's entry; a name outside the table reads as "body".
const RoleDeTexte& role_de_texte(std::string_view role);

struct ContrasteDuRole {
  std::string_view role;
  double minimum;
};
inline constexpr std::array<ContrasteDuRole, 9> CONTRASTE_MIN{{
    {"title", 3.0},
    {"figure", 3.0},
    {"call_to_action", 3.0},
    {"kicker", 3.0},
    {"subtitle", 4.5},
    {"body", 4.5},
    {"caption", 4.5},
    {"list", 4.5},
    {"chart", 4.5},
}};
// The least contrast of a role (4.5 for a role outside the table).
double contraste_min(std::string_view role);
// Whether the role is in CONTRASTE_MIN (the veil tests only those).
bool a_un_contraste_min(std::string_view role);

inline constexpr int LISTE = 46;                    // list text size at 720p
inline constexpr int CHIFFRE = 100;                 // figure value size at 720p
inline constexpr double CHIFFRE_GRILLE_PORTRAIT = 0.62;
inline constexpr int LIBELLE = 32;                  // figure label, three columns or more
inline constexpr double TITRE_PORTRAIT_MIN = 0.08;  // share of the frame width
inline constexpr double RETARD_SOUS_TRACE = 0.3;    // seconds
// Figure value factor and label size by column count (1, 2, more).
double chiffre_par_colonnes(int colonnes);
int libelle_par_colonnes(int colonnes);

// The entrance of a text whose layer names none.
std::string entree_par_role(std::string_view role);

// Which of a text's word places hold a highlighted word. The places are the
// pieces of the lines joined by spaces, split at ordinary spaces; the
// highlight is looked up in those lines, else in the layer's own text (a
// kicker's lines are its text letter-spaced, one place per word of it).
// Words joined by a no-break space count as two for the highlight and share
// one place: the place is highlighted when either is.
std::vector<bool> places_surlignees(std::string_view lignes_jointes, std::string_view texte_du_calque,
                                    std::string_view mots, std::size_t nombre_de_places);

}  // namespace orvalin::video::adapters
