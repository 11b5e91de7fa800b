#pragma once
// The visuals for screen and print: their formats, the arguments the model
// fills, the colours of a layout visual drawn from a charter and the brand,
// and the contrast rule those colours are chosen by (read from CSS values).
// Named apart from the videos' own formats and contrast.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/kernel.hpp"
#include "video/domain/chartes.hpp"

namespace orvalin::video::domain::visuels_du_navigateur {

// --- Units and print constants --------------------------------------------------

inline constexpr double PX_PAR_MM = 96.0 / 25.4;
inline constexpr double PT_PAR_MM = 72.0 / 25.4;
inline constexpr double FOND_PERDU_MM = 3.0;
inline constexpr double MARGE_DES_TRAITS_MM = 5.0;
inline constexpr double TRAIT_PX = 1.0 / 3.0;

// --- Formats ---------------------------------------------------------------------

// Millimetres for print, CSS pixels for screen.
struct Format {
  double largeur = 0;
  double hauteur = 0;
  bool impression = false;
  std::string_view libelle;

  // Width and height in CSS pixels.
  constexpr std::pair<double, double> px() const {
    if (impression) return {largeur * PX_PAR_MM, hauteur * PX_PAR_MM};
    return {largeur, hauteur};
  }
};

struct FormatNomme {
  std::string_view nom;
  Format format;
};

inline constexpr std::array<FormatNomme, 8> FORMATS{{
    {"poster_a4", {210, 297, true, "affiche A4 (210 × 297 mm)"}},
    {"poster_a3", {297, 420, true, "affiche A3 (297 × 420 mm)"}},
    {"flyer_a5", {148, 210, true, "flyer A5 (148 × 210 mm)"}},
    {"business_card", {85, 55, true, "carte de visite (85 × 55 mm)"}},
    {"square", {1080, 1080, false, "publication carrée (1080 × 1080)"}},
    {"portrait", {1080, 1350, false, "publication portrait (1080 × 1350)"}},
    {"story", {1080, 1920, false, "story (1080 × 1920)"}},
    {"landscape", {1920, 1080, false, "écran ou bannière (1920 × 1080)"}},
}};

// The format of a name; nothing for a name outside FORMATS.
const Format* format_du_visuel(std::string_view nom);

// "poster_a4 794 × 1123, …": every format's CSS size, in table order.
const std::string& tailles_px();

// --- Layouts, styles and fonts -----------------------------------------------------

inline constexpr std::array<std::string_view, 8> GABARITS{"bold_title", "typographic", "info_card", "big_date",
                                                          "split",      "image_top",   "image_full", "business_card"};
inline constexpr std::array<std::string_view, 2> AVEC_IMAGE{"image_top", "image_full"};

inline constexpr std::string_view GABARITS_DECRITS =
    "bold_title: big headline at the top, details below, call to action band; no image. typographic: one huge "
    "centered headline, a rule, a few lines; no image. info_card: headline over a light card listing the practical "
    "details; no image. big_date: the first info line (the date) huge, as the main visual, headline under it; no "
    "image. split: two colour blocks, the headline on the strong one, the details on the other; no image. "
    "image_top: the image fills the top half, text below (needs image). image_full: the image fills the canvas, "
    "text on a dark veil at the bottom (needs image). business_card: name, role, contact lines and logo "
    "(business_card format only).";

// "calm: …; bold: …": each charter's name and French description.
const std::string& styles_decrits();

struct Famille {
  std::string_view police;
  std::string_view css;
};

inline constexpr std::array<Famille, 16> FAMILLES{{
    {"segoe", "'Segoe UI'"},
    {"segoe_black", "'Segoe UI Black'"},
    {"bahnschrift", "Bahnschrift"},
    {"arial", "Arial"},
    {"georgia", "Georgia"},
    {"calibri", "Calibri"},
    {"corbel", "Corbel"},
    {"candara", "Candara"},
    {"constantia", "Constantia"},
    {"bell", "'Bell MT'"},
    {"bookman", "'Bookman Old Style'"},
    {"gothic", "'Century Gothic'"},
    {"franklin", "'Franklin Gothic Medium'"},
    {"consolas", "Consolas"},
    {"cambria", "Cambria"},
    {"arial_black", "'Arial Black'"},
}};

// The CSS family of a font name; nothing for a name outside the table.
std::optional<std::string_view> famille_css(std::string_view police);

// --- Arguments ---------------------------------------------------------------------

inline constexpr std::size_t LIGNES_MAX = 4;
inline constexpr std::size_t CORPS_MAX = 280;

// The arguments of the visual tool, strict as every tool's.
const kernel::Modele& ArgsVisuel();

// --- Colours -----------------------------------------------------------------------

// WCAG ratio of a text colour over a background, each "#RRGGBB" (further
// digits ignored) or a CSS rgb()/rgba() value; the text is laid over the
// background at its own opacity, the background's opacity ignored. 1 to 21.
double contraste(std::string_view texte, std::string_view fond);

// The theme of a layout visual: the charter of `style` (sober by default),
// then the brand colours where they read on its background.
Theme theme_du_visuel(const kernel::Arguments& args);

// The colour of the call-to-action band and of the strong block.
std::string fond_du_bouton(const Theme& theme);

// The colour to write on `fond`: among `candidats`, then "#111111" and
// "#FFFFFF", one reaching 4.5:1, a candidate of the style before black or
// white, the highest ratio among them; a candidate of the style still when
// none reaches it.
std::string couleur_lisible(std::string_view fond, const std::vector<std::string>& candidats);

// The readable colour on the strong colour, from the style's ink (else its
// background) and surface.
std::string lisible_sur_le_fort(const Theme& theme);

}  // namespace orvalin::video::domain::visuels_du_navigateur
