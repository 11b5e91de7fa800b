/*
 * Copies the constants of the build configuration into the ConfigurationMaj that the updater works
 * from.
 */
#include "configuration_generee.hpp"
#include "maj/programme_maj.hpp"

namespace orvalin::coquille::maj {

ConfigurationMaj ConfigurationMaj::generee() {
  namespace conf = orvalin::coquille::configuration;
  // Checked at compile time: a configuration that turns the downgrade flag on does not build.
  static_assert(!conf::MAJ_RETROGRADATION, "only greater versions are offered");
  ConfigurationMaj c;
  c.adresse_manifeste = std::string(conf::MAJ_ADRESSE);
  c.cle_publique = std::string(conf::MAJ_CLE_PUBLIQUE);
  c.version_courante = std::string(conf::VERSION);
  c.plateforme = std::string(conf::MAJ_PLATEFORME);
  c.taille_max_installateur = conf::MAJ_TAILLE_MAX_INSTALLATEUR;
  return c;
}

}  // namespace orvalin::coquille::maj
