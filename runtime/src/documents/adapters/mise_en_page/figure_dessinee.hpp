#pragma once
// A drawing made by code (a chart, a Gantt plan, a timeline) placed in the
// flow: scaled down to the frame's width when wider, never enlarged, and
// centred in it. The figure's caption is laid out around it by its caller.

#include <string>
#include <vector>

#include "documents/adapters/dessin_vectoriel.hpp"
#include "documents/adapters/mise_en_page/element.hpp"

namespace orvalin::documents::adapters {

class ElementDessin : public Element {
 public:
  explicit ElementDessin(DessinVectoriel dessin, std::string designation = "une figure dessinée");

  Taille envelopper(double largeur, double hauteur) override;
  void dessiner(Canevas& canevas, double x, double y) override;
  std::string refus_de_coupe(double largeur, double hauteur) const override;
  std::vector<Nature> natures() const override { return {Nature::figure}; }
  std::string designation() const override { return designation_; }

  // The scale of the last layout: at most 1.
  double echelle() const { return echelle_; }

 private:
  DessinVectoriel dessin_;
  std::string designation_;
  double largeur_ = 0.0;
  double echelle_ = 1.0;
};

}  // namespace orvalin::documents::adapters
