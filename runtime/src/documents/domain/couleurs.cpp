/*
 * Turns colour texts into drawing colours and applies the shared legibility rules. The ink helpers
 * ask the theme for a text and pass it through the same conversion, so an unreadable text ends as
 * black at the requested opacity instead of an error. No state is kept between calls.
 */
#include "documents/domain/couleurs.hpp"

#include <algorithm>

#include "commun/commun.hpp"

namespace orvalin::documents::domain {

Couleur couleur_de(std::string_view texte, double opacite) {
  if (!couleur_valide(texte)) return Couleur{.opacite = opacite};
  return Couleur{.rouge = detail::canal(texte, 0) / 255.0,
                 .vert = detail::canal(texte, 1) / 255.0,
                 .bleu = detail::canal(texte, 2) / 255.0,
                 .opacite = opacite};
}

Couleur teinte(const Couleur& couleur, double opacite) {
  // With an opacity of 0.08, a black channel 0 becomes 1 − 1 × 0.08 = 0.92, while a white channel
  // 1 stays 1.
  const auto sur_blanc = [opacite](double c) { return 1.0 - (1.0 - c) * opacite; };
  return Couleur{.rouge = sur_blanc(couleur.rouge),
                 .vert = sur_blanc(couleur.vert),
                 .bleu = sur_blanc(couleur.bleu),
                 .opacite = couleur.opacite};
}

Couleur encre_sur(const Theme& theme) { return couleur_de(theme.encre_sur_primaire()); }

Couleur encre_des_titres(const Theme& theme) { return couleur_de(theme.encre_des_titres()); }

std::string lisible_en_grand(std::string_view couleur, const Theme& theme) {
  // Validity is tested first, so a text that is not a colour takes the title ink without its
  // contrast being measured.
  if (couleur_valide(couleur) && contraste(couleur, BLANC) >= CONTRASTE_EN_GRAND) return std::string(couleur);
  return theme.encre_des_titres();
}

bool cases_courtes(std::span<const std::vector<std::string>> lignes) {
  // A cell is short when its first CASE_COURTE characters are the whole of it.
  return std::all_of(lignes.begin(), lignes.end(), [](const std::vector<std::string>& ligne) {
    return std::all_of(ligne.begin(), ligne.end(), [](const std::string& cellule) {
      return commun::premiers_points(cellule, CASE_COURTE).size() == cellule.size();
    });
  });
}

}  // namespace orvalin::documents::domain
