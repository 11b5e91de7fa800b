#include "documents/adapters/mise_en_page/fabrique_du_pdf.hpp"

#include <algorithm>

#include "documents/adapters/mise_en_page/encadres.hpp"
#include "documents/adapters/mise_en_page/titres.hpp"
#include "documents/domain/numerotation.hpp"

namespace orvalin::documents::adapters {

ElementPtr FabriqueDuPdf::titre(const domain::Titre& titre, std::string numero, const StyleDeParagraphe& style,
                                const domain::Theme& theme) {
  return std::make_shared<ElementTitre>(std::move(numero), titre.texte, style, std::clamp(titre.niveau, 1, 3), theme);
}

ElementPtr FabriqueDuPdf::rappel(const std::string& rappel, const domain::Theme& theme) {
  return rappel_sous_titre(rappel, styles_de(theme), theme);
}

std::vector<std::string> FabriqueDuPdf::numeros_des_titres(const domain::Composition& composition,
                                                           const domain::StyleDocument& style,
                                                           const domain::Theme& theme) {
  return domain::prefixes(composition, style.numerotation, domain::numeros_avec_point(theme));
}

ElementPtr FabriqueDuPdf::bloc_titre(const domain::Composition& composition, const domain::StyleDocument&,
                                     const domain::Theme& theme) {
  return std::make_shared<BlocTitre>(composition.titre, styles_de(theme), theme);
}

ElementPtr FabriqueDuPdf::encadre(const domain::Encadre& encadre, double largeur, std::string_view sol,
                                  const domain::Theme& theme) {
  return adapters::encadre(encadre, styles_de(theme), theme, largeur, sol);
}

}  // namespace orvalin::documents::adapters
