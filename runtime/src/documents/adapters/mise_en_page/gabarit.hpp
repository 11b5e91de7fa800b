#pragma once
// The dressing of a PDF's pages: the frames the flow runs in, the three page
// templates (cover, brochure first page, content page) and what their
// callbacks draw: backgrounds, the running header, the brochure's band and
// title, the footer with its page numbers and the AI mention at the foot of
// the first and the last page.
//
// The callbacks read the page format, the margins and the deliverable
// language of the render in progress (`au_format`, `dans_la_langue`): build
// the templates and lay the pages out inside those scopes.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/adapters/garde.hpp"
#include "documents/adapters/mise_en_page/pages.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/style.hpp"
#include "documents/domain/theme.hpp"
#include "langues/langues.hpp"

namespace orvalin::documents::adapters {

inline constexpr double TAILLE_DE_MENTION = 6.8;
// The mention's bottom on a page without a frame line, and its lowest place.
inline constexpr double BAS_DE_MENTION = 0.55 * 72.0 / 2.54;
inline constexpr double BAS_DE_MENTION_MIN = 0.1 * 72.0 / 2.54;
// Under a frame line (`liseré`), the mention sits this close to the bottom edge.
inline constexpr double BAS_DE_MENTION_SOUS_LISERE = 3.0;
// From the mention's last baseline to the one above it.
inline constexpr double PAS_DE_MENTION = 8.5;
inline constexpr double INTERLIGNE_DE_MENTION = 1.25;

inline constexpr double TAILLE_DU_TITRE_D_UNE = 28.0;
inline constexpr double TAILLE_DU_TITRE_D_UNE_MIN = 18.0;
inline constexpr int LIGNES_DU_TITRE_D_UNE = 3;
inline constexpr double TAILLE_DU_SOUS_TITRE_D_UNE = 12.0;
inline constexpr int LIGNES_DU_SOUS_TITRE_D_UNE = 2;

// `texte` as it fits in `largeur` points at face `face` and size `taille`:
// unchanged when it fits, else cut at its end, its trailing spaces stripped
// and "…" appended.
std::string tronque(std::string_view texte, std::string_view face, double taille, double largeur);

// The running header's text fitted to `largeur`: while it is wider its last
// two characters go, trailing spaces are stripped and "…" is appended. With a
// letter spacing, the width is that of the characters drawn one by one, each
// followed by the spacing.
std::string entete_ajustee(std::string_view texte, std::string_view face, double taille, double espacement,
                           double largeur);

// The content frame of every page but the brochure's first.
Cadre cadre_corps(const domain::Theme& theme);
// The brochure first page's frame, its top 0.8 cm under the colour band.
Cadre cadre_une(const domain::Theme& theme);

// Where and how a page's AI mention is drawn.
struct ReglagesDeMention {
  std::string face;  // the body's italic face
  Couleur couleur;
  double bas = BAS_DE_MENTION;
  double plafond = 0.0;  // the highest the mention's top line may sit
  std::string courte;    // the short mention, of the deliverable language
  std::string complete;  // the full mention
};
// The settings of a content page (`liseré` lowers the mention under the frame
// line) or of another page (cover, brochure first page when `contenu` is false).
ReglagesDeMention reglages_de_mention(const domain::Theme& theme, bool contenu);

// The baselines of a mention of `lignes` lines, top line first.
std::vector<double> lignes_de_mention(int lignes, const ReglagesDeMention& reglages);

// Draws the mention a page numbered `numero` of `total` carries: the short one
// on page 1 of several, the full one on the last, none between.
void dessiner_la_mention(Canevas& canevas, int numero, int total, const ReglagesDeMention& reglages);

// Draws the footer of a content page numbered `numero` of `total`.
void dessiner_le_pied(Canevas& canevas, int numero, int total, const domain::StyleDocument& style,
                      const domain::Theme& theme);

// The header logo's box, and the brochure first page's.
inline constexpr double LOGO_D_UNE_LARGEUR = 4.5 * 72.0 / 2.54;
inline constexpr double LOGO_D_UNE_HAUTEUR = 1.1 * 72.0 / 2.54;

// Draws the running header of a content page, with the logo fitted to the
// header's box when there is one.
void dessiner_l_entete(Canevas& canevas, const domain::Composition& composition, const domain::StyleDocument& style,
                       const domain::Theme& theme, const std::optional<LogoALaTaille>& logo);

// Fills the page with the style's background colour, then draws the theme's page ground.
void dessiner_le_fond(Canevas& canevas, const domain::StyleDocument& style, const domain::Theme& theme);

// Draws the brochure's first page: band, strip, logo (fitted to its box),
// title and subtitle.
void dessiner_la_une(Canevas& canevas, const domain::Composition& composition, const domain::StyleDocument& style,
                     const domain::Theme& theme, const std::optional<LogoALaTaille>& logo);

// The cover drawing, made elsewhere; the cover template calls it after the background.
using DessinDeGarde = std::function<void(Canevas&, const PageEnCours&, const domain::Composition&,
                                         const domain::StyleDocument&, const domain::Theme&)>;

// The page templates of a render, the one for page 1 first: `garde` when the
// style asks for a cover, else `une` for a brochure; then `contenu`. The
// callbacks keep copies of the composition, style and theme; the logo is read
// once, here.
std::vector<ModeleDePage> modeles_de_page(const domain::Composition& composition, const domain::StyleDocument& style,
                                          const domain::Theme& theme, DessinDeGarde garde = {});

// Logs each sentence of the composition that states a past fact dated after
// the style's date (today when it has none), and for a deliverable language
// other than French that this check is not verified in it. Never fails.
void avertir_avant_le_rendu(const domain::Composition& composition, const domain::StyleDocument& style,
                            langues::Langue langue);

}  // namespace orvalin::documents::adapters
