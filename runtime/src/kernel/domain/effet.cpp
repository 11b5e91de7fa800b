/*
 * Judges a call from its spec and result alone; the mutation test builds on the effect test and is
 * the stricter one.
 */
#include "kernel/domain/effet.hpp"

namespace orvalin::kernel::domain {

bool a_produit_un_effet(const SpecOutil& spec, const ResultatOutil& resultat) {
  if (resultat.en_attente) return false;
  if (est_sans_effet(spec.effet)) return false;
  // An unset mutation passes here; only an explicit false denies the effect.
  if (resultat.mutation.has_value() && !*resultat.mutation) return false;
  return resultat.ok;
}

bool a_produit_une_mutation(const SpecOutil& spec, const ResultatOutil& resultat) {
  return a_produit_un_effet(spec, resultat) && resultat.mutation.value_or(false);
}

}  // namespace orvalin::kernel::domain
