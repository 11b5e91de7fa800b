#pragma once
// Colours of the video: "#RRGGBB" read as three channels, WCAG 2.x relative
// luminance and contrast ratio.

#include <string_view>

namespace orvalin::video::domain {

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
  bool operator==(const Rgb&) const = default;
};

// A colour already validated against the colour pattern ("#" and six
// hexadecimal digits, either case).
Rgb couleur(std::string_view texte);

// Relative luminance from 0 to 1 (sRGB linearisation, threshold 0.04045).
double luminance(Rgb c);

// (lighter + 0.05) / (darker + 0.05), whichever argument is lighter.
double contraste_des_luminances(double l1, double l2);

// The contrast ratio of two colours, from 1 to 21; symmetric.
double contraste(Rgb a, Rgb b);

}  // namespace orvalin::video::domain
