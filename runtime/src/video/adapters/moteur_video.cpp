/*
 * Stands between the callers of the video engine and the engine itself: a forwarding object hands
 * each call to the engine linked into the process, or else to the one the platform loads from the
 * module. A forwarded call first asks charge() for the engine; a loading error becomes the call's
 * own result, otherwise the arguments go on unchanged. The forwarder holds no state, so one shared
 * instance is enough. The base class gets its defaults here too: the verdict of a report, and
 * pixel primitives that fail until an engine overrides them.
 */
#include "video/adapters/moteur_video.hpp"

#include <algorithm>

// Defined only where the engine is linked in (tests, benchmarks): the program
// itself loads it from its module.
extern "C" void* orvalin_module_video() __attribute__((weak));

namespace orvalin::video::adapters {

bool Rapport::ok() const {
  return std::all_of(controles.begin(), controles.end(), [](const Controle& c) { return c.ok; });
}

namespace {

commun::Erreur sans_pixels() {
  return commun::Erreur::de("moteur", "ce moteur ne traite pas les pixels");
}

}  // namespace

commun::Resultat<knowledge::ImageRgb> MoteurVideo::redimensionner(const knowledge::ImageRgb&, int, int,
                                                                  Reechantillonnage) {
  return sans_pixels();
}

// The picture comes by mutable reference but is left as it was when this default answers.
commun::Resultat<void> MoteurVideo::legender(knowledge::ImageRgb&, std::string_view, int, int, int, int,
                                             domain::Rgb) {
  return sans_pixels();
}

namespace {

// Forwards to the engine: the one linked in, else the module's, loaded on the
// first call.
class MoteurDuModule final : public MoteurVideo {
 public:
  commun::Resultat<std::vector<std::string>> erreurs_de_mise_en_page(
      const domain::Composition& composition) override {
    auto moteur = charge();
    // The error is moved out of the local result, which is not used again; the same pattern opens
    // every forwarded call.
    if (!moteur) return std::move(moteur).erreur();
    return (*moteur)->erreurs_de_mise_en_page(composition);
  }

  commun::Resultat<Rapport> rendre(const domain::Composition& composition, const std::filesystem::path& sortie,
                                   const OptionsDeRendu& options) override {
    auto moteur = charge();
    if (!moteur) return std::move(moteur).erreur();
    return (*moteur)->rendre(composition, sortie, options);
  }

  commun::Resultat<ImageOuErreurs> image(const domain::Composition& composition, double instant) override {
    auto moteur = charge();
    if (!moteur) return std::move(moteur).erreur();
    return (*moteur)->image(composition, instant);
  }

  commun::Resultat<std::optional<knowledge::ImageRgb>> image_d_une_video(const std::filesystem::path& ffmpeg,
                                                                         const std::filesystem::path& video,
                                                                         double instant) override {
    auto moteur = charge();
    if (!moteur) return std::move(moteur).erreur();
    return (*moteur)->image_d_une_video(ffmpeg, video, instant);
  }

  commun::Resultat<std::vector<Exigence>> exigences(const domain::Composition& composition) override {
    auto moteur = charge();
    if (!moteur) return std::move(moteur).erreur();
    return (*moteur)->exigences(composition);
  }

  commun::Resultat<knowledge::ImageRgb> redimensionner(const knowledge::ImageRgb& image, int largeur, int hauteur,
                                                       Reechantillonnage filtre) override {
    auto moteur = charge();
    if (!moteur) return std::move(moteur).erreur();
    return (*moteur)->redimensionner(image, largeur, hauteur, filtre);
  }

  // The caller's picture goes through by reference, so what the engine draws lands in it directly.
  commun::Resultat<void> legender(knowledge::ImageRgb& image, std::string_view texte, int x, int y, int taille,
                                  int largeur_max, domain::Rgb couleur) override {
    auto moteur = charge();
    if (!moteur) return std::move(moteur).erreur();
    return (*moteur)->legender(image, texte, x, y, taille, largeur_max, couleur);
  }

 private:
  static commun::Resultat<MoteurVideo*> charge() {
    // A weak function that nothing defines has a null address, so this tests for a linked engine
    // without calling it. The cast from void* adjusts no pointer: the function must return the
    // address of the MoteurVideo base itself, not of some other base or of the derived object
    // where the two differ.
    if (orvalin_module_video) return static_cast<MoteurVideo*>(orvalin_module_video());
    return platform::module<MoteurVideo>("video");
  }
};

}  // namespace

// The local static is built once even when several threads make the first call together. Building
// it loads nothing, since charge() runs inside the calls.
std::shared_ptr<MoteurVideo> moteur_video_du_module() {
  static const auto moteur = std::make_shared<MoteurDuModule>();
  return moteur;
}

}  // namespace orvalin::video::adapters
