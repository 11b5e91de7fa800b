#pragma once
// What the video tools ask of the video engine. The engine draws with libvips,
// Cairo, HarfBuzz, FreeType and fontconfig: it lives in the module
// `orvalin-video.so`, loaded at the first video drawn, so the runtime starts
// without those libraries. Tests and benchmarks that link the engine use it in
// process (`moteur_video_en_processus`).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "knowledge/knowledge.hpp"
#include "platform/platform.hpp"
#include "video/domain/composition.hpp"
#include "video/domain/couleur.hpp"
#include "video/domain/voix.hpp"

namespace orvalin::video::adapters {

// One check of a composition or of its render.
struct Controle {
  std::string nom;
  bool ok = false;
  std::string detail{};
  bool operator==(const Controle&) const = default;
};

// One requirement of the motion-design grid and its outcome: the detail
// names the scenes that miss it, empty when it is met.
struct Exigence {
  std::string nom;
  bool ok = true;
  std::string detail{};
  bool operator==(const Exigence&) const = default;
};

// The report of a render: its checks in order, the key frames and the contact
// sheet written beside the video, and the video's measured length.
struct Rapport {
  std::vector<Controle> controles{};
  std::vector<std::filesystem::path> images_cles{};
  std::optional<std::filesystem::path> planche{};
  double duree = 0.0;
  // Every check passed (true for none).
  bool ok() const;
};

// Called with every outside process a render starts, as soon as it runs, so
// that the caller binds it to the run.
using Rattacher = std::function<void(std::shared_ptr<platform::ProcessusEnfant>)>;
// The run's stop: read before each frame and while waiting on the encoder.
using ArretDuRendu = std::function<bool()>;
// Frames done, frame total, "image {i} sur {n}".
using Avancement = std::function<void(int, int, const std::string&)>;

struct OptionsDeRendu {
  std::optional<std::filesystem::path> ffmpeg{};  // found by trouver_ffmpeg when absent
  Rattacher rattacher{};
  ArretDuRendu arret{};
  Avancement avancer{};
  std::vector<domain::PlaceDeVoix> voix{};
};

// A composition's frame, or why none is drawn: the layout errors the engine
// found (then no frame).
struct ImageOuErreurs {
  std::optional<knowledge::ImageRgb> image{};
  std::vector<std::string> erreurs{};
};

// The resampling filter of a picture resized through the engine.
enum class Reechantillonnage { bicubique, lanczos };

class MoteurVideo {
 public:
  virtual ~MoteurVideo() = default;

  // The layout errors of the composition laid out once. Fails when a cited
  // photo or logo cannot be decoded.
  virtual commun::Resultat<std::vector<std::string>> erreurs_de_mise_en_page(
      const domain::Composition& composition) = 0;
  // Checks, encodes, measures and writes the key frames (see `Moteur::rendre`).
  // Fails only when the engine cannot be built or loaded; a render that goes
  // wrong is a report whose first check failed.
  virtual commun::Resultat<Rapport> rendre(const domain::Composition& composition,
                                           const std::filesystem::path& sortie, const OptionsDeRendu& options) = 0;
  // The layout errors, or else the frame at `instant` (brought back to the
  // composition's end when later); the engine is closed afterwards.
  virtual commun::Resultat<ImageOuErreurs> image(const domain::Composition& composition, double instant) = 0;
  // One frame of a video through ffmpeg; none past the end or on an encoder
  // error. Fails when ffmpeg cannot start or does not answer.
  virtual commun::Resultat<std::optional<knowledge::ImageRgb>> image_d_une_video(
      const std::filesystem::path& ffmpeg, const std::filesystem::path& video, double instant) = 0;
  // The motion-design grid over the composition laid out once; nothing is
  // drawn. Fails when a cited photo or logo cannot be decoded.
  virtual commun::Resultat<std::vector<Exigence>> exigences(const domain::Composition& composition) = 0;

  // The pixel primitives of the pictures the code measures and gathers
  // (calibration frames, contact sheets). An engine that only lays out and
  // renders (a test double) need not offer them: each then fails.
  //
  // The RGB picture resampled to exactly `largeur` × `hauteur` (each at
  // least 1) with that filter.
  virtual commun::Resultat<knowledge::ImageRgb> redimensionner(const knowledge::ImageRgb& image, int largeur,
                                                               int hauteur, Reechantillonnage filtre);
  // Draws one line of text on the RGB picture in that colour, the top left
  // of its line box at (x, y), in the engine's sans-serif face at `taille`
  // pixels; what passes `largeur_max` pixels or the picture's edges is cut.
  virtual commun::Resultat<void> legender(knowledge::ImageRgb& image, std::string_view texte, int x, int y,
                                          int taille, int largeur_max, domain::Rgb couleur);
};

// The engine of the module, loaded at its first use. Until the module loads,
// each call fails with the loader's error ("module orvalin-video.so
// indisponible : …").
std::shared_ptr<MoteurVideo> moteur_video_du_module();

}  // namespace orvalin::video::adapters
