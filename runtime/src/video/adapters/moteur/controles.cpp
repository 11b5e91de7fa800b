// Render checks, key frames and the contact sheet.
#include <stdexcept>

#include "video/adapters/moteur/moteur.hpp"

namespace orvalin::video::adapters {

bool Rapport::ok() const { throw std::logic_error("Rapport::ok: pas encore construit"); }
std::vector<std::string> Moteur::erreurs_de_mise_en_page() const {
  throw std::logic_error("erreurs_de_mise_en_page: pas encore construit");
}
std::vector<double> Moteur::instants_cles() const { throw std::logic_error("instants_cles: pas encore construit"); }
std::vector<Controle> Moteur::controler_les_images() {
  throw std::logic_error("controler_les_images: pas encore construit");
}
Image Moteur::planche() { throw std::logic_error("planche: pas encore construit"); }
void Moteur::enregistrer_les_images(const std::filesystem::path&, Rapport&) {
  throw std::logic_error("enregistrer_les_images: pas encore construit");
}
bool rien_dessine(const Image&, const Image&) { throw std::logic_error("rien_dessine: pas encore construit"); }
bool image_vide(const Image&) { throw std::logic_error("image_vide: pas encore construit"); }

}  // namespace orvalin::video::adapters
