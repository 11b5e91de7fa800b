#pragma once
// Which face stands for each font name of the charters: the Windows file
// names of a workstation's fonts folder, and on Linux the free face that
// fontconfig is asked for instead (metric-compatible where one exists).
// Pure data, no font library: the document engine's text and the visual
// pages, which name the free faces of the browser, read it too.

#include <array>
#include <string_view>

namespace orvalin::video::domain {

// The regular and bold files of a name in a Windows fonts folder. Where both
// are one file, bold is that same face (no synthetic emboldening), except for
// `bahnschrift`, whose bold is the named instance "Bold" of its variations.
struct FichiersWindows {
  std::string_view nom;
  std::string_view normal;
  std::string_view gras;
};

inline constexpr std::array<FichiersWindows, 16> FICHIERS_WINDOWS{{
    {"segoe", "segoeui.ttf", "segoeuib.ttf"},
    {"segoe_black", "seguibl.ttf", "seguibl.ttf"},
    {"bahnschrift", "bahnschrift.ttf", "bahnschrift.ttf"},
    {"arial", "arial.ttf", "arialbd.ttf"},
    {"georgia", "georgia.ttf", "georgiab.ttf"},
    {"calibri", "calibri.ttf", "calibrib.ttf"},
    {"corbel", "corbel.ttf", "corbelb.ttf"},
    {"candara", "candara.ttf", "candarab.ttf"},
    {"constantia", "constan.ttf", "constanb.ttf"},
    {"bell", "bell.ttf", "bellb.ttf"},
    {"bookman", "bookos.ttf", "bookosb.ttf"},
    {"gothic", "gothic.ttf", "gothicb.ttf"},
    {"franklin", "framd.ttf", "framd.ttf"},
    {"consolas", "consola.ttf", "consolab.ttf"},
    {"cambria", "cambria.ttc", "cambriab.ttf"},
    {"arial_black", "ariblk.ttf", "ariblk.ttf"},
}};

// The free face asked of fontconfig for a name: a family and the weights
// (CSS scale, 400 regular, 700 bold) of its regular and bold faces; fontconfig
// takes the family's nearest weight. One weight in both columns means one face.
struct FaceLibre {
  std::string_view nom;
  std::string_view famille;
  int poids_normal;
  int poids_gras;
};

inline constexpr std::array<FaceLibre, 16> FACES_LIBRES{{
    {"segoe", "Open Sans", 400, 700},                    // humanist sans, as Segoe UI
    {"segoe_black", "Open Sans", 800, 800},              // its extra-bold face
    {"bahnschrift", "DejaVu Sans Condensed", 400, 700},  // narrow, engineered sans
    {"arial", "Liberation Sans", 400, 700},              // metric-compatible
    {"georgia", "DejaVu Serif", 400, 700},               // large x-height serif
    {"calibri", "Carlito", 400, 700},                    // metric-compatible
    {"corbel", "Carlito", 400, 700},                     // same family of humanist sans
    {"candara", "Open Sans", 400, 700},
    {"constantia", "Caladea", 400, 700},   // same family of text serifs
    {"bell", "C059", 400, 700},            // transitional serif
    {"bookman", "URW Bookman", 300, 600},  // Light and Demi
    {"gothic", "URW Gothic", 400, 600},    // Book and Demi
    {"franklin", "Nimbus Sans", 400, 400},
    {"consolas", "Inconsolata", 400, 400},     // one weight only
    {"cambria", "Caladea", 400, 700},          // metric-compatible
    {"arial_black", "DejaVu Sans", 700, 700},  // wide and heavy
}};

// The face drawn when no file of the name can be read.
inline constexpr std::string_view FAMILLE_PAR_DEFAUT = "DejaVu Sans";

// The row of a name; an unknown name takes segoe's.
constexpr const FichiersWindows& fichiers_windows(std::string_view nom) {
  for (const auto& f : FICHIERS_WINDOWS)
    if (f.nom == nom) return f;
  return FICHIERS_WINDOWS[0];
}
constexpr const FaceLibre& face_libre(std::string_view nom) {
  for (const auto& f : FACES_LIBRES)
    if (f.nom == nom) return f;
  return FACES_LIBRES[0];
}

}  // namespace orvalin::video::domain
