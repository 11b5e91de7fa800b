// Frame drawing.
#include <stdexcept>

#include "video/adapters/moteur/moteur.hpp"

namespace orvalin::video::adapters {

Image Moteur::image(double, bool) const { throw std::logic_error("image: pas encore construit"); }
Image Moteur::scene_a(int, double, bool) const { throw std::logic_error("scene_a: pas encore construit"); }
Image Moteur::transition(const Image&, const Image&, const std::string&, double) const {
  throw std::logic_error("transition: pas encore construit");
}
void Moteur::fermer() { throw std::logic_error("fermer: pas encore construit"); }
Image zoomer(const Image&, double) { throw std::logic_error("zoomer: pas encore construit"); }

}  // namespace orvalin::video::adapters
