#pragma once
// What a style looks like before it is saved, and the small cover picture of
// every template and saved layout. Both are drawn by the real renderer from
// one example document shipped with the runtime (`exemple.json` in the
// templates folder), never by an imitation: the preview renders the example
// in the style being edited and gives its first pages as images, with colours
// suggested from the logo; a thumbnail renders the cover of a one-paragraph
// document under the example's title and gives it as a small palette PNG.
//
// Every rendering works in a private temporary folder of its own, removed on
// every way out. Thumbnails are kept: one per template for the life of the
// process, and the last STYLES_EN_CACHE styles asked for, keyed by the whole
// style value. A rendering that failed is never kept.

#include <cstddef>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "documents/application/moteur_de_rendu.hpp"
#include "documents/domain/style.hpp"
#include "documents/domain/theme.hpp"
#include "knowledge/knowledge.hpp"
#include "tools/tools.hpp"

namespace orvalin::documents::application {

inline constexpr double DPI_DE_L_APERCU = 70;
inline constexpr int PAGES_DE_L_APERCU = 3;
inline constexpr std::size_t COULEURS_DU_LOGO = 4;
// The cover texts put in the place of a style's empty ones.
inline constexpr std::string_view EMETTEUR_D_EXEMPLE = "Votre nom ou votre organisation";
inline constexpr std::string_view DESTINATAIRE_D_EXEMPLE = "Destinataire";
inline constexpr std::string_view SOUS_TITRE_D_EXEMPLE = "Sous-titre : l'objet du document";
// The text of the specimen callouts.
inline constexpr std::string_view SPECIMEN = "Un encadré dans ce style.";
inline constexpr int LARGEUR_DE_VIGNETTE = 240;
inline constexpr int COULEURS_DE_VIGNETTE = 96;
// The date of a thumbnail whose style has none.
inline constexpr std::string_view DATE_DE_VIGNETTE = "Novembre 2026";
// The paragraph of a thumbnail's document.
inline constexpr std::string_view TEXTE_DE_VIGNETTE = "Exemple.";
inline constexpr std::size_t STYLES_EN_CACHE = 64;
inline constexpr std::string_view EXEMPLE_JSON = "exemple.json";
// The largest example file read.
inline constexpr std::size_t OCTETS_D_EXEMPLE_MAX = std::size_t{1} << 20;

// Logo pixels are counted in a picture that fits in this square; a JPEG is
// decoded at a reduced scale no smaller than COTE_DE_DECODAGE_DU_LOGO.
inline constexpr int COTE_D_ANALYSE_DU_LOGO = 200;
inline constexpr int COTE_DE_DECODAGE_DU_LOGO = 400;

// A preview: the first pages of the rendered example, each its size in PDF
// points and its PNG at DPI_DE_L_APERCU, and the colours "#RRGGBB" suggested
// from the style's logo (possibly none).
struct Apercu {
  std::vector<knowledge::ImageDePage> pages;
  std::vector<std::string> couleurs_suggerees;
};

// The example, the composition or the rendering failed; the sentence says
// which and why. The callers decide what to show.
class ErreurDApercu : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// --- The rules, without files or renderer -------------------------------------------

// The example (`title` and `blocks` of the schema) adapted to the callout
// palette: the first callout takes the first style's name; the last, when it
// took none, the role "attention"; right after the last callout, a specimen
// callout for each style from the third on. Other blocks, and keys other than
// `title` and `blocks`, are left as they are.
commun::Json adapte_a_la_palette(commun::Json exemple, const std::vector<domain::StyleDEncadre>& palette);

// The style a preview is drawn in: its empty sender, recipient and subtitle
// replaced by the example texts, the cover page on, the contents off.
domain::StyleDocument style_de_l_apercu(const domain::StyleDocument& style);
// The style a thumbnail is drawn in: the same texts, the cover page on, and
// DATE_DE_VIGNETTE when it has no date.
domain::StyleDocument style_de_la_vignette(const domain::StyleDocument& style);

// The colours of a logo's RGBA pixels (four channels, straight alpha), most
// frequent first, at most COULEURS_DU_LOGO. Pixels under half opacity, greys
// (channels within 40 of one another) and near blacks (largest channel under
// 40) are left out; the others are counted by bucket, each channel taken down
// to a multiple of 8, and each bucket is given as the exact colour of its
// first pixel in row order. A tie keeps the bucket met first.
std::vector<std::string> couleurs_des_pixels(const tools::PixelsDecodes& rgba);

// The colours suggested from the logo at `chemin`: none for no path, a path
// that is not a regular file, or an image that cannot be used (logged as an
// ignored image). Never fails.
std::vector<std::string> couleurs_du_logo(const std::optional<std::filesystem::path>& chemin);

// --- Previews and thumbnails -------------------------------------------------------

// Safe from any number of threads: the caches are guarded, the renderings run
// outside that guard (two threads that miss the same thumbnail at once each
// render it, with equal results).
class Apercus {
 public:
  // `modeles`: the folder that holds EXEMPLE_JSON.
  explicit Apercus(std::shared_ptr<MoteurDeRendu> moteur, std::filesystem::path modeles);

  // The example adapted to the palette the style is drawn with (its own, else
  // its template's). Read again at every use. Throws ErreurDApercu.
  commun::Json document_de_l_apercu(const domain::StyleDocument& style) const;
  // The example rendered in `style_de_l_apercu(style)`, its first
  // PAGES_DE_L_APERCU pages at DPI_DE_L_APERCU, and the logo's colours.
  // Throws ErreurDApercu.
  Apercu apercu_du_style(const domain::StyleDocument& style) const;
  // The base64 text of the cover of the style, LARGEUR_DE_VIGNETTE pixels
  // wide, at most COULEURS_DE_VIGNETTE colours. Throws ErreurDApercu.
  std::string vignette_du_style(const domain::StyleDocument& style);
  // The thumbnail of the style that names the template and sets nothing else;
  // a template the catalogue does not hold is refused. Throws ErreurDApercu.
  std::string vignette_du_modele(std::string_view id);

 private:
  std::string vignette(const domain::StyleDocument& style) const;
  commun::Json exemple() const;

  std::shared_ptr<MoteurDeRendu> moteur_;
  std::filesystem::path modeles_;
  std::mutex verrou_;
  std::map<std::string, std::string, std::less<>> des_modeles_;             // guarded by verrou_
  std::list<std::pair<domain::StyleDocument, std::string>> des_styles_;  // most recent first; guarded by verrou_
};

// The process's previews, over the module's renderer and the shipped templates.
Apercus& apercus();

// Shorthands on apercus().
commun::Json document_de_l_apercu(const domain::StyleDocument& style);
Apercu apercu_du_style(const domain::StyleDocument& style);
std::string vignette_du_style(const domain::StyleDocument& style);
std::string vignette_du_modele(std::string_view id);

}  // namespace orvalin::documents::application
