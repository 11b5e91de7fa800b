#pragma once
// The HTML page of a visual that the headless browser renders: the model's own
// fragment, or one of the eight layouts with its style sheet drawn from the
// theme; the canvas at the format's size, and for the printer its sheet with
// the bleed and the crop marks. Pure text building: nothing is read or run.

#include <string>
#include <string_view>

#include "kernel/kernel.hpp"
#include "video/domain/chartes.hpp"
#include "video/domain/visuel.hpp"

namespace orvalin::video::application::visuels_du_navigateur {

using domain::visuels_du_navigateur::Format;

// The bleed and the marks' margin in CSS pixels.
inline constexpr double FOND_PERDU_PX = domain::visuels_du_navigateur::FOND_PERDU_MM * domain::visuels_du_navigateur::PX_PAR_MM;
inline constexpr double MARGE_DES_TRAITS_PX = domain::visuels_du_navigateur::MARGE_DES_TRAITS_MM * domain::visuels_du_navigateur::PX_PAR_MM;

// A text of the arguments as HTML: outer white space removed, escaped.
std::string texte_html(std::string_view texte);
// The same for a date, a time or a contact line, which never breaks after a
// digit nor between "h" and a digit ("14 novembre", "20 h 30").
std::string ligne_html(std::string_view texte);

// The layout's markup (`layout`, bold_title when none is named) from the
// arguments' texts, the logo and the image as file addresses.
std::string corps_du_gabarit(const kernel::Arguments& args);

// The layout's style sheet, rule by rule, from the theme and the format.
std::string css_gabarit(const domain::Theme& theme, const Format& format);

// "@font-face" rules giving each family the visuals name the free faces of
// this system, regular and bold, so that the browser never falls back on
// another face of its own choosing.
const std::string& faces_des_familles();

// The printer's sheet around the canvas: the bleed area and eight crop marks.
std::string planche(const Format& format, std::string_view canevas);
// The rules the sheet adds after the layout's style sheet.
std::string css_du_fond_perdu(const Format& format);
// Copies the canvas's background (or its first element's) onto the bleed.
extern const std::string_view SCRIPT_DU_FOND_PERDU;

// The content policy of a page whose scripts carry `nonce`.
std::string politique_de_contenu(std::string_view nonce);

// The whole document: the model's `html` as it is, else the layout and its
// style sheet; with `avec_planche`, the printer's sheet and the bleed script,
// else `script` (the fitting and measuring one). With a `nonce`, the page
// carries a content policy under which nothing is fetched but files and data
// images, no frame is drawn and no script runs but ours, marked with it: a
// fragment of the model's can neither send the conversation out nor run.
std::string page(const kernel::Arguments& args, const Format& format, bool avec_planche, std::string_view script,
                 std::string_view nonce = {});

}  // namespace orvalin::video::application::visuels_du_navigateur
