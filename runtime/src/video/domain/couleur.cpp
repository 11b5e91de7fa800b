#include "video/domain/couleur.hpp"

#include <array>
#include <cmath>

namespace orvalin::video::domain {

namespace {

int chiffre_hexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

int paire(std::string_view t, std::size_t i) {
  return i + 1 < t.size() ? chiffre_hexa(t[i]) * 16 + chiffre_hexa(t[i + 1]) : 0;
}

// The linear value of each of the 256 channel levels, computed once: the
// luminance of a colour is then three reads and a weighted sum.
const std::array<double, 256>& lineaires() {
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      t[static_cast<std::size_t>(i)] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return t;
  }();
  return table;
}

double lineaire(const std::array<double, 256>& t, int canal) {
  return t[static_cast<std::size_t>(canal < 0 ? 0 : (canal > 255 ? 255 : canal))];
}

}  // namespace

Rgb couleur(std::string_view texte) {
  if (!texte.empty() && texte.front() == '#') texte.remove_prefix(1);
  return {paire(texte, 0), paire(texte, 2), paire(texte, 4)};
}

double luminance(Rgb c) {
  const auto& t = lineaires();
  return 0.2126 * lineaire(t, c.r) + 0.7152 * lineaire(t, c.g) + 0.0722 * lineaire(t, c.b);
}

double contraste_des_luminances(double l1, double l2) {
  const double clair = l1 > l2 ? l1 : l2;
  const double sombre = l1 > l2 ? l2 : l1;
  return (clair + 0.05) / (sombre + 0.05);
}

double contraste(Rgb a, Rgb b) { return contraste_des_luminances(luminance(a), luminance(b)); }

}  // namespace orvalin::video::domain
