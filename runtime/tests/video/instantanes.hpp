#pragma once
// Reviewed results kept beside the video tests, under video/donnees/: the
// offered schemas as text, and the drawings as PNG. What a test draws is also
// left in $ORVALIN_CAPTURES for review by eye; ORVALIN_REECRIRE_INSTANTANES=1
// rewrites the kept results after a deliberate change.

#include <string>

#include "video/adapters/dessin/image.hpp"

namespace orvalin::tests::video {

// The kept text at `relatif` (under video/donnees/), written first from
// `produit` when asked to rewrite; fails the test when it is missing.
std::string instantane(const std::string& relatif, const std::string& produit);

// How far a drawing may be from its reference: antialiasing and font
// rasterising move an edge by a shade. Samples are compared premultiplied
// by their alpha, so the colour of a nearly transparent pixel weighs nothing.
struct Tolerance {
  double moyenne = 1.0;  // mean difference per sample, at most
  int seuil = 8;         // a sample further off than this is "far"
  double part = 0.005;   // share of far samples, at most
};

// Compares the drawing with the reviewed PNG at `relatif` (under
// video/donnees/references/), after leaving it in the captures and, when asked,
// rewriting the reference.
void comparer_a_la_reference(const orvalin::video::adapters::Image& dessin, const std::string& relatif,
                             const Tolerance& tolerance = {});

}  // namespace orvalin::tests::video
