// Scene layout: zones, text groups, the signature screen, entrances and exits.
#include "video/adapters/moteur/moteur.hpp"

#include <stdexcept>

namespace orvalin::video::adapters {
namespace {
[[noreturn]] void manque(const char* quoi) { throw std::logic_error(std::string("pas encore construit : ") + quoi); }
}  // namespace

std::pair<Zone, Zone> Moteur::panneau_et_photo(int) const { manque("panneau_et_photo"); }
Zone Moteur::carte() const { manque("carte"); }
Zone Moteur::zone_de_texte(int) const { manque("zone_de_texte"); }
ScenePlacee Moteur::placer(int) { manque("placer"); }
ScenePlacee Moteur::placer_scene(int) { manque("placer_scene"); }
std::map<int, std::string> Moteur::positions(const domain::Scene&) const { manque("positions"); }
std::vector<Element> Moteur::placer_groupe(int, const std::string&, const std::vector<std::pair<int, domain::Calque>>&, Zone, std::vector<std::string>&) { manque("placer_groupe"); }
void Moteur::empiler(std::vector<std::vector<Element*>>&, Zone, const std::string&, int, int) const { manque("empiler"); }
void Moteur::signer(std::vector<Element>&, int, int) const { manque("signer"); }
void Moteur::animer(std::vector<Element>&, int) const { manque("animer"); }
bool texte_court(const domain::Scene&) { manque("texte_court"); }
std::vector<std::vector<std::size_t>> rangees(const std::vector<Element>&, int) { manque("rangees"); }
std::string apercu(const domain::Calque&) { manque("apercu"); }

}  // namespace orvalin::video::adapters

