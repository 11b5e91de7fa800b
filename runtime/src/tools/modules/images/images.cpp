// The images port over libvips, and the module's entry.

#include "tools/modules/images/images.hpp"

namespace orvalin::tools::modules {
namespace {

using commun::Resultat;

// Decoded pixels, in memory (every opening copies them out of the file).
class ImageVips final : public adapters::Image {
 public:
  // The handle moves in without touching the pixels: a VImage is a counted reference to them.
  explicit ImageVips(vips::VImage pixels) : pixels_(std::move(pixels)) {}
  int largeur() const override { return pixels_.width(); }
  int hauteur() const override { return pixels_.height(); }
  const vips::VImage& pixels() const { return pixels_; }

 private:
  vips::VImage pixels_;
};

// An error passes through unchanged, a success is wrapped in a shared ImageVips. Every image this
// port returns is built here, and the static_cast in `pixels_de` depends on it: an Image of
// another class must never be given back to the port.
Resultat<adapters::ImageDecodee> decodee(Resultat<vips::VImage> image) {
  if (!image) return std::move(image).erreur();
  return adapters::ImageDecodee(std::make_shared<ImageVips>(std::move(image).valeur()));
}

// The images handed back are this module's own.
const vips::VImage& pixels_de(const adapters::Image& image) { return static_cast<const ImageVips&>(image).pixels(); }

// Holds no state of its own: each method unwraps its arguments, calls the matching free function
// and wraps what comes back.
class ImagesVips final : public adapters::PortImages {
 public:
  bool initialiser() override { return initialiser_vips(); }
  Resultat<void> verifier_la_taille(const std::filesystem::path& chemin, adapters::JpegReduit reduit) override {
    return verifier_la_taille_vips(chemin, reduit);
  }
  // With JpegReduit::OUI, a JPEG over PIXELS_DECODABLES is loaded smaller, so the result's sides
  // can be below the file's.
  Resultat<adapters::ImageDecodee> ouvrir(const std::filesystem::path& chemin, adapters::JpegReduit reduit) override {
    return decodee(ouvrir_vips(chemin, reduit));
  }
  // The decoded pixels are copied before returning, so `octets` need only live for the call.
  Resultat<adapters::ImageDecodee> ouvrir_en_memoire(std::string_view octets) override {
    return decodee(ouvrir_vips_en_memoire(octets));
  }
  // Region bounds are thousandths of each side: x0 = 250 and x1 = 750 on 800 px give columns 200
  // to 600. A region that rounds down to no pixel is an error.
  Resultat<adapters::ImageDecodee> recadrer(const adapters::Image& image, const adapters::Region& region) override {
    return decodee(recadrer_vips(pixels_de(image), region));
  }
  Resultat<kernel::ImageVue> vue(const adapters::Image& image, std::string source,
                                 adapters::Agrandir agrandir) override {
    return vue_vips(pixels_de(image), std::move(source), agrandir);
  }
  Resultat<kernel::ImageVue> vue(const knowledge::ImageRgb& image, std::string source,
                                 adapters::Agrandir agrandir) override {
    return vue_rgb(image, std::move(source), agrandir);
  }
  // Only JPEGs shrink at loading: 4000 × 3000 with `cote_min` 700 is read at 1/4, as 1/8 would
  // leave 375 px. Other formats keep their full size.
  Resultat<adapters::ImageDecodee> ouvrir_reduite(const std::filesystem::path& chemin, int cote_min) override {
    return decodee(ouvrir_vips_reduite(chemin, cote_min));
  }
  Resultat<knowledge::ImageRgb> pixels(const adapters::Image& image, int cote_max) override {
    return pixels_vips(pixels_de(image), cote_max);
  }
  Resultat<std::string> jpeg(const knowledge::ImageRgb& image, int qualite) override {
    return jpeg_vips(image, qualite);
  }
  // `cote_min` limits the shrink at loading, `cote_max` the final resize. Decoding waits for the
  // pixel write, so a damaged file shows up only there.
  Resultat<knowledge::ImageRgb> pixels_d_une_photo(const std::filesystem::path& chemin, int cote_min,
                                                   int cote_max) override {
    return pixels_d_une_photo_vips(chemin, cote_min, cote_max);
  }
  Resultat<knowledge::ImageRgb> reduire(const knowledge::ImageRgb& image, int cote_max) override {
    return reduire_vips(image, cote_max);
  }
  std::pair<std::string, std::string> auteur_et_droits(const adapters::Image& image) override {
    return auteur_et_droits_vips(pixels_de(image));
  }
  Resultat<std::string> png(const knowledge::ImageRgb& image, int ppp) override { return png_vips(image, ppp); }
  Resultat<adapters::TailleAffichee> taille_affichee(const std::filesystem::path& chemin) override {
    return taille_affichee_vips(chemin);
  }
  Resultat<std::array<int, 4>> alphas_des_coins(const adapters::Image& image) override {
    return alphas_des_coins_vips(pixels_de(image));
  }
  // Three channels lay transparency on white, four keep the alpha; any other count is refused.
  Resultat<adapters::PixelsDecodes> pixels_droits(const std::filesystem::path& chemin, int canaux) override {
    return pixels_droits_vips(chemin, canaux);
  }
  Resultat<adapters::PixelsDecodes> pixels_rgba(const adapters::Image& image, int cote_max) override {
    return pixels_rgba_vips(pixels_de(image), cote_max);
  }
  // Gives exactly the requested size, so proportions change if the two ratios differ.
  Resultat<knowledge::ImageRgb> redimensionner(const knowledge::ImageRgb& image, int largeur, int hauteur) override {
    return redimensionner_vips(image, largeur, hauteur);
  }
  Resultat<std::string> png_en_palette(const knowledge::ImageRgb& image, int couleurs) override {
    return png_en_palette_vips(image, couleurs);
  }
};

}  // namespace
}  // namespace orvalin::tools::modules

// The module's entry (platform/modules.hpp).
extern "C" void* orvalin_module_images() {
  // Built on the first call and shared by all later ones; the caller must not delete it.
  static orvalin::tools::modules::ImagesVips images;
  // Converted to the base before becoming void*, so the receiver must cast back to PortImages* and
  // no other type.
  return static_cast<orvalin::tools::adapters::PortImages*>(&images);
}
