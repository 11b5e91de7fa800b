#include "tenders/adapters/remplissage_bordereau.hpp"

namespace orvalin::tenders::adapters {

std::optional<std::string> empechement_de_remplissage(const std::filesystem::path&,
                                                      const domain::chiffrage::Chiffrage& chiffrage) {
  if (chiffrage.bordereau.colonne_prix <= 0)
    return std::string("le bordereau n'a pas de colonne de prix unitaire à remplir");
  return std::nullopt;
}

std::filesystem::path remplir_bordereau(const std::filesystem::path& bordereau,
                                        const domain::chiffrage::Chiffrage& chiffrage,
                                        const std::filesystem::path& destination) {
  if (auto empechement = empechement_de_remplissage(bordereau, chiffrage))
    throw domain::chiffrage::BordereauIllisible(*empechement);
  throw domain::chiffrage::BordereauIllisible("remplissage du bordereau indisponible");
  return destination;
}

}  // namespace orvalin::tenders::adapters
