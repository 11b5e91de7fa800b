#pragma once
// What a visual's measures say to mend: texts out of the safe zone, cut by
// their box, left as placeholders, too faint on their background, or over one
// another. The same rules judge the free scenes of a video, with its safe zone.

#include <optional>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "video/domain/visuel.hpp"

namespace orvalin::video::domain::visuels_du_navigateur {

// A safe rectangle in canvas pixels, from the canvas's top-left corner.
struct ZoneSure {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
};

// The defects of `mesures` (the in-page measures: `canevas`, `textes`,
// `chevauchements`), in order and each once. The safe margin is 2.5 % of
// the canvas's shorter side, at least 3 mm in print; a given `zone` replaces
// the inset canvas, and its smaller left or top offset is the margin named.
// A field the measures lack or give in the wrong kind counts as absent.
std::vector<std::string> defauts_du_rendu(const commun::Json& mesures, const Format& format,
                                          std::optional<ZoneSure> zone = {});

}  // namespace orvalin::video::domain::visuels_du_navigateur
