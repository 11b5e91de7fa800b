#pragma once
// The flow of a PDF document: the ordered elements its pages are laid out
// from. The flow walks the layout units of the composition and decides what
// each one emits, in which order, with which vertical spaces, what stays
// together on a page and which number each figure and titled table takes; the
// elements themselves are built by a `FabriqueDElements`.
//
// A grid cell has its own flow, built the same way under the cell's theme with
// the numbering carried on, then flattened: a cell never breaks across pages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "documents/adapters/mise_en_page/element.hpp"
#include "documents/adapters/styles_de_paragraphe.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/style.hpp"
#include "documents/domain/theme.hpp"

namespace orvalin::documents::adapters {

// The figures and titled tables numbered so far.
struct Compteurs {
  int figures = 0;
  int tableaux = 0;
  bool operator==(const Compteurs&) const = default;
};

// Builds the elements the flow emits. Each call builds one new element; the
// flow never draws or lays out anything itself, it only measures what it must
// decide on (a heading's room, a grid row's height, texts beside a figure).
class FabriqueDElements {
 public:
  virtual ~FabriqueDElements() = default;

  // --- Texts ---
  // A paragraph of that text in that style; `tenu_au_tableau` marks a table's
  // title, which a freed keep-together group never separates from its table.
  virtual ElementPtr paragraphe(std::string texte, const StyleDeParagraphe& style, bool tenu_au_tableau = false) = 0;
  // A list of those items (already in their final text), each in the item style.
  virtual ElementPtr liste(std::vector<std::string> elements, bool numerotee, const StyleDeParagraphe& style_d_element,
                           const domain::Theme& theme) = 0;
  // A section heading with its number prefix (empty when headings are not numbered).
  virtual ElementPtr titre(const domain::Titre& titre, std::string numero, const StyleDeParagraphe& style,
                           const domain::Theme& theme) = 0;
  // The line a chapter recalls under its heading (the question or criterion it
  // answers), with the space under it; none for a blank recall.
  virtual ElementPtr rappel(const std::string& rappel, const domain::Theme& theme) = 0;
  // The number prefixes of the composition's headings, one per heading in order.
  virtual std::vector<std::string> numeros_des_titres(const domain::Composition& composition,
                                                      const domain::StyleDocument& style,
                                                      const domain::Theme& theme) = 0;
  // The document's title block.
  virtual ElementPtr bloc_titre(const domain::Composition& composition, const domain::StyleDocument& style,
                                const domain::Theme& theme) = 0;
  // A callout `largeur` points wide over a page ground of colour `sol`.
  virtual ElementPtr encadre(const domain::Encadre& encadre, double largeur, std::string_view sol,
                             const domain::Theme& theme) = 0;

  // --- Tables ---
  // A data table; the first row of `cellules` is its header when `avec_entete`.
  virtual ElementPtr tableau(std::vector<std::vector<std::string>> cellules, std::vector<std::int64_t> totaux,
                             bool avec_entete, const domain::Theme& theme) = 0;
  // A synthesis table with its header row in the language in force.
  virtual ElementPtr synthese(const domain::Synthese& synthese, const domain::Theme& theme) = 0;

  // --- Page structure ---
  virtual ElementPtr sommaire(const StyleDeParagraphe& toc1, const StyleDeParagraphe& toc2) = 0;
  virtual ElementPtr blanc(double hauteur) = 0;
  virtual ElementPtr saut_de_page() = 0;
  // A new page unless at least `hauteur` is left on the current one.
  virtual ElementPtr saut_conditionnel(double hauteur) = 0;
  // Switches the following pages to the page template of that name.
  virtual ElementPtr vers_le_modele(std::string nom) = 0;
  // Kept on one page, headings and a table's title held to their table.
  virtual ElementPtr tenu(Elements contenu) = 0;
  // Kept on one page, or moved whole to the next.
  virtual ElementPtr ensemble(Elements contenu) = 0;
  // A borderless one-row table: the cells side by side, top-aligned, without
  // insets, `largeurs` points wide each, `ecart` points between two.
  virtual ElementPtr rangee(std::vector<Elements> cases, std::vector<double> largeurs, double ecart) = 0;

  // --- Figures and the blocks drawn with them ---
  // A figure block drawn with its caption (empty: none); tight in a dashboard.
  // An image that cannot be used gives its error (`erreurs_d_image`).
  virtual commun::Resultat<ElementPtr> figure(const domain::Figure& figure, std::string legende, bool serree,
                                              const domain::Theme& theme) = 0;
  // An image placed at its anchor, outside the flow.
  virtual commun::Resultat<ElementPtr> image_posee(const domain::Image& image) = 0;
  // Whether the figure is too tall to stand in a column that wide beside text.
  virtual bool trop_haute_de_cote(const ElementPtr& figure, double largeur) = 0;
  // A drawn figure capped at that height (it shrinks, never grows); other figures keep their size.
  virtual void a_la_hauteur(const ElementPtr& figure, double hauteur) = 0;
  // Two cells side by side without borders, the left one taking `part_gauche` of the usable width.
  virtual ElementPtr cote_a_cote(Elements gauche, Elements droite, double part_gauche, const domain::Theme& theme) = 0;
  virtual ElementPtr chiffres_cles(const domain::ChiffresCles& chiffres, const domain::Theme& theme) = 0;
  // Whether the cover draws the first key-figure block (then the body leaves them all out).
  virtual bool chiffres_en_couverture(const domain::StyleDocument& style, const domain::Theme& theme) = 0;
  virtual ElementPtr colonnes(const domain::Colonnes& colonnes, const domain::Theme& theme) = 0;
  virtual Elements tete_de_lettre(const domain::TeteDeLettre& tete, const domain::Theme& theme) = 0;
  virtual ElementPtr signatures(const domain::Signatures& signatures, const domain::Theme& theme) = 0;
  virtual ElementPtr diapositive_de_titre(const domain::Composition& composition, const domain::StyleDocument& style,
                                          const domain::Theme& theme) = 0;
};

// A figure with its source line under it: measured as the source line's
// height plus 3 pt, the figure taking the height that is left (at least 1 pt).
class ElementAvecSource : public Element {
 public:
  ElementAvecSource(ElementPtr figure, ElementPtr source);

  Taille envelopper(double largeur, double hauteur) override;
  void dessiner(Canevas& canevas, double x, double y) override;
  double espace_avant() const override { return figure_->espace_avant(); }
  double espace_apres() const override { return figure_->espace_apres(); }
  std::vector<Nature> natures() const override { return figure_->natures(); }
  std::string designation() const override { return figure_->designation(); }

  const ElementPtr& figure() const { return figure_; }
  const ElementPtr& source() const { return source_; }

 private:
  ElementPtr figure_;
  ElementPtr source_;
  Taille taille_figure_;
  Taille taille_source_;
};

// The table of contents' two entry styles: as they are when the entries of
// the headings of levels 1 and 2 fit on one page, else scaled down together
// (never below SERRAGE_MIN_DU_SOMMAIRE) and named after their style with "-serre".
std::pair<StyleDeParagraphe, StyleDeParagraphe> styles_du_sommaire(const FeuilleDeStyles& styles,
                                                                   const domain::Composition& composition,
                                                                   double hauteur_utile);

// The elements of a document (`en_case` absent), or of one grid cell given
// the counters so far; its layout units are those of `unites_de_mise_en_page`.
Elements flux(const domain::Composition& composition, const domain::StyleDocument& style,
              const domain::Theme& theme, FabriqueDElements& fabrique,
              std::optional<Compteurs> en_case = std::nullopt);

}  // namespace orvalin::documents::adapters
