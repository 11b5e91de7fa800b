#pragma once
// Diagrams, drawings and SVG logos rendered by the headless browser: a page
// holding Mermaid (for a diagram) or the checked SVG (for a drawing) is
// measured by a first pass, captured at 300 pixels per inch by a second, and
// the capture cut to the measured box. Renders are kept in a process-wide
// cache so that the check, the PDF and the DOCX of a document share one.
//
// The browser never reaches anything: no network, not even the loopback
// address, and no file but the page's own folder and Mermaid's script. A
// render fails as a value (`erreur`), never as an exception.

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "commun/commun.hpp"
#include "documents/adapters/passes_du_navigateur.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/theme.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::documents::adapters {

// Mermaid's browser build, in this folder of the documents data.
inline constexpr std::string_view DOSSIER_MERMAID = "mermaid";
inline constexpr std::string_view MERMAID = "mermaid.min.js";
// Resolution of every render; the capture's device pixels per CSS pixel.
inline constexpr int PPP = 300;
inline constexpr double PIXELS_PAR_PX = PPP / 96.0;
// Points per CSS pixel.
inline constexpr double PT_PAR_PX = 0.75;
// Mermaid's font size, CSS pixels.
inline constexpr int TAILLE_PX = 15;
// Smallest diagram text once placed, and the greatest placed height, points.
inline constexpr double LISIBLE_PT = 7.0;
inline constexpr double HAUTEUR_MAX_PT = 560.0;
// A diagram is never enlarged, and placed at most at this scale.
inline constexpr double ECHELLE_MAX = 0.85;
// Time limit of each browser run.
inline constexpr std::chrono::seconds DELAI_S{60};
// Virtual time given to the page's scripts.
inline constexpr int TEMPS_DES_SCRIPTS_MS = 6000;
// Window of the measuring pass, least window width of a capture, CSS pixels.
inline constexpr int FENETRE_DE_MESURE_L = 1600;
inline constexpr int FENETRE_DE_MESURE_H = 1200;
inline constexpr int FENETRE_MIN = 500;
// Width at which a drawing is laid out, CSS pixels.
inline constexpr int LARGEUR_DU_DESSIN_PX = 600;
// Renders kept by the process.
inline constexpr std::size_t CACHE_MAX = 64;
// Logo files used as they are.
inline constexpr std::array<std::string_view, 6> FORMATS_DE_LOGO{".png", ".jpg", ".jpeg", ".webp", ".gif", ".bmp"};

// The failures' texts.
inline constexpr std::string_view SANS_NAVIGATEUR =
    "Chromium introuvable : un schéma se met en page par Chromium (ou Chrome)";
inline constexpr std::string_view RIEN_DE_RENDU = "rien n'a été rendu dans le temps imparti";
inline constexpr std::string_view SANS_CAPTURE = "Chromium n'a pas rendu l'image du schéma";
inline constexpr std::string_view RENDU_INTERROMPU = "rendu interrompu";
// "schéma trop grand pour être rendu ({l} × {h} px)", the sizes taken up to whole CSS pixels.
std::string schema_trop_grand(double largeur, double hauteur);

struct RenduDeSchema {
  // PNG at PPP, null when the render failed; shared by every copy of the render.
  std::shared_ptr<const std::string> png{};
  double largeur_px = 0.0;           // the content's size, CSS pixels
  double hauteur_px = 0.0;
  std::string erreur{};               // why it failed, in French
  double plafond = ECHELLE_MAX;       // greatest placing scale (1 for drawings)
  // Stopped by the caller, or without a browser: a render worth trying again,
  // never kept in the cache.
  bool a_refaire = false;

  // The placing scale at `largeur` points: the ceiling when nothing was
  // measured, else the least of the ceiling, the text width and 560 pt high.
  double echelle(double largeur) const;
  // Its text stays at LISIBLE_PT or more once placed at that width.
  bool lisible(double largeur) const;
  // The placed width and height, points.
  std::pair<double, double> taille_pt(double largeur) const;
};

// One face of the document's body font, declared to the page so that a
// diagram is measured and drawn in the font the PDF uses.
struct FaceDuSchema {
  std::shared_ptr<const std::string> octets{};  // the font file
  std::string empreinte{};                      // SHA-256 of the bytes, part of the cache key
  int graisse = 400;
  bool italique = false;
};
using FacesDuSchema = std::vector<FaceDuSchema>;

// What a render receives from its call: the stop, the progress, and the body
// faces (read by the text engine, which lives with the PDF renderer).
struct AppelDuRendu {
  ArretDuRendu arret{};
  kernel::application::Avancer avancer{};
  FacesDuSchema faces{};
  // Where the browser is, when not where `tools::navigateur` finds it.
  std::function<std::optional<std::string>()> navigateur{};
};

// The stop and the progress of a tool call.
AppelDuRendu appel_du_contexte(const kernel::ContexteOutil& contexte, FacesDuSchema faces = {});

// A text as a quoted CSS string, safe inside a style element.
std::string chaine_css(std::string_view texte);
// The family as a CSS font list: the quoted name, then the sans-serif face.
std::string famille_css(std::string_view famille);

// Mermaid's settings for a theme and a font family (given as `famille_css`).
commun::Json theme_mermaid(const domain::Theme& theme, std::string_view famille);

// A JSON value as text safe inside a script element: "<", ">", "&", U+2028
// and U+2029 written as \u escapes.
std::string json_pour_script(const commun::Json& valeur);

// The diagram page: the faces declared under `famille`, Mermaid loaded from
// `script`, the source rendered with the settings and its box measured.
std::string page_du_schema(std::string_view source, const commun::Json& reglages, std::string_view famille,
                           const FacesDuSchema& faces, const std::filesystem::path& script);
// The page of the warm browser's kept tab: Mermaid loaded from `script` and
// the function `dessiner(d)`, which takes the faces it is given (asking for
// the bytes of those it does not hold: `{"manque": [keys]}`), initialises
// Mermaid again when the settings changed, renders `d.source` as
// `page_du_schema` does and gives the measure it would write. A family drawn
// before with other faces gives `{"recharger": true}`.
std::string page_du_cadre(const std::filesystem::path& script);
// The drawing page: the SVG parsed as XML, laid out LARGEUR_DU_DESSIN_PX wide, measured.
std::string page_du_dessin(std::string_view svg);

// The measure a page wrote in its `pre` element, read from the serialised
// DOM (entities decoded); an empty object when it is missing or unreadable.
commun::Json mesure_du_dom(std::string_view dom);

// A browser started for each pass (the tools' cold runs), the time limit
// given, on the diagrams' switches: no way to the network, not even the
// loopback address, and the diagrams' script time.
class PassesFroides final : public tools::PassesFroides {
 public:
  explicit PassesFroides(std::chrono::milliseconds delai = DELAI_S);
};

// The process's warm browser first; a browser started for the pass when the
// warm one gives nothing (it could not start, died, or did not answer).
class PassesChaudesPuisFroides final : public PassesDuNavigateur, public CadresDuNavigateur {
 public:
  explicit PassesChaudesPuisFroides(std::shared_ptr<PassesDuNavigateur> chaudes,
                                    std::shared_ptr<PassesDuNavigateur> froides = std::make_shared<PassesFroides>())
      : chaudes_(std::move(chaudes)), froides_(std::move(froides)) {}
  std::optional<std::string> dom(const std::filesystem::path& page, int largeur, int hauteur,
                                 const ArretDuRendu& arret) override;
  bool capture(const std::filesystem::path& page, int largeur, int hauteur, double echelle,
               const std::filesystem::path& sortie, const ArretDuRendu& arret) override;
  // The warm browser's kept tab; ECHEC when the warm passes keep none.
  IssueDuCadre dans_le_cadre(const std::string& page, int largeur, int hauteur,
                             const std::function<bool(OngletDuCadre&)>& travail, const ArretDuRendu& arret) override;
  void preparer_le_cadre(const std::string& page, int largeur, int hauteur) override;

 private:
  std::shared_ptr<PassesDuNavigateur> chaudes_;
  std::shared_ptr<PassesDuNavigateur> froides_;
};

// The switches of a render pass after those of `tools::navigateur_sans_reseau`.
std::vector<std::string> reglages_du_rendu();
// The browser's arguments for a render pass, before the pass's own.
std::vector<std::string> ligne_du_rendu(const std::string& navigateur, const std::filesystem::path& profil);

// The passes renders use: those given last, else the warm browser with cold
// runs behind it. Given null, back to those.
void utiliser_les_passes(std::shared_ptr<PassesDuNavigateur> passes);
std::shared_ptr<PassesDuNavigateur> passes_du_rendu();
// Starts the warm browser in the background when renders use it: a tool call
// with a diagram or drawing overlaps the browser's start with its checks,
// and one with a diagram the loading of Mermaid in the kept tab too.
enum class RendusAttendus { DESSINS, SCHEMAS };
void preparer_les_rendus(RendusAttendus attendus);

// Renders a page through the two passes (see the file's head).
RenduDeSchema rendre_la_page(PassesDuNavigateur& passes, const std::string& page, const AppelDuRendu& appel);
// Renders a diagram in the kept tab of `page_du_cadre(script)`: the same
// measure, checks and capture as the page's passes. Nothing when the tab did
// not serve it (busy, failed, stopped, or asking for a fresh page): the
// page's passes then render it.
std::optional<RenduDeSchema> rendre_dans_le_cadre(CadresDuNavigateur& cadres, const std::string& source,
                                                  const commun::Json& reglages, std::string_view famille,
                                                  const FacesDuSchema& faces, const std::filesystem::path& script,
                                                  const AppelDuRendu& appel);

// The Mermaid source of the diagram in `sens` (its own direction when none),
// with the heads of a system-written organisation chart in the primary colour.
std::string source_habillee(const domain::Schema& schema, const domain::Theme& theme,
                            std::optional<std::string_view> sens = std::nullopt);

// The diagram's render, through the cache; a left-to-right flow the system
// wrote that would not stay readable at `largeur` points is rendered top to
// bottom instead.
RenduDeSchema rendu_du_schema(const domain::Schema& schema, const domain::Theme& theme, double largeur,
                              const AppelDuRendu& appel = {});
// A checked drawing's render, through the cache, with the ceiling 1.
RenduDeSchema rendu_du_dessin(const domain::Dessin& dessin, const AppelDuRendu& appel = {});
RenduDeSchema rendu_de_la_figure(const std::variant<domain::Schema, domain::Dessin>& figure,
                                 const domain::Theme& theme, double largeur, const AppelDuRendu& appel = {});

// The cache keys.
std::string cle_du_schema(std::string_view source, const commun::Json& reglages, const FacesDuSchema& faces);
std::string cle_du_dessin(std::string_view svg);
// Forgets every render (tests and benchmarks).
void vider_le_cache_des_rendus();

// The folder of the SVG logos' renders: set once by the start-up to the
// user's local folder "logos"; unset, an SVG logo has no image.
void fixer_le_dossier_des_logos(std::filesystem::path dossier);
// A raster file the PDF and DOCX writers can place for the logo: a raster
// logo as it is, an SVG logo that passes the drawing check rendered once per
// SVG text into the logo folder (owner-only, written atomically); none
// otherwise.
std::optional<std::filesystem::path> logo_en_image(const std::optional<std::filesystem::path>& logo,
                                                   const AppelDuRendu& appel = {});
// The file a writer opens for a logo: an SVG logo's render (none without
// one), any other path as it is, left to the writer's own image checks.
std::optional<std::filesystem::path> fichier_du_logo(const std::filesystem::path& logo);

}  // namespace orvalin::documents::adapters
