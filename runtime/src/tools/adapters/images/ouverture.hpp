#pragma once
// The one way images from outside are opened: the pixel count is read from the
// header and an oversized image refused before a single pixel is decoded.
// libvips lives in the module orvalin-images.so, loaded at the first image;
// a module that cannot be loaded fails each call with the loader's sentence.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "commun/commun.hpp"

namespace orvalin::tools::adapters {

// The greatest pixel count decoded at full scale.
inline constexpr std::uint64_t PIXELS_DECODABLES = 89'478'485;
// Beyond this the opening refuses whatever the caller allows.
inline constexpr std::uint64_t PIXELS_REFUSES = 2 * PIXELS_DECODABLES;

// An image too large to decode at full scale: "{millions} Mpx, plus de 89 Mpx
// sans décodage réduit". An input/output error among the others.
struct ImageTropGrande {
  static constexpr std::string_view CODE = "image_trop_grande";
  static commun::Erreur de(std::uint64_t pixels);
  static bool est(const commun::Erreur& erreur) { return erreur.code == CODE; }
};

// Missing, unreadable, unrecognised or truncated file, or an image over
// PIXELS_REFUSES; the message is the library's or the system's own.
inline constexpr std::string_view CODE_IMAGE_ILLISIBLE = "image_illisible";

// A JPEG may be decoded at a reduced scale (cheap in memory) when its caller
// only needs a smaller picture.
enum class JpegReduit { NON, OUI };

// A decoded image, held by the images module.
class Image {
 public:
  virtual ~Image() = default;
  virtual int largeur() const = 0;
  virtual int hauteur() const = 0;
};
using ImageDecodee = std::shared_ptr<const Image>;

// Starts the image library once per process, with its untrusted loaders shut.
// False when its module cannot be loaded.
bool initialiser_les_images();

// Reads the header only; ImageTropGrande over PIXELS_DECODABLES unless the file
// is a JPEG and `reduit` allows a reduced decoding; over PIXELS_REFUSES, refused
// always.
commun::Resultat<void> verifier_la_taille(const std::filesystem::path& chemin, JpegReduit reduit = JpegReduit::NON);

// Width and height as the image is shown, its EXIF orientation applied (the
// sides swapped for the tags 5 to 8), read from the header alone.
struct TailleAffichee {
  int largeur = 0;
  int hauteur = 0;
  bool operator==(const TailleAffichee&) const = default;
};
commun::Resultat<TailleAffichee> taille_affichee(const std::filesystem::path& chemin);

// The alpha of the four corner pixels of the image as RGBA, on 0 to 255: top
// left, top right, bottom left, bottom right; 255 each for an image without alpha.
commun::Resultat<std::array<int, 4>> alphas_des_coins(const Image& image);

// The image's first frame (an animated GIF or WebP gives its first image),
// decoded into memory, orientation tag left as it is. Size checked first.
commun::Resultat<ImageDecodee> ouvrir_image(const std::filesystem::path& chemin,
                                            JpegReduit reduit = JpegReduit::NON);

// The same for an image held in memory (a capture, an attachment).
commun::Resultat<ImageDecodee> ouvrir_image_en_memoire(std::string_view octets);

}  // namespace orvalin::tools::adapters
