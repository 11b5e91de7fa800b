#pragma once
// Free HTML scenes drawn by one headless browser per engine, driven over its
// debugging pipe (no port: nothing else on the workstation can drive it).
// Every scene's document sits in a hidden iframe of one page, loaded once; a
// frame shows its scene's iframe, pauses every animation at the instant,
// calls the scene's `seek`, and captures the page.
//
// Nothing leaves the workstation and the scenes see no file of it: every
// request the page makes is paused and answered here, the page itself and the
// pictures, media, fonts, style sheets and scripts of the `file:` addresses
// the fragments name (which the video tools asked leave to read) going on,
// every other request failing (a frame or a script's read of a file, named or
// not); names resolve nowhere and the network schemes are blocked besides.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "video/adapters/moteur/moteur.hpp"

namespace orvalin::video::adapters {

// The longest wait for any reply of the browser once it runs.
inline constexpr std::chrono::seconds DELAI_DES_SCENES_LIBRES{30};
// The longest wait for the browser's first reply after its start.
inline constexpr std::chrono::seconds DEMARRAGE_DES_SCENES_LIBRES{20};

struct OptionsDesScenesLibres {
  // The browser's path, nothing without one; `tools::navigateur` by default.
  std::function<std::optional<std::string>()> trouver_le_navigateur{};
  std::chrono::milliseconds delai = DELAI_DES_SCENES_LIBRES;
  std::chrono::milliseconds demarrage = DEMARRAGE_DES_SCENES_LIBRES;
};

// The HTML document of one scene: the fragment, unchanged, in the canvas
// `orvalin-visuel` of the frame's size on black.
std::string document_de_scene(std::string_view fragment, int largeur, int hauteur);
// The page of every free scene: one hidden iframe "s{n}" per scene, its
// document as `srcdoc`.
std::string page_des_scenes(const std::map<int, std::string>& scenes, int largeur, int hauteur);
// A text for a double-quoted attribute: "&" then the double quote escaped.
std::string attribut_de_scene(std::string_view texte);
// The script that shows scene n alone and freezes it at tau (0 when
// negative): its fonts awaited, every animation paused at tau, its `seek`
// called when it has one, then the animations paused again.
std::string script_de_gel(int n, double tau);

// The browser's renderer; it starts nothing before the first frame or measure.
std::unique_ptr<ScenesLibres> scenes_du_navigateur(std::map<int, std::string> scenes, int largeur, int hauteur,
                                                   OptionsDesScenesLibres options = {});

}  // namespace orvalin::video::adapters
