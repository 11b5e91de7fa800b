/*
 * Fills lines greedily with words, keeping a running width instead of measuring the growing line
 * again. Each source line is handled on its own, and an unregistered face name falls back to
 * Helvetica before anything is measured.
 */
#include "documents/adapters/decoupe.hpp"

#include "documents/adapters/cadre_de_page.hpp"

namespace orvalin::documents::adapters {

std::shared_ptr<const FaceChargee> face_ou_helvetica(std::string_view nom) {
  auto face = face_enregistree(nom);
  return face ? face : face_enregistree(HELVETICA.normale);
}

std::vector<std::string> decoupe(std::string_view texte, std::string_view face, double taille, double largeur,
                                 const Mesureur& mesureur) {
  const auto chargee = face_ou_helvetica(face);
  // The measure is additive over words and spaces: a line's width grows by a
  // space and a word at each step.
  const double espace = mesureur.largeur(*chargee, " ", taille);
  std::vector<std::string> lignes;
  std::size_t debut_de_ligne = 0;
  while (true) {
    // Without a further line feed, find returns npos and the minimum brings it back to the end of
    // the text.
    const std::size_t fin_de_ligne = std::min(texte.find('\n', debut_de_ligne), texte.size());
    const std::string_view source = texte.substr(debut_de_ligne, fin_de_ligne - debut_de_ligne);
    std::string ligne;
    double occupee = 0.0;
    std::size_t i = 0;
    while (i < source.size()) {
      // Runs of separators collapse into the single space put back between words, and the carriage
      // return of a CRLF ending disappears.
      if (source[i] == ' ' || source[i] == '\t' || source[i] == '\r') {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < source.size() && source[j] != ' ' && source[j] != '\t' && source[j] != '\r') ++j;
      const std::string_view mot = source.substr(i, j - i);
      const double l = mesureur.largeur(*chargee, mot, taille);
      // The first word is taken without a width test, hence a too wide word alone on its line. At
      // width 100 with a space of 3, words of 40 and 50 share a line (93); a next one of 30 would
      // reach 126 and starts a new line.
      if (ligne.empty()) {
        ligne = mot;
        occupee = l;
      } else if (occupee + espace + l <= largeur) {
        ligne.append(" ").append(mot);
        occupee += espace + l;
      } else {
        lignes.push_back(std::move(ligne));
        ligne = mot;
        occupee = l;
      }
      i = j;
    }
    // Pushed even when empty, so a text ending in a line feed yields a last empty line.
    lignes.push_back(std::move(ligne));
    if (fin_de_ligne >= texte.size()) break;
    debut_de_ligne = fin_de_ligne + 1;
  }
  return lignes;
}

}  // namespace orvalin::documents::adapters
