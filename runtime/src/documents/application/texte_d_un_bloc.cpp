// The written text of one block, as the workshop reads a composition's texts.
// Apart from the guards so that they stand without the workshop.

#include "documents/application/atelier.hpp"
#include "documents/application/gardes_d_edition.hpp"

namespace orvalin::documents::application {

std::string texte_de(const domain::Bloc& bloc) {
  const std::string textes = textes_de(domain::Composition{"", {bloc}});
  const auto fin_du_titre = textes.find('\n');
  return fin_du_titre == std::string::npos ? std::string() : textes.substr(fin_du_titre + 1);
}

std::size_t caracteres_ecrits(const domain::Bloc& bloc) { return commun::longueur_utf8(texte_de(bloc)); }

}  // namespace orvalin::documents::application
