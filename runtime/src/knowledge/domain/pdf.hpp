#pragma once
// Plain values of the PDF layer: what the rest of the system sees of a PDF,
// never an engine handle.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::knowledge::domain {

// A box in PDF points, origin at the bottom left of the page.
struct Boite {
  double gauche = 0;
  double bas = 0;
  double droite = 0;
  double haut = 0;
};

// One character of a page, in the engine's text order.
struct Caractere {
  std::string texte{};  // one Unicode character, UTF-8
  Boite boite{};
};

// One page's characters; sizes in points.
struct PageLue {
  double largeur = 0;
  double hauteur = 0;
  std::vector<Caractere> caracteres{};
};

struct TailleDePage {
  double largeur = 0;  // points
  double hauteur = 0;
};

// One page rendered and encoded as PNG; sizes are the page's, in points.
struct ImageDePage {
  double largeur = 0;
  double hauteur = 0;
  std::string png{};
};

struct PageRendue {
  int numero = 0;  // from 1
  double largeur = 0;
  double hauteur = 0;
  std::string png{};
};

// A rendered page before encoding: 8-bit RGB, three bytes a pixel, rows packed
// without padding, top row first.
struct ImageRgb {
  int largeur = 0;  // pixels
  int hauteur = 0;
  std::vector<std::uint8_t> pixels{};
};

// Figure pages: share of the page covered by images, a page background, paths.
inline constexpr double IMAGES_DE_FIGURE_MIN = 0.08;
inline constexpr double FOND_DE_PAGE = 0.95;
inline constexpr int TRACES_DE_FIGURE_MIN = 15;
// Form objects are visited down to this nesting depth (page objects are depth 0).
inline constexpr int PROFONDEUR_DE_FORMES_MAX = 3;

// What the figure test gathers of one page.
struct BilanDePage {
  double part_des_images = 0;  // share of the page covered by images, backgrounds left out
  int traces = 0;              // path objects
};

// A page carries a chart or a table, drawn or as an image.
bool est_page_a_voir(const BilanDePage& bilan);
// The share an image of that box adds to the page's image share (none for a background).
double part_d_image(const Boite& image, double largeur_page, double hauteur_page);

// A PDF the engine refuses to open (corrupt, truncated, encrypted...). Like the
// page reader's refusals and page-range errors it is an invalid-value error:
// callers handle them in one place, and its message is shown as it is.
struct PdfIllisible {
  static constexpr std::string_view CODE = "pdf_illisible";
  static constexpr std::string_view PREFIXE = "PDF illisible : ";
  static commun::Erreur de(std::string_view raison);
  static bool est(const commun::Erreur& erreur) { return erreur.code == CODE; }
};

// A failure of the engine after the document opened (a page it cannot load, a
// page number outside the document); the message is the engine's own.
struct ErreurDuMoteurPdf {
  static constexpr std::string_view CODE = "pdf_moteur";
  static commun::Erreur de(std::string message) {
    return commun::Erreur::de(std::string(CODE), std::move(message));
  }
  static commun::Erreur page_hors_du_document(int numero, int pages);
};

// Repair of page texts whose accents were decoded with the Mac Roman code page.
inline constexpr int SIGNES_MAC_ROMAN_MIN = 3;
// The pairs (Mac Roman character, Windows-1252 character) of every byte 128..255
// that Windows-1252 defines and where the two differ, UTF-8 both.
const std::vector<std::pair<std::string, std::string>>& table_mac_roman();
// Non-overlapping signs of Mac Roman decoding in a text.
int signes_mac_roman(std::string_view texte);
// The text passed through the table when it shows at least 3 signs, else unchanged.
std::string repare(std::string_view texte);
// A piece of a page (a heading) follows its page's verdict.
std::string repare_comme_sa_page(std::string_view morceau, std::string_view page);
// Line ends made "\n", then repaired: what a page's text becomes.
std::string texte_de_page_normalise(std::string_view brut);

}  // namespace orvalin::knowledge::domain
