/*
 * Hands a request to the network exchange, with the run's stop event wrapped as a predicate.
 */
#include "llm/adapters/transfert.hpp"

namespace orvalin::llm::adapters {

IssueHttp poster_en_flux(const RequeteHttp& requete, const kernel::EvenementArret& arret,
                         const std::function<Suite(std::string_view)>& sur_morceau, std::size_t erreur_max) {
  // Works on a copy, since the caller's request is const and a missing body is filled in here.
  RequeteHttp post = requete;
  if (!post.corps) post.corps = std::string();
  return reseau::transferer(post, [arret] { return arret.est_leve(); }, sur_morceau, erreur_max);
}

}  // namespace orvalin::llm::adapters
