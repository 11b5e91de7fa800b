// Placing pictures, pictograms, motifs, line charts, figure visuals,
// before/after pairs and lower thirds.
#include "video/adapters/moteur/moteur.hpp"

#include <stdexcept>

namespace orvalin::video::adapters {
namespace {
[[noreturn]] void manque(const char* quoi) { throw std::logic_error(std::string("pas encore construit : ") + quoi); }
}  // namespace

Element Moteur::placer_image(const domain::Calque&, const Zones&, Zone) { manque("placer_image"); }
Element Moteur::placer_icone(const domain::Calque&, const Zones&) const { manque("placer_icone"); }
Element Moteur::placer_motif(const domain::Calque&, const Zones&) const { manque("placer_motif"); }
Element Moteur::placer_courbe(const domain::Calque&, Zone) const { manque("placer_courbe"); }
void Moteur::courbe(Image&, const Element&, double, double, int) const { manque("courbe"); }
Element Moteur::placer_visuel(const domain::Calque&, Zone, double) const { manque("placer_visuel"); }
Element Moteur::placer_avant_apres(const domain::Calque&, Zone) { manque("placer_avant_apres"); }
std::optional<Element> Moteur::placer_bandeau(const domain::Calque&, Zone) const { manque("placer_bandeau"); }

}  // namespace orvalin::video::adapters

