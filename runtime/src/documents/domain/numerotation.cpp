/*
 * Turns the sequence of a document's headings into number prefixes. One counter object runs
 * through the blocks in order, since each prefix depends on the headings before it, and numeroter
 * then adds the texts to those prefixes.
 */
#include "documents/domain/numerotation.hpp"

#include <algorithm>

namespace orvalin::documents::domain {

// Levels 1, 2, 2, 1 give "1. ", "1.1. ", "1.2. ", "2. ": clearing the deeper counters is what
// restarts them under the next chapter.
std::string Numeros::suivant(int niveau) {
  if (!actif_) return {};
  const auto k = static_cast<std::size_t>(std::clamp(niveau, 1, NIVEAUX_DE_TITRE));
  ++compteurs_[k - 1];
  std::fill(compteurs_.begin() + static_cast<std::ptrdiff_t>(k), compteurs_.end(), 0);
  std::string prefixe;
  for (std::size_t i = 0; i < k; ++i) {
    if (i > 0) prefixe += '.';
    prefixe += std::to_string(compteurs_[i]);
  }
  return prefixe + (avec_point_ ? ". " : " ");
}

bool numeros_avec_point(const Theme& theme) { return theme.titres != "numero" && theme.titres != "pastille"; }

std::vector<std::string> prefixes(const Composition& composition, bool actif, bool avec_point) {
  Numeros numeros(actif, avec_point);
  std::vector<std::string> liste;
  for (const Bloc& bloc : composition.blocs)
    if (const auto* titre = std::get_if<Titre>(&bloc)) liste.push_back(numeros.suivant(titre->niveau));
  return liste;
}

std::vector<std::string> numeroter(const Composition& composition, bool actif, bool avec_point) {
  std::vector<std::string> textes = prefixes(composition, actif, avec_point);
  std::size_t n = 0;
  // Same walk and same test as in prefixes, which yields one entry per heading even when numbering
  // is off, so `n` stays within the list.
  for (const Bloc& bloc : composition.blocs)
    if (const auto* titre = std::get_if<Titre>(&bloc)) textes[n++] += titre->texte;
  return textes;
}

}  // namespace orvalin::documents::domain
