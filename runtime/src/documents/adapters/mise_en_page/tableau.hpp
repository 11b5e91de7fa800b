#pragma once
// A table as an element of the flow: fixed column widths, cells holding
// elements (mostly paragraphs) within insets and aligned vertically, fills and
// rules, header rows repeated at the top of every piece, split between rows.
//
// Rows are measured once (the column widths are the table's own, whatever the
// frame) and the measure is shared by every piece cut from the table, so that
// splitting a long table again and again costs no new measure.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/adapters/mise_en_page/element.hpp"

namespace orvalin::documents::adapters {

enum class AlignementVertical { haut, milieu, bas };

// A rule: its thickness in points and its colour.
struct Trait {
  double epaisseur = 0.5;
  Couleur couleur;
  bool operator==(const Trait&) const = default;
};

struct CaseDeTableau {
  Elements contenu;  // stacked from the top, with their spaces between them
  std::optional<Couleur> fond;
};

struct LigneDeTableau {
  std::vector<CaseDeTableau> cases;  // one per column
  std::optional<Trait> dessus;       // a rule along the row's top edge
  std::optional<Trait> dessous;      // along its bottom edge; the next row's `dessus` is drawn over it
};

// Space between a cell's edges and its content.
struct Retraits {
  double haut = 3.0;
  double bas = 3.0;
  double gauche = 4.5;
  double droite = 4.5;
};

struct DispositionDeTableau {
  std::vector<double> largeurs;  // one per column, points
  Retraits retraits;
  AlignementVertical vertical = AlignementVertical::haut;
  std::optional<Trait> grille;  // a box around every cell
  std::optional<Trait> cadre;   // a box around each piece of the table
  double espace_avant = 0.0;
  double espace_apres = 0.0;
};

class ElementTableau : public Element {
 public:
  // The first `lignes_d_entete` rows are the header, repeated on every piece.
  // `designation` names the table in a layout failure ("le tableau « Planning »").
  ElementTableau(std::vector<LigneDeTableau> lignes, DispositionDeTableau disposition, std::size_t lignes_d_entete,
                 std::string designation);

  Taille envelopper(double largeur, double hauteur) override;
  void dessiner(Canevas& canevas, double x, double y) override;
  // Between rows, as many as fit under the repeated header.
  Elements couper(double largeur, double hauteur) override;
  std::string refus_de_coupe(double largeur, double hauteur) const override;
  double espace_avant() const override { return avant_; }
  double espace_apres() const override { return apres_; }
  std::vector<Nature> natures() const override { return {Nature::tableau}; }
  std::string designation() const override;

  // The plain split at `hauteur`: two pieces, the second under a copy of the
  // header; none when not one body row fits or when all of them do.
  Elements couper_entre_les_lignes(double hauteur);

  std::size_t lignes_d_entete() const;
  // Body rows of this piece, and the height of each (rows of this piece, from 0).
  std::size_t lignes_du_corps() const { return fin_ - debut_; }
  double hauteur_de_ligne(std::size_t i);
  double hauteur_d_entete();
  // The table's width: the sum of its columns.
  double largeur() const;
  // Every row of the whole table (header first) and its layout, as built.
  const std::vector<LigneDeTableau>& lignes() const;
  const DispositionDeTableau& disposition() const;

 protected:
  ElementTableau(const ElementTableau&) = default;
  // A copy of this element, of its own kind: the pieces of a table are tables of the same kind.
  virtual std::shared_ptr<ElementTableau> copie() const {
    return std::shared_ptr<ElementTableau>(new ElementTableau(*this));
  }
  // The piece of body rows [debut, fin) (rows of the whole table after its header).
  std::shared_ptr<ElementTableau> morceau(std::size_t debut, std::size_t fin, double avant, double apres) const;

 private:
  struct Donnees;
  void mesurer();

  std::shared_ptr<Donnees> donnees_;  // shared by every piece
  std::size_t debut_ = 0;             // body rows of this piece: [debut_, fin_)
  std::size_t fin_ = 0;
  double avant_ = 0.0;
  double apres_ = 0.0;
};

}  // namespace orvalin::documents::adapters
