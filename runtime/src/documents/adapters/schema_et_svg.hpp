#pragma once
// What stands before a diagram or a drawing reaches the browser:
// - the Mermaid source of a diagram block, written by code from its nodes and
//   links so that the model never writes diagram syntax (Mermaid text an
//   online model wrote is passed through unchanged);
// - the check of a model-written SVG, which must run nothing and load
//   nothing, and the texts a reader sees in it.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/adapters/schemas.hpp"
#include "documents/application/refus.hpp"
#include "documents/domain/composition.hpp"

namespace orvalin::documents::adapters {

// The longest chain of steps a flow may have and still be drawn left to right.
inline constexpr std::size_t PROFONDEUR_EN_LIGNE = 5;

// Element names refused in a drawing, compared in lower case.
inline constexpr std::array<std::string_view, 9> INTERDITS{"set",    "audio",  "embed",   "video",        "iframe",
                                                           "object", "script", "animate", "foreignobject"};

// The class of an organisation chart's heads; the page gives it its style.
inline constexpr std::string_view CLASSE_DES_TETES = "tete";

// The longest chain of steps of the diagram: a loop counts once, 0 without
// nodes. Links to undeclared nodes are not followed.
std::size_t profondeur_du_schema(const domain::Schema& schema);

// "TB" for an organisation chart or a flow deeper than PROFONDEUR_EN_LIGNE,
// "LR" otherwise.
std::string_view sens_du_schema(const domain::Schema& schema);

// The Mermaid flowchart of the diagram, in `sens` ("LR" or "TB"; any other
// value, or none, takes sens_du_schema). Node i is written n<i>; labels are
// quoted with ", < and > written #quot;, #lt; and #gt;. A flow draws its
// decisions as diamonds and its start and ends as pills; an organisation
// chart puts the nodes without a superior in CLASSE_DES_TETES. A link whose
// end is no declared node is left out. The diagram's own Mermaid text, when
// it has one, is returned as it stands.
std::string mermaid_du_schema(const domain::Schema& schema, std::optional<std::string_view> sens = std::nullopt);

// The first defect of a drawing's SVG as a French phrase the model can act
// on, or nothing when it passes: a DOCTYPE or entity, badly formed XML, a
// root other than svg, then, element by element in document order, a
// forbidden element, an event attribute, a reference or a url() to anything
// but an inner #id or an embedded image, a style sheet that imports or loads,
// a processing instruction.
std::optional<std::string> defauts_du_svg(std::string_view svg);

// The texts of the SVG's text, tspan, textPath and title elements, one per
// element in document order (an element without text gives an empty one);
// nothing for badly formed XML.
std::vector<std::string> textes_lisibles_du_svg(std::string_view svg);
// The same joined by line feeds.
std::string textes_du_svg(std::string_view svg);

// The faces of a font as a diagram page declares them (`faces_du_schema`).
using FacesDUnePolice = std::function<FacesDuSchema(std::string_view police)>;

// The drawings' check for the content rules, and the renders the check
// measures: the same browser renders, through the same cache, as the PDF's.
class FiguresVerifiees final : public application::VerificationDesFigures {
 public:
  // The body faces come from the text engine, which lives with the PDF
  // renderer (its module by default).
  explicit FiguresVerifiees(FacesDUnePolice faces = {});
  std::optional<std::string> defaut_du_svg(std::string_view svg) const override;
  std::vector<std::string> textes_du_svg(std::string_view svg) const override;
  std::optional<std::string> erreur_du_dessin(const domain::Dessin& dessin,
                                              const kernel::ContexteOutil& contexte) const override;
  application::RenduVerifie rendu_du_schema(const domain::Schema& schema, const domain::Theme& theme, double largeur,
                                            const kernel::ContexteOutil& contexte) const override;

 private:
  FacesDUnePolice faces_;
};

}  // namespace orvalin::documents::adapters
