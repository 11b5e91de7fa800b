/*
 * Builds the call that opens an imposed sequence, with arguments computed by its start function.
 */
#include "kernel/application/deroule_impose.hpp"

#include <stdexcept>

namespace orvalin::kernel::application {

domain::AppelOutil DerouleImpose::appel(const std::string& dossier, const std::vector<std::string>& fichiers,
                                        const std::string& demande) const {
  // Calling an empty std::function would throw std::bad_function_call, which would not name the
  // tool concerned.
  if (!arguments) throw std::logic_error("déroulé imposé sans fonction de départ : " + outil);
  return domain::AppelOutil{
      .id = "deroule-" + commun::hex_aleatoire(6), .nom = outil, .arguments = arguments(dossier, fichiers, demande)};
}

}  // namespace orvalin::kernel::application
