#pragma once
// The judge that hides a notice or keeps it (zone first, then trade), and the
// score out of 10 with its motives and recommendation. Both are computed
// afresh at each reading, never stored.

#include <string>
#include <string_view>

#include "tenders/domain/avis.hpp"

namespace orvalin::tenders::domain {

Jugement juger(const Avis& avis, const Criteres& criteres, Jour aujourd_hui);
Note noter(const Avis& avis, const Jugement& jugement, const Criteres& criteres, Jour aujourd_hui);
Recommandation recommander(double basse, double haute, bool projet);
// "1,5 M€", "250 k€", "999 €".
std::string euros(double montant);
// The address has a host, a path empty or made only of "/", and no query.
bool racine_de_plateforme(std::string_view adresse);

}  // namespace orvalin::tenders::domain
