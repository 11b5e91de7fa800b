#pragma once
// What the drawing files share of libvips: starting it, and moving pictures
// in and out of it. Seen only by the drawing's own sources.

#include <exception>

#include <vips/vips8>

#include "video/adapters/dessin/image.hpp"

namespace orvalin::video::adapters::interne {

// Started once, with the tools' settings (untrusted loaders shut, no cache).
bool demarrer_vips();
// A view of the picture's bytes (no copy): the picture must outlive it.
vips::VImage vers_vips(const Image& image);
// The pixels written out, cast to 8 bits.
Image depuis_vips(const vips::VImage& v);
// Resampled to exactly that size.
vips::VImage a_la_taille(vips::VImage v, int largeur, int hauteur, Filtre filtre);
// Straight RGBA to premultiplied, and back in place (colours clamped to alpha).
Image premultiplier(const Image& rgba);
void depremultiplier(Image& rgba);
// The library's complaint as an "image_illisible" error.
commun::Erreur erreur_vips(const std::exception& e);

}  // namespace orvalin::video::adapters::interne
