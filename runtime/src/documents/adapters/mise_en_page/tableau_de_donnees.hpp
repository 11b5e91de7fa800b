#pragma once
// The data tables of a document: a table block's rows set in the style
// sheet's cell styles with the theme's rules and fills, and split across pages
// only in pieces of at least three body rows, never leaving two lonely rows on
// either side of a page break.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/mise_en_page/tableau.hpp"
#include "documents/adapters/styles_de_paragraphe.hpp"
#include "documents/domain/theme.hpp"

namespace orvalin::documents::adapters {

// Fewest body rows in each piece of a split table.
inline constexpr std::size_t LIGNES_PAR_MORCEAU = 3;
// A table with at least this share of the usable height before it stands at the top of a page.
inline constexpr double HAUT_DE_PAGE = 0.95;
// What a row counts for when a split must move one more row down and rows were never measured.
inline constexpr double LIGNE_NON_MESUREE = 12.0;

class TableauDeDonnees : public ElementTableau {
 public:
  // `hauteur_utile`: the usable height of the document's pages.
  TableauDeDonnees(std::vector<LigneDeTableau> lignes, DispositionDeTableau disposition, std::size_t lignes_d_entete,
                   std::string designation, double hauteur_utile = adapters::hauteur_utile());

  // At the top of a page, between any rows. Elsewhere only a table of at least
  // 2 × LIGNES_PAR_MORCEAU body rows that is not the continuation of an earlier
  // split, in two pieces of at least LIGNES_PAR_MORCEAU body rows each, moving
  // rows down one at a time until the second piece has enough; none when the
  // table cannot start here.
  Elements couper(double largeur, double hauteur) override;

  // The second piece of a split made away from the top of a page: it does not
  // split again but at the top of a page.
  bool suite() const { return suite_; }

 protected:
  TableauDeDonnees(const TableauDeDonnees&) = default;
  std::shared_ptr<ElementTableau> copie() const override {
    return std::shared_ptr<ElementTableau>(new TableauDeDonnees(*this));
  }

 private:
  // Sets the continuation flag of a piece just made.
  static void marquer(const ElementPtr& morceau, bool suite);
  double hauteur_utile_;
  bool suite_ = false;
};

// The body rows of each piece (0 for an element that is not a table).
std::vector<std::size_t> lignes_des_morceaux(const Elements& morceaux);

// The table split at that height into two pieces of at least LIGNES_PAR_MORCEAU
// body rows each, or nothing.
Elements coupe_equilibree(ElementTableau& tableau, double largeur, double hauteur);

// A table block's rows (header first when `avec_entete`) as a data table:
// rows completed to the widest; column widths from `parts` (shares of the
// usable width, one per column) or measured on the content; cells in the
// styles `entete`, `cellule`, or `libelle` for the first column of a table
// without header; total rows (`totaux`, indices among the body rows) in bold;
// number columns aligned right, header included; then the theme's rules,
// the total rows' rules and the status fills.
std::shared_ptr<TableauDeDonnees> tableau_de_donnees(std::span<const std::vector<std::string>> lignes,
                                                     const FeuilleDeStyles& styles, const domain::Theme& theme,
                                                     bool avec_entete,
                                                     const std::optional<std::vector<double>>& parts = std::nullopt,
                                                     std::span<const std::size_t> totaux = {}, std::string titre = {});

}  // namespace orvalin::documents::adapters
