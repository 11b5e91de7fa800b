#pragma once
// The measures a page takes of itself once drawn: the in-page measuring
// function shared by the visuals and the free scenes, the script that fits a
// visual before measuring it, and the reading of those measures back from the
// page the browser dumps. The scripts are JavaScript files of the source tree,
// compiled in.

#include <optional>
#include <string>
#include <string_view>

#include "commun/commun.hpp"

namespace orvalin::video::application::visuels_du_navigateur {

// The source of a function expression `function (canevas) {...}` answering
// the canvas's measures: `canevas` ([left, top, width, height] in the
// window's CSS pixels), `textes` (each visible text: `texte`, `boite`,
// `taille`, `gras`, `couleur`, `fond`, `image`, `coupe`) and
// `chevauchements` (pairs of indexes into `textes`). Run it as
// "(" + RELEVER + ")(document.getElementById('orvalin-visuel'))".
extern const std::string_view RELEVER;

// The opening tag of the measures a page carries for the render of `jeton`.
std::string balise_des_mesures(std::string_view jeton);

// The script a visual's page runs (in its own nonce-marked element): once the
// fonts are loaded it shrinks what overflows, measures the canvas and appends
// the measures to the body after `balise_des_mesures(jeton)`, every "<" of
// them written \u003c. `jeton` is made of letters and digits.
std::string script_d_ajustement(std::string_view jeton);

// The measures in a dumped page: the JSON after the marker of `jeton` up to
// the next "</script>". Nothing when the marker is missing, the JSON
// unreadable, or the token empty or not made of letters and digits: the
// model's HTML, which precedes the marker, cannot know a token drawn for each
// render, and so cannot write measures of its own.
std::optional<commun::Json> mesures_du_dom(std::string_view dom, std::string_view jeton);

}  // namespace orvalin::video::application::visuels_du_navigateur
