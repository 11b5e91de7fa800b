// The video engine behind its port, for the module orvalin-video.so and for
// the programs that link the engine: each call builds an engine of its own on
// the composition, so calls from several runs share nothing.

#include "video/adapters/moteur/moteur_en_processus.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "video/adapters/dessin/polices.hpp"
#include "video/adapters/dessin/surface.hpp"
#include "video/adapters/dessin/texte.hpp"
#include "video/adapters/dessin/vips_interne.hpp"
#include "video/adapters/moteur/exigences.hpp"
#include "video/adapters/moteur/moteur.hpp"

namespace orvalin::video::adapters {

namespace {

constexpr std::string_view IMAGE_ILLISIBLE = "image_illisible";
// The face of the labels the code writes on its sheets.
constexpr std::string_view POLICE_DES_LEGENDES = "segoe";

// The sides are tested before the casts, so a negative one never becomes a huge size_t. A 640 by
// 360 image must hold exactly 691200 bytes; the methods below index or wrap the pixels on the
// strength of this test alone.
bool rgb_complete(const knowledge::ImageRgb& image) {
  return image.largeur >= 1 && image.hauteur >= 1 &&
         image.pixels.size() == static_cast<std::size_t>(image.largeur) * static_cast<std::size_t>(image.hauteur) * 3;
}

// Holds no data members, so one instance can serve every caller. The methods that build an engine
// turn an ErreurDImage into an error result and let other exceptions through, whereas
// redimensionner and legender convert any std::exception.
class MoteurEnProcessus final : public MoteurVideo {
 public:
  commun::Resultat<std::vector<std::string>> erreurs_de_mise_en_page(
      const domain::Composition& composition) override {
    try {
      Moteur moteur(composition);
      auto erreurs = moteur.erreurs_de_mise_en_page();
      moteur.fermer();
      return erreurs;
    } catch (const ErreurDImage& e) {
      return commun::Erreur::de(std::string(IMAGE_ILLISIBLE), e.what());
    }
  }

  commun::Resultat<Rapport> rendre(const domain::Composition& composition, const std::filesystem::path& sortie,
                                   const OptionsDeRendu& options) override {
    // The optional lets construction sit inside the try while the engine outlives it. Only a
    // failure to build becomes image_illisible here; the result of the rendering is handed back as
    // it comes.
    std::optional<Moteur> moteur;
    try {
      moteur.emplace(composition);
    } catch (const ErreurDImage& e) {
      return commun::Erreur::de(std::string(IMAGE_ILLISIBLE), e.what());
    }
    return moteur->rendre(sortie, options);
  }

  commun::Resultat<ImageOuErreurs> image(const domain::Composition& composition, double instant) override {
    std::optional<Moteur> moteur;
    try {
      moteur.emplace(composition);
    } catch (const ErreurDImage& e) {
      return commun::Erreur::de(std::string(IMAGE_ILLISIBLE), e.what());
    }
    // The free-scene browser ends with the call, however drawing ends.
    struct Fermeture {
      // Locals are destroyed in reverse order, so this guard, declared after the engine, closes it
      // while it still exists.
      Moteur& m;
      ~Fermeture() {
        try {
          // A destructor is noexcept by default: an exception leaving it would end the program,
          // hence the catch-all around this call.
          m.fermer();
        } catch (...) {
          // A session that failed to start leaves nothing to close.
        }
      }
    } fermeture{*moteur};
    ImageOuErreurs resultat;
    resultat.erreurs = moteur->erreurs_de_mise_en_page();
    // Layout errors are a successful result with no image: the caller must look at erreurs before
    // using image, and nothing is drawn.
    if (!resultat.erreurs.empty()) return resultat;
    resultat.image = image_rgb(moteur->image(instant));
    return resultat;
  }

  commun::Resultat<std::optional<knowledge::ImageRgb>> image_d_une_video(const std::filesystem::path& ffmpeg,
                                                                         const std::filesystem::path& video,
                                                                         double instant) override {
    std::optional<Image> image;
    try {
      // The qualification is needed: inside the class the bare name finds this method, which hides
      // the free function.
      image = adapters::image_d_une_video(ffmpeg, video, instant);
    } catch (const std::system_error& e) {
      return commun::Erreur::de("ffmpeg", e.what());
    } catch (const ErreurDImage& e) {
      return commun::Erreur::de(std::string(IMAGE_ILLISIBLE), e.what());
    }
    // No frame is a success holding an empty optional, distinct from a failed reading, which
    // returned an error above.
    if (!image) return std::optional<knowledge::ImageRgb>();
    return std::optional<knowledge::ImageRgb>(image_rgb(*image));
  }

  commun::Resultat<std::vector<Exigence>> exigences(const domain::Composition& composition) override {
    try {
      Moteur moteur(composition);
      auto exigences = verifier_les_exigences(moteur);
      moteur.fermer();
      return exigences;
    } catch (const ErreurDImage& e) {
      return commun::Erreur::de(std::string(IMAGE_ILLISIBLE), e.what());
    }
  }

  commun::Resultat<knowledge::ImageRgb> redimensionner(const knowledge::ImageRgb& image, int largeur, int hauteur,
                                                       Reechantillonnage filtre) override {
    if (!rgb_complete(image) || largeur < 1 || hauteur < 1)
      return commun::Erreur::de("image_impossible", "redimensionner : image RGB et côtés d'au moins 1 attendus");
    try {
      if (!interne::demarrer_vips()) return commun::Erreur::de(std::string(IMAGE_ILLISIBLE), "libvips ne démarre pas");
      // A view of the caller's rows: a 1080p frame is not copied before it is reduced.
      const vips::VImage source =
          vips::VImage::new_from_memory(const_cast<std::uint8_t*>(image.pixels.data()), image.pixels.size(),
                                        image.largeur, image.hauteur, 3, VIPS_FORMAT_UCHAR)
              .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
      // libvips neither copies nor owns the memory behind source, so the caller's pixels must stay
      // in place until depuis_vips has filled sortie. Any filter other than bicubique gives
      // lanczos.
      Image sortie = interne::depuis_vips(interne::a_la_taille(
          source, largeur, hauteur, filtre == Reechantillonnage::bicubique ? Filtre::bicubique : Filtre::lanczos));
      return knowledge::ImageRgb{sortie.largeur, sortie.hauteur, std::move(sortie.pixels)};
    } catch (const std::exception& e) {
      return interne::erreur_vips(e);
    }
  }

  // Changes the image in place. The text is drawn on a surface of its own, then blended with its
  // top left corner at (x, y), which may lie outside the image. Empty text or a largeur_max under
  // 1 succeeds and leaves the pixels as they were.
  commun::Resultat<void> legender(knowledge::ImageRgb& image, std::string_view texte, int x, int y, int taille,
                                  int largeur_max, domain::Rgb couleur) override {
    if (!rgb_complete(image) || taille < 1)
      return commun::Erreur::de("image_impossible", "légender : image RGB et taille d'au moins 1 attendues");
    if (texte.empty() || largeur_max < 1) return {};
    try {
      const FontePartagee fonte = police(POLICE_DES_LEGENDES, false, taille);
      const std::string ligne = adapter(texte, *fonte);
      // An advance of 118.3 gives 119 + 2 = 121 columns; with a largeur_max of 100 the surface has
      // 100, and the text beyond them is cut.
      const int largeur = std::min(largeur_max, static_cast<int>(std::ceil(fonte->avance(ligne))) + 2);
      // Room for the ascender, the descender and a little more.
      const int hauteur = static_cast<int>(std::ceil(taille * 1.5)) + 2;
      Surface surface(std::max(1, largeur), hauteur);
      fonte->dessiner(surface, ligne, 0, 0, Ancre::gauche_haut, avec_alpha(couleur));
      const Image encre = surface.rgba();
      // Blended straight into the caller's rows, over the covered rectangle only.
      const int x0 = std::max(0, x), y0 = std::max(0, y);
      // With x = -5 and ink 40 wide on a wide enough image, x0 is 0 and x1 is 35. A label wholly
      // outside leaves an empty range, so nothing is written.
      const int x1 = std::min(image.largeur, x + encre.largeur), y1 = std::min(image.hauteur, y + encre.hauteur);
      for (int j = y0; j < y1; ++j) {
        // Skips the ink columns cut off on the left, x0 - x of them at four bytes each: five
        // columns, or 20 bytes, when x is -5.
        const std::uint8_t* dessus = encre.ligne(j - y) + static_cast<std::size_t>(x0 - x) * 4;
        std::uint8_t* fond = image.pixels.data() + (static_cast<std::size_t>(j) * image.largeur + x0) * 3;
        for (int i = x0; i < x1; ++i, dessus += 4, fond += 3) {
          const int a = dessus[3];
          // Only a shortcut: with a at 0 the formula below would give back the same background
          // byte.
          if (a == 0) continue;
          // The colour is weighted by alpha here, so the ink must not be premultiplied. Adding 127
          // rounds to nearest: ink 200 over 100 with alpha 128 gives 38427 / 255, so 150. The
          // result cannot pass 255.
          for (int c = 0; c < 3; ++c) fond[c] = static_cast<std::uint8_t>((dessus[c] * a + fond[c] * (255 - a) + 127) / 255);
        }
      }
      return {};
    } catch (const std::exception& e) {
      return commun::Erreur::de(std::string(IMAGE_ILLISIBLE), e.what());
    }
  }
};

}  // namespace

// The static is built once, on the first call, even if several threads arrive together; every
// caller then shares that instance.
std::shared_ptr<MoteurVideo> moteur_video_en_processus() {
  static const auto moteur = std::make_shared<MoteurEnProcessus>();
  return moteur;
}

}  // namespace orvalin::video::adapters

// The module's entry point (see platform/modules.hpp).
extern "C" __attribute__((visibility("default"))) void* orvalin_module_video() {
  // This static keeps a share of the engine, so the bare pointer stays valid after the return and
  // the caller must not delete it. The address is that of a MoteurVideo, the type the void pointer
  // has to be cast back to.
  static const auto moteur = orvalin::video::adapters::moteur_video_en_processus();
  return moteur.get();
}
