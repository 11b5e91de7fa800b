/*
 * Sizes come from the theme's body size multiplied by the factors of its heading scale, all
 * computed once in `roles`, so that `Roles::titre` has only to pick one by level. Unknown names
 * never fail: they fall back to the first scale or to the full width.
 */
#include "documents/domain/design.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace orvalin::documents::domain {

double arrondi_au_centieme(double valeur) {
  // printf rounds the exact binary value, ties to even: the rounding the
  // stored sizes were computed with.
  char texte[64];
  std::snprintf(texte, sizeof texte, "%.2f", valeur);
  return std::strtod(texte, nullptr);
}

double Roles::titre(int niveau) const {
  if (niveau <= 1) return section;
  if (niveau == 2) return sous_section;
  return intertitre;
}

Roles roles(const Theme& theme) {
  const Echelle* echelle = &ECHELLES.front();
  for (const auto& e : ECHELLES)
    if (e.hierarchie == theme.hierarchie) echelle = &e;
  const double t = theme.taille_corps;
  // Only the three smallest roles go through the floor: with a body of 9 points, 9 × 0.8 gives
  // 7.2, raised to 7.5.
  const auto au_plancher = [&](double facteur) { return std::max(PLANCHER, arrondi_au_centieme(t * facteur)); };
  return Roles{
      t,
      echelle->titre_du_document,
      arrondi_au_centieme(t * echelle->niveau_1),
      arrondi_au_centieme(t * echelle->niveau_2),
      arrondi_au_centieme(t * echelle->niveau_3),
      arrondi_au_centieme(t * 0.88),
      au_plancher(0.8),
      au_plancher(0.82),
      au_plancher(0.75),
  };
}

double part_de_la_largeur(std::optional<std::string_view> largeur) {
  const std::string_view choix = largeur.value_or("auto");
  for (const auto& [nom, part] : PARTS_DE_LA_LARGEUR)
    if (nom == choix) return part;
  return 1.0;
}

}  // namespace orvalin::documents::domain
