// Element animation and drawing.
#include <stdexcept>

#include "video/adapters/moteur/moteur.hpp"

namespace orvalin::video::adapters {

Etat Moteur::etat(const Element&, double) const { throw std::logic_error("etat: pas encore construit"); }
void Moteur::coller(Image&, const Lutin&, double, double, double, double) const {
  throw std::logic_error("coller: pas encore construit");
}
void Moteur::dessiner(Image&, const Element&, double) const { throw std::logic_error("dessiner: pas encore construit"); }
void Moteur::trace(Image&, const Element&, double, double, double) const {
  throw std::logic_error("trace: pas encore construit");
}
const Lutin& Moteur::texte_cache(const Element&, const std::string&, const FontePartagee&, Rgb) const {
  throw std::logic_error("texte_cache: pas encore construit");
}

}  // namespace orvalin::video::adapters
