// Engine state, placed elements and their boxes at rest.
#include "video/adapters/moteur/moteur.hpp"

#include <stdexcept>

namespace orvalin::video::adapters {
namespace {
[[noreturn]] void manque(const char* quoi) { throw std::logic_error(std::string("pas encore construit : ") + quoi); }
}  // namespace

bool Element::textuel() const { manque("textuel"); }
double Element::fin_d_entree() const { manque("fin_d_entree"); }
std::unique_ptr<ScenesLibres> scenes_sans_navigateur(std::map<int, std::string>, int, int) { manque("scenes_sans_navigateur"); }
Moteur::Moteur(domain::Composition composition, FabriqueDeScenesLibres) : c(std::move(composition)) { manque("Moteur"); }
int Moteur::px(double) const { manque("px"); }
std::vector<Boite> Moteur::boites_de_texte() const { manque("boites_de_texte"); }
std::vector<Boite> Moteur::boites_d_images() const { manque("boites_d_images"); }
std::vector<std::string> chevauchements(const std::vector<Boite>&) { manque("chevauchements"); }
bool recouvre(Zone, const std::vector<Boite>&) { manque("recouvre"); }

}  // namespace orvalin::video::adapters

