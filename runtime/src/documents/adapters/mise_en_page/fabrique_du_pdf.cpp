/*
 * Builds the flow's text, table and page-structure elements from the composition and the theme;
 * measuring and drawing happen later, in the elements themselves. The methods here keep nothing
 * between calls, so their order does not matter: styles are either passed in by the caller or
 * looked up again from the theme. Heading numbers are worked out for the whole composition in one
 * call, and the heading method takes its own as a ready string.
 */
#include "documents/adapters/mise_en_page/fabrique_du_pdf.hpp"

#include <algorithm>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/mise_en_page/elements_de_base.hpp"
#include "documents/adapters/mise_en_page/encadres.hpp"
#include "documents/adapters/mise_en_page/paragraphe.hpp"
#include "documents/adapters/mise_en_page/tableau.hpp"
#include "documents/adapters/mise_en_page/tableau_de_donnees.hpp"
#include "documents/adapters/mise_en_page/tenu.hpp"
#include "documents/adapters/mise_en_page/titres.hpp"
#include "documents/domain/couleurs.hpp"
#include "documents/domain/numerotation.hpp"

namespace orvalin::documents::adapters {

namespace {

// Where a list item's text starts, in body sizes.
constexpr double RETRAIT_DE_LISTE = 1.25;

}  // namespace

ElementPtr FabriqueDuPdf::paragraphe(std::string texte, const StyleDeParagraphe& style, bool tenu_au_tableau) {
  ElementPtr p = std::make_shared<ElementParagraphe>(std::move(texte), style);
  // The flag hides the free function of the same name, hence the qualified call; the wrapper takes
  // over the paragraph just built.
  return tenu_au_tableau ? adapters::tenu_au_tableau(std::move(p)) : p;
}

ElementPtr FabriqueDuPdf::liste(std::vector<std::string> elements, bool numerotee,
                                const StyleDeParagraphe& style_d_element, const domain::Theme& theme) {
  StyleDeListe style;
  style.article = style_d_element;
  // With a 10 pt body the text of an item starts 12.5 pt in, whatever the size of the item's own
  // style.
  style.retrait = RETRAIT_DE_LISTE * theme.taille_corps;
  style.face_de_la_marque = numerotee ? titres_de(theme).titres : polices_de(theme.police_corps).normale;
  style.couleur_de_la_marque = domain::couleur_de(theme.primaire);
  // The space under the list comes from the theme's body style, not from the item style, so a list
  // in another style still keeps the body's rhythm.
  style.apres = styles_de(theme)["corps"].apres;
  return std::make_shared<Liste>(elements, std::move(style), numerotee);
}

ElementPtr FabriqueDuPdf::tableau(std::vector<std::vector<std::string>> cellules, std::vector<std::int64_t> totaux,
                                  bool avec_entete, const domain::Theme& theme) {
  std::vector<std::size_t> lignes_totales;
  // A negative entry marks no row and must be dropped before the cast, which would turn it into a
  // huge index: {-1, 3} leaves {3}.
  for (const auto t : totaux)
    if (t >= 0) lignes_totales.push_back(static_cast<std::size_t>(t));
  return tableau_de_donnees(cellules, styles_de(theme), theme, avec_entete, std::nullopt, lignes_totales);
}

ElementPtr FabriqueDuPdf::sommaire(const StyleDeParagraphe& toc1, const StyleDeParagraphe& toc2) {
  return std::make_shared<Sommaire>(std::string{}, StylesDuSommaire{toc1, toc1, toc2});
}

ElementPtr FabriqueDuPdf::blanc(double hauteur) { return std::make_shared<Espace>(hauteur); }

ElementPtr FabriqueDuPdf::saut_de_page() { return std::make_shared<SautDePage>(); }

ElementPtr FabriqueDuPdf::saut_conditionnel(double hauteur) { return std::make_shared<SautConditionnel>(hauteur); }

ElementPtr FabriqueDuPdf::vers_le_modele(std::string nom) { return std::make_shared<ModeleSuivant>(std::move(nom)); }

ElementPtr FabriqueDuPdf::tenu(Elements contenu) { return std::make_shared<Tenu>(std::move(contenu)); }

ElementPtr FabriqueDuPdf::ensemble(Elements contenu) { return std::make_shared<GroupeTenu>(std::move(contenu)); }

// Cells and column widths grow in step, gaps included: two cells of 200 and 250 pt with a gap of
// 12 give three columns of 200, 12 and 250 pt.
ElementPtr FabriqueDuPdf::rangee(std::vector<Elements> cases, std::vector<double> largeurs, double ecart) {
  LigneDeTableau ligne;
  DispositionDeTableau disposition;
  // Without padding, a cell's content gets the full width given for its column.
  disposition.retraits = Retraits{0.0, 0.0, 0.0, 0.0};
  disposition.vertical = AlignementVertical::haut;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The gap goes between cells only, so none precedes the first; a zero or negative gap adds no
    // column.
    if (i > 0 && ecart > 0.0) {
      ligne.cases.push_back(CaseDeTableau{});
      disposition.largeurs.push_back(ecart);
    }
    ligne.cases.push_back(CaseDeTableau{std::move(cases[i]), std::nullopt});
    // A cell without a given width gets a column of 0.0 instead of a read past the end of the
    // list; surplus widths are ignored.
    disposition.largeurs.push_back(i < largeurs.size() ? largeurs[i] : 0.0);
  }
  return std::make_shared<ElementTableau>(std::vector<LigneDeTableau>{std::move(ligne)}, std::move(disposition), 0,
                                          "la rangée de cases côte à côte");
}

ElementPtr FabriqueDuPdf::titre(const domain::Titre& titre, std::string numero, const StyleDeParagraphe& style,
                                const domain::Theme& theme) {
  // Levels outside 1 to 3 are brought to the nearest bound: 0 is set as 1, and 5 as 3.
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
  // The parameter and the method both hide the free function of this name, so the call has to be
  // qualified.
  return adapters::encadre(encadre, styles_de(theme), theme, largeur, sol);
}

}  // namespace orvalin::documents::adapters
