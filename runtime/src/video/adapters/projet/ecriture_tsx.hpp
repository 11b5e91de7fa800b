#pragma once
// The TSX the system writes into the user's Remotion project: a surveyed block
// placed as the project places it, the import lines of a new file, the
// calibration composition that shows each block alone on magenta, the
// registration of a composition in the root file, and the three-scene
// composition assembled from the calibrated blocks.
//
// Every number written into TSX is formatted by code, never by the locale:
// whole numbers as integers, the element's scale with exactly three decimals.
// The same inputs always give the same bytes.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "video/adapters/projet/elements_du_projet.hpp"

namespace orvalin::video::adapters::projet {

// ---------------------------------------------------------------------------
// Placing blocks and registering compositions.

// The calibration file's guard: a class component that renders its children
// until one of them throws while rendering, and nothing from then on, so that
// a block that cannot draw alone (a 3D part outside its canvas) draws nothing
// instead of failing the whole render.
inline constexpr std::string_view BARRIERE =
    R"(class Barriere extends React.Component<{ children?: React.ReactNode }, { casse: boolean }> {
  state = { casse: false };

  static getDerivedStateFromError(): { casse: boolean } {
    return { casse: true };
  }

  componentDidCatch(): void {
    // The broken block draws nothing; its frame then measures empty.
  }

  render(): React.ReactNode {
    return this.state.casse ? null : this.props.children;
  }
})";

// A block placed under a key: the JSX to write where it stands, and the
// definition of the small component it needs beside it (empty when none).
struct Pose {
  std::string jsx;
  std::string definition{};
  bool operator==(const Pose&) const = default;
};

// Places `bloc` under `cle`: every double-quoted `id` gets "-{cle}" (SVG
// gradients are referenced by id, so each placement needs ids of its own); a
// block with definitions becomes the component `Bloc{CLE}`, its own move
// replaced by `geste` when one is given and differs; a block drawn inside an
// SVG is wrapped in a full-picture `svg` whose centre holds it at a quarter
// of its size.
Pose _pose(const Bloc& bloc, std::string_view cle, std::string_view geste = {});

// The import lines of the new file `fichier` for `blocs`: first the sorted
// names taken from "remotion" (`noms_remotion` and those the blocks need),
// then one line per other module in path order, its path relative to the new
// file's folder. Names sort by character code; lines are joined with "\n".
std::string _imports(const std::vector<Bloc>& blocs, const std::filesystem::path& fichier,
                     const std::vector<std::string>& noms_remotion);

// The text of the calibration composition written to `fichier`: block i
// (from 0) alone on frame i, over magenta, inside a `Barriere`.
std::string ecrire_l_etalonnage(const std::vector<Bloc>& blocs, const std::filesystem::path& fichier);

// Registers the composition `nom` (the component exported by
// `fichier_du_composant`) in the root file `racine`, lasting `duree` frames at
// FPS, LARGEUR × HAUTEUR: its import line first, its `<Composition … />`
// element just before the first `<Composition`. A root that already holds
// `id="{nom}"` is left as it is. Fails, leaving the file untouched, when the
// root cannot be read, is not valid UTF-8 ("racine_pas_en_utf8") or holds no
// `<Composition` ("racine_sans_composition").
commun::Resultat<void> inscrire(const std::filesystem::path& racine, const std::filesystem::path& fichier_du_composant,
                                std::string_view nom, int duree);

// ---------------------------------------------------------------------------
// The assembled composition.

inline constexpr int SCENES = 3;          // scenes of an assembled video
inline constexpr int DUREE = 540;         // its frames (18 s at FPS)
inline constexpr int SCENE = 180;         // frames of one scene
inline constexpr int FONDU = 12;          // frames of the cross-fade into scenes 2 and 3
inline constexpr int ROBOT_H = 520;       // greatest height of a placed element, in pixels
inline constexpr int CAPTURE_L = 820;     // greatest width of a screenshot
inline constexpr int CAPTURE_H = 440;     // greatest height of a screenshot
inline constexpr int SCENE_DE_LA_CARTE = 1;  // the scene (from 0) that shows the proof card
inline constexpr std::array<int, 3> IMAGES_DU_REGARD{75, 270, 465};  // one still inside each scene
inline constexpr std::string_view PREFIXE = "Raradedi";  // prefix of new composition names

// The `<Carte … />` element of the proof card: texts as JSON strings
// (non-ASCII as it is), its lines as a JSON array of objects.
std::string _pose_de_la_carte(const Carte& carte);

// The text of the composition file `fichier`, exported as `nom`, from the
// three chosen scenes (JSON objects: `fond`, `couches`, `element`, `geste`,
// `capture`, `titre`, `sous_titre`, `animation`) over the calibrated blocks,
// in the font stack `police`, with the proof card in the second scene when
// there is one.
std::string ecrire_la_composition(const std::vector<commun::Json>& scenes, const Etalonnage& etalonnage,
                                  const std::filesystem::path& fichier, std::string_view police, std::string_view nom,
                                  const std::optional<Carte>& carte = std::nullopt);

// The first of `Raradedi1`, `Raradedi2`… that is neither among `noms_inscrits`
// nor the name of an existing `.tsx` file of `dossier_source`.
std::string nom_libre(const std::vector<std::string>& noms_inscrits, const std::filesystem::path& dossier_source);

}  // namespace orvalin::video::adapters::projet
