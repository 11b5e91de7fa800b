#include "documents/adapters/planche.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/canevas.hpp"

namespace orvalin::documents::adapters {

namespace {

using commun::Erreur;
using commun::Resultat;

// The label's face: a shipped family, the same on every machine, bold to
// stay legible on the red at that size.
constexpr std::string_view FAMILLE_D_ETIQUETTE = "Inter";
constexpr double TAILLE_D_ETIQUETTE = 12.0;
// From the top of the text's em box to its baseline: the label's text stands
// TEXTE_D_ETIQUETTE_Y below the corner, its capitals inside the red.
constexpr double BASE_D_ETIQUETTE = 10.0;

Couleur couleur_de(const std::uint8_t (&rgb)[3]) { return Couleur{rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0}; }

bool paysage(const knowledge::ImageRgb& image) { return image.largeur > image.hauteur; }

}  // namespace

DispositionDePlanche disposition_de_planche(const std::vector<PageDePlanche>& pages) {
  DispositionDePlanche d;
  if (pages.empty()) return d;
  const bool empilees = paysage(pages.front().image);
  int decalage = 0;
  for (const auto& page : pages) {
    if (empilees) {
      d.coins.emplace_back(0, decalage);
      decalage += page.image.hauteur + ECART_DE_PLANCHE;
    } else {
      d.coins.emplace_back(decalage, 0);
      decalage += page.image.largeur + ECART_DE_PLANCHE;
    }
  }
  decalage -= ECART_DE_PLANCHE;
  d.largeur = empilees ? pages.front().image.largeur : decalage;
  d.hauteur = empilees ? decalage : pages.front().image.hauteur;
  return d;
}

Resultat<knowledge::ImageRgb> planche_de_revue(const std::vector<PageDePlanche>& pages) {
  if (pages.empty() || pages.size() > 2) return Erreur::de("planche_impossible", "une planche porte une ou deux pages");
  for (const auto& page : pages)
    if (page.image.largeur <= 0 || page.image.hauteur <= 0 ||
        page.image.pixels.size() != static_cast<std::size_t>(page.image.largeur) * page.image.hauteur * 3)
      return Erreur::de("planche_impossible", "page " + std::to_string(page.numero) + " sans pixels à sa taille");
  std::shared_ptr<const FaceChargee> face;
  try {
    face = face_enregistree(polices_de(FAMILLE_D_ETIQUETTE).grasse);
  } catch (const std::exception& e) {
    return Erreur::de("planche_impossible", std::string("police des étiquettes illisible : ") + e.what());
  }
  if (!face) return Erreur::de("planche_impossible", "police des étiquettes introuvable");

  const auto d = disposition_de_planche(pages);
  // At 72 dots per inch a point is a pixel: the canvas draws in pixels.
  auto canevas = ESSAYER(Canevas::image(d.largeur, d.hauteur, 72.0));
  const Couleur gris{GRIS_DE_PLANCHE / 255.0, GRIS_DE_PLANCHE / 255.0, GRIS_DE_PLANCHE / 255.0};
  canevas.rectangle({0, 0, static_cast<double>(d.largeur), static_cast<double>(d.hauteur)}, Peinture{gris, {}});
  const Couleur rouge = couleur_de(ROUGE_D_ETIQUETTE);
  const Couleur blanc{1.0, 1.0, 1.0};
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto& page = pages[i];
    const auto [x, y] = d.coins[i];
    canevas.pixels(page.image.pixels.data(), page.image.largeur, page.image.hauteur, x, y);
    // The canvas measures y from the bottom.
    const double bas = d.hauteur - y;
    canevas.rectangle({static_cast<double>(x), bas - HAUTEUR_D_ETIQUETTE, static_cast<double>(LARGEUR_D_ETIQUETTE),
                       static_cast<double>(HAUTEUR_D_ETIQUETTE)},
                      Peinture{rouge, {}});
    canevas.texte(x + TEXTE_D_ETIQUETTE_X, bas - TEXTE_D_ETIQUETTE_Y - BASE_D_ETIQUETTE,
                  "page " + std::to_string(page.numero), *face, TAILLE_D_ETIQUETTE, blanc);
  }
  knowledge::ImageRgb planche;
  planche.largeur = d.largeur;
  planche.hauteur = d.hauteur;
  planche.pixels = ESSAYER(canevas.pixels_rgb());
  return planche;
}

}  // namespace orvalin::documents::adapters
