/*
 * Counts the characters of a model request and turns a count into tokens, rounding up. The
 * estimate from a measured ratio never falls below the plain count by three.
 */
#include "kernel/application/requete.hpp"

#include <algorithm>
#include <cmath>

#include "commun/commun.hpp"

namespace orvalin::kernel::application {

namespace {

// JSON text as the size measure reads it: non-ASCII as itself, ", " and ": ".
template <typename J>
std::int64_t longueur_json(const J& valeur) {
  return static_cast<std::int64_t>(commun::longueur_utf8(commun::ecrire_json(valeur, commun::FormeJson::lisible())));
}

std::int64_t longueur(const std::string& texte) { return static_cast<std::int64_t>(commun::longueur_utf8(texte)); }

}  // namespace

std::int64_t caracteres(const RequeteLLM& requete) {
  std::int64_t n = longueur(requete.systeme);
  for (const auto& message : requete.messages) n += domain::caracteres_du_message(message);
  for (const auto& spec : requete.outils)
    n += longueur(spec.nom) + longueur(spec.description) + longueur_json(spec.parametres);
  return n;
}

std::int64_t jetons_estimes(std::int64_t n, double jetons_par_caractere) {
  // Integer ceiling: n = 10 gives (10 + 2) / 3 = 4, and n = 0 gives 0.
  const std::int64_t par_trois = (n + CARACTERES_PAR_JETON - 1) / CARACTERES_PAR_JETON;
  // A ratio of 0.0, the value a Run starts with, makes this 0, so the count by three stands.
  const auto mesure = static_cast<std::int64_t>(std::ceil(static_cast<double>(n) * jetons_par_caractere));
  return std::max(par_trois, mesure);
}

std::int64_t taille_estimee(const RequeteLLM& requete) {
  return (caracteres(requete) + CARACTERES_PAR_JETON - 1) / CARACTERES_PAR_JETON;
}

}  // namespace orvalin::kernel::application
