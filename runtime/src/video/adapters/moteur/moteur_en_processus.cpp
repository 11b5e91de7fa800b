// The video engine behind its port, for the module orvalin-video.so and for
// the programs that link the engine: each call builds an engine of its own on
// the composition, so calls from several runs share nothing.

#include "video/adapters/moteur/moteur_en_processus.hpp"


#include "video/adapters/moteur/exigences.hpp"
#include "video/adapters/moteur/moteur.hpp"

namespace orvalin::video::adapters {

namespace {

constexpr std::string_view IMAGE_ILLISIBLE = "image_illisible";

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
      Moteur& m;
      ~Fermeture() {
        try {
          m.fermer();
        } catch (...) {
          // A session that failed to start leaves nothing to close.
        }
      }
    } fermeture{*moteur};
    ImageOuErreurs resultat;
    resultat.erreurs = moteur->erreurs_de_mise_en_page();
    if (!resultat.erreurs.empty()) return resultat;
    resultat.image = image_rgb(moteur->image(instant));
    return resultat;
  }

  commun::Resultat<std::optional<knowledge::ImageRgb>> image_d_une_video(const std::filesystem::path& ffmpeg,
                                                                         const std::filesystem::path& video,
                                                                         double instant) override {
    std::optional<Image> image;
    try {
      image = adapters::image_d_une_video(ffmpeg, video, instant);
    } catch (const std::system_error& e) {
      return commun::Erreur::de("ffmpeg", e.what());
    } catch (const ErreurDImage& e) {
      return commun::Erreur::de(std::string(IMAGE_ILLISIBLE), e.what());
    }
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
};

}  // namespace

std::shared_ptr<MoteurVideo> moteur_video_en_processus() {
  static const auto moteur = std::make_shared<MoteurEnProcessus>();
  return moteur;
}

}  // namespace orvalin::video::adapters

// The module's entry point (see platform/modules.hpp).
extern "C" __attribute__((visibility("default"))) void* orvalin_module_video() {
  static const auto moteur = orvalin::video::adapters::moteur_video_en_processus();
  return moteur.get();
}
