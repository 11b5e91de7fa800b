#pragma once
// The styles of a video or a visual: the closed vocabularies of fonts, title
// looks and decors, the theme record, the eight complete charters and the
// texts that describe them to the model.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::video::domain {

// --- Vocabularies -------------------------------------------------------------

inline constexpr std::string_view MOTIF_DE_COULEUR = "^#[0-9A-Fa-f]{6}$";
inline constexpr std::string_view DESCRIPTION_DE_COULEUR = "Couleur #RRGGBB.";

// System fonts of the workstation.
inline constexpr std::array<std::string_view, 16> POLICES{
    "segoe",   "segoe_black", "bahnschrift", "arial",    "georgia",    "calibri", "corbel",  "candara",
    "constantia", "bell",     "bookman",     "gothic",   "franklin",   "consolas", "cambria", "arial_black"};
inline constexpr std::array<std::string_view, 6> STYLES_DE_TITRE{"underline", "stroke", "box",
                                                                 "highlight", "rule",   "plain"};
inline constexpr std::array<std::string_view, 6> DECORS{"radial", "stars", "grid", "waves", "dots", "plain"};
// The charters' names, in table order.
inline constexpr std::array<std::string_view, 8> STYLES_CONNUS{"calm", "bold",    "elegant", "natural",
                                                               "tech", "festive", "warm",    "sober"};

// Argument types of the vocabularies, for the records that hold them.
kernel::Type type_couleur();  // the pattern, described "Couleur #RRGGBB."
kernel::Type type_police();
kernel::Type type_style_de_titre();
kernel::Type type_decor();
kernel::Type type_style();

// "#RRGGBB", digits in either case.
bool couleur_valide(std::string_view texte);

// --- Theme --------------------------------------------------------------------

// The colours and fonts of one video or visual. Colours are "#RRGGBB" texts as
// given; fonts, looks and decors are names of their vocabularies. Absent
// optional fields leave the choice to the engine.
struct Theme {
  std::string background = "#14284B";
  std::string text = "#FFFFFF";
  std::string accent = "#FFB400";
  std::string font = "segoe";
  std::optional<std::string> primary;
  std::string surface = "#F5EFE4";
  std::optional<std::string> ink;
  std::optional<std::string> title_font;
  std::optional<std::string> number_font;
  std::optional<std::string> title_style;
  std::optional<std::string> decor;

  bool operator==(const Theme&) const = default;
};

// The theme's argument model: one declaration for the validator and the schema
// offered to the model; unknown fields refused.
const kernel::Modele& modele_du_theme();
// A theme from a value the model has read (defaults filled in).
Theme theme_lu(const commun::Json& lu);
// Every field in order, absent values as null.
commun::JsonOrdonne json_du_theme(const Theme& theme);

// --- Charters -----------------------------------------------------------------

// A charter: four colours (background, accent, strong, light), two fonts, a
// title look and a decor, with the French description the model reads to
// choose it. Its theme sets every field: the text on the light is the
// charter's own dark, figures are set in `bahnschrift`, text stays white.
struct Charte {
  std::string_view style;
  std::string_view fond;
  std::string_view accent;
  std::string_view forte;
  std::string_view clair;
  std::string_view police_des_titres;
  std::string_view police;
  std::string_view traitement;
  std::string_view decor;
  std::string_view description;

  Theme theme() const;
};

// The eight charters, in table order (the order of every text built from it).
// Read-only: a variant is a copy of a charter's theme.
inline constexpr std::array<Charte, 8> CHARTES{{
    {"calm", "#0F1A3A", "#B9A6F2", "#F6B98A", "#F4EFF8", "corbel", "corbel", "plain", "stars",
     "nuit étoilée, lavande, pêche, lettres douces : bien-être, santé, sommeil"},
    {"bold", "#111111", "#FACC15", "#EF4444", "#F5F5F5", "arial_black", "bahnschrift", "stroke", "radial",
     "noir, jaune vif, rouge, titres massifs au pinceau : lancement, sport, promotion"},
    {"elegant", "#1A1A17", "#C9A86A", "#7A1F2B", "#F3EEE4", "bell", "constantia", "rule", "plain",
     "encre, or, crème, empattements entre deux filets : culture, citation, luxe"},
    {"natural", "#2E4A2A", "#E89CB1", "#7FA36B", "#EFE7D4", "candara", "candara", "underline", "waves",
     "vert forêt, rose, crème, vagues douces : nature, sciences du vivant, cuisine, voyage"},
    {"tech", "#0B1020", "#22D3EE", "#8B5CF6", "#EEF2FF", "bahnschrift", "consolas", "box", "grid",
     "ardoise, cyan, violet, grille, titres encadrés : logiciel, app, données, innovation"},
    {"festive", "#2A0E3F", "#F5C542", "#E0457B", "#FBEFF5", "segoe_black", "segoe", "highlight", "dots",
     "violet nuit, or, magenta, titres surlignés : fête, événement, nouvel an"},
    {"warm", "#2B1A12", "#E9A23B", "#C2410C", "#F5EFE4", "bookman", "cambria", "underline", "radial",
     "brun, ocre, terracotta, lettres classiques : commerce de proximité, fait main, famille"},
    {"sober", "#14284B", "#60A5FA", "#1D4ED8", "#F1F5F9", "gothic", "calibri", "plain", "radial",
     "marine, bleu, géométrique et net : entreprise, institution, finance, formation"},
}};

inline constexpr std::string_view STYLE_PAR_DEFAUT = "sober";

// The charter of a style name; nothing for a name outside STYLES_CONNUS.
const Charte* charte_du_style(std::string_view style);

// --- Texts given to the model ---------------------------------------------------

// The description of a template's `style` field: every charter of CHARTES in
// its order, "name (description)", joined French-style by " ; ".
inline constexpr std::string_view STYLES =
    "Charte, d'après le sujet : "
    "calm (nuit étoilée, lavande, pêche, lettres douces : bien-être, santé, sommeil) ; "
    "bold (noir, jaune vif, rouge, titres massifs au pinceau : lancement, sport, promotion) ; "
    "elegant (encre, or, crème, empattements entre deux filets : culture, citation, luxe) ; "
    "natural (vert forêt, rose, crème, vagues douces : nature, sciences du vivant, cuisine, voyage) ; "
    "tech (ardoise, cyan, violet, grille, titres encadrés : logiciel, app, données, innovation) ; "
    "festive (violet nuit, or, magenta, titres surlignés : fête, événement, nouvel an) ; "
    "warm (brun, ocre, terracotta, lettres classiques : commerce de proximité, fait main, famille) ; "
    "sober (marine, bleu, géométrique et net : entreprise, institution, finance, formation).";
inline constexpr std::string_view POLICES_DECRITES =
    "segoe_black: heavy modern sans; arial_black: massive, loud; bahnschrift: condensed, technical; franklin: "
    "strong newspaper sans; gothic: geometric, clean; calibri: soft, friendly; corbel: rounded, calm; candara: "
    "gentle, organic; segoe: neutral sans; arial: plain sans; georgia: warm serif; bell: refined serif; bookman: "
    "sturdy classic serif; constantia: elegant serif; cambria: sober serif; consolas: code, monospaced.";
inline constexpr std::string_view TRAITEMENTS_DECRITS =
    "stroke: on a torn brush stroke; underline: a hand-drawn underline; box: in a frame; highlight: on a marker "
    "highlight; rule: between two thin rules; plain: clean, no effect.";
inline constexpr std::string_view DECORS_DECRITS =
    "radial: soft glow; stars: night sky; grid: technical grid; waves: soft waves; dots: dot pattern; plain: flat "
    "colour.";

}  // namespace orvalin::video::domain
