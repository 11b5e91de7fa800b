#include "video/domain/son.hpp"

#include <stdexcept>

namespace orvalin::video::domain {

std::filesystem::path banque() { throw std::logic_error("banque: pas encore construit"); }
std::vector<Effet> effets_du_son(const Composition&) { throw std::logic_error("effets_du_son: pas encore construit"); }
double sonie_visee(const Composition&) { throw std::logic_error("sonie_visee: pas encore construit"); }
std::optional<std::string> musique(const Composition&) { throw std::logic_error("musique: pas encore construit"); }
std::optional<EntreesEtFiltre> entrees_et_filtre(const Composition&, double, int, const std::vector<PlaceDeVoix>&) {
  throw std::logic_error("entrees_et_filtre: pas encore construit");
}

}  // namespace orvalin::video::domain
