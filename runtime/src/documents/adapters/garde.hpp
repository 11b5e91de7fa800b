#pragma once
// The cover page of a PDF document, drawn straight on the first page's canvas
// in one of the theme's nine cover variants, in either orientation: the title,
// the subtitle, the recipient, the issuer with the company logo, the date, and
// optionally a photo cropped on its subject and the first key figures.
//
// Coordinates are points from the page's bottom left corner; W and H are the
// page's width and height, and every proportion is taken of them, so a
// landscape page keeps every band, zone and title inside it. Whole numbers
// are rounded to the nearest, ties to even.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/canevas.hpp"
#include "documents/adapters/image_reduite.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/style.hpp"
#include "documents/domain/theme.hpp"
#include "knowledge/knowledge.hpp"

namespace orvalin::documents::adapters {

// Constants of the cover (MARGE, the text column's side margin, and BANDE,
// the band of `filet`, are the page frame's).
inline constexpr double COLONNE = 4.6 * CM;       // the primary column of `colonne`
inline constexpr double CARTE_GAUCHE = 2.0 * CM;  // left edge of the card of `carte`
inline constexpr double CARTE_BAS = 0.4;          // bottom of that card, share of H
inline constexpr double CARTE_HAUT = 0.7;         // its top, share of H
inline constexpr double SOCLE = 7.5 * CM;         // the primary base of `basse`
inline constexpr double HAUT_DU_TITRE_HAUTE = 4.6 * CM;
inline constexpr double BAS_DU_BANDEAU_HAUT = 0.64;  // bottom of the top band of `haute`, share of H
inline constexpr double BAS_DES_CHIFFRES = 2.0 * CM;
inline constexpr double HAUTEUR_DES_CHIFFRES = 1.9 * CM;
inline constexpr int COTE_D_ANALYSE = 96;      // side of the thumbnail a photo's interest is measured on
inline constexpr double SEUIL_DU_SUJET = 0.6;  // share of the 95th-percentile interest marking the subject
inline constexpr int POINTS_DU_SUJET = 2;      // marked pixels a row needs to be the subject's top
inline constexpr int QUALITE_DE_LA_PHOTO = 88;
// The logo box of the cover.
inline constexpr double LARGEUR_DU_LOGO_DE_COUVERTURE = 3.6 * CM;
inline constexpr double HAUTEUR_DU_LOGO_DE_COUVERTURE = 1.5 * CM;

// The nine variants, in the theme's order.
inline constexpr std::array<std::string_view, 9> VARIANTES_DE_GARDE{
    "bandeau", "pleine", "filet", "cadre", "basse", "colonne", "carte", "epure", "haute"};

// --- The photo ------------------------------------------------------------------------

// Where a photo's interest lies: a value per column and per row of its
// thumbnail, and the first row from the top that holds the subject.
struct Interet {
  std::vector<double> colonnes;
  std::vector<double> lignes;
  int haut_du_sujet = 0;
};
// Measured on a thumbnail of at most COTE_D_ANALYSE pixels a side: edges plus
// half the saturation of each inner pixel.
Interet interet(const knowledge::ImageRgb& miniature);
// The start of the window of that size whose sum, above the profile's median,
// is largest (the earliest on a tie); none when the window is not smaller than
// the profile or nothing stands above the median.
std::optional<std::size_t> meilleure_fenetre(std::vector<double> profil, std::size_t taille);
// (left, top, right, bottom) of the crop of a W′ × H′ image to the ratio
// width / height, given its interest measured on a w × h thumbnail: centred on
// what holds the eye, never cutting the subject's top, never 0 pixels wide.
std::array<int, 4> cadrage_sur_le_sujet(int largeur, int hauteur, double ratio, const Interet& interet,
                                        int largeur_miniature, int hauteur_miniature);
// The crop box of the photo (decoded and upright) for that ratio; the image error when it cannot be read.
commun::Resultat<std::array<int, 4>> cadrage_de_la_photo(const std::filesystem::path& chemin, double ratio);

struct PhotoRecadree {
  std::string jpeg;  // quality QUALITE_DE_LA_PHOTO
  int largeur = 0;   // pixels, at most PIXELS_MAX a side
  int hauteur = 0;
};
// The photo cropped on its subject to the proportions largeur / hauteur;
// none, logged as an ignored image, when it cannot be used.
std::optional<PhotoRecadree> photo_recadree(const std::filesystem::path& chemin, double largeur, double hauteur);
// "Photo : {author}, {licence}" from a `sources.json` beside the photo, else
// from its EXIF author and copyright; empty when nothing is known.
std::string credit_de_la_photo(const std::filesystem::path& chemin);

// --- Texts and logo ------------------------------------------------------------------

// The text with its no-break spaces placed for a line of `largeur` points in that face and size.
std::string texte_de_couverture(std::string_view texte, std::string_view face, double taille, double largeur);

// A logo ready to draw: the bytes the canvas embeds (a PNG or an upright
// JPEG, at most PIXELS_MAX pixels a side) and the size it is drawn at. One
// fitting serves the cover, the running header and the brochure's first page.
struct LogoALaTaille {
  std::filesystem::path fichier;
  ImageReduite image;
  double largeur = 0.0;  // points
  double hauteur = 0.0;
};
// The logo scaled to fit the box in points, the smaller scale winning (a small
// logo grows to its box), its ratio taken from its upright pixel size; none
// for a missing file, none and logged as an image left out when it is not an
// image that can be drawn.
std::optional<LogoALaTaille> logo_a_la_taille(const std::filesystem::path& chemin, double largeur_max,
                                              double hauteur_max);
// The same for a style's optional logo.
std::optional<LogoALaTaille> logo_a_la_taille(const std::optional<std::string>& chemin, double largeur_max,
                                              double hauteur_max);
// The logo drawn with its transparency, its lower left corner at (x, y).
void dessiner_le_logo(Canevas& canevas, const LogoALaTaille& logo, double x, double y);

// --- The cover ------------------------------------------------------------------------

// Where the variant shows a photo, given the bottom of the title block; none
// for `epure` when less than 4 cm is left.
std::optional<Rectangle> zone_de_photo(std::string_view variante, double bas_du_titre, double largeur,
                                       double hauteur);
// The title's top for the variant, with or without photo.
double haut_du_titre(std::string_view variante, bool avec_photo, double hauteur);

// Draws the whole cover on the canvas's current page (its size is the
// page's), within a saved state restored at the end.
void dessiner_la_garde(Canevas& canevas, const domain::Composition& composition, const domain::StyleDocument& style,
                       const domain::Theme& theme);

}  // namespace orvalin::documents::adapters
