#pragma once
// The frame of every page a document is drawn on, PDF and DOCX alike: the page
// format, the margins, the places of the running header and the footer, the
// usable width and height; and the faces a font is drawn with.
//
// Lengths are PDF points; margins held by styles and themes are centimetres.
// The page format and the vertical margins of a render are held per thread,
// set by `au_format` for one render and restored when it ends.
//
// A registered face is a name that resolves to a `FaceChargee` of the faces
// registry (keyed by the file's real path; the name is a label). The standard
// faces `Helvetica…` and `Times…` are drawn with URW's Nimbus Sans and Nimbus
// Roman, found through fontconfig.

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/adapters/polices.hpp"
#include "documents/adapters/schemas.hpp"
#include "documents/domain/style.hpp"
#include "documents/domain/theme.hpp"
#include "platform/platform.hpp"

namespace orvalin::documents::adapters {

// --- Frame constants ------------------------------------------------------------

inline constexpr double CM = 72.0 / 2.54;

inline constexpr double LARGEUR_A4 = 595.2756;
inline constexpr double HAUTEUR_A4 = 841.8898;

inline constexpr double MARGE = 2.5 * CM;
inline constexpr double MARGE_HAUT = 2.6 * CM;
inline constexpr double MARGE_BAS = 2.3 * CM;

struct MargesDeColonne {
  std::string_view colonne;
  double gauche_cm;
  double droite_cm;
};
inline constexpr std::array<MargesDeColonne, 3> MARGES_DE_COLONNE{{
    {"centree", 2.5, 2.5},
    {"marge", 3.3, 3.3},
    {"large", 2.0, 2.0},
}};

inline constexpr double PADDING_DU_CADRE = 6.0;
inline constexpr double TAILLE_D_ENTETE = 8.3;
inline constexpr double HAUTEUR_DU_BANDEAU = 1.05 * CM;
inline constexpr double BANDE = 12.0;
inline constexpr double LISERE = 24.0;
inline constexpr double LOGO_D_ENTETE = 0.75 * CM;
inline constexpr double LARGEUR_DU_LOGO_D_ENTETE = 3.2 * CM;
inline constexpr double PAGE_D_UNE = 7.2 * CM;
inline constexpr int NIVEAUX_DU_SOMMAIRE = 2;

// Space before and after a heading, as multiples of the body size, by level.
struct EspacesDeTitre {
  double avant;
  double apres;
};
inline constexpr std::array<EspacesDeTitre, 3> ESPACES_DES_TITRES{{{1.15, 0.36}, {0.95, 0.30}, {0.75, 0.20}}};

inline constexpr double ESPACE_DES_ELEMENTS = 2.8;
inline constexpr double HAUT_DE_PAGE_LIBRE = 60.0;
inline constexpr double BLANC_AVANT_UNE_FIGURE = 12.0;
inline constexpr double FIGURE_MIN = 4.5 * CM;
inline constexpr int LIGNES_INSECABLES = 8;
inline constexpr int PIXELS_MAX = 2000;

// --- Page geometry ----------------------------------------------------------------

struct FormatDePage {
  double largeur = LARGEUR_A4;
  double hauteur = HAUTEUR_A4;
  bool operator==(const FormatDePage&) const = default;
};

// Landscape A4 for the format `paysage`, portrait A4 for every other value.
FormatDePage format_du_style(const domain::StyleDocument& style);

// The page format and the vertical margins of one render, on this thread.
// Entering sets the style's format and margins (a margin absent or zero takes
// the default); leaving restores what was there, also when an exception leaves.
class AuFormat {
 public:
  explicit AuFormat(const domain::StyleDocument& style);
  ~AuFormat();
  AuFormat(const AuFormat&) = delete;
  AuFormat& operator=(const AuFormat&) = delete;

 private:
  FormatDePage format_;
  std::optional<std::pair<double, double>> marges_;
};

// `auto portee = au_format(style);`
inline AuFormat au_format(const domain::StyleDocument& style) { return AuFormat(style); }

double largeur_de_page();
double hauteur_de_page();
// The vertical margins of the render in progress, else MARGE_HAUT and MARGE_BAS.
double marge_haut();
double marge_bas();
// The page height less both vertical margins.
double hauteur_utile();
// From the top edge down to the running header's baseline.
double place_de_l_entete();
// From the bottom edge up to the footer's baseline.
double place_du_pied();

// (left, right) margins of content pages: the theme's column, then its own
// side margins when they are not zero.
std::pair<double, double> marges(const domain::Theme& theme);
// The page width less both side margins.
double largeur_utile(const domain::Theme& theme);

// --- Faces -------------------------------------------------------------------------

// The four registered face names of one font.
struct Polices {
  std::string normale;
  std::string grasse;
  std::string italique;
  std::string titres;
  bool operator==(const Polices&) const = default;
};

inline const Polices HELVETICA{"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-Bold"};
inline const Polices TIMES{"Times-Roman", "Times-Bold", "Times-Italic", "Times-Bold"};

// The families drawn in the Times set when their files are missing; the others take Helvetica.
inline constexpr std::array<std::string_view, 5> REPLIS_TIMES{"Times", "Georgia", "Cambria", "Constantia",
                                                              "Palatino Linotype"};

// The Windows files of a system family (regular, bold, italic, headings).
struct FichiersSysteme {
  std::string_view famille;
  std::array<std::string_view, 4> fichiers;
};
extern const std::array<FichiersSysteme, 13> FICHIERS;

// Segoe UI's headings file at the weights `legere` and `noire`.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> TITRES_SEGOE{
    {{"legere", "segoeuil.ttf"}, {"noire", "seguibl.ttf"}}};

// Heading weights read in a file's name, in order of preference.
inline constexpr std::array<std::string_view, 4> GRAISSES_DE_TITRE{"semibold", "bold", "extrabold", "black"};

// The Linux families that stand in for Windows ones (same metrics).
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> SUBSTITUTS_LINUX{{
    {"Calibri", "Carlito"},
    {"Cambria", "Caladea"},
    {"Arial", "Liberation Sans"},
    {"Times", "Liberation Serif"},
}};

// The Windows table's four files of a family (Arial's for a family it lacks),
// with Segoe UI's headings weight applied.
std::array<std::string_view, 4> fichiers_windows(std::string_view famille, std::string_view graisse = "demi");

// The four files of a system family in the Windows fonts folder (`Fonts` under
// WINDIR, C:\Windows when unset); absent when one of them is missing.
std::optional<std::array<std::filesystem::path, 4>> faces_windows(std::string_view famille, std::string_view graisse,
                                                                  const platform::Environnement& env);

// The four files of a system family's Linux stand-in, found through
// fontconfig; absent for a family without one or when a face is missing.
std::optional<std::array<std::filesystem::path, 4>> faces_linux(std::string_view famille);

// Regular, bold, italic and headings files for a font given by one file.
std::array<std::filesystem::path, 4> faces_du_fichier(const std::filesystem::path& chemin);

// The family name of a font file as word processors show it, else the part of
// its file's stem before the first hyphen. Never fails; read once per path.
std::string famille_du_fichier(const std::filesystem::path& chemin);

// The faces of a font named by a system family, a shipped family or the
// absolute path of a font file, registered once per process and memoised per
// (police, graisse). A font file that cannot be read gives the Helvetica set; a
// system family with a missing file its fallback set. A system family whose
// files are all there but refused throws PolicesIllisibles.
Polices polices_de(std::string_view police, std::string_view graisse = "demi");
// The faces of a system family from the Windows fonts folder, registered and
// entered into the bold map as `polices_de` does on Windows (not memoised).
Polices polices_de_windows(std::string_view famille, std::string_view graisse, const platform::Environnement& env);
// The faces of the theme's heading font at its heading weight.
Polices titres_de(const domain::Theme& theme);
// The same faces, after entering them into the bold map.
const Polices& avec_leur_gras(const Polices& polices);
// The bold partner of a registered face name: the six standard names map to
// their standard bold, a font's regular, bold and italic faces to its bold,
// its headings face to itself.
std::optional<std::string> gras_de(std::string_view face);

// The regular, bold and italic faces of the font `police` with their bytes
// and digests, as a diagram page declares them; kept for the process.
FacesDuSchema faces_du_schema(std::string_view police);

// The face drawn for a registered name, registering a standard face on first
// use; absent for a name nothing registered.
std::shared_ptr<const FaceChargee> face_enregistree(std::string_view nom);
// Whether the name is one of the six standard faces (no file of their own:
// what they can draw is Windows-1252).
bool face_standard(std::string_view nom);

}  // namespace orvalin::documents::adapters
