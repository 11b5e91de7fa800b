/*
 * Places a vector drawing in the flow: the layout stores the frame's width and a scale, and the
 * painting centres the drawing with them, so layout must come first. The check for a drawing too
 * tall for the page works out its own scale and leaves the stored one alone.
 */
#include "documents/adapters/mise_en_page/figure_dessinee.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace orvalin::documents::adapters {

ElementDessin::ElementDessin(DessinVectoriel dessin, std::string designation)
    : dessin_(std::move(dessin)), designation_(std::move(designation)) {}

Taille ElementDessin::envelopper(double largeur, double hauteur) {
  (void)hauteur;
  largeur_ = largeur;
  // A 600 pt drawing in a 450 pt frame gets 0.75; the second test keeps an empty drawing at 1.
  echelle_ = dessin_.largeur > largeur && dessin_.largeur > 0.0 ? largeur / dessin_.largeur : 1.0;
  return {largeur, dessin_.hauteur * echelle_};
}

void ElementDessin::dessiner(Canevas& canevas, double x, double y) {
  const double marge = (largeur_ - dessin_.largeur * echelle_) / 2.0;
  peindre_le_dessin(dessin_, canevas, x + std::max(marge, 0.0), y, echelle_);
}

std::string ElementDessin::refus_de_coupe(double largeur, double hauteur) const {
  const double echelle = dessin_.largeur > largeur && dessin_.largeur > 0.0 ? largeur / dessin_.largeur : 1.0;
  if (dessin_.hauteur * echelle <= hauteur) return {};
  char texte[160];
  std::snprintf(texte, sizeof texte, "%s est plus haute (%.0f pt) que la page (%.0f pt) : réduisez ses données",
                designation_.c_str(), dessin_.hauteur * echelle, hauteur);
  return texte;
}

}  // namespace orvalin::documents::adapters
