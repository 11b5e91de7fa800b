// Backgrounds, decors and veils.
#include "video/adapters/moteur/moteur.hpp"

#include <stdexcept>

namespace orvalin::video::adapters {
namespace {
[[noreturn]] void manque(const char* quoi) { throw std::logic_error(std::string("pas encore construit : ") + quoi); }
}  // namespace

Masque Masque::vide(int, int) { manque("Masque::vide"); }
void Masque::fusionner(const Masque&) { manque("fusionner"); }
Masque Masque::renforce(double) const { manque("renforce"); }
Image Masque::image() const { manque("Masque::image"); }
void Voile::poser(Image&) const { manque("Voile::poser"); }
double contraste_sous(const Image&, const Boite&) { manque("contraste_sous"); }
Image mouvement(const Image&, std::string_view, double, double, int, int) { manque("mouvement"); }
std::pair<std::shared_ptr<const Image>, std::shared_ptr<const Image>> Moteur::fond(int) { manque("fond"); }
std::shared_ptr<const Image> Moteur::diagonale(Rgb, Rgb) { manque("diagonale"); }
std::shared_ptr<const Image> Moteur::radial(Rgb) { manque("radial"); }
void Moteur::decorer(Image&, Rgb) const { manque("decorer"); }
std::optional<Voile> Moteur::voile(const std::vector<Element>&, const domain::Scene&, const Image*) const { manque("voile"); }
Masque Moteur::bande(int, int) const { manque("bande"); }
Masque Moteur::degrade(const std::string&, double) const { manque("degrade"); }
Rgb Moteur::fond_sombre() const { manque("fond_sombre"); }
bool Moteur::lisible_sous(const Image&, const std::vector<const Element*>&) const { manque("lisible_sous"); }

}  // namespace orvalin::video::adapters

