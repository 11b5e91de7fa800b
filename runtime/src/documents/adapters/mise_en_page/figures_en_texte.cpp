/*
 * Sets figures and the blocks drawn with them as styled text, through the elements of the base
 * fabric. An image file is checked before its caption is set, so the caller receives the same kind
 * of error as from a drawing that cannot be made. Blocks made of several texts are joined into one
 * paragraph, one non-empty line each, by a shared helper. The methods keep no state between calls:
 * styles and widths are worked out again from the theme each time.
 */
#include "documents/adapters/mise_en_page/figures_en_texte.hpp"

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/images.hpp"
#include "documents/domain/textes_rendus.hpp"

namespace orvalin::documents::adapters {

namespace d = domain;

namespace {

// The line break goes before a new line and only when text is already there, so empty parts leave
// no blank line and the result has no break at either end: "A", "", "B" gives "A\nB".
void ajouter_la_ligne(std::string& texte, const std::string& ligne) {
  if (ligne.empty()) return;
  if (!texte.empty()) texte += "\n";
  texte += ligne;
}

}  // namespace

commun::Resultat<ElementPtr> FabriqueFiguresEnTexte::figure(const d::Figure& figure, std::string legende, bool,
                                                            const d::Theme& theme) {
  // Only images depend on a file here; the other kinds of figure go straight to their caption and
  // cannot fail.
  if (const auto* image = std::get_if<d::Image>(&figure)) {
    auto taille = verifier_la_taille(image->chemin);
    if (!taille.ok()) return std::move(taille).erreur();
  }
  // The blank stands for a figure without a caption; a null element would tell the flow that there
  // is no figure at all.
  if (legende.empty()) return blanc(1.0);
  return paragraphe(std::move(legende), styles_de(theme)["legende"]);
}

commun::Resultat<ElementPtr> FabriqueFiguresEnTexte::image_posee(const d::Image& image) {
  auto taille = verifier_la_taille(image.chemin);
  if (!taille.ok()) return std::move(taille).erreur();
  // The null pointer is a success: the flow's `ajouter` skips null elements, so nothing is set.
  return ElementPtr{};
}

// With this answer the flow keeps the row of figure and text instead of setting the figure at full
// width.
bool FabriqueFiguresEnTexte::trop_haute_de_cote(const ElementPtr&, double) { return false; }

void FabriqueFiguresEnTexte::a_la_hauteur(const ElementPtr&, double) {}

ElementPtr FabriqueFiguresEnTexte::cote_a_cote(Elements gauche, Elements droite, double part_gauche,
                                               const d::Theme& theme) {
  const double largeur = largeur_utile(theme);
  // With a share of 0.4 on a usable width of 500 pt, the cells are 200 and 300 pt wide and the gap
  // is 0.
  return rangee({std::move(gauche), std::move(droite)}, {part_gauche * largeur, (1.0 - part_gauche) * largeur}, 0.0);
}

ElementPtr FabriqueFiguresEnTexte::chiffres_cles(const d::ChiffresCles& chiffres, const d::Theme& theme) {
  std::string texte;
  for (std::size_t i = 0; i < chiffres.chiffres.size(); ++i) {
    auto ligne = chiffres.chiffres[i].first + " " + chiffres.chiffres[i].second;
    // `comparaisons` may be shorter than `chiffres`, or hold empty entries: those lines keep only
    // their two texts.
    if (i < chiffres.comparaisons.size() && !chiffres.comparaisons[i].empty())
      ligne += " \u00B7 " + chiffres.comparaisons[i];
    ajouter_la_ligne(texte, ligne);
  }
  return paragraphe(std::move(texte), styles_de(theme)["texte"]);
}

// False makes the flow set the key figures where their block stands.
bool FabriqueFiguresEnTexte::chiffres_en_couverture(const d::StyleDocument&, const d::Theme&) { return false; }

ElementPtr FabriqueFiguresEnTexte::colonnes(const d::Colonnes& colonnes, const d::Theme& theme) {
  std::string texte;
  for (const auto& cellule : colonnes.cellules) {
    ajouter_la_ligne(texte, cellule.titre);
    ajouter_la_ligne(texte, cellule.texte);
    for (const auto& element : cellule.elements) ajouter_la_ligne(texte, element);
    ajouter_la_ligne(texte, cellule.valeur);
  }
  return paragraphe(std::move(texte), styles_de(theme)["texte"]);
}

Elements FabriqueFiguresEnTexte::tete_de_lettre(const d::TeteDeLettre& tete, const d::Theme& theme) {
  const auto styles = styles_de(theme);
  Elements elements;
  // Empty address fields give no paragraph, whereas the mentions below are set even when their
  // value is empty.
  for (const auto* texte : {&tete.expediteur, &tete.destinataire, &tete.lieu_date})
    if (!texte->empty()) elements.push_back(paragraphe(*texte, styles["texte"]));
  for (const auto& [libelle, valeur] : tete.mentions)
    elements.push_back(paragraphe(libelle + " : " + valeur, styles["texte"]));
  return elements;
}

ElementPtr FabriqueFiguresEnTexte::signatures(const d::Signatures& signatures, const d::Theme& theme) {
  std::string texte;
  ajouter_la_ligne(texte, signatures.formule);
  for (const auto& signataire : signatures.signataires) ajouter_la_ligne(texte, signataire);
  return paragraphe(std::move(texte), styles_de(theme)["texte"]);
}

ElementPtr FabriqueFiguresEnTexte::diapositive_de_titre(const d::Composition& composition, const d::StyleDocument&,
                                                        const d::Theme& theme) {
  return paragraphe(composition.titre, styles_de(theme)["titre_doc"]);
}

ElementPtr FabriqueFiguresEnTexte::synthese(const d::Synthese& synthese, const d::Theme& theme) {
  // The heading row comes first; each row pushed after it follows the order requirement, source,
  // commitment.
  std::vector<std::vector<std::string>> cellules{d::colonnes_de_la_synthese(synthese.consultation)};
  for (const auto& ligne : synthese.lignes) cellules.push_back({ligne.exigence, ligne.source, ligne.engagement});
  return tableau(std::move(cellules), {}, true, theme);
}

}  // namespace orvalin::documents::adapters
