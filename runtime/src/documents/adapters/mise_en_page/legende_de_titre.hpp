#pragma once
// A chart's series legend written on its title's line: each series a dot in
// its colour and its name, the series three no-break spaces apart. The legend
// follows the title's last line when it fits there, else it takes lines of its
// own under the title; it breaks between two series only when one line cannot
// hold it.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "documents/adapters/canevas.hpp"
#include "documents/adapters/styles_de_paragraphe.hpp"

namespace orvalin::documents::adapters {

class LegendeDeTitre {
 public:
  // (colour "#RRGGBB", series name) pairs, set in `face` at `taille` in `encre`.
  LegendeDeTitre(std::vector<std::pair<std::string, std::string>> series, std::string face, double taille,
                 Couleur encre);

  bool vide() const { return series_.empty(); }
  // Lays the legend out after the title (or alone without one) for that
  // width, on lines of the title's style; returns the height it adds under
  // the title's lines.
  double placer(const std::optional<ParagrapheCompose>& titre, const StyleDeParagraphe& style_du_titre,
                double largeur);
  // Draws it for a title whose top is at `haut` and whose frame starts at `x`.
  void dessiner(Canevas& canevas, double x, double haut) const;

 private:
  struct Place {
    std::size_t serie;
    double x;   // from the frame's left
    int ligne;  // the title's line, counted from its first
  };
  std::vector<std::pair<std::string, std::string>> series_;
  std::string face_;
  double taille_;
  Couleur encre_;
  std::vector<Place> places_;
  double interligne_ = 0.0;
  double taille_du_titre_ = 0.0;
};

}  // namespace orvalin::documents::adapters
