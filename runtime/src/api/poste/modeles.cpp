/*
 * Tells whether a word belongs to one of the closed lists, by an exact, case-sensitive search, so
 * that a caller can discard an unlisted value.
 */
#include "api/poste/modeles.hpp"

#include <algorithm>

namespace orvalin::api {

namespace {
template <std::size_t N>
bool parmi(const std::array<std::string_view, N>& valeurs, std::string_view valeur) {
  return std::find(valeurs.begin(), valeurs.end(), valeur) != valeurs.end();
}
}  // namespace

const std::array<std::string_view, 5>& identifiants_des_modeles() { return IDENTIFIANTS_DES_MODELES; }

bool est_un_modele(std::string_view identifiant) { return parmi(IDENTIFIANTS_DES_MODELES, identifiant); }
bool est_un_modele_du_hub(std::string_view identifiant) {
  // "local" is in the model list too, so it must be ruled out separately: "mistral-large" passes,
  // "local" and an unknown word do not.
  return est_un_modele(identifiant) && identifiant != MODELE_LOCAL;
}
bool est_un_effort(std::string_view effort) { return parmi(EFFORTS, effort); }
bool est_un_mode(std::string_view mode) { return parmi(MODES, mode); }
bool est_une_forme(std::string_view forme) { return parmi(FORMES_DE_TETE, forme); }

}  // namespace orvalin::api
