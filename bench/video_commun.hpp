#pragma once
// What the video benchmarks share: libvips started as the runtime starts it
// (one worker thread a pipeline, set by the images module),
// phone-like JPEG photos with detail everywhere, and the layers of a typical
// scene in four variants.

#include <stdexcept>
#include <string>

#include <vips/vips8>

#include "tools/tools.hpp"
#include "video/adapters/dessin/image.hpp"
#include "video/video.hpp"

namespace orvalin::bench_video {

// libvips started, with the runtime's one worker thread for its own operations.
inline void un_seul_coeur() {
  static const bool fait = [] {
    if (!orvalin::tools::adapters::initialiser_les_images()) throw std::runtime_error("libvips");
    (void)video::adapters::redimensionner(video::adapters::Image::unie(4, 4, 3, {}), 2, 2);
    return true;
  }();
  (void)fait;
}

// A JPEG (quality 85) of that size: a horizontal ramp in red, noise around
// `clarte` in green, both mixed in blue.
inline void ecrire_une_photo(const std::string& chemin, int largeur, int hauteur, double clarte = 100.0) {
  vips::VImage bruit = vips::VImage::gaussnoise(largeur, hauteur, vips::VImage::option()->set("sigma", 40.0));
  vips::VImage degrade = vips::VImage::xyz(largeur, hauteur)[0] * (255.0 / largeur);
  (degrade.bandjoin({bruit + clarte, degrade * 0.5 + bruit * 0.3}))
      .cast(VIPS_FORMAT_UCHAR)
      .jpegsave(chemin.c_str(), vips::VImage::option()->set("Q", 85));
}

// A title and a subtitle, then by i mod 4: a list; three figures alone; a
// four-bar chart under the title; a lower third.
inline commun::Json calques_de_la_scene(int i) {
  using commun::Json;
  Json calques =
      Json::array({{{"type", "text"}, {"text", "Une façade rénovée en trois semaines"}, {"role", "title"}},
                   {{"type", "text"}, {"text", "Enduit à la chaux, isolation par l'extérieur"}, {"role", "subtitle"}}});
  switch (i % 4) {
    case 0:
      calques.push_back({{"type", "list"}, {"items", {"Diagnostic gratuit", "Devis sous 48 h", "Chantier propre"}}});
      break;
    case 1:
      calques = Json::array({{{"type", "figure"}, {"value", 98}, {"unit", "%"}, {"label", "de clients satisfaits"}},
                             {{"type", "figure"}, {"value", 1250}, {"unit", "m²"}, {"label", "de façades par an"}},
                             {{"type", "figure"}, {"value", 12}, {"label", "artisans qualifiés"}}});
      break;
    case 2:
      calques.push_back({{"type", "chart"},
                         {"items", Json::array({{{"label", "2021"}, {"value", 40}},
                                                {{"label", "2022"}, {"value", 55}},
                                                {{"label", "2023"}, {"value", 70}},
                                                {{"label", "2024"}, {"value", 90}}})}});
      calques.erase(1);
      break;
    default:
      calques.push_back({{"type", "lower_third"}, {"title", "Bati Ouest"}, {"subtitle", "Façadier à Nantes"}});
      break;
  }
  return calques;
}

}  // namespace orvalin::bench_video
