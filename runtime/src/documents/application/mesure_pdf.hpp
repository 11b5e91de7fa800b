#pragma once
// The layout of a user's PDF, measured from what its pages carry and show
// (characters, filled shapes, images, shadings, and the colours a render of
// the page really shows) so that the copy rules can turn it into a style of
// our own vocabulary. The document is read through one PDF session, which
// holds the process's PDF engine lock from opening to closing; at most
// thirteen pages are read whatever the length. A hostile file cannot hold the
// lock: the whole measure runs under a deadline that the engine itself checks
// between operators, and its renders are capped far below the engine's own cap.
// Nothing here throws.

#include <chrono>
#include <filesystem>
#include <vector>

#include "commun/commun.hpp"
#include "documents/application/copie_de_mise_en_page.hpp"
#include "documents/domain/copie_de_mise_en_page.hpp"

namespace orvalin::documents::application::mesure_pdf {

// Portrait sizes in points a first page must be within TOLERANCE_DE_FORMAT of.
inline constexpr double A4_LARGEUR = 595.3;
inline constexpr double A4_HAUTEUR = 841.9;
inline constexpr double LETTRE_LARGEUR = 612.0;
inline constexpr double LETTRE_HAUTEUR = 792.0;
inline constexpr double TOLERANCE_DE_FORMAT = 12.0;
inline constexpr int PAGES_DE_CONTENU = 12;
inline constexpr double PART_MINIMALE = 0.02;
inline constexpr double ARRONDI_DES_POINTS = 0.3;
inline constexpr double OMBRE_MIN = 0.5;
inline constexpr double OMBRE_MAX = 30.0;
inline constexpr double LARGEUR_D_EN_TETE = 0.4;
inline constexpr double ECHELLE_DES_PIXELS = 0.8;  // pixels per point, for the colours seen
inline constexpr double ECHELLE_DU_SOL = 0.2;      // pixels per point, for the page background
inline constexpr int BLANC_MIN = 247;
inline constexpr double PHOTO_SUR_CARTE = 0.3;
inline constexpr double EMPILEE = 0.9;
inline constexpr int SOL_BLANC = 253;
inline constexpr double POIDS_BARRE = 2.0;
inline constexpr double POIDS_PLEIN = 1.5;
inline constexpr double POIDS_DOUX = 1.0;
inline constexpr double ECART_DE_CELLULES = 0.015;
inline constexpr double PRES = 0.004;
inline constexpr double PHOTO_PLEINE_PAGE = 0.8;
inline constexpr double BAS_DE_PAGE = 0.8;

// The measure stops after this long, and its copy is unreadable.
inline constexpr std::chrono::milliseconds DELAI_DE_MESURE{10'000};
// A render of the measure never exceeds this many pixels (about 12 MB): a
// larger page is rendered at a lower scale. An A0 page at 0.8 px/pt is 2.7 Mpx.
inline constexpr double PIXELS_DE_MESURE_MAX = 4'000'000.0;

// The records of a measured layout are the copy rules' own.
using domain::copie::Couverture;
using domain::copie::Mesures;
using domain::copie::Rectangle;

// Indices (from 0) of the pages sampled in a document of `pages` pages: the
// first, then up to twelve spread evenly from the second to the last.
std::vector<int> pages_echantillonnees(int pages);

// Measures a PDF. An error of the PDF engine (a damaged or protected file), a
// measure stopped at its deadline ("mesure arrêtée après 10 s") or a file
// that is not a PDF comes back as an error whose message is the bare reason,
// in French, which the copy writes into its own trace line.
commun::Resultat<Mesures> mesurer_le_pdf(const std::filesystem::path& chemin,
                                         std::chrono::steady_clock::duration delai = DELAI_DE_MESURE);

// The PDF measure as the layout copy takes it.
class MesureDuPdf final : public MesureDeMiseEnPage {
 public:
  explicit MesureDuPdf(std::chrono::steady_clock::duration delai = DELAI_DE_MESURE) : delai_(delai) {}
  commun::Resultat<Mesures> mesurer(const std::filesystem::path& chemin) override;

 private:
  std::chrono::steady_clock::duration delai_;
};

// The measures of every kind this runtime reads, for the layout copy.
MesuresParFormat mesures_de_mise_en_page(std::chrono::steady_clock::duration delai = DELAI_DE_MESURE);

}  // namespace orvalin::documents::application::mesure_pdf
