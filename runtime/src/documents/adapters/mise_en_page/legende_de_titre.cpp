#include "documents/adapters/mise_en_page/legende_de_titre.hpp"

#include <algorithm>

#include "documents/adapters/dessin_vectoriel.hpp"
#include "documents/domain/couleurs.hpp"

namespace orvalin::documents::adapters {

namespace {

constexpr std::string_view INSECABLE = "\u00A0";
// The dot's diameter and its centre's height over the baseline, in sizes.
constexpr double DIAMETRE_DU_POINT = 0.62;
constexpr double HAUTEUR_DU_POINT = 0.34;

}  // namespace

LegendeDeTitre::LegendeDeTitre(std::vector<std::pair<std::string, std::string>> series, std::string face,
                               double taille, Couleur encre)
    : series_(std::move(series)), face_(std::move(face)), taille_(taille), encre_(encre) {
  for (auto& [couleur, nom] : series_) nom = sur_la_face(nom, face_);
}

double LegendeDeTitre::placer(const std::optional<ParagrapheCompose>& titre, const StyleDeParagraphe& style_du_titre,
                              double largeur) {
  places_.clear();
  const double interligne = style_du_titre.interligne;
  interligne_ = interligne;
  taille_du_titre_ = style_du_titre.taille;
  if (series_.empty()) return 0.0;
  const auto mesure = [&](std::string_view t) { return largeur_du_texte(t, face_, taille_); };
  const double point = DIAMETRE_DU_POINT * taille_;
  const double insecable = mesure(INSECABLE);
  const double entre = 3.0 * insecable;
  std::vector<double> largeurs;
  double toute = 0.0;
  for (const auto& [couleur, nom] : series_) {
    largeurs.push_back(point + insecable + mesure(nom));
    toute += largeurs.back();
  }
  toute += entre * static_cast<double>(series_.size() - 1);

  // After the title's last line, three no-break spaces and a space on.
  int ligne = 0;
  double x = 0.0;
  double ajoutee = interligne;  // the legend opens a line of its own
  if (titre && !titre->lignes.empty()) {
    ligne = static_cast<int>(titre->lignes.size()) - 1;
    const double apres = titre->lignes.back().largeur + entre + mesure(" ");
    if (apres + toute <= largeur) {
      x = apres;
      ajoutee = 0.0;
    } else {
      ligne += 1;
    }
  }
  for (std::size_t i = 0; i < series_.size(); ++i) {
    const bool premiere = i == 0;
    double debut = premiere ? x : x + entre;
    // A series that does not fit goes to the next line (never the first on its line).
    if (!premiere && debut + largeurs[i] > largeur) {
      ++ligne;
      ajoutee += interligne;
      debut = 0.0;
    }
    places_.push_back({i, debut, ligne});
    x = debut + largeurs[i];
  }
  return ajoutee;
}

void LegendeDeTitre::dessiner(Canevas& canevas, double x, double haut) const {
  auto face = face_enregistree(face_);
  if (!face) face = face_enregistree(HELVETICA.normale);
  const double point = DIAMETRE_DU_POINT * taille_;
  const double insecable = largeur_du_texte(INSECABLE, face_, taille_);
  for (const auto& p : places_) {
    const auto& [couleur, nom] = series_[p.serie];
    // The title's baseline on that line: a title size under the line's top.
    const double base = haut - static_cast<double>(p.ligne) * interligne_ - taille_du_titre_;
    const double gauche = x + p.x;
    canevas.arc(gauche + point / 2.0, base + HAUTEUR_DU_POINT * taille_, point / 2.0, 0.0, 360.0,
                Peinture{.fond = domain::couleur_de(couleur), .trait = std::nullopt});
    if (face) canevas.texte(gauche + point + insecable, base, nom, *face, taille_, encre_);
  }
}

}  // namespace orvalin::documents::adapters
