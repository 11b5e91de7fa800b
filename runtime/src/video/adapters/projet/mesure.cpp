/*
 * Classifies rendered frames by what they draw over a magenta backdrop, and lays pictures out on
 * contact sheets. A frame is shrunk, then scanned once for its coverage, bounding box and mean
 * luma, which decide its nature; a layer also gets the height of its ground, column by column.
 * Calibration runs this over the blocks, drops those that show nothing or are cut-outs, and builds
 * a captioned sheet from the reduced frames it kept. Sizes are measured on the reduced picture but
 * reported in full-picture pixels.
 */
#include "video/adapters/projet/mesure.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "tools/tools.hpp"

namespace orvalin::video::adapters::projet {

namespace fs = std::filesystem;

namespace {

// A drawing spanning this much of the picture both ways is scattered (stars,
// rain): kept however little it covers.
constexpr int EPARS_LARGEUR = LARGEUR * 9 / 10;
constexpr int EPARS_HAUTEUR = HAUTEUR * 9 / 10;
// Measured sizes are scaled back to the full picture by this factor.
constexpr int ECHELLE_DE_LA_MESURE = LARGEUR / LARGEUR_MESUREE;

// Rows are packed, three bytes a pixel without padding. Nothing is bounds-checked here: callers
// test the image with rgb_entiere first and keep x and y inside.
const std::uint8_t* pixel_mesure(const knowledge::ImageRgb& image, int x, int y) {
  return image.pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.largeur) + x) * 3;
}

// Differs from magenta (255, 0, 255) by more than SEUIL in some channel.
bool dessine_sur_magenta(const std::uint8_t* p) {
  // Each term is one channel's distance from magenta: (250, 10, 255) gives 5, 10 and 0, so 10 is
  // compared with SEUIL.
  return std::max({255 - static_cast<int>(p[0]), static_cast<int>(p[1]), 255 - static_cast<int>(p[2])}) > SEUIL;
}

// Sum of the three channel differences, from 0 to 765: (10, 20, 30) against (12, 17, 30) gives 5.
int ecart_de_teinte(const std::uint8_t* a, const std::uint8_t* b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// Halves round away from zero; 0.1236 to 3 decimals becomes 123.6, then 124, then 0.124.
double arrondi_a(double x, int decimales) {
  const double echelle = std::pow(10.0, decimales);
  return std::round(x * echelle) / echelle;
}

Mesure mesure_vide(double couverture) {
  Mesure m;
  m.nature = std::string(VIDE);
  m.couverture = couverture;
  return m;
}

commun::Resultat<knowledge::ImageRgb> reduire_au_quart(const knowledge::ImageRgb& frame, MoteurVideo& moteur) {
  return moteur.redimensionner(frame, LARGEUR_MESUREE, HAUTEUR_MESUREE, Reechantillonnage::bicubique);
}

// Copies the rows of `source` into `cible` with its top left corner at (x, y);
// both RGB, the source lying inside.
void coller_les_rangees(knowledge::ImageRgb& cible, const knowledge::ImageRgb& source, int x, int y) {
  const std::size_t pas = static_cast<std::size_t>(source.largeur) * 3;
  for (int j = 0; j < source.hauteur; ++j)
    std::memcpy(cible.pixels.data() + (static_cast<std::size_t>(y + j) * cible.largeur + x) * 3,
                source.pixels.data() + static_cast<std::size_t>(j) * pas, pas);
}

knowledge::ImageRgb image_unie_rgb(int largeur, int hauteur, domain::Rgb couleur) {
  knowledge::ImageRgb image{largeur, hauteur, {}};
  image.pixels.resize(static_cast<std::size_t>(largeur) * static_cast<std::size_t>(hauteur) * 3);
  for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
    image.pixels[i] = static_cast<std::uint8_t>(couleur.r);
    image.pixels[i + 1] = static_cast<std::uint8_t>(couleur.g);
    image.pixels[i + 2] = static_cast<std::uint8_t>(couleur.b);
  }
  return image;
}

// Guards the raw pointer walks: the buffer must hold exactly width × height × 3 bytes, and neither
// side may be zero.
bool rgb_entiere(const knowledge::ImageRgb& image) {
  return image.largeur >= 1 && image.hauteur >= 1 &&
         image.pixels.size() == static_cast<std::size_t>(image.largeur) * static_cast<std::size_t>(image.hauteur) * 3;
}

}  // namespace

std::vector<int> _sommets(const knowledge::ImageRgb& reduite) {
  std::vector<int> sommets;
  sommets.reserve(COLONNES);
  // A malformed image still yields COLONNES entries, all -1, so the length of the result does not
  // depend on the input.
  if (!rgb_entiere(reduite)) return std::vector<int>(COLONNES, -1);
  const int bas = reduite.hauteur - 1;
  for (int k = 0; k < COLONNES; ++k) {
    // Samples run from edge to edge: at a width of 480, the first k gives 0 and the last gives
    // 480, brought back to 479 by the min.
    const int x = std::min(reduite.largeur - 1, k * reduite.largeur / (COLONNES - 1));
    // This bottom pixel stays the reference for the whole climb, so a slow gradient ends the
    // ground once its total drift passes TEINTE, however small the steps.
    const std::uint8_t* fond = pixel_mesure(reduite, x, bas);
    if (!dessine_sur_magenta(fond)) {
      sommets.push_back(-1);
      continue;
    }
    // The foreground touching the bottom edge, up to its first change of
    // colour: a hill of another colour behind it is not ground.
    int y = bas;
    while (y > 0 && ecart_de_teinte(pixel_mesure(reduite, x, y - 1), fond) <= TEINTE) --y;
    sommets.push_back(y * ECHELLE_DE_LA_MESURE);
  }
  return sommets;
}

Mesure mesurer_reduite(const knowledge::ImageRgb& reduite) {
  if (!rgb_entiere(reduite)) return mesure_vide(0.0);
  std::size_t dessines = 0;
  double lumas = 0.0;
  // The box starts inside out, so the first drawn pixel sets both of its ends.
  int x_min = reduite.largeur, x_max = -1, y_min = reduite.hauteur, y_max = -1;
  for (int y = 0; y < reduite.hauteur; ++y) {
    const std::uint8_t* p = pixel_mesure(reduite, 0, y);
    bool dans_la_ligne = false;
    for (int x = 0; x < reduite.largeur; ++x, p += 3) {
      if (!dessine_sur_magenta(p)) continue;
      ++dessines;
      // BT.601 luma weights, summed over drawn pixels only; the magenta backdrop does not colour
      // the mean.
      lumas += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
      x_min = std::min(x_min, x);
      x_max = std::max(x_max, x);
      dans_la_ligne = true;
    }
    if (dans_la_ligne) {
      y_min = std::min(y_min, y);
      // Rows are visited downwards, so the latest drawn row is the lowest one.
      y_max = y;
    }
  }
  const double couverture =
      static_cast<double>(dessines) / (static_cast<double>(reduite.largeur) * static_cast<double>(reduite.hauteur));
  // Decided before the box and the mean are computed, since both need drawn pixels to mean
  // anything.
  if (dessines < static_cast<std::size_t>(SEMES)) return mesure_vide(couverture);
  // Left, top, width, height. Both ends are inclusive, hence the + 1: columns 10 to 19 are 10 wide
  // before scaling.
  const std::array<int, 4> cadre{x_min * ECHELLE_DE_LA_MESURE, y_min * ECHELLE_DE_LA_MESURE, (x_max - x_min + 1) * ECHELLE_DE_LA_MESURE,
                                 (y_max - y_min + 1) * ECHELLE_DE_LA_MESURE};
  const bool epars = cadre[2] >= EPARS_LARGEUR && cadre[3] >= EPARS_HAUTEUR;
  if (couverture < COUVERTURE_VIDE && !epars) return mesure_vide(couverture);
  Mesure mesure;
  // Coverage is tested first, so a picture that is full enough is a background whatever its box;
  // below that, width alone separates a layer from an element.
  mesure.nature = std::string(couverture >= PLEIN ? FOND : cadre[2] >= EPARS_LARGEUR ? COUCHE : ELEMENT);
  mesure.cadre = cadre;
  // Rounded only now, after the thresholds above have used the exact value.
  mesure.couverture = arrondi_a(couverture, 3);
  mesure.luminance = arrondi_a(lumas / static_cast<double>(dessines), 1);
  if (mesure.nature == COUCHE) mesure.sommets = _sommets(reduite);
  return mesure;
}

commun::Resultat<Mesure> mesurer(const knowledge::ImageRgb& frame, MoteurVideo& moteur) {
  const knowledge::ImageRgb reduite = ESSAYER(reduire_au_quart(frame, moteur));
  return mesurer_reduite(reduite);
}

commun::Resultat<Etalonnage> etalonner(const std::vector<Bloc>& blocs,
                                       const std::vector<std::optional<knowledge::ImageRgb>>& frames,
                                       MoteurVideo& moteur) {
  Etalonnage etalonnage;
  // The sheet is made from the reduced frames: a 480 × 270 picture holds all a
  // 384 × 216 cell shows, and the full frames are not resampled twice.
  std::vector<knowledge::ImageRgb> reduites;
  std::vector<std::string> legendes;
  for (std::size_t i = 0; i < blocs.size(); ++i) {
    // A block without a frame is left out rather than failing the whole calibration.
    if (i >= frames.size() || !frames[i]) continue;
    knowledge::ImageRgb reduite = ESSAYER(reduire_au_quart(*frames[i], moteur));
    Mesure mesure = mesurer_reduite(reduite);
    if (mesure.nature == VIDE) continue;
    const Bloc& bloc = blocs[i];
    if (!bloc.fichier.empty()) {
      // A cut-out logo leaves much of its box magenta; a screenshot fills it.
      const double dessine = mesure.couverture * LARGEUR * HAUTEUR;
      // Both sides are in full-picture pixels. A coverage of 0.1 in a box half as wide and half as
      // high as the picture fills 0.1 / 0.25 = 40% of it.
      if (dessine < OPAQUE * mesure.cadre[2] * mesure.cadre[3]) continue;
      mesure.nature = std::string(CAPTURE);
      // A capture carries no ground heights, even when it was first measured as a layer.
      mesure.sommets.clear();
    }
    // Numbered by position in `blocs`, not by rank among those kept: if the second of three is
    // dropped, the others keep numbers 1 and 3.
    const std::string id = identifiant_de_bloc(i + 1);
    legendes.push_back(id + " " + bloc.nom + " [" + mesure.nature + "]");
    etalonnage.blocs.emplace(id, bloc);
    etalonnage.mesures.emplace(id, std::move(mesure));
    // Pushed in step with `legendes`, because the sheet pairs pictures and captions by index.
    reduites.push_back(std::move(reduite));
  }
  if (!reduites.empty()) etalonnage.planche = ESSAYER(planche_des_blocs(reduites, legendes, moteur));
  return etalonnage;
}

commun::Resultat<knowledge::ImageRgb> planche_des_blocs(std::span<const knowledge::ImageRgb* const> frames,
                                                        std::span<const std::string> legendes,
                                                        MoteurVideo& moteur) {
  const int nombre = static_cast<int>(frames.size());
  // Division rounded up: with 3 columns, 7 frames would need (7 + 2) / 3 = 3 rows. No frames still
  // gives one blank row.
  const int rangees = std::max(1, (nombre + COLONNES_DE_LA_PLANCHE - 1) / COLONNES_DE_LA_PLANCHE);
  const int pas = BANDE + CELLULE_H;
  knowledge::ImageRgb planche = image_unie_rgb(COLONNES_DE_LA_PLANCHE * CELLULE_L, rangees * pas, GRIS_DE_LA_PLANCHE);
  for (int n = 0; n < nombre; ++n) {
    const int x = (n % COLONNES_DE_LA_PLANCHE) * CELLULE_L;
    const int y = (n / COLONNES_DE_LA_PLANCHE) * pas;
    const knowledge::ImageRgb* frame = frames[static_cast<std::size_t>(n)];
    // A null frame leaves its cell grey but keeps its place, and its caption is still written.
    if (frame != nullptr) {
      const knowledge::ImageRgb cellule =
          ESSAYER(moteur.redimensionner(*frame, CELLULE_L, CELLULE_H, Reechantillonnage::bicubique));
      coller_les_rangees(planche, cellule, x, y + BANDE);
    }
    if (static_cast<std::size_t>(n) < legendes.size())
      ESSAYER(moteur.legender(planche, legendes[static_cast<std::size_t>(n)], x + MARGE_DE_LA_LEGENDE,
                              y + MARGE_DE_LA_LEGENDE, TAILLE_DE_LA_LEGENDE, CELLULE_L - 2 * MARGE_DE_LA_LEGENDE,
                              BLANC_DE_LA_LEGENDE));
  }
  return planche;
}

commun::Resultat<knowledge::ImageRgb> planche_des_blocs(const std::vector<knowledge::ImageRgb>& frames,
                                                        const std::vector<std::string>& legendes,
                                                        MoteurVideo& moteur) {
  std::vector<const knowledge::ImageRgb*> vues;
  vues.reserve(frames.size());
  // The pointers borrow from `frames`, which outlives the call below.
  for (const auto& frame : frames) vues.push_back(&frame);
  return planche_des_blocs(std::span<const knowledge::ImageRgb* const>(vues), std::span<const std::string>(legendes),
                           moteur);
}

commun::Resultat<std::optional<knowledge::ImageRgb>> planche_des_stills(const std::vector<fs::path>& chemins,
                                                                        MoteurVideo& moteur) {
  std::vector<knowledge::ImageRgb> stills;
  for (const fs::path& chemin : chemins) {
    std::error_code ec;
    // A missing still is skipped, whereas one that exists but cannot be decoded fails the whole
    // call.
    if (!fs::exists(chemin, ec)) continue;
    auto pixels = ESSAYER(tools::pixels_droits(chemin, 3));
    knowledge::ImageRgb still{pixels.largeur, pixels.hauteur, std::move(pixels.pixels)};
    // The first still sets the size; the others are brought to it, because the paste below does no
    // clipping.
    if (!stills.empty() && (still.largeur != stills.front().largeur || still.hauteur != stills.front().hauteur))
      still = ESSAYER(moteur.redimensionner(still, stills.front().largeur, stills.front().hauteur,
                                            Reechantillonnage::lanczos));
    stills.push_back(std::move(still));
  }
  // No still found is a success without a picture, distinct from an error.
  if (stills.empty()) return std::optional<knowledge::ImageRgb>();
  const int largeur = stills.front().largeur;
  knowledge::ImageRgb planche = image_unie_rgb(largeur * static_cast<int>(stills.size()), stills.front().hauteur, {0, 0, 0});
  for (std::size_t i = 0; i < stills.size(); ++i) coller_les_rangees(planche, stills[i], static_cast<int>(i) * largeur, 0);
  return std::optional<knowledge::ImageRgb>(std::move(planche));
}

}  // namespace orvalin::video::adapters::projet
