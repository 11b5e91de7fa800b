#pragma once
// The survey of the user's Remotion project: its source files read as text
// (nothing run, no link followed) for the blocks the code-driven assembly may
// reuse — self-contained usages of shared components, written as the project
// writes them, with the local constants they read and the moves of the
// catalogue they play — the images of `public/` the code names, the font
// stack the project writes most, and its blue and orange.
//
// The image blocks' bound is IMAGES_RELEVEES_MAX: IMAGES_MAX of this
// namespace is the project tools' count of frames.

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "video/adapters/projet/elements_du_projet.hpp"

namespace orvalin::video::adapters::projet {

inline constexpr std::size_t BLOCS_MAX = 24;      // component blocks returned at most
inline constexpr std::size_t VARIANTES = 2;       // blocks at most per component name
inline constexpr int PROFONDEUR = 16;             // depth beyond which a name is no longer followed
inline constexpr std::size_t CATALOGUE_MIN = 3;   // distinct entries a catalogue needs to count
inline constexpr std::size_t DESCRIPTION_MAX = 60;  // characters of a move's description
inline constexpr std::size_t IMAGES_RELEVEES_MAX = 6;  // image blocks at most
// Words that are never free names.
inline constexpr std::array<std::string_view, 13> MOTS{"as",     "new",    "Math",    "null",    "true",
                                                       "false",  "Number", "String",  "number",  "string",
                                                       "typeof", "boolean", "undefined"};
// The style box of an image block.
inline constexpr std::string_view BOITE_DE_L_IMAGE =
    R"~(position: "absolute", left: 210, top: 140, width: 1500, height: 800, objectFit: "contain")~";
// Hue ranges (hue from 0 to 1) of a blue and of an orange, bounds included.
inline constexpr std::pair<double, double> TEINTES_BLEU{0.55, 0.66};
inline constexpr std::pair<double, double> TEINTES_ORANGE{0.07, 0.125};
// Least saturation and least value of a vivid colour.
inline constexpr double VIVE = 0.6;
// Names resolved at most while one usage is followed. The depth alone does
// not bound the work: a prop passed along by several elements at each level
// is tried through every one of them, and a project whose components pass a
// prop to themselves would otherwise keep the survey busy for hours.
inline constexpr std::size_t RESOLUTIONS_MAX = 20000;

// The component blocks of the source folder (the folder of the root file),
// at most BLOCS_MAX, the preferred first: those with moves, then those that
// read the current frame, then fewer dropped attributes, then the more often
// written, then the shorter JSX.
std::vector<Bloc> relever_les_blocs(const std::filesystem::path& source);

// The images of `public` the code names, as `Img` blocks: at most
// IMAGES_RELEVEES_MAX, the most named first.
std::vector<Bloc> relever_les_images(const std::filesystem::path& source, const std::filesystem::path& public_);

// True when a double-quoted literal of the JSX names a media file (video,
// sound, image, 3D model, JSON) that `public` lacks.
bool nomme_un_absent(std::string_view jsx, const std::filesystem::path& public_);

// The project's TypeScript sources (.ts, .tsx…) under a folder, in path
// order, read once for the font stack and the colours.
struct SourcesDuProjet {
  std::vector<std::pair<std::filesystem::path, std::string>> fichiers;  // path, text
};
SourcesDuProjet lire_les_sources(const std::filesystem::path& source);

// The CSS font stack the project's .tsx files write most;
// "system-ui, sans-serif" when they write none.
std::string police_du_projet(const SourcesDuProjet& sources);
std::string police_du_projet(const std::filesystem::path& source);

struct CouleursDuProjet {
  std::string bleu{BLEU};      // "#" and six hexadecimal digits, in capitals
  std::string orange{ORANGE};
  bool operator==(const CouleursDuProjet&) const = default;
};
// The project's most used vivid blue and orange among its named colours,
// BLEU and ORANGE where it names none.
CouleursDuProjet couleurs_du_projet(const SourcesDuProjet& sources);
CouleursDuProjet couleurs_du_projet(const std::filesystem::path& source);

// ---- The steps of the survey, for the modules that build on them and for tests.

// What the following of a usage reads in one file, found once per file: its
// text, the names it imports, its declarations and its SVG tags.
struct FichierSuivi;

// The tracker of one usage. Copies share the file and the resolution budget;
// every attempt that may fail works on a copy, adopted (`prendre`) only when
// it succeeds.
struct Suivi {
  // A tracker over a file's text: `importes` maps a name used in the file to
  // the imported module's path, `de_remotion` holds the names the file takes
  // from the framework.
  Suivi(std::string texte, std::map<std::string, std::string> importes, std::set<std::string> de_remotion);
  // A new tracker over the same file, with its own budget and nothing
  // defined or read.
  Suivi nouveau() const;

  const std::string& texte() const;
  const std::map<std::string, std::string>& importes() const;
  const std::set<std::string>& de_remotion() const;
  // The recorded expression of a defined name.
  const std::string* definition(std::string_view nom) const;

  Suivi copie() const { return *this; }
  void prendre(const Suivi& autre) {
    definitions = autre.definitions;
    lus = autre.lus;
  }

  std::shared_ptr<const FichierSuivi> fichier;
  std::shared_ptr<std::size_t> resolutions;  // names resolved so far, shared by copies
  // The constants found so far, each after those it reads.
  std::vector<std::pair<std::string, std::string>> definitions{};
  std::set<std::string> lus{};  // imported names read so far

 private:
  Suivi() = default;
};

// A usage followed: its JSX on one line and the attributes it dropped.
struct Suite {
  std::string jsx;
  int abandonnes = 0;
};

// Follows the usage of component `nom` whose attribute text is `attributs`,
// at byte `position` of the tracker's file; none when more than half its
// attributes cannot be followed.
std::optional<Suite> _suivre(std::string_view nom, std::string_view attributs, std::size_t position,
                              Suivi& suivi);
// Resolves `nom` as read at `position`: an imported name, a local constant of
// the enclosing declaration, one of its destructured props, or a constant of
// the module.
bool _resoudre(const std::string& nom, std::size_t position, Suivi& suivi, int profondeur);
// Follows prop `nom` of `composant` through the elements of the same file
// that pass it.
bool _par_les_props(const std::string& nom, const std::string& composant, Suivi& suivi, int profondeur);
// Records `nom` with `expression`, once each name it reads is resolved.
bool _definir(const std::string& nom, const std::string& expression, std::size_t position, Suivi& suivi,
              int profondeur);
// The names a destructuring lists.
std::vector<std::string> _parametres(std::string_view texte);
// The free names of an expression, sorted.
std::set<std::string> _noms(std::string_view expression);
// The usage at `position` stands inside an <svg> or a <g>.
bool _dans_un_svg(const Suivi& suivi, std::size_t position);

// The moves a usage plays: a literal of its definitions that names an entry
// of the catalogue found in its modules, every entry and their descriptions.
struct Gestes {
  std::string geste{};
  std::vector<std::string> gestes{};
  std::vector<std::string> descriptions{};
};
// `definitions` as written ("const n = e;"); `modules` the imported files'
// paths without extension (a folder stands for its .ts files).
Gestes _catalogue(const std::vector<std::string>& definitions, const std::vector<std::string>& modules);
// The titles an entry's text gives its value, joined with " / ", at most
// DESCRIPTION_MAX characters cut at a word.
std::string _description(std::string_view entree, std::string_view valeur);
// A text literal written into JSX: a JSON string, non-ASCII as it stands.
std::string _js(std::string_view texte);

}  // namespace orvalin::video::adapters::projet
