/*
 * Measures, splits and draws a table with fixed column widths. The rows and their measured heights
 * live in one block shared by the table and the pieces cut from it; a piece adds only its range of
 * body rows and its outer spaces. Measuring happens on first need and fills running sums, from
 * which a piece's height is a subtraction and a split a binary search. Drawing lays down fills,
 * then contents, then the grid, row rules and outer frame, each layer over the one before.
 */
#include "documents/adapters/mise_en_page/tableau.hpp"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <utility>

namespace orvalin::documents::adapters {

namespace {
// Keeps rounding in the summed heights from pushing out a row that fits exactly.
constexpr double TOLERANCE_DU_TABLEAU = 1e-6;
// Any height: a cell's content is measured whole, never cut inside a row.
constexpr double SANS_LIMITE_DU_TABLEAU = 1e9;
}  // namespace

// Shared through a pointer that copying an element copies too, so a measure made by one piece
// serves the others. The rows and layout are not altered after construction; `mesure` tells
// whether the three height fields are filled.
struct ElementTableau::Donnees {
  std::vector<LigneDeTableau> lignes;  // header rows first
  DispositionDeTableau disposition;
  std::size_t entete = 0;
  std::string designation;
  bool mesure = false;
  std::vector<double> hauteurs;  // of every row, header included
  std::vector<double> cumul;     // cumul[i]: heights of the body rows before body row i
  double hauteur_d_entete = 0.0;
};

ElementTableau::ElementTableau(std::vector<LigneDeTableau> lignes, DispositionDeTableau disposition,
                               std::size_t lignes_d_entete, std::string designation)
    : donnees_(std::make_shared<Donnees>()) {
  // Capped at the number of rows: a table of 2 rows asked for 3 header rows gets 2 and an empty
  // body.
  donnees_->entete = std::min(lignes_d_entete, lignes.size());
  // Gives each row one cell per column: missing cells are added empty, extra ones dropped. The
  // loops that index `largeurs` by cell, or cells by column, rely on it.
  for (auto& ligne : lignes) ligne.cases.resize(disposition.largeurs.size());
  donnees_->lignes = std::move(lignes);
  donnees_->designation = std::move(designation);
  // The spaces are copied out before `disposition` is moved away.
  avant_ = disposition.espace_avant;
  apres_ = disposition.espace_apres;
  donnees_->disposition = std::move(disposition);
  debut_ = 0;
  fin_ = donnees_->lignes.size() - donnees_->entete;
}

std::size_t ElementTableau::lignes_d_entete() const { return donnees_->entete; }
const std::vector<LigneDeTableau>& ElementTableau::lignes() const { return donnees_->lignes; }
const DispositionDeTableau& ElementTableau::disposition() const { return donnees_->disposition; }

double ElementTableau::largeur() const {
  const auto& l = donnees_->disposition.largeurs;
  return std::accumulate(l.begin(), l.end(), 0.0);
}

// A row is as high as its tallest cell plus the top and bottom insets, so a row of empty cells
// still takes 3 + 3 = 6 points with the default insets. Later calls return at once.
void ElementTableau::mesurer() {
  Donnees& d = *donnees_;
  if (d.mesure) return;
  const Retraits& r = d.disposition.retraits;
  d.hauteurs.resize(d.lignes.size());
  for (std::size_t i = 0; i < d.lignes.size(); ++i) {
    double haute = 0.0;
    for (std::size_t c = 0; c < d.lignes[i].cases.size(); ++c) {
      // A column narrower than its insets gives 0, not a negative width: 8 - 4.5 - 4.5 becomes 0.
      const double interieur = std::max(0.0, d.disposition.largeurs[c] - r.gauche - r.droite);
      double contenu = 0.0;
      const Elements& elements = d.lignes[i].cases[c].contenu;
      for (std::size_t e = 0; e < elements.size(); ++e) {
        contenu += elements[e]->envelopper(interieur, SANS_LIMITE_DU_TABLEAU).hauteur;
        // Spaces count only between elements: the first one's space before and the last one's
        // space after are left out. dessiner must add up the same way, or the contents would not
        // match the row height.
        if (e > 0) contenu += elements[e]->espace_avant();
        if (e + 1 < elements.size()) contenu += elements[e]->espace_apres();
      }
      haute = std::max(haute, contenu);
    }
    d.hauteurs[i] = haute + r.haut + r.bas;
  }
  d.hauteur_d_entete =
      std::accumulate(d.hauteurs.begin(), d.hauteurs.begin() + static_cast<std::ptrdiff_t>(d.entete), 0.0);
  // One entry more than there are body rows, so that cumul[fin_] exists for the last row. Body
  // rows of 20, 30 and 25 give 0, 20, 50, 75; rows [1, 3) then measure 75 - 20 = 55.
  d.cumul.assign(d.lignes.size() - d.entete + 1, 0.0);
  for (std::size_t i = d.entete; i < d.lignes.size(); ++i)
    d.cumul[i - d.entete + 1] = d.cumul[i - d.entete] + d.hauteurs[i];
  d.mesure = true;
}

double ElementTableau::hauteur_de_ligne(std::size_t i) {
  mesurer();
  // `i` counts from the first body row of this piece and must be below lignes_du_corps(); the
  // header and the piece's start are added to reach the row in the whole table.
  return donnees_->hauteurs[donnees_->entete + debut_ + i];
}

double ElementTableau::hauteur_d_entete() {
  mesurer();
  return donnees_->hauteur_d_entete;
}

Taille ElementTableau::envelopper(double /*largeur*/, double /*hauteur*/) {
  mesurer();
  // The offered width and height are ignored: the size is that of the columns, the repeated header
  // and this piece's body rows.
  return {largeur(), donnees_->hauteur_d_entete + donnees_->cumul[fin_] - donnees_->cumul[debut_]};
}

std::shared_ptr<ElementTableau> ElementTableau::morceau(std::size_t debut, std::size_t fin, double avant,
                                                        double apres) const {
  // The copy goes through the virtual copie, so a derived table that overrides it yields pieces of
  // its own kind. The bounds count body rows of the whole table, not of the piece being cut.
  auto piece = copie();
  piece->debut_ = debut;
  piece->fin_ = fin;
  piece->avant_ = avant;
  piece->apres_ = apres;
  return piece;
}

Elements ElementTableau::couper_entre_les_lignes(double hauteur) {
  mesurer();
  const auto& cumul = donnees_->cumul;
  // Room left for body rows once the header is placed. With a header of 18, a height of 70 and
  // sums 0, 20, 50, 75, the room is 52: the first sum beyond it is at index 3, so k is 2 and the
  // pieces are [0, 2) and [2, 3).
  const double place = hauteur - donnees_->hauteur_d_entete + TOLERANCE_DU_TABLEAU;
  // The last body row k such that rows [debut_, k) fit.
  const auto fin_de_place =
      std::upper_bound(cumul.begin() + static_cast<std::ptrdiff_t>(debut_),
                       cumul.begin() + static_cast<std::ptrdiff_t>(fin_) + 1, cumul[debut_] + place);
  const auto k = static_cast<std::size_t>(fin_de_place - cumul.begin()) - 1;
  // Refuses when no body row fits or all do. When the header alone is too high, the search stops
  // at debut_ and k falls one below it; for debut_ = 0 the unsigned value wraps to a huge number,
  // which the second test catches.
  if (k <= debut_ || k >= fin_) return {};
  return {morceau(debut_, k, avant_, 0.0), morceau(k, fin_, 0.0, apres_)};
}

Elements ElementTableau::couper(double /*largeur*/, double hauteur) { return couper_entre_les_lignes(hauteur); }

std::string ElementTableau::designation() const { return donnees_->designation; }

std::string ElementTableau::refus_de_coupe(double /*largeur*/, double hauteur) const {
  // Measured by the split that failed before the layout asks why.
  const Donnees& d = *donnees_;
  // This method is const and cannot measure, so without a measure it gives no reason.
  if (!d.mesure) return {};
  std::string nom = d.designation;
  // The designation opens the sentence here, so its first byte is put in upper case; the cast to
  // unsigned char is what toupper requires.
  if (!nom.empty()) nom[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(nom[0])));
  // The header is tested first: if it is too high by itself, every row would fail too and the
  // blame would fall on the wrong one.
  if (d.hauteur_d_entete > hauteur + TOLERANCE_DU_TABLEAU)
    return nom +
           " ne tient pas sur une page : son en-tête est plus haut qu’une page. Raccourcissez le texte de ses cases.";
  // Each row is tried alone under the header, as it would stand on an empty page. The number
  // reported counts body rows of the whole table from 1, even when this is a later piece.
  for (std::size_t i = debut_; i < fin_; ++i)
    if (d.hauteur_d_entete + d.hauteurs[d.entete + i] > hauteur + TOLERANCE_DU_TABLEAU)
      return nom + " ne tient pas sur une page : sa ligne " + std::to_string(i + 1) +
             " est plus haute qu’une page. Raccourcissez le texte de ses cases.";
  return {};
}

void ElementTableau::dessiner(Canevas& canevas, double x, double y) {
  mesurer();
  const Donnees& d = *donnees_;
  const DispositionDeTableau& disp = d.disposition;
  const Retraits& r = disp.retraits;

  // The rows of this piece from the top: the header, then its body rows.
  std::vector<std::size_t> rangs;
  for (std::size_t i = 0; i < d.entete; ++i) rangs.push_back(i);
  for (std::size_t i = debut_; i < fin_; ++i) rangs.push_back(d.entete + i);
  std::vector<double> hauts(rangs.size());  // the top edge of each row
  // Heights run upward from the bottom edge y, so the rows are placed downward from y plus the
  // piece's height. With y = 100 and rows of 18, 20 and 30, the tops are 168, 150 and 130, and the
  // last row ends at 100.
  double haut = y + envelopper(0.0, 0.0).hauteur;
  for (std::size_t k = 0; k < rangs.size(); ++k) {
    hauts[k] = haut;
    haut -= d.hauteurs[rangs[k]];
  }
  const double largeur_totale = largeur();

  // Fills first, so that no fill covers a neighbour's rule; neighbouring cells
  // of one fill are painted as one, leaving no seam between them.
  for (std::size_t k = 0; k < rangs.size(); ++k) {
    const double h = d.hauteurs[rangs[k]];
    const auto& cases = d.lignes[rangs[k]].cases;
    double gauche = x;
    // The step is made at the end, by jumping to the first cell of another fill. Columns of 60 and
    // 40 sharing a fill give one rectangle of 100; a run of cells without fill is only skipped
    // over.
    for (std::size_t c = 0; c < cases.size();) {
      std::size_t fin = c + 1;
      double largeur_du_fond = disp.largeurs[c];
      while (fin < cases.size() && cases[fin].fond == cases[c].fond) largeur_du_fond += disp.largeurs[fin++];
      if (cases[c].fond)
        canevas.rectangle({gauche, hauts[k] - h, largeur_du_fond, h},
                          Peinture{.fond = *cases[c].fond, .trait = std::nullopt, .epaisseur = 0.0});
      gauche += largeur_du_fond;
      c = fin;
    }
  }
  for (std::size_t k = 0; k < rangs.size(); ++k) {
    const double h = d.hauteurs[rangs[k]];
    double gauche = x;
    for (std::size_t c = 0; c < disp.largeurs.size(); ++c) {
      const Elements& elements = d.lignes[rangs[k]].cases[c].contenu;
      const double interieur = std::max(0.0, disp.largeurs[c] - r.gauche - r.droite);
      double contenu = 0.0;
      std::vector<double> hauteurs(elements.size());
      for (std::size_t e = 0; e < elements.size(); ++e) {
        // The measure keeps row heights only, so each element is wrapped again at the same inner
        // width. This gives its own height and leaves it laid out for the drawing below.
        hauteurs[e] = elements[e]->envelopper(interieur, SANS_LIMITE_DU_TABLEAU).hauteur;
        contenu += hauteurs[e] + (e > 0 ? elements[e]->espace_avant() : 0.0) +
                   (e + 1 < elements.size() ? elements[e]->espace_apres() : 0.0);
      }
      // What the cell's content leaves of the row. In a row of 36 with insets of 3 and 3 and a
      // content of 12, 18 is free: centring lowers the content by 9, bottom alignment by 18.
      const double libre = std::max(0.0, h - r.haut - r.bas - contenu);
      double sommet = hauts[k] - r.haut;
      if (disp.vertical == AlignementVertical::milieu) sommet -= libre / 2.0;
      if (disp.vertical == AlignementVertical::bas) sommet -= libre;
      for (std::size_t e = 0; e < elements.size(); ++e) {
        if (e > 0) sommet -= elements[e]->espace_avant();
        // Elements are drawn from their bottom edge, hence the height taken off before the call;
        // `sommet` then moves down past the element and its space after.
        elements[e]->dessiner(canevas, gauche + r.gauche, sommet - hauteurs[e]);
        sommet -= hauteurs[e] + elements[e]->espace_apres();
      }
      gauche += disp.largeurs[c];
    }
  }
  if (disp.grille) {
    for (std::size_t k = 0; k < rangs.size(); ++k) {
      const double h = d.hauteurs[rangs[k]];
      double gauche = x;
      for (const double l : disp.largeurs) {
        canevas.rectangle(
            {gauche, hauts[k] - h, l, h},
            Peinture{.fond = std::nullopt, .trait = disp.grille->couleur, .epaisseur = disp.grille->epaisseur});
        gauche += l;
      }
    }
  }
  // Goes from top to bottom, after the grid, so that row rules cover grid lines and a row's upper
  // rule covers the lower rule of the row above.
  for (std::size_t k = 0; k < rangs.size(); ++k) {
    const LigneDeTableau& ligne = d.lignes[rangs[k]];
    const double bas = hauts[k] - d.hauteurs[rangs[k]];
    if (ligne.dessous) canevas.ligne(x, bas, x + largeur_totale, bas, ligne.dessous->couleur, ligne.dessous->epaisseur);
    if (ligne.dessus)
      canevas.ligne(x, hauts[k], x + largeur_totale, hauts[k], ligne.dessus->couleur, ligne.dessus->epaisseur);
  }
  // Comes last, over the grid and row rules, and surrounds this piece alone, repeated header
  // included.
  if (disp.cadre)
    canevas.rectangle({x, y, largeur_totale, envelopper(0.0, 0.0).hauteur},
                      Peinture{.fond = std::nullopt, .trait = disp.cadre->couleur, .epaisseur = disp.cadre->epaisseur});
}

}  // namespace orvalin::documents::adapters
