#pragma once
// The model clients' streamed POST: the network domain's cancellable exchange,
// watching the run's stop event.

#include <functional>
#include <string_view>

#include "kernel/kernel.hpp"
#include "reseau/reseau.hpp"

namespace orvalin::llm::adapters {

using reseau::IssueHttp;
using reseau::MORCEAU_MAX;
using reseau::RequeteHttp;
using reseau::Suite;
using reseau::VEILLE_D_ARRET;

// POSTs the request and gives the body of a success status to `sur_morceau`,
// on the caller's thread, in pieces of at most MORCEAU_MAX bytes; before each
// piece, and at least every VEILLE_D_ARRET, the stop event is looked at. An
// error status's body is kept up to `erreur_max` bytes instead. Exceptions of
// `sur_morceau` pass through, the connection closed.
IssueHttp poster_en_flux(const RequeteHttp& requete, const kernel::EvenementArret& arret,
                         const std::function<Suite(std::string_view)>& sur_morceau,
                         std::size_t erreur_max = 4000);

}  // namespace orvalin::llm::adapters
