#include "documents/adapters/docx/figures.hpp"

#include "documents/adapters/docx/blocs.hpp"
#include "documents/domain/donnees_affichees.hpp"

namespace orvalin::documents::adapters::docx {

void figure(ExportEnCours& ex, Noeud conteneur, const domain::Figure& figure_, int numero,
            const domain::Theme& theme, double) {
  std::visit(
      [&](const auto& f) {
        paragraphe_de(ex.paquet, conteneur, domain::legende_numerotee(numero, f.legende));
        if (!f.source.empty()) source(ex, conteneur, f.source, theme);
      },
      figure_);
}

void image_posee(ExportEnCours&, const domain::Image&) {}

void a_cote(ExportEnCours& ex, const domain::ACote& unite, int numero, const domain::Theme& theme) {
  textes(ex, ex.paquet.corps(), unite.textes, theme);
  figure(ex, ex.paquet.corps(), unite.figure, numero, theme, 0);
}

void cote_a_cote(ExportEnCours& ex, const domain::CoteACote& unite, int numero, const domain::Theme& theme) {
  figure(ex, ex.paquet.corps(), unite.gauche, numero, theme, 0);
  figure(ex, ex.paquet.corps(), unite.droite, numero + 1, theme, 0);
}

}  // namespace orvalin::documents::adapters::docx
