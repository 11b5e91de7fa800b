#pragma once
// The design tokens a document is drawn from: six colours, two fonts, a body
// size and line spacing, two side margins, one variant per drawn element and a
// palette of named callout styles. Reading a theme never fails: a value that
// does not validate keeps the default theme's value.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::documents::domain {

// --- Vocabularies and bounds ------------------------------------------------

// System font families a style may name.
inline constexpr std::array<std::string_view, 13> POLICES{
    "Segoe UI", "Calibri", "Cambria", "Georgia", "Corbel", "Candara", "Constantia",
    "Franklin Gothic", "Trebuchet MS", "Arial", "Verdana", "Times", "Palatino Linotype"};

// Font families shipped as files with the runtime.
inline constexpr std::array<std::string_view, 16> POLICES_LIVREES{
    "Hanken Grotesk", "Baloo 2", "Roboto", "Open Sans", "Lato", "Inter", "Montserrat", "Poppins",
    "Raleway", "Source Sans 3", "Nunito", "Work Sans", "Merriweather", "Playfair Display", "Lora", "Oswald"};

inline constexpr std::array<std::string_view, 2> EXTENSIONS_DE_POLICE{".ttf", ".otf"};
inline constexpr std::array<std::string_view, 6> COULEURS{"primaire", "accent", "texte", "discret", "fond", "ligne"};

inline constexpr double CONTRASTE_AA = 4.5;
inline constexpr double TAILLE_MIN = 8.0;
inline constexpr double TAILLE_MAX = 14.0;
inline constexpr double INTERLIGNE_MIN = 1.0;
inline constexpr double INTERLIGNE_MAX = 2.0;
inline constexpr double MARGE_MIN = 1.0;
inline constexpr double MARGE_MAX = 5.0;
inline constexpr std::size_t STYLES_D_ENCADRE_MAX = 3;
inline constexpr std::size_t NOM_DE_STYLE_MAX = 40;
inline constexpr double RAYON_MAX = 24.0;
inline constexpr double RAYON_DE_CARTE = 6.0;
inline constexpr double SOL_CONFONDU = 1.1;
inline constexpr double CLAIRE_MAX = 1.25;
inline constexpr std::string_view ROLE_ATTENTION = "attention";
inline constexpr double FOND_D_ENCADRE = 0.08;

inline constexpr std::string_view BLANC = "#FFFFFF";
inline constexpr std::string_view NOIR = "#000000";

// One drawn element and its allowed variants, the first being the default.
struct RangeeDeVariantes {
  std::string_view element;
  std::span<const std::string_view> variantes;
};

namespace variantes {
inline constexpr std::array<std::string_view, 9> GARDE{"bandeau", "pleine", "filet", "cadre", "basse",
                                                       "colonne", "carte", "epure", "haute"};
inline constexpr std::array<std::string_view, 7> TITRES{"filet", "bandeau", "simple", "numero",
                                                        "capitales", "pastille", "barre"};
inline constexpr std::array<std::string_view, 4> TABLEAUX{"plein", "filets", "grille", "aere"};
inline constexpr std::array<std::string_view, 6> ENCADRES{"barre", "cadre", "plein", "titre", "doux", "carte"};
inline constexpr std::array<std::string_view, 4> FOND_DE_PAGE{"aucun", "bande", "liseré", "haut"};
inline constexpr std::array<std::string_view, 3> HABILLAGE{"filet", "bandeau", "discret"};
inline constexpr std::array<std::string_view, 3> COLONNE{"centree", "marge", "large"};
inline constexpr std::array<std::string_view, 2> PARAGRAPHES{"espaces", "retrait"};
inline constexpr std::array<std::string_view, 3> GRAISSE_TITRES{"demi", "legere", "noire"};
inline constexpr std::array<std::string_view, 2> PHOTOS{"ajustees", "pleine_largeur"};
inline constexpr std::array<std::string_view, 2> HIERARCHIE{"ample", "sobre"};
inline constexpr std::array<std::string_view, 2> TETE{"trait", "sobre"};
}  // namespace variantes

// Every drawn element with its variants, in the order of the theme's fields.
inline constexpr std::array<RangeeDeVariantes, 12> VARIANTES{{
    {"garde", variantes::GARDE},
    {"titres", variantes::TITRES},
    {"tableaux", variantes::TABLEAUX},
    {"encadres", variantes::ENCADRES},
    {"fond_de_page", variantes::FOND_DE_PAGE},
    {"habillage", variantes::HABILLAGE},
    {"colonne", variantes::COLONNE},
    {"paragraphes", variantes::PARAGRAPHES},
    {"graisse_titres", variantes::GRAISSE_TITRES},
    {"photos", variantes::PHOTOS},
    {"hierarchie", variantes::HIERARCHIE},
    {"tete", variantes::TETE},
}};

// True when `valeur` is one of the variants of `element` (an unknown element has none).
bool variante_valide(std::string_view element, std::string_view valeur);

// --- Values -----------------------------------------------------------------

// A family of POLICES or POLICES_LIVREES written exactly so, or the absolute
// path of an existing regular font file (".ttf" or ".otf", any letter case;
// links are followed).
bool police_valide(const commun::JsonOrdonne& valeur);
bool police_valide(std::string_view valeur);
inline bool police_valide(const std::string& valeur) { return police_valide(std::string_view(valeur)); }
inline bool police_valide(const char* valeur) { return police_valide(std::string_view(valeur)); }

// "#RRGGBB", digits in either case.
bool couleur_valide(const commun::JsonOrdonne& valeur);
bool couleur_valide(std::string_view valeur);
inline bool couleur_valide(const std::string& valeur) { return couleur_valide(std::string_view(valeur)); }
inline bool couleur_valide(const char* valeur) { return couleur_valide(std::string_view(valeur)); }

// The WCAG contrast ratio of two valid colours: 1.0 to 21.0, symmetric.
double contraste(std::string_view a, std::string_view b);

// The colour laid over white at `part` (0 white, 1 the colour itself).
std::string pale(std::string_view couleur, double part);

// "#RRGGBB" in upper case of three channels, each held to 0 to 255.
std::string couleur_hexa(int rouge, int vert, int bleu);

namespace detail {
// The text without the white space at its ends (Unicode white space and the
// four ASCII separators U+001C to U+001F, as the stored forms were written).
std::string elague(std::string_view texte);
// A JSON number that is not a truth value, as a real.
std::optional<double> nombre(const commun::JsonOrdonne& valeur);
// Channel `rang` (0 red, 1 green, 2 blue) of a valid colour, 0 to 255.
int canal(std::string_view couleur, int rang);
}  // namespace detail

// --- Callout styles ---------------------------------------------------------

// One named callout style of a layout's palette.
struct StyleDEncadre {
  std::string nom;
  std::string forme;  // a variant of `encadres`
  std::string fond;   // fill colour
  std::string trait;  // stroke colour (bar or border)
  std::optional<double> rayon;
  std::optional<bool> ombre;

  // Absent unless `valeur` is a mapping with a valid name, shape and colours.
  static std::optional<StyleDEncadre> depuis(const commun::JsonOrdonne& valeur);
  // `nom`, `forme`, `fond`, `trait`, then `rayon` and `ombre` when given.
  commun::JsonOrdonne vers_dict() const;

  double rayon_rendu() const;
  // Whether a shadow is drawn over a page ground of colour `sol`.
  bool ombre_rendue(std::string_view sol = BLANC) const;
  bool a_barre() const;
  // Ink of text on the fill, given the text colour.
  std::string encre(std::string_view texte) const;
  // Ink of the callout's title, given the text colour.
  std::string encre_du_titre(std::string_view texte) const;

  bool operator==(const StyleDEncadre&) const = default;
};

// The palette read from any value: valid styles in order, a name entering
// once, at most STYLES_D_ENCADRE_MAX.
std::vector<StyleDEncadre> styles_d_encadre_depuis(const commun::JsonOrdonne& valeur);

// --- Theme ------------------------------------------------------------------

struct Theme {
  std::string id = "essentiel";
  std::string nom = "Essentiel";
  std::string description;
  std::string primaire = "#17375E";
  std::string accent = "#D9772B";
  std::string texte = "#1F2933";
  std::string discret = "#5F6B7A";
  std::string fond = "#EEF3F8";
  std::string ligne = "#D3DCE6";
  std::string police_titres = "Segoe UI";
  std::string police_corps = "Segoe UI";
  double taille_corps = 10.5;
  std::string garde = "bandeau";
  std::string titres = "filet";
  std::string tableaux = "plein";
  std::string encadres = "barre";
  std::string fond_de_page = "aucun";
  std::string habillage = "filet";
  std::string colonne = "centree";
  std::string paragraphes = "espaces";
  std::string graisse_titres = "demi";
  std::string photos = "ajustees";
  std::string hierarchie = "ample";
  std::string tete = "trait";
  double interligne = 1.35;
  std::string usage;
  double marge_gauche = 0.0;
  double marge_droite = 0.0;
  std::vector<StyleDEncadre> styles_d_encadre;

  // The default theme with every valid value of `donnees` laid over it (keys
  // that are not fields are ignored; a value that fails keeps the default).
  static Theme depuis(const commun::JsonOrdonne& donnees);
  // Every field under its name, in declaration order (the palette as a list
  // of dict forms): the mapping `depuis` reads back into the same theme.
  commun::JsonOrdonne vers_dict() const;
  // The theme with every field that does not pass its test set back to the
  // default theme's value: what `depuis` gives for the dict form, without it.
  Theme valide() const;

  // The style a callout of that name and role is drawn in; absent when the
  // theme's `encadres` variant alone draws it.
  std::optional<StyleDEncadre> style_d_encadre(std::string_view nom, std::string_view role = {}) const;
  // Ink of text laid on the main colour.
  std::string encre_sur_primaire() const;
  // Ink of headings and titles laid on white.
  std::string encre_des_titres() const;

  bool operator==(const Theme&) const = default;
};

}  // namespace orvalin::documents::domain
