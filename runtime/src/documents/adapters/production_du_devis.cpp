/*
 * Fixes the engine used to produce a quote: the arguments pass unchanged to the application
 * function of the same name, with the engine from moteur_en_processus() added, and its result
 * comes back as is.
 */
#include "documents/adapters/production_du_devis.hpp"

#include "documents/adapters/moteur_en_processus.hpp"
#include "documents/application/production_du_devis.hpp"

namespace orvalin::documents::adapters {

commun::Resultat<FichiersDuDevis> produire_devis(const domain::Devis& devis, const std::filesystem::path& dossier,
                                                 std::string_view nom,
                                                 const std::optional<domain::StyleDocument>& style) {
  return application::produire_devis(devis, dossier, nom, style, *moteur_en_processus());
}

}  // namespace orvalin::documents::adapters
