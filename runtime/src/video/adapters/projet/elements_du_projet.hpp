#pragma once
// The records of a video made inside the user's own Remotion project: the
// blocks the survey finds in its code, what each block draws once rendered
// alone, the calibration that gathers them, the proof card and the written
// composition. Every part of the code-driven assembly reads and writes these.

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "knowledge/knowledge.hpp"

namespace orvalin::video::adapters::projet {

// The line that marks a composition the system wrote.
inline constexpr std::string_view MARQUE = "Écrit par le Vidéaste de Orvalin";

// The provisional composition that shows each surveyed block alone, and its file's name.
inline constexpr std::string_view ETALONNAGE = "RaradediEtalonnage";

// Picture size and rate of the calibration and of every written composition.
inline constexpr int LARGEUR = 1920;
inline constexpr int HAUTEUR = 1080;
inline constexpr int FPS = 30;

// The colours used when the project names none.
inline constexpr std::string_view BLEU = "#3B82F6";
inline constexpr std::string_view ORANGE = "#F59E0B";

// One surveyed usage of a shared component, written as the project writes it.
struct Bloc {
  std::string nom;  // the component's name in the JSX (`Img` for an image block)
  std::string jsx;  // one line: "<Name attr=... />"
  // Every name the usage needs with its module: the imported file's absolute
  // path without extension, or "remotion"; sorted.
  std::vector<std::pair<std::string, std::string>> imports{};
  bool svg = false;  // stands inside an <svg> or a <g>
  int compte = 0;    // how many times the project writes this same usage
  std::string source{};  // first file met, relative to the source folder, forward slashes
  // The local constants it reads, "const {n} = {e};", each after those it reads.
  std::vector<std::string> definitions{};
  bool anime = false;     // reads the current frame
  std::string geste{};    // the move: a literal of the definitions naming a catalogue entry
  std::vector<std::string> gestes{};        // every entry of that catalogue, in order
  std::vector<std::string> descriptions{};  // one per entry of `gestes`, possibly empty
  std::string fichier{};  // an image block's path inside public/; empty otherwise
  bool operator==(const Bloc&) const = default;
};

// The natures of a measured block.
inline constexpr std::string_view VIDE = "vide";
inline constexpr std::string_view FOND = "fond";
inline constexpr std::string_view COUCHE = "couche";
inline constexpr std::string_view ELEMENT = "element";
inline constexpr std::string_view CAPTURE = "capture";

// What one block draws on the 1920 × 1080 picture.
struct Mesure {
  std::string nature{VIDE};
  std::array<int, 4> cadre{};  // x, y, width, height; multiples of 4; all 0 for `vide`
  double couverture = 0.0;     // drawn share of the picture, three decimals
  double luminance = 0.0;      // mean luma of the drawn pixels, one decimal
  // For a `couche`: per sampled column, the height of the ground's top at the
  // bottom edge, or -1 where the column's bottom pixel is not drawn.
  std::vector<int> sommets{};
  bool operator==(const Mesure&) const = default;
};

// The sampled columns of a ground line, every LARGEUR / (COLONNES - 1) pixels.
inline constexpr int COLONNES = 33;

// The ground's height at abscissa `x` (full-size pixels) of a `couche`: the
// sampled points (k × 60, sommets[k]) that are not -1, interpolated linearly
// between the nearest on each side (the first or last point beyond them); the
// top of the measure's box when no column touches the bottom.
double sol_en(const Mesure& mesure, double x);

// Block identifiers in the order of their numbers: "B2" before "B10".
struct OrdreDesIdentifiants {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// The identifier of block `position` (counted from 1): "B{position}".
std::string identifiant_de_bloc(std::size_t position);

// The calibration: the kept blocks by identifier, their measures and the
// labelled sheet the model looks at. Filled once, then only read.
struct Etalonnage {
  std::map<std::string, Bloc, OrdreDesIdentifiants> blocs{};
  std::map<std::string, Mesure, OrdreDesIdentifiants> mesures{};
  std::optional<knowledge::ImageRgb> planche{};

  // The identifiers of that nature, in identifier order.
  std::vector<std::string> de_nature(std::string_view nature) const;
  // The `element` blocks that have moves (characters), in identifier order.
  std::vector<std::string> personnages() const;
  // The distinct moves of every `element` block, in identifier then catalogue order.
  std::vector<std::string> gestes() const;
  // The text the model reads beside the sheet: one line per kept block, then
  // the moves of each character.
  std::string liste() const;
};

// The kinds of a note and of a card line.
inline constexpr std::string_view SOURCEE = "sourced";
inline constexpr std::string_view A_VERIFIER = "to_check";

// One line of the proof card.
struct LigneDeCarte {
  std::string libelle;
  std::string valeur;
  std::string genre;   // SOURCEE or A_VERIFIER
  std::string source;  // the document's file name
  bool operator==(const LigneDeCarte&) const = default;
};

// The proof card drawn in the second scene.
struct Carte {
  std::string titre;
  std::vector<LigneDeCarte> lignes{};  // two or three
  std::string mention{};               // shown under a line to check
  std::string bleu{BLEU};
  std::string orange{ORANGE};
  bool operator==(const Carte&) const = default;
};

// A composition written into the project: its name, its TSX file and its
// three stills, one per scene.
struct Assemblage {
  std::string nom;
  std::filesystem::path fichier;
  std::vector<std::filesystem::path> stills{};
  bool operator==(const Assemblage&) const = default;
};

// A chosen scene is a JSON object (keys not read pass along unchanged):
// `fond`, `couches` (list), `element`, `geste`, `capture`, `titre`,
// `sous_titre`, `animation`.

}  // namespace orvalin::video::adapters::projet
